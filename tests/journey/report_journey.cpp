// The month-end report as a clerk makes it: codes typed and checked on exit,
// the list window, the calendar, Generar, the preview with its pages, search,
// zoom, exports and the print dialog; each report kind; a parameter changed
// after a generation; a denied user.
#include "journey.h"

#include "language/processes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QScrollArea>

#include <cctype>
#include <string>

namespace journey {
namespace {

constexpr char kUser[] = "NOMINA";

class ReportJourney : public Journey {
protected:
    // Company 3 has no customer flag: the form opens empty.
    // Company 3 has no customer flag, so its form opens empty, unless a case
    // before this one in the same process generated a report there and the
    // form saved its title: that saved title goes first.
    bool openEmptyForm() {
        srv_->execSql("DELETE FROM SV_ARINI WHERE COD_EMPR = 3");
        return openProgram(kUser, QStringLiteral("3C0000S"));
    }

    QLineEdit* edit(const char* name) { return qobject_cast<QLineEdit*>(need(QString::fromLatin1(name))); }

    void showTab(int index) {
        auto* tabs = qobject_cast<QTabWidget*>(need(QStringLiteral("PageControl1")));
        ASSERT_NE(tabs, nullptr);
        QTabBar* bar = tabs->tabBar();
        clickAt(bar, bar->tabRect(index).center());
        ASSERT_TRUE(waitFor([&] { return tabs->currentIndex() == index; }, QStringLiteral("tab %1").arg(index), 5000));
    }

    // Types a code and leaves the edit with Tab, as a person does.
    void typeCode(const char* name, const QString& code) {
        QLineEdit* e = edit(name);
        ASSERT_NE(e, nullptr);
        fill(e, code);
        key(Qt::Key_Tab);
    }

    // Types a code, leaves with Tab and expects the name edit to show a name.
    void typeValidCode(const char* code, const char* name, const QString& value) {
        typeCode(code, value);
        QLineEdit* n = edit(name);
        J_WAIT(n && !n->text().trimmed().isEmpty(), QStringLiteral("name of %1 %2").arg(QString::fromLatin1(code), value));
    }

    // The active radio button of a group by its text.
    void chooseRadio(const char* group, const QString& text) {
        QWidget* g = need(QString::fromLatin1(group));
        ASSERT_NE(g, nullptr);
        for (QRadioButton* r : g->findChildren<QRadioButton*>())
            if (r->text().remove(u'&') == text) {
                click(r);
                J_WAIT(r->isChecked(), QStringLiteral("%1 checked").arg(text));
                return;
            }
        FAIL() << "no option " << text.toStdString();
    }

    // Fills every parameter of a month's report of `company` by typing; the
    // unit only `withUnit` (the one report that takes every unit leaves it empty).
    void fillMonth(const QString& from, const QString& to, int company = 3, bool withUnit = true,
                   const QString& title = QStringLiteral("NÓMINA DEL MES")) {
        showTab(0);
        fill(edit("EdtTitulo"), title);
        fill(edit("EdtCdp"), QStringLiteral("CDP-2024-03"));
        fill(edit("EdtFecInic"), from);
        fill(edit("EdtFecFina"), to);
        typeValidCode("EdtCodCont", "EdtNomCont", QStringLiteral("1"));
        typeValidCode("EdtCodIpro", "EdtNomIpro", QStringLiteral("1"));
        if (withUnit) typeValidCode("EdtCodUcco", "EdtNomUcco", QStringLiteral("9"));
        showTab(1);
        static const char* codes[][2] = {{"EdtProLibr", "EdtNomPLib"}, {"EdtProRein", "EdtNomPRei"}, {"EdtProEmba", "EdtNomPEmb"}, {"EdtProRete", "EdtNomPRet"}, {"EdtProAvol", "EdtNomPAvo"}, {"EdtProFCon", "EdtNomPFCo"}, {"EdtProDLib", "EdtNomPDLi"}, {"EdtProDApo", "EdtNomPDAp"}, {"EdtProDAVo", "EdtNomPDAV"}, {"EdtProApvo", "EdtNomApvo"}};
        static const char* values[] = {"146", "147", "148", "149", "151", "150", "153", "154", "155", "304"};
        for (int i = 0; i < 10; ++i) typeValidCode(codes[i][0], codes[i][1], QString::fromLatin1(values[i]));
        showTab(2);
        typeValidCode("EdtCodFir1", "EdtNomFir1", heads(company).value(0));
        typeValidCode("EdtCodFir2", "EdtNomFir2", heads(company).value(1));
        showTab(0);
    }

    // The text of a page of the preview as the exported PDF reads it.
    QString pageText(QWidget* preview, int pageNumber, const QString& pdf) {
        saveThroughChooser(preview, "actExportPdf", pdf);
        QProcess p;
        p.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), QString::number(pageNumber), QStringLiteral("-l"), QString::number(pageNumber), pdf, QStringLiteral("-")});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            ADD_FAILURE() << "pdftotext " << pdf.toStdString() << ": " << p.readAllStandardError().toStdString();
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Generar; the preview opens and `inPreview` works on it before it is closed.
    void generate(const std::function<void(QDialog*)>& inPreview) {
        QWidget* gen = need(QStringLiteral("BitBtnGenerar"));
        ASSERT_NE(gen, nullptr);
        const bool opened = withModal([&] { click(gen); },
                                      [&](QWidget* m) {
                                          auto* preview = qobject_cast<QDialog*>(m);
                                          ASSERT_TRUE(m->objectName().contains(QStringLiteral("Preview"))) << m->objectName().toStdString();
                                          inPreview(preview);
                                          if (m->isVisible()) key(Qt::Key_Escape);
                                      },
                                      QStringLiteral("preview"), 120000);
        ASSERT_TRUE(opened);
    }

    QAction* action(QWidget* w, const char* name) { return w->findChild<QAction*>(QString::fromLatin1(name)); }
    QWidget* actionButton(QWidget* w, const char* name) {
        QAction* a = action(w, name);
        if (!a) return nullptr;
        for (QObject* o : a->associatedObjects())
            if (auto* b = qobject_cast<QToolButton*>(o)) return b;
        return nullptr;
    }

    // Saves through the file chooser the preview opens: the name typed, Enter.
    void saveThroughChooser(QWidget* preview, const char* act, const QString& file) {
        QWidget* b = actionButton(preview, act);
        ASSERT_NE(b, nullptr) << act;
        ASSERT_TRUE(withModal([&] { click(b); },
                              [&](QWidget* chooser) {
                                  auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                  ASSERT_NE(name, nullptr) << "the chooser has no file name box";
                                  shot(QStringLiteral("chooser-%1").arg(QString::fromLatin1(act)));
                                  fill(name, file);
                                  key(Qt::Key_Return);
                              },
                              QStringLiteral("file chooser %1").arg(QString::fromLatin1(act))));
        J_WAIT(QFileInfo(file).size() > 0, QStringLiteral("%1 written").arg(file));
    }
};


// The month-end report of March from an empty form, as a clerk makes it.
TEST_F(ReportJourney, MonthEndFromAnEmptyForm) {
    ASSERT_TRUE(openEmptyForm());
    shot("form-empty");
    // The subtitle is kept per company by the server (a generation saves it) and may come back; the
    // parameters of the report do not.
    EXPECT_TRUE(edit("EdtCdp")->text().isEmpty());
    EXPECT_TRUE(edit("EdtCodCont")->text().isEmpty());
    EXPECT_TRUE(edit("EdtProLibr")->text().isEmpty());
    EXPECT_FALSE(need("BitBtnPrelimin")->isEnabled());
    EXPECT_FALSE(need("BitBtnImprimir")->isEnabled());

    // A wrong accounting code first: one message, and the focus back in the edit.
    showTab(0);
    QLineEdit* cont = edit("EdtCodCont");
    fill(cont, QStringLiteral("77"));
    ASSERT_TRUE(withMessage([&] { key(Qt::Key_Tab); }, QStringLiteral("No Existe la Contabilización!!"), {},
                            QStringLiteral("wrong-accounting")));
    J_WAIT(!QApplication::activeModalWidget() && QApplication::focusWidget() == cont, "focus back in EdtCodCont");
    EXPECT_EQ(boxesWith(QStringLiteral("No Existe la Contabilización!!")), 1);
    EXPECT_TRUE(edit("EdtNomCont")->text().isEmpty());
    shot("after-wrong-accounting");

    // Another unknown code, then the lookup button: the list opens, no error first.
    fill(cont, QStringLiteral("7"));
    QWidget* lupa = need(QStringLiteral("KPFContab"));
    ASSERT_TRUE(withModal([&] { click(lupa); },
                          [&](QWidget* list) {
                              EXPECT_EQ(list->objectName(), QStringLiteral("Captura"));
                              EXPECT_EQ(boxesWith(QStringLiteral("No Existe la Contabilización!!")), 1);
                              EXPECT_EQ(list->windowTitle(), QStringLiteral(" Lista de Contabilización"));
                              auto* grid = list->findChild<QTableView*>(QStringLiteral("DBGrid1"));
                              ASSERT_NE(grid, nullptr);
                              J_WAIT(grid->model() && grid->model()->rowCount() > 0, "rows in the list");
                              // The row-number column fits the largest row number.
                              QHeaderView* rows = grid->verticalHeader();
                              if (rows->isVisible()) {
                                  const QString largest = QString::number(grid->model()->rowCount());
                                  EXPECT_GE(rows->width(), rows->fontMetrics().horizontalAdvance(largest));
                              }
                              shot("accounting-list");
                              const QModelIndex first = grid->model()->index(0, 0);
                              clickAt(grid->viewport(), grid->visualRect(first).center());
                              click(button(list, QStringLiteral("Aceptar")));
                          },
                          QStringLiteral("accounting list")));
    J_WAIT(!cont->text().isEmpty() && cont->text() != QStringLiteral("7"), "code from the list");
    EXPECT_EQ(boxesWith(QStringLiteral("No Existe la Contabilización!!")), 1);
    // Leaving the edit now checks the chosen code.
    J_WAIT(QApplication::focusWidget() == cont, "focus back after the list");
    key(Qt::Key_Tab);
    J_WAIT(!edit("EdtNomCont")->text().isEmpty(), "accounting name");
    EXPECT_EQ(boxesWith(QStringLiteral("No Existe")), 1);
    // The payroll kinds only show the accounting's flags: a click changes nothing.
    auto* normal = find<QCheckBox>(QStringLiteral("CbxNCh"));
    ASSERT_NE(normal, nullptr);
    const bool was = normal->isChecked();
    click(normal);
    QCoreApplication::processEvents();
    EXPECT_EQ(normal->isChecked(), was) << "a display-only payroll kind toggled";
    shot("accounting-chosen");

    // Everything else typed; the end date through the calendar.
    fillMonth(QStringLiteral("01/03/2024"), QStringLiteral("01/03/2024"));
    QLineEdit* fin = edit("EdtFecFina");
    ASSERT_TRUE(withModal([&] { click(need(QStringLiteral("KsFecFina"))); },
                          [&](QWidget* cal) {
                              EXPECT_EQ(cal->objectName(), QStringLiteral("OrvaneDate"));
                              auto* c = cal->findChild<QCalendarWidget*>(QStringLiteral("MnthClndrOrvane"));
                              ASSERT_NE(c, nullptr);
                              EXPECT_EQ(c->selectedDate(), QDate(2024, 3, 1));
                              // Week numbers and seven whole day columns inside the calendar.
                              auto* view = c->findChild<QTableView*>();
                              ASSERT_NE(view, nullptr);
                              int shown = 0;
                              for (int col = 0; col < view->model()->columnCount(); ++col)
                                  if (view->columnViewportPosition(col) >= 0 &&
                                      view->columnViewportPosition(col) + view->columnWidth(col) <= view->viewport()->width() + 1)
                                      ++shown;
                              EXPECT_EQ(shown, 8) << "week numbers and seven days";
                              EXPECT_LE(c->geometry().right(), cal->width());
                              // Centred on the screen or its owner, not at 0,0.
                              EXPECT_NE(cal->frameGeometry().topLeft(), QPoint(0, 0));
                              shot("calendar");
                              // A click on the 1st (the selected day) puts the focus into the days.
                              QModelIndex firstDay;
                              for (int r = 1; r < 3 && !firstDay.isValid(); ++r)
                                  for (int col = 1; col < view->model()->columnCount(); ++col)
                                      if (view->model()->index(r, col).data().toString() == QStringLiteral("1")) {
                                          firstDay = view->model()->index(r, col);
                                          break;
                                      }
                              ASSERT_TRUE(firstDay.isValid());
                              clickAt(view->viewport(), view->visualRect(firstDay).center());
                              J_WAIT(QApplication::focusWidget() == view, "focus in the days");
                              // From 1 March: four weeks down and two days on is 31 March.
                              for (int i = 0; i < 4; ++i) key(Qt::Key_Down);
                              for (int i = 0; i < 2; ++i) key(Qt::Key_Right);
                              EXPECT_EQ(c->selectedDate(), QDate(2024, 3, 31));
                              shot("calendar-31-march");
                              click(button(cal, QStringLiteral("Aceptar")));
                          },
                          QStringLiteral("calendar")));
    J_WAIT(fin->text() == QStringLiteral("31/03/2024"), "end date from the calendar");

    // A signatory who is not a head: one message, the focus back once.
    showTab(2);
    QLineEdit* fir2 = edit("EdtCodFir2");
    fill(fir2, QStringLiteral("99999"));
    ASSERT_TRUE(withMessage([&] { key(Qt::Key_Tab); }, QStringLiteral("El empleado no es jefe."), {}, QStringLiteral("not-a-head")));
    J_WAIT(!QApplication::activeModalWidget() && QApplication::focusWidget() == fir2, "focus back in EdtCodFir2");
    EXPECT_EQ(boxesWith(QStringLiteral("El empleado no es jefe.")), 1);
    typeValidCode("EdtCodFir2", "EdtNomFir2", heads(3).value(1));
    shot("signatories");
    showTab(0);

    // Generar: the preview with its pages, search, zoom and exports.
    const QString pdf = dir_.filePath(QStringLiteral("marzo.pdf")), xlsx = dir_.filePath(QStringLiteral("marzo.xlsx")),
                  printed = dir_.filePath(QStringLiteral("impreso.pdf"));
    generate([&](QDialog* preview) {
        shot("preview");
        auto* page = preview->findChild<QSpinBox*>(QStringLiteral("edtPage"));
        ASSERT_NE(page, nullptr);
        const int pages = page->maximum();
        EXPECT_GE(pages, 1);
        EXPECT_EQ(page->value(), 1);
        if (pages > 1) {
            click(actionButton(preview, "actNext"));
            J_WAIT(page->value() == 2, "second page");
            shot("preview-page-2");
        }
        auto* findBox = preview->findChild<QLineEdit*>(QStringLiteral("edtFind"));
        ASSERT_NE(findBox, nullptr);
        fill(findBox, QStringLiteral("NÓMINA DEL MES"));
        key(Qt::Key_Return);
        J_WAIT(page->value() == 1, "the title found on page 1");
        shot("preview-found");
        auto* zoom = preview->findChild<QComboBox*>(QStringLiteral("cbxZoom"));
        ASSERT_NE(zoom, nullptr);
        auto* scroll = preview->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const int before = scroll->widget()->width();
        zoom->setFocus();
        J_WAIT(QApplication::focusWidget() == zoom, "focus on the zoom");
        // The zoom box takes a typed percentage, as a person types it.
        key(Qt::Key_A, Qt::ControlModifier);
        typeText(QStringLiteral("200"));
        key(Qt::Key_Return);
        J_WAIT(zoom->currentText() == QStringLiteral("200%"), "zoom 200%");
        EXPECT_GT(scroll->widget()->width(), before);
        shot("preview-zoom-200");
        saveThroughChooser(preview, "actExportPdf", pdf);
        saveThroughChooser(preview, "actExportXlsx", xlsx);
        // Print to a PDF file through the print dialog.
        ASSERT_TRUE(withModal([&] { click(actionButton(preview, "actPrint")); },
                              [&](QWidget* dlg) {
                                  shot("print-dialog");
                                  auto* printers = dlg->findChild<QComboBox*>(QStringLiteral("printers"));
                                  ASSERT_NE(printers, nullptr);
                                  const int toFile = printers->findText(QStringLiteral("PDF"), Qt::MatchContains);
                                  ASSERT_GE(toFile, 0) << "no print to file";
                                  printers->setFocus();
                                  while (printers->currentIndex() < toFile) key(Qt::Key_Down);
                                  while (printers->currentIndex() > toFile) key(Qt::Key_Up);
                                  auto* file = dlg->findChild<QLineEdit*>(QStringLiteral("filename"));
                                  ASSERT_NE(file, nullptr);
                                  J_WAIT(file->isEnabled(), "file name box");
                                  fill(file, printed);
                                  shot("print-dialog-filled");
                                  // Qt's own dialog speaks the user's language.
                                  click(button(dlg, QStringLiteral("Imprimir")));
                              },
                              QStringLiteral("print dialog")));
        J_WAIT(QFileInfo(printed).size() > 0, "printed PDF");
    });
    auto head = [](const QString& f, int n) {
        QFile file(f);
        return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
    };
    EXPECT_EQ(head(pdf, 5), QByteArray("%PDF-"));
    EXPECT_EQ(head(xlsx, 2), QByteArray("PK"));
    EXPECT_EQ(head(printed, 5), QByteArray("%PDF-"));
    EXPECT_TRUE(need(QStringLiteral("BitBtnPrelimin"))->isEnabled());
    EXPECT_TRUE(need(QStringLiteral("BitBtnImprimir"))->isEnabled());
    shot("after-preview");
}

// After Generar, a changed start date or unit leaves Preliminar and Imprimir
// disabled until the next Generar: no report of March under April's headings.
TEST_F(ReportJourney, AParameterChangedAfterGenerarDisablesTheOutputs) {
    ASSERT_TRUE(openEmptyForm());
    fillMonth(QStringLiteral("01/03/2024"), QStringLiteral("31/03/2024"));
    generate([&](QDialog*) { shot("preview-march"); });
    QWidget* pre = need(QStringLiteral("BitBtnPrelimin"));
    QWidget* imp = need(QStringLiteral("BitBtnImprimir"));
    ASSERT_TRUE(pre->isEnabled());
    fill(edit("EdtFecInic"), QStringLiteral("01/04/2024"));
    J_WAIT(!pre->isEnabled() && !imp->isEnabled(), "outputs disabled after a date change");
    shot("date-changed");
    // Generar again brings them back; then the unit changes.
    fill(edit("EdtFecInic"), QStringLiteral("01/03/2024"));
    ASSERT_TRUE(withMessage([&] { click(need(QStringLiteral("BitBtnGenerar"))); }, QStringLiteral("¿Desea Volver a Generar el Reporte?"),
                            QStringLiteral("No"), QStringLiteral("regenerate-no")));
    EXPECT_FALSE(pre->isEnabled()) << "answering No keeps the outputs as they were";
    typeValidCode("EdtCodUcco", "EdtNomUcco", QStringLiteral("1"));
    EXPECT_FALSE(pre->isEnabled());
    shot("unit-changed");
}

// The report kinds as the form offers them, in the order of RdgReport.
struct KindCase {
    int kind;
    const char* option;   // the kind's option in RdgReport
    bool unit;            // the kind needs a unit
    bool socialSecurity;  // the social security kind: no Prototipos tab, its own heading
    const char* heading;  // the kind's heading on page 1
    const char* column;   // a column heading of the kind on page 1
    const char* absent;   // a column heading the kind does not have (or null)
};
const KindCase kKinds[] = {
    {0, "Terceros", true, false, "Descuentos Nómina Terceros", "TIPO", nullptr},
    {1, "Detalle Terceros", true, false, "Descuentos Nómina Terceros", "TIPO", nullptr},
    {2, "Seg. Social", true, true, "Descuentos Nómina Seguridad Social", "ENTIDAD", "TIPO"},
    {3, "Detalle Reintegros", true, false, "Descuentos Nómina Terceros", "TERCERO", "TIPO"},
    {4, "Detalle Empleados X Tercero", false, false, "Descuentos Nómina Terceros", "TIPO", nullptr},
};

void PrintTo(const KindCase& k, std::ostream* os) { *os << k.option; }

// "DetalleEmpleadosXTercero": the kind's option without what a case name cannot hold.
std::string kindName(const ::testing::TestParamInfo<KindCase>& i) {
    std::string name;
    for (const char* c = i.param.option; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

// One generation of each report kind, from the form of company 1 (its
// customer flag fills the title and the prototypes).
class EachKind : public ReportJourney, public ::testing::WithParamInterface<KindCase> {};

TEST_P(EachKind, GeneratesAndPreviews) {
    const KindCase& k = GetParam();
    const int kind = k.kind;
    ASSERT_TRUE(openProgram(kUser, QStringLiteral("1C0000S")));
    EXPECT_FALSE(edit("EdtTitulo")->text().isEmpty());
    EXPECT_EQ(edit("EdtProLibr")->text(), QStringLiteral("146"));
    showTab(0);
    fill(edit("EdtCdp"), QStringLiteral("CDP-%1").arg(kind));
    fill(edit("EdtFecInic"), QStringLiteral("01/03/2024"));
    fill(edit("EdtFecFina"), QStringLiteral("31/03/2024"));
    typeValidCode("EdtCodCont", "EdtNomCont", QStringLiteral("1"));
    typeValidCode("EdtCodIpro", "EdtNomIpro", QStringLiteral("1"));
    typeValidCode("EdtCodUcco", "EdtNomUcco", QStringLiteral("9"));
    chooseRadio("RdgReport", QString::fromUtf8(k.option));
    auto* tabs = qobject_cast<QTabWidget*>(need(QStringLiteral("PageControl1")));
    EXPECT_EQ(tabs->isTabVisible(1), !k.socialSecurity) << "Prototipos is hidden for Seg. Social only";
    showTab(2);
    typeValidCode("EdtCodFir1", "EdtNomFir1", heads(1).value(0));
    typeValidCode("EdtCodFir2", "EdtNomFir2", heads(1).value(1));
    showTab(0);
    shot(QStringLiteral("kind-%1-filled").arg(kind));
    generate([&](QDialog* preview) {
        auto* page = preview->findChild<QSpinBox*>(QStringLiteral("edtPage"));
        ASSERT_NE(page, nullptr);
        EXPECT_GE(page->maximum(), 1);
        shot(QStringLiteral("kind-%1-preview").arg(kind));
    });
    EXPECT_EQ(boxes().size(), 0u) << boxes().front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachKind, ::testing::ValuesIn(kKinds), kindName);

// Each report kind from the empty form of company 3: every field the kind
// needs typed (the unit left empty where the kind takes every unit), the
// kind chosen, Generar, and the preview shows pages under the kind's heading.

class EachKindFromEmpty : public ReportJourney, public ::testing::WithParamInterface<KindCase> {};

TEST_P(EachKindFromEmpty, GeneratesUnderItsHeading) {
    const KindCase& k = GetParam();
    ASSERT_TRUE(openEmptyForm());
    // The subtitle of an earlier generation on this server may come back; the
    // parameters of the report do not.
    EXPECT_TRUE(edit("EdtCdp")->text().isEmpty());
    EXPECT_TRUE(edit("EdtCodCont")->text().isEmpty());
    EXPECT_TRUE(edit("EdtProLibr")->text().isEmpty());
    ASSERT_NO_FATAL_FAILURE(fillMonth(QStringLiteral("01/03/2024"), QStringLiteral("31/03/2024"), 3, k.unit));
    EXPECT_EQ(edit("EdtCodUcco")->text().isEmpty(), !k.unit);
    ASSERT_NO_FATAL_FAILURE(chooseRadio("RdgReport", QString::fromUtf8(k.option)));
    auto* tabs = qobject_cast<QTabWidget*>(need(QStringLiteral("PageControl1")));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->isTabVisible(1), !k.socialSecurity);
    shot(QStringLiteral("kind-%1-filled").arg(k.kind));
    QString text;
    int pages = 0;
    generate([&](QDialog* preview) {
        auto* page = preview->findChild<QSpinBox*>(QStringLiteral("edtPage"));
        ASSERT_NE(page, nullptr);
        pages = page->maximum();
        shot(QStringLiteral("kind-%1-preview").arg(k.kind));
        text = pageText(preview, 1, dir_.filePath(QStringLiteral("kind-%1.pdf").arg(k.kind)));
    });
    EXPECT_GE(pages, 1);
    EXPECT_TRUE(text.contains(QString::fromUtf8(k.heading))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("NÓMINA DEL MES DE MARZO DE 2024"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(k.column))) << text.toStdString();
    if (k.absent) {
        EXPECT_FALSE(text.contains(QString::fromUtf8(k.absent))) << text.toStdString();
    }
    if (!k.socialSecurity) {
        EXPECT_FALSE(text.contains(QStringLiteral("Seguridad Social"))) << text.toStdString();
    }
    EXPECT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachKindFromEmpty, ::testing::ValuesIn(kKinds), kindName);

// The English user (ANALISTA, company 2) reads the whole form in English,
// its validation messages included, and the report's heading too. The
// translation service runs with the demo's English document.
class EnglishJourney : public ReportJourney {
protected:
    static void SetUpTestSuite() {
        Journey::SetUpTestSuite();
        vortel_ = new langtest::VortelProcess();
        const std::string doc = langtest::sourceDir() + "/tools/vortel/demo/en.json";
        if (vortel_->load("1", doc) != 0) throw std::runtime_error("zorvortel --load " + doc + " failed");
        srv_->execSql("UPDATE GN_WEBSE SET WES_URLU = '" + vortel_->url() + "' WHERE UPPER(TIP_SERV) = 'EML'");
    }
    static void TearDownTestSuite() {
        delete vortel_;
        vortel_ = nullptr;
        Journey::TearDownTestSuite();
    }
    static langtest::VortelProcess* vortel_;
};
langtest::VortelProcess* EnglishJourney::vortel_ = nullptr;

TEST_F(EnglishJourney, TheWholeFormReadsInEnglish) {
    ASSERT_TRUE(openProgram("ANALISTA", QStringLiteral("2C0000S")));
    shot("form-english");
    auto* tabs = qobject_cast<QTabWidget*>(need(QStringLiteral("PageControl1")));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(1).remove(u'&'), QStringLiteral("Prototypes"));
    EXPECT_EQ(tabs->tabText(2).remove(u'&'), QStringLiteral("Signatures"));
    const auto text = [&](const char* name) {
        auto* b = qobject_cast<QAbstractButton*>(need(QString::fromLatin1(name)));
        return b ? b->text().remove(u'&') : QString();
    };
    EXPECT_EQ(text("BitBtnGenerar"), QStringLiteral("Generate"));
    EXPECT_EQ(text("BitBtnPrelimin"), QStringLiteral("Preview"));
    EXPECT_EQ(text("BitBtnImprimir"), QStringLiteral("Print"));
    QStringList kinds;
    for (QRadioButton* r : need(QStringLiteral("RdgReport"))->findChildren<QRadioButton*>()) kinds << r->text().remove(u'&');
    EXPECT_TRUE(kinds.contains(QStringLiteral("Third Parties"))) << kinds.join(u'|').toStdString();
    EXPECT_TRUE(kinds.contains(QStringLiteral("Social Security"))) << kinds.join(u'|').toStdString();

    // Generate with the budget reference empty: the message in English, once.
    showTab(0);
    fill(edit("EdtTitulo"), QStringLiteral("PAYROLL"));
    fill(edit("EdtCdp"), QString());
    key(Qt::Key_Backspace);
    EXPECT_TRUE(edit("EdtCdp")->text().isEmpty());
    ASSERT_TRUE(withMessage([&] { click(need(QStringLiteral("BitBtnGenerar"))); }, QStringLiteral("You Must Enter the Budget Ref.!!"), {},
                            QStringLiteral("cdp-empty")));
    EXPECT_EQ(boxesWith(QStringLiteral("You Must Enter the Budget Ref.!!")), 1);
    EXPECT_EQ(boxesWith(QStringLiteral("Debe Digitar")), 0);
    clearBoxes();

    // Everything typed, Generate: page 1 under the English heading.
    ASSERT_NO_FATAL_FAILURE(fillMonth(QStringLiteral("01/03/2024"), QStringLiteral("31/03/2024"), 2, true, QStringLiteral("PAYROLL")));
    QString page1;
    generate([&](QDialog* preview) {
        shot("preview-english");
        EXPECT_EQ(preview->windowTitle().trimmed(), QStringLiteral("Third-Party Payroll Deductions Report"));
        page1 = pageText(preview, 1, dir_.filePath(QStringLiteral("english.pdf")));
    });
    EXPECT_TRUE(page1.contains(QStringLiteral("PAYROLL FOR THE MONTH OF MARCH 2024"))) << page1.toStdString();
    EXPECT_TRUE(page1.contains(QStringLiteral("THIRD-PARTY PAYROLL DEDUCTIONS"))) << page1.toStdString();
    EXPECT_FALSE(page1.contains(QStringLiteral("NÓMINA DEL MES"))) << page1.toStdString();
    EXPECT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
}

// The hint panel follows the mouse over any control with a hint, and the
// about box opens centred on the program's window.
TEST_F(ReportJourney, HintsFollowTheMouseAndTheAboutBoxOpensCentred) {
    ASSERT_TRUE(openEmptyForm());
    QWidget* hint = need(QStringLiteral("PnlHint"));
    ASSERT_NE(hint, nullptr);
    // Every visible control with a hint on the first page.
    int hinted = 0;
    for (QWidget* w : form()->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->toolTip().isEmpty() || w->objectName().isEmpty() || !w->isEnabled()) continue;
        if (w->objectName() == QStringLiteral("BitBtnGenerar")) continue;  // wired by hand already
        QWidget* top = w->window();
        QTest::mouseMove(top->windowHandle(), w->mapTo(top, w->rect().center()));
        J_WAIT(hint->property("Caption").toString() == w->toolTip(), QStringLiteral("hint of %1").arg(w->objectName()));
        ++hinted;
    }
    EXPECT_GE(hinted, 3);
    shot("hint");
    // The employees' list: the row-number column fits three digits.
    auto* tabs = qobject_cast<QTabWidget*>(need(QStringLiteral("PageControl1")));
    clickAt(tabs->tabBar(), tabs->tabBar()->tabRect(2).center());
    J_WAIT(tabs->currentIndex() == 2, "Firmas");
    ASSERT_TRUE(withModal([&] { click(need(QStringLiteral("KPFldFir1"))); },
                          [&](QWidget* list) {
                              auto* grid = list->findChild<QTableView*>(QStringLiteral("DBGrid1"));
                              ASSERT_NE(grid, nullptr);
                              J_WAIT(grid->model()->rowCount() >= 100, "a hundred employees or more");
                              grid->scrollToBottom();
                              QHeaderView* rows = grid->verticalHeader();
                              const QString largest = QString::number(grid->model()->rowCount());
                              EXPECT_GE(rows->width(), rows->fontMetrics().horizontalAdvance(largest) + 4);
                              // The list's navigator buttons show their hints in the window's own hint.
                              shot("employees-list");
                              click(button(list, QStringLiteral("Cancelar")));
                          },
                          QStringLiteral("employees list")));
    ASSERT_TRUE(withModal([&] { click(need(QStringLiteral("ImgOrvane"))); },
                          [&](QWidget* about) {
                              EXPECT_EQ(about->objectName(), QStringLiteral("FrmGnAcerc"));
                              shot("about");
                              // The client's date in the session's format, as the server's.
                              auto* fecha = about->findChild<QLabel*>(QStringLiteral("LblFechaCliente"));
                              EXPECT_TRUE(fecha && fecha->text() == QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")))
                                  << (fecha ? fecha->text().toStdString() : "no LblFechaCliente");
                              const QPoint c = about->frameGeometry().center(), h = hostWindow()->frameGeometry().center();
                              EXPECT_LE((c - h).manhattanLength(), 60) << "about box at " << about->x() << "," << about->y();
                              click(about->findChild<QWidget*>(QStringLiteral("BtnCerrar")));
                          },
                          QStringLiteral("about box")));
}

// Query by example from a list window: the criterion typed in the criteria
// grid narrows the list to the rows that match.
TEST_F(ReportJourney, QueryByExampleFromTheListWindow) {
    ASSERT_TRUE(openEmptyForm());
    ASSERT_TRUE(withModal([&] { click(need(QStringLiteral("KPFContab"))); },
                          [&](QWidget* list) {
                              auto* grid = list->findChild<QTableView*>(QStringLiteral("DBGrid1"));
                              ASSERT_NE(grid, nullptr);
                              J_WAIT(grid->model()->rowCount() == 3, "the three accountings");
                              QWidget* qbe = list->findChild<QWidget*>(QStringLiteral("KSDBQbe1"));
                              ASSERT_NE(qbe, nullptr);
                              ASSERT_TRUE(withModal([&] { click(qbe); },
                                                    [&](QWidget* dlg) {
                                                        EXPECT_EQ(dlg->objectName(), QStringLiteral("KQBE"));
                                                        auto* criteria = dlg->findChild<QTableWidget*>(QStringLiteral("StringGrid1"));
                                                        ASSERT_NE(criteria, nullptr);
                                                        int row = -1;
                                                        for (int r = 0; r < criteria->rowCount(); ++r)
                                                            if (criteria->item(r, 0) && criteria->item(r, 0)->text().trimmed().compare(
                                                                                            QStringLiteral("Codigo"), Qt::CaseInsensitive) == 0)
                                                                row = r;
                                                        ASSERT_GE(row, 0) << "no row for Codigo";
                                                        const QModelIndex cell = criteria->model()->index(row, 1);
                                                        clickAt(criteria->viewport(), criteria->visualRect(cell).center());
                                                        key(Qt::Key_F2);
                                                        J_WAIT(qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
                                                                   criteria->isAncestorOf(QApplication::focusWidget()),
                                                               "the expression's editor");
                                                        typeText(QStringLiteral("2"));
                                                        EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text(), QStringLiteral("2"));
                                                        key(Qt::Key_Return);
                                                        shot("qbe-criterion");
                                                        click(dlg->findChild<QWidget*>(QStringLiteral("SpeedButton1")));
                                                    },
                                                    QStringLiteral("query by example")));
                              J_WAIT(grid->model()->rowCount() == 1, "one accounting left");
                              EXPECT_EQ(grid->model()->index(0, 0).data().toString().trimmed(), QStringLiteral("2"));
                              shot("qbe-result");
                              click(button(list, QStringLiteral("Cancelar")));
                          },
                          QStringLiteral("accounting list")));
}

// A user without the right to the program: the message is shown once.
TEST_F(ReportJourney, ADeniedUserSeesOneMessage) {
    bool loaded = false;
    const bool shown = withModal([&] { loaded = openProgram("CONSULTA", QStringLiteral("1C0000N")); },
                                 [&](QWidget* m) {
                                     shot("denied");
                                     auto* mb = qobject_cast<QMessageBox*>(m);
                                     ASSERT_NE(mb, nullptr) << m->metaObject()->className();
                                     click(mb->buttons().value(0));
                                 },
                                 QStringLiteral("denied message"), 60000);
    EXPECT_TRUE(shown);
    QCoreApplication::processEvents();
    J_WAIT(!QApplication::activeModalWidget(), "no window left open");
    EXPECT_EQ(boxes().size(), 1u);
    for (const ShownBox& b : boxes()) std::printf("denied user saw: %s\n", b.text.toLocal8Bit().constData());
    (void)loaded;
}

}  // namespace
}  // namespace journey
