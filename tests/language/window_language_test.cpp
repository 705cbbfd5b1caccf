// The language of the whole process: the document's plain-text table with
// its patterns, the window walker on real widgets (what it translates, what
// it leaves alone, the originals it gives back), and Qt's own catalogue.
#include "language/window_language.h"

#include "platform/vcl/controls.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using language::InterfaceLanguage;
using language::TextTable;

namespace {

// Creates the QApplication that widgets need, on the first call and for the rest of the process.
// It is never deleted, so no widget outlives it.
void ensureApp() {
    // QApplication keeps a reference to argc and uses argv for its whole life, so both have to be
    // static; locals would dangle after the return.
    static int argc = 1;
    static char name[] = "language_test";
    static char* argv[] = {name, nullptr};
    // The static initialiser runs once. Where an application already exists it is used as it is
    // and app stays null, since Qt allows one instance.
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

// Wraps entries, comma-separated JSON objects without brackets, into a whole document. The
// two-argument arg() fills both markers in one pass, so a percent sign inside the entries is not
// taken for a marker.
QString doc(const char* entries, const char* idioma = "en") {
    return QString::fromUtf8(R"({"idioma":"%1","texto":{"traducciones":[%2]}})").arg(QString::fromLatin1(idioma), QString::fromUtf8(entries));
}

// In the raw string \r stays a backslash and an r; the JSON parser turns it into a carriage
// return. Entries with %s or %d are patterns, the others are plain texts.
const char* kEntries = R"json(
    {"original":"Archivo","traducido":"File"},{"original":"&Imprimir","traducido":"&Print"},
    {"original":"Campo","traducido":"Field"},{"original":"Firma 1","traducido":"Signature 1"},
    {"original":"Tipos de Nómina","traducido":"Payroll Types"},{"original":"Prototipos","traducido":"Prototypes"},
    {"original":"Buscar","traducido":"Find"},{"original":"Fecha","traducido":"Date"},
    {"original":"de %d","traducido":"of %d"},{"original":"%d de %d","traducido":"%d of %d"},
    {"original":"Motor :%s Base : %s Servidor : %s Protocolo: %s","traducido":"Engine: %s  Database: %s  Server: %s  Protocol: %s"},
    {"original":"Error de base de datos (%s):%s","traducido":"Database error (%s):%s"},
    {"original":"Reporte","traducido":"Report"},{"original":"Todos los Archivos","traducido":"All Files"},
    {"original":"Archivo PDF (*.pdf)","traducido":"PDF File (*.pdf)"},
    {"original":"Archivo %s\rNo Existe en el Disco Duro!!","traducido":"File %s\rDoes Not Exist on the Hard Disk!!"})json";

// The language object is one per process, so what a test sets would reach the next one. install()
// runs before each test on that same instance and has to bear repetition.
class WindowLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        InterfaceLanguage::instance().install();
    }
    // Runs after a failed assertion too, so an English document does not leak into the following
    // test.
    void TearDown() override { InterfaceLanguage::instance().setDocument(QString()); }
};

}  // namespace

// Uses no fixture: a TextTable is built straight from the JSON and needs neither widgets nor the
// installed language.
TEST(TextTableTest, ExactMarksAndPatterns) {
    const TextTable t(doc(kEntries));
    struct Case {
        const char* text;
        const char* want;  // nullptr: no entry
    };
    // In the Motor case the four %s take "SQLITE", "", "zor.db" and "DCOM", without the blanks
    // around them. The empty one leaves three blanks after "Database:", one before the value and
    // two after it. Line breaks are kept: the error text still begins with its two \n.
    const Case cases[] = {
        {"  archivo ", "File"},  // trimmed, any case
        {"Imprimir", "&Print"},  // without its & mark
        {"&Campo", "Field"},
        {" de 2 ", "of 2"},
        {"3 de 12", "3 of 12"},
        {"de dos", nullptr},  // %d is a number
        {"    Motor :SQLITE  Base :   Servidor : zor.db     Protocolo: DCOM",
         "Engine: SQLITE  Database:   Server: zor.db  Protocol: DCOM"},
        {"Error de base de datos (EDatabaseError):\n\nNo hay datos", "Database error (EDatabaseError):\n\nNo hay datos"},
        {"Archivo c:\\Orvane\\Version\\help.ini\rNo Existe en el Disco Duro!!",
         "File c:\\Orvane\\Version\\help.ini\rDoes Not Exist on the Hard Disk!!"},
        {"Reporte de prueba", nullptr},  // whole texts only
        {"", nullptr},
    };
    for (const Case& c : cases) {
        QString out;
        const bool found = t.find(QString::fromUtf8(c.text), out);
        EXPECT_EQ(found, c.want != nullptr) << c.text;
        // After a miss the content of out is left unchecked; callers have to go by the returned
        // bool.
        if (c.want) {
            EXPECT_EQ(out, QString::fromUtf8(c.want)) << c.text;
        }
    }
    EXPECT_EQ(t.idioma(), "en");
    // A missing language code reads as an empty string, and broken JSON gives an empty table
    // instead of an exception.
    EXPECT_EQ(TextTable(QStringLiteral(R"({"texto":{}})")).idioma(), "");
    EXPECT_TRUE(TextTable(QStringLiteral("{not json")).isEmpty());
}

// The widgets get their Spanish texts before the document is set, so the translations must come
// from walking the finished window. Each kind of widget keeps its text in a different property.
TEST_F(WindowLanguage, AShownWindowReadsTheDocumentAndGetsItsOwnTextsBack) {
    QWidget win;
    win.setWindowTitle(QString::fromUtf8("Reporte"));
    auto* lay = new QVBoxLayout(&win);
    auto* bar = new QMenuBar(&win);
    QMenu* archivo = bar->addMenu(QStringLiteral("Archivo"));
    QAction* imprimir = archivo->addAction(QStringLiteral("&Imprimir"));
    lay->setMenuBar(bar);
    auto* firma = new vcl::Label(&win, QStringLiteral("LblFir1"));
    firma->setCaption(QStringLiteral("Firma 1"));
    lay->addWidget(firma);
    auto* panel = new vcl::Panel(&win, QStringLiteral("pnlMotor"));
    panel->setCaption(QStringLiteral("Motor :SQLITE  Base :   Servidor : zor.db     Protocolo: DCOM"));
    lay->addWidget(panel);
    auto* grupo = new QGroupBox(QString::fromUtf8("Tipos de Nómina"), &win);
    lay->addWidget(grupo);
    auto* tabs = new QTabWidget(&win);
    tabs->addTab(new QWidget, QStringLiteral("Prototipos"));
    lay->addWidget(tabs);
    // "Fecha" has an entry in the table, so finding it unchanged later shows that editor text is
    // skipped, not merely unknown.
    auto* edit = new QLineEdit(QStringLiteral("Fecha"), &win);  // the user's text
    edit->setPlaceholderText(QStringLiteral("Buscar"));
    lay->addWidget(edit);
    // Header texts live in the model, not in the view, so the checks read them from here. The
    // model is destroyed before win, and the view lets go of a destroyed model by itself.
    QStandardItemModel model(1, 1);
    model.setHorizontalHeaderLabels({QStringLiteral("Campo")});
    auto* grid = new QTableView(&win);
    grid->setModel(&model);
    lay->addWidget(grid);
    auto* cal = new QCalendarWidget(&win);
    // A fixed Spanish locale makes the restored value known, whatever the machine's own locale is.
    cal->setLocale(QLocale(QLocale::Spanish, QLocale::Colombia));
    lay->addWidget(cal);
    auto* pagina = new QLabel(QStringLiteral(" de 1 "), &win);
    lay->addWidget(pagina);

    InterfaceLanguage::instance().setDocument(doc(kEntries));
    win.show();
    QApplication::processEvents();
    EXPECT_EQ(win.windowTitle(), "Report");
    EXPECT_EQ(archivo->title(), "File");
    EXPECT_EQ(imprimir->text(), "&Print");
    EXPECT_EQ(firma->caption(), "Signature 1");
    EXPECT_EQ(panel->caption(), "Engine: SQLITE  Database:   Server: zor.db  Protocol: DCOM");
    EXPECT_EQ(grupo->title(), "Payroll Types");
    EXPECT_EQ(tabs->tabText(0), "Prototypes");
    EXPECT_EQ(edit->text(), "Fecha");
    EXPECT_EQ(edit->placeholderText(), "Find");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Field");
    EXPECT_EQ(cal->locale().language(), QLocale::English);
    EXPECT_EQ(pagina->text(), "of 1");

    // A text the program writes while the window is open reads translated once painted.
    pagina->setText(QStringLiteral(" de 3 "));
    QApplication::processEvents();
    // repaint() paints at once, so the check does not depend on when a queued paint event arrives.
    win.repaint();
    EXPECT_EQ(pagina->text(), "of 3");

    // No document: the program's own texts again, the calendar's own locale.
    InterfaceLanguage::instance().setDocument(QString());
    // Walks the open windows now, so the checks below need no event loop.
    InterfaceLanguage::instance().translateAllWindows();
    EXPECT_EQ(win.windowTitle(), "Reporte");
    EXPECT_EQ(archivo->title(), "Archivo");
    EXPECT_EQ(imprimir->text(), "&Imprimir");
    EXPECT_EQ(firma->caption(), "Firma 1");
    EXPECT_EQ(grupo->title(), QString::fromUtf8("Tipos de Nómina"));
    EXPECT_EQ(tabs->tabText(0), "Prototipos");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Campo");
    EXPECT_EQ(cal->locale().language(), QLocale::Spanish);
    // The original follows later writes: it is " de 3 ", not the first " de 1 ". Its outer blanks,
    // absent from "of 3", show that it was stored and not translated back.
    EXPECT_EQ(pagina->text(), " de 3 ");
    EXPECT_EQ(language::translateText(QStringLiteral("Archivo")), "Archivo");
}

TEST_F(WindowLanguage, AFileDialogsKindsOfFileFollowTheLanguage) {
    QFileDialog fd(nullptr, QStringLiteral("Exportar"));
    // A native dialog would not show its filters through Qt's widgets.
    fd.setOption(QFileDialog::DontUseNativeDialog);
    // Three ways to match: the first has an entry for its name alone and keeps its "(*.*)", the
    // second has an entry as a whole, the third has none and stays.
    fd.setNameFilters({QStringLiteral("Todos los Archivos (*.*)"), QStringLiteral("Archivo PDF (*.pdf)"),
                       QStringLiteral("Texto (*.txt)")});
    fd.selectNameFilter(QStringLiteral("Archivo PDF (*.pdf)"));
    InterfaceLanguage::instance().setDocument(doc(kEntries));
    fd.show();
    EXPECT_EQ(fd.nameFilters(), (QStringList{"All Files (*.*)", "PDF File (*.pdf)", "Texto (*.txt)"}));
    // The selection has to move to the new text of the same filter when the list is rewritten.
    EXPECT_EQ(fd.selectedNameFilter(), "PDF File (*.pdf)");
    InterfaceLanguage::instance().setDocument(QString());
    InterfaceLanguage::instance().translateWindow(&fd);
    EXPECT_EQ(fd.nameFilters().first(), "Todos los Archivos (*.*)");
    fd.hide();
}

TEST_F(WindowLanguage, ProgramTextsAndQtsOwnCatalogueFollowTheLanguage) {
    // A new button box for each call, because the standard texts are fetched when the buttons are
    // made. The & marks are removed so that their position does not matter.
    auto botones = [] {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Ok)->text().remove('&') + "/" +
               box.button(QDialogButtonBox::Cancel)->text().remove('&');
    };
    InterfaceLanguage::instance().setDocument(QString());
    // No document means Spanish, the language of the program's own texts, yet Qt still needs its
    // Spanish catalogue for the buttons.
    EXPECT_EQ(InterfaceLanguage::instance().languageName(), "es");
    EXPECT_EQ(botones(), "Aceptar/Cancelar") << InterfaceLanguage::instance().qtTranslationsPath().toStdString();
    EXPECT_EQ(QCoreApplication::translate(language::kTranslationContext, "Archivo"), "Archivo");

    InterfaceLanguage::instance().setDocument(doc(kEntries));
    EXPECT_EQ(botones(), "OK/Cancel");
    // English is the source language of Qt's texts, so no catalogue is needed and the Spanish one
    // must be gone.
    EXPECT_TRUE(InterfaceLanguage::instance().loadedQtCatalogues().isEmpty());
    EXPECT_EQ(QCoreApplication::translate(language::kTranslationContext, "Archivo"), "File");
    EXPECT_EQ(language::translateText(QStringLiteral("3 de 4")), "3 of 4");
    // Qt's own texts are not the document's.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");

    // A language Qt has a catalogue for.
    InterfaceLanguage::instance().setDocument(doc(kEntries, "pt_BR"));
    // Comparing the start accepts both a general Portuguese catalogue and one for Brazil.
    EXPECT_TRUE(InterfaceLanguage::instance().loadedQtCatalogues().join(",").startsWith("qtbase_pt"))
        << InterfaceLanguage::instance().loadedQtCatalogues().join(",").toStdString();
    InterfaceLanguage::instance().setDocument(QString());
    EXPECT_EQ(botones(), "Aceptar/Cancelar");
}
