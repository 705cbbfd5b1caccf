// Every window of the program in the user's language. The plug-in's load
// against a real application server on the demo database and the
// translation service stand-in with the English demo document: the English
// user ANALISTA opens every window (the parameter form with its menus, the
// list of values, the calendar, the query dialog, the notes, the about box, a
// confirmation, the progress window and the preview) under company 2
// (English), then the same windows after a change to company 1 (Spanish).
// A text that both walks show alike is still the Spanish original, unless it
// is data, a name, or a word both languages write the same way.
#include "report/frmdulvar.h"

#include "../language/processes.h"
#include "controls/captura.h"
#include "controls/kpfield.h"
#include "controls/kscmbcodigo.h"
#include "controls/ksfecha.h"
#include "language/window_language.h"
#include "notes/knotas.h"
#include "platform/rtl/datetime.h"
#include "platform/vcl/vcl.h"
#include "report/dtmdulvar.h"
#include "report/dtmreporte.h"
#include "support/frminfop50_1.h"
#include "support/plugin_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// Labels that show data: the item the progress window is working on.
const QStringList kDataLabels = {"LNombreItemActual", "LNombreDetalleActual"};

// The texts a user reads in a window: its title, labels, buttons, group
// boxes, panels, tabs, list headers and menu entries. Editors hold data.
QStringList visibleTexts(QWidget* win) {
    QStringList out;
    auto add = [&out](const QString& s) {
        const QString t = s.trimmed();
        if (!t.isEmpty()) out << t;
    };
    add(win->windowTitle());
    QList<QWidget*> widgets = win->findChildren<QWidget*>();
    widgets.prepend(win);
    for (QWidget* w : widgets) {
        if (w != win && !w->isVisibleTo(win)) continue;
        if (kDataLabels.contains(w->objectName())) continue;
        if (auto* e = qobject_cast<QLineEdit*>(w)) add(e->placeholderText());
        const int caption = w->metaObject()->indexOfProperty("Caption");
        if (auto* l = qobject_cast<QLabel*>(w)) add(l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(b->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            add(g->title());
        else if (caption >= 0 && w != win)
            add(w->property("Caption").toString());
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) add(t->tabText(i));
        if (auto* h = qobject_cast<QHeaderView*>(w); h && h->model())
            for (int i = 0; i < h->count(); ++i) add(h->model()->headerData(i, h->orientation()).toString());
    }
    for (QAction* a : win->findChildren<QAction*>())
        if (!a->isSeparator() && a->isVisible()) add(a->text());
    return out;
}

// A modal window as the user gets it: shown, its texts read, then answered.
vcl::ModalHooks::Handler recordWindow(std::map<QString, QStringList>& walk, const QString& key,
                                      std::function<void(QWidget*)> answer = {}) {
    return [&walk, key, answer](QWidget* w) {
        w->show();
        QApplication::processEvents();
        w->repaint();
        walk[key] += visibleTexts(w);
        if (answer) answer(w);
        w->hide();
    };
}

class WindowWalk : public zortest::PluginLoadTest {
protected:
    static void SetUpTestSuite() {
        PluginLoadTest::SetUpTestSuite();
        vortel_ = new langtest::VortelProcess();
        if (vortel_->load("1", englishDocument().toStdString()) != 0) throw std::runtime_error("zorvortel --load failed");
        srv_->execSql("UPDATE GN_WEBSE SET WES_URLU = '" + vortel_->url() + "' WHERE UPPER(TIP_SERV) = 'EML'");
    }
    static void TearDownTestSuite() {
        delete vortel_;
        vortel_ = nullptr;
        PluginLoadTest::TearDownTestSuite();
    }
    static QString englishDocument() { return QString::fromStdString(langtest::sourceDir()) + "/tools/vortel/demo/en.json"; }

    report::TFrmDulvar* load(const char* user, const char16_t* profile) {
        auto* f = qobject_cast<report::TFrmDulvar*>(loadPlugin(user, profile));
        if (f) {
            f->window()->resize(900, 700);
            f->window()->show();
            QApplication::processEvents();
        }
        return f;
    }

    static void selectCompany(report::TFrmDulvar& f, const QString& code) {
        f.cmbEmpresa->setItemIndex(f.cmbEmpresa->indexOfCode(code));
        ASSERT_EQ(f.cmbEmpresa->selectedCode(), code);
        f.cmbEmpresaChange();
        QApplication::processEvents();
    }

    static QString dateText(int y, int m, int d) { return rtl::dateToStr(rtl::encodeDate(y, m, d)); }

    void fillForm(report::TFrmDulvar& f, const char* companyCode) {
        f.EdtCdp->setText("CDP-2024-01");
        f.EdtFecInic->setText(dateText(2024, 6, 1));
        f.EdtFecFina->setText(dateText(2024, 6, 30));
        f.EdtCodCont->setText("1");
        f.EdtCodContExit();
        f.EdtCodIpro->setText("1");
        f.EdtCodIproExit();
        f.EdtCodUcco->setText("9");
        f.EdtCodUccoExit();
        const QString employee = QString::fromStdString(srv_->queryValue(
            std::string("SELECT A.COD_EMPL FROM NM_CONTR A, NM_CAREL C WHERE A.COD_EMPR = C.COD_EMPR AND A.COD_CARE = C.COD_CARE"
                        " AND A.IND_ACTI = 'A' AND A.COD_EMPR = ") +
            companyCode + " ORDER BY A.COD_EMPL LIMIT 1"));
        ASSERT_FALSE(employee.isEmpty());
        for (auto* e : {f.EdtCodFir1, f.EdtCodFir2}) {
            e->setText(employee.section('.', 0, 0));
            f.EdtCodFirmaExit(e);
        }
    }

    // Opens every window of the program once and reads its texts, by window.
    std::map<QString, QStringList> walkAllWindows(report::TFrmDulvar& f, const char* companyCode) {
        std::map<QString, QStringList> walk;
        QApplication::processEvents();
        walk["form"] = visibleTexts(f.window());
        for (auto* page : {f.TabSheet2, f.TabSheet3}) {
            f.PageControl1->setCurrentWidget(page);
            walk["form"] += visibleTexts(f.window());
        }
        f.PageControl1->setCurrentWidget(f.TabSheet1);

        vcl::ModalHooks::expect(QStringLiteral("Captura"), recordWindow(walk, "list of values", [](QWidget* w) {
                                    static_cast<controls::TCaptura*>(w)->BitBtn2->click();
                                }));
        f.KPFContab->click();
        f.EdtFecInic->setText(dateText(2024, 6, 1));
        vcl::ModalHooks::expect(QStringLiteral("OrvaneDate"), recordWindow(walk, "calendar", [](QWidget* w) {
                                    auto* cal = w->findChild<QCalendarWidget*>();
                                    if (cal) walk_calendar() = cal->locale().monthName(6) + "|" + cal->locale().dayName(1);
                                }));
        f.KsFecInic->DoClick();
        vcl::ModalHooks::expect(QStringLiteral("KQBE"), recordWindow(walk, "query", [](QWidget* w) {
                                    if (auto* b = w->findChild<QAbstractButton*>("SpdBttnCancelar")) b->click();
                                }));
        f.DBQbe1->click();
        vcl::ModalHooks::expect([](const vcl::ModalWindowInfo& i) { return i.className.contains("Notas"); },
                                recordWindow(walk, "notes"));
        f.NotasOrvane->click();
        vcl::ModalHooks::expect([](const vcl::ModalWindowInfo& i) { return i.className.contains("Acerc"); },
                                recordWindow(walk, "about"));
        f.ImgOrvaneClick();
        // Qt's file dialog of the export: its kinds of file are the program's.
        vcl::ModalHooks::expect(QStringLiteral("SaveDialog"), recordWindow(walk, "export", [](QWidget* w) {
                                    if (auto* fd = qobject_cast<QFileDialog*>(w)) {
                                        walk_filters() = fd->nameFilters().join("|");
                                        fd->reject();
                                    }
                                }));
        f.Texto1Click();

        // A generation: the progress window while it runs, then the preview.
        fillForm(f, companyCode);
        support::TFrmInfoP50_1* progress = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* a = qobject_cast<support::TFrmInfoP50_1*>(w)) progress = a;
        EXPECT_NE(progress, nullptr) << "no progress window";
        QMetaObject::Connection c;
        if (progress)
            c = QObject::connect(progress, &support::TFrmInfoP50_1::itemIniciado, progress, [&walk, progress](const QString&) {
                // What the user reads once the window painted the texts it just got.
                progress->repaint();
                if (walk["progress"].isEmpty()) walk["progress"] = visibleTexts(progress);
            });
        // The result of the other company's walk is there: generated again.
        if (f.DtmDulvar()->CdsDulvar->active() && !f.DtmDulvar()->CdsDulvar->isEmpty())
            vcl::ModalHooks::expect(QStringLiteral("MessageDlg"), vcl::mrYes);
        vcl::ModalHooks::expect([](const vcl::ModalWindowInfo& i) { return i.objectName.endsWith("Preview"); },
                                recordWindow(walk, "preview"));
        f.BitBtnGenerar->click();
        QObject::disconnect(c);
        vcl::ModalHooks::expect(QStringLiteral("MessageDlg"), recordWindow(walk, "confirmation", [](QWidget* w) {
                                    for (auto* b : w->findChildren<QPushButton*>())
                                        if (b->property("vclModalResult").toInt() == int(vcl::mrNo)) b->click();
                                }));
        f.BitBtnGenerar->click();
        return walk;
    }

    // The export dialog's kinds of file, as the last walk saw them.
    static QString& walk_filters() {
        static QString s;
        return s;
    }
    // The calendar's month 6 and day 1 names, as the last walk saw them.
    static QString& walk_calendar() {
        static QString s;
        return s;
    }

    // Words the two languages write alike in the document (translated as themselves).
    static std::set<QString> sameInBothLanguages() {
        std::set<QString> out;
        QFile file(englishDocument());
        if (!file.open(QIODevice::ReadOnly)) return out;
        const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
        for (const auto& e : doc["texto"].toObject()["traducciones"].toArray()) {
            const QJsonObject o = e.toObject();
            if (o["original"].toString().trimmed().compare(o["traducido"].toString().trimmed(), Qt::CaseInsensitive) == 0)
                out.insert(o["original"].toString().trimmed().toUpper());
        }
        return out;
    }

    static langtest::VortelProcess* vortel_;
};
langtest::VortelProcess* WindowWalk::vortel_ = nullptr;

// Names, not words of a language: the program's code, the demo user's code,
// the suite and its maker, the file formats of the exports, the query tool.
const QStringList kNames = {"KDulvar", "ANALISTA", "Orvane HCM", "by Teluma", "Dbase", "Paradox", "QBE", "PDF", "XML", "XLSX"};

bool isData(const QString& t) {
    static const QRegularExpression letters(QStringLiteral("\\p{L}{2,}"));
    static const QRegularExpression data(QStringLiteral(
        "^(?:[\\d.,]+ KB"      // a memory size
        "|\\d+m:\\d+s:\\d+ms"  // a time
        "|[dmy/-]+"            // a date format
        "|\\S+:\\S+)$"));      // who is logged in (computer user:program user)
    return !t.contains(letters) || data.match(t).hasMatch();
}

TEST_F(WindowWalk, EveryWindowOfTheEnglishUserReadsEnglishAndTheSpanishCompanyBringsTheOriginalsBack) {
    report::TFrmDulvar* f = load("ANALISTA", u"2C0000S");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(vcl::application().tag(), 2);
    const auto en = walkAllWindows(*f, "2");
    const QString calendarEn = walk_calendar(), filtersEn = walk_filters();
    selectCompany(*f, "1");
    const auto es = walkAllWindows(*f, "1");
    const QString calendarEs = walk_calendar(), filtersEs = walk_filters();
    EXPECT_EQ(filtersEn, "Text (*.txt)");
    EXPECT_EQ(filtersEs, "Texto (*.txt)");

    for (const char* w : {"form", "export", "list of values", "calendar", "query", "notes", "about", "progress", "preview",
                          "confirmation"}) {
        EXPECT_FALSE(en.count(w) == 0 || en.at(w).isEmpty()) << "window not walked in English: " << w;
        EXPECT_FALSE(es.count(w) == 0 || es.at(w).isEmpty()) << "window not walked in Spanish: " << w;
    }
    // The Spanish walk reads the program's own texts.
    EXPECT_TRUE(es.at("form").contains("&Generar")) << es.at("form").join(" | ").toStdString();
    EXPECT_TRUE(en.at("form").contains("&Generate")) << en.at("form").join(" | ").toStdString();
    EXPECT_EQ(calendarEn, "June|Monday");
    EXPECT_EQ(calendarEs, u8("junio|lunes"));

    const std::set<QString> alike = sameInBothLanguages();
    for (const auto& [window, texts] : en) {
        if (!es.count(window)) continue;
        const QStringList& spanish = es.at(window);
        QStringList still;
        for (const QString& t : texts) {
            if (!spanish.contains(t) || isData(t) || kNames.contains(t) || alike.count(t.toUpper())) continue;
            if (!still.contains(t)) still << t;
        }
        EXPECT_TRUE(still.isEmpty()) << "still Spanish in " << window.toStdString() << ": "
                                     << still.join(" | ").toStdString();
    }
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
}

TEST_F(WindowWalk, EachLabelReadsAsItselfAndBackInSpanish) {
    report::TFrmDulvar* f = load("ADMIN", u"2A0000S");
    ASSERT_NE(f, nullptr);
    QStringList prototipos;
    for (const auto& p : f->Prototipos) prototipos << p.label->caption();
    EXPECT_EQ(prototipos.size(), 10);
    EXPECT_EQ(QSet<QString>(prototipos.begin(), prototipos.end()).size(), prototipos.size()) << prototipos.join(",").toStdString();
    EXPECT_EQ(f->Firmas[0].label->caption(), "Signature 1");
    EXPECT_EQ(f->Firmas[1].label->caption(), "Signature 2");
    EXPECT_EQ(f->caption().trimmed(), "Third-Party Payroll Deductions Report");
    EXPECT_EQ(f->window()->windowTitle().trimmed(), "Third-Party Payroll Deductions Report");

    selectCompany(*f, "1");
    EXPECT_EQ(f->Firmas[0].label->caption(), "Firma 1");
    EXPECT_EQ(f->BitBtnGenerar->caption(), "&Generar");
    EXPECT_EQ(f->caption(), u8(" Reporte Descuentos Nómina Terceros"));
    EXPECT_EQ(f->LblTitulo->caption(), u8("Subtítulo Reporte"));
    selectCompany(*f, "2");
    EXPECT_EQ(f->Firmas[0].label->caption(), "Signature 1");
    EXPECT_EQ(f->BitBtnGenerar->caption(), "&Generate");
    selectCompany(*f, "1");
    EXPECT_EQ(f->BitBtnGenerar->caption(), "&Generar");
}

// The month of the payroll heading ("PAYROLL FOR THE MONTH OF [gStMesNomi]")
// follows the report's language.
TEST_F(WindowWalk, TheReportsMonthNameFollowsTheLanguage) {
    report::TFrmDulvar* f = load("ADMIN", u"2A0000S");
    ASSERT_NE(f, nullptr);
    f->EdtFecInic->setText(dateText(2024, 6, 1));
    rtl::Variant v;
    f->DtmReporte()->frxRptDulvarGetValue("gStMesNomi", v);
    EXPECT_EQ(v.toString(), "JUNE");
    selectCompany(*f, "1");
    f->DtmReporte()->frxRptDulvarGetValue("gStMesNomi", v);
    EXPECT_EQ(v.toString(), "JUNIO");
}

TEST_F(WindowWalk, AValidationMessageReadsInTheCompanysLanguage) {
    report::TFrmDulvar* f = load("ADMIN", u"2A0000S");
    ASSERT_NE(f, nullptr);
    f->EdtCdp->clear();
    f->BitBtnGenerar->click();  // through the guard to the error dialog
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_FALSE(errors_.first().contains("Debe Digitar el CDP")) << errors_.first().toStdString();
    errors_.clear();
    selectCompany(*f, "1");
    f->BitBtnGenerar->click();
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_.first().contains("Debe Digitar el CDP!!")) << errors_.first().toStdString();
    errors_.clear();
}

// Qt's own dialogs: the Spanish user reads Spanish standard buttons; the
// English company English ones, and Spanish again after the change back.
TEST_F(WindowWalk, QtStandardButtonsFollowTheLanguage) {
    auto botones = [] {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Ok)->text().remove('&') + "/" +
               box.button(QDialogButtonBox::Cancel)->text().remove('&');
    };
    report::TFrmDulvar* f = load("NOMINA", u"1C0000S");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(botones(), "Aceptar/Cancelar") << language::InterfaceLanguage::instance().qtTranslationsPath().toStdString();
    EXPECT_TRUE(language::InterfaceLanguage::instance().loadedQtCatalogues().contains("qtbase_es.qm"));
    {
        QFileDialog fd(nullptr, QString(), QString());
        fd.setOption(QFileDialog::DontUseNativeDialog);
        fd.show();
        QStringList labels;
        for (auto* l : fd.findChildren<QLabel*>()) labels << l->text();
        EXPECT_FALSE(labels.contains("Look in:")) << labels.join(" | ").toStdString();
        EXPECT_FALSE(labels.contains("File &name:")) << labels.join(" | ").toStdString();
        fd.hide();
    }
    selectCompany(*f, "2");
    EXPECT_EQ(botones(), "OK/Cancel");
    selectCompany(*f, "1");
    EXPECT_EQ(botones(), "Aceptar/Cancelar");
}

}  // namespace
