// The about box: what it shows for a program and for the bare host, its
// captions and close button, and that every control fits in its fixed size.
#include "support/qt_app.h"
#include "platform/vcl/controls.h"
#include "support/about.h"
#include "support/frmgnacerc_ui.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

namespace {

using support::TFrmGnAcerc;

// The application reference stands before the window because members are built in this order, and
// Qt cannot create a widget until an application object exists. GoogleTest builds a new fixture
// for each test, so no text set by one test reaches the next.
class AboutBox : public ::testing::Test {
protected:
    QApplication& app_ = zortest::QtApp::get();
    TFrmGnAcerc w;
};

TEST_F(AboutBox, ShowsTheProgramsTitleFileDatesVersionsAndMemory) {
    // The title goes in with its "GESTION - " prefix and a trailing blank, and the caption must
    // show neither. The two dates use different formats and must come out exactly as given,
    // without being parsed.
    w.PGn_Acercade(QString::fromUtf8("GESTION - Reporte Descuentos Nómina Terceros "), QStringLiteral("KDulvar"),
                   QStringLiteral("2026-12-25"), QStringLiteral("14.0.0"), QStringLiteral("25/12/2026"), QStringLiteral("14.1.0"));
    const Ui::FrmGnAcerc* ui = w.ui();
    EXPECT_EQ(ui->LblCaption->text(), QString::fromUtf8("Reporte Descuentos Nómina Terceros"));
    EXPECT_EQ(ui->lblArchivo->text(), "KDulvar");
    EXPECT_EQ(ui->LblFechaCliente->text(), "2026-12-25");
    EXPECT_EQ(ui->LblFechaServidor->text(), "25/12/2026");
    EXPECT_EQ(ui->nVersionCliente->text(), "14.0.0");
    EXPECT_EQ(ui->nVersionServidor->text(), "14.1.0");
    // The memory figures depend on the machine running the test, so just the unit at the end is
    // fixed. The streamed text shows the whole label on failure.
    EXPECT_TRUE(ui->LblMemoriaTotal->text().endsWith(" KB")) << ui->LblMemoriaTotal->text().toStdString();
    EXPECT_TRUE(ui->LblMemoriaUsada->text().endsWith(" %")) << ui->LblMemoriaUsada->text().toStdString();
    EXPECT_TRUE(ui->lblLibre->text().endsWith(" MB libres")) << ui->lblLibre->text().toStdString();
}

TEST_F(AboutBox, WithoutAFileNameShowsTheSuiteAndTheRunningProgram) {
    // An empty file name selects the bare host: the title passed here is ignored and the path of
    // the running executable is shown in small letters.
    w.PGn_Acercade(QStringLiteral("Titulo"), QString(), QString(), QString(), QString(), QString());
    EXPECT_EQ(w.ui()->LblCaption->text(), "ORVANE HCM");
    EXPECT_EQ(w.ui()->lblArchivo->text(), QCoreApplication::applicationFilePath().toLower());
}

TEST_F(AboutBox, CaptionsAndTheCloseButtonOfTheDesign) {
    EXPECT_EQ(w.objectName(), "FrmGnAcerc");
    EXPECT_EQ(w.windowTitle(), "Acerca de ORVANE HCM");
    EXPECT_EQ(w.size(), QSize(357, 424));
    const Ui::FrmGnAcerc* ui = w.ui();
    const std::vector<std::pair<QLabel*, const char*>> captions{
        {ui->Lbl0, "Título:"},
        {ui->Lbl1, "Nombre del Archivo:"},
        {ui->Lbl2, "Fecha Archivo Cliente:"},
        {ui->Lbl3, "Fecha Archivo Servidor:"},
        {ui->Lbl4, "Versión Cliente:"},
        {ui->Lbl5, "Versión Servidor:"},
        {ui->Lbl6, "Memoria:"},
        {ui->Lbl7, "Memoria Sistema"},
        {ui->Lbl8, "Memoria Usada"}};
    for (const auto& [label, text] : captions) EXPECT_EQ(label->text(), QString::fromUtf8(text)) << label->objectName().toStdString();
    EXPECT_TRUE(ui->LblAdvertencia->text().startsWith(QString::fromUtf8("Advertencia: este programa está protegido")));
    EXPECT_EQ(ui->BtnCerrar->text(), "&Cerrar");
    EXPECT_EQ(ui->BtnCerrar->modalResult(), vcl::mrOk);
    EXPECT_FALSE(ui->ImgLogo->pixmap().isNull());
    EXPECT_EQ(ui->ImgLogo->height(), 64);
}

TEST_F(AboutBox, EveryControlFitsInsideTheFixedBox) {
    w.PGn_Acercade(QString::fromUtf8("GESTION - Reporte Descuentos Nómina Terceros"), QStringLiteral("KDulvar"),
                   QStringLiteral("2026-12-25"), QStringLiteral("14.0.0"), QStringLiteral("25/12/2026"), QStringLiteral("14.0.0"));
    // A child counts as visible only while its window is shown, so the box must be open before the
    // loop below.
    w.show();
    QCoreApplication::processEvents();
    const Ui::FrmGnAcerc* ui = w.ui();
    const QRect panel = ui->Panel1->rect();
    // geometry() is relative to the direct parent, so deeper descendants would be compared with
    // the panel in the wrong coordinates.
    for (QWidget* c : ui->Panel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(c->isVisible()) << c->objectName().toStdString();
        EXPECT_TRUE(panel.contains(c->geometry())) << c->objectName().toStdString();
    }
    // The warning ends above the button, the button is centred.
    EXPECT_LT(ui->LblAdvertencia->geometry().bottom(), ui->BtnCerrar->geometry().top());
    // QRect halves whole numbers, so a centre can be off by one pixel: a rectangle from 0 to 9 has
    // its centre at 4.
    EXPECT_LE(std::abs(ui->BtnCerrar->geometry().center().x() - panel.center().x()), 1);
    w.close();
}

}  // namespace
