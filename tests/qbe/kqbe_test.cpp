// The query-by-example dialog driven headless: criteria typed and accepted,
// "Limpiar", the restricted and confirm-all rules answered through the modal
// hooks, the calendar and the operators, the filters, and the saved queries
// of a form in a temporary suite folder.
#include "qbe_widgets.h"

#include "controls/kscmbcodigo.h"
#include "controls/ksfecha.h"
#include "qbe/kqbe.h"
#include "qbe/saved_query.h"
#include "qbe/saved_query_folder.h"
#include "platform/rtl/exceptions.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace qbe;
using namespace qbetest;
using vcl::ModalHooks;

namespace {

// The form a query button sits on; its class name names the folder.
class TFrmPrueba : public QWidget {
    Q_OBJECT
};

// Tests address these rows by number, so the order matters: 0 is the text column, 1 the integer, 2
// the date, 3 the memo. The last field is the starting criterion; left empty, the grid shows
// nothing in that row, except for the date row, which shows the format mask.
Catalogue terceros() {
    return {
        {QStringLiteral("NOM_TERC"), QStringLiteral("Nombre"), QStringLiteral("S"), {}},
        {QStringLiteral("COD_TERC"), QStringLiteral("Tercero"), QStringLiteral("I"), {}},
        {QStringLiteral("ACT_HORA"), QStringLiteral("Actualizado"), QStringLiteral("D"), {}},
        {QStringLiteral("OBS_TERC"), QStringLiteral("Observaciones"), QStringLiteral("M"), {}},
    };
}

template <class T = QWidget>
T* child(QWidget* w, const char* name) {
    // The search covers nested children too, so a control is found whatever page or panel it sits
    // on. A wrong name fails the expectation and still returns null, so pass names that exist in
    // the dialog.
    T* c = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}
QTableWidget* gridOf(QWidget* w) { return child<QTableWidget>(w, "StringGrid1"); }
// Looking up the common button base class lets one helper press push buttons, tool buttons and
// radio buttons alike. The click runs its slots before returning, so a test can check the outcome
// on the next line.
void click(QWidget* w, const char* name) { child<QAbstractButton>(w, name)->click(); }

// Holds both the input and the result of one run: a test fills in what the dialog should start
// from, and gets back what the dialog left there. The marker text in sql tells a text that was not
// written from one that was written empty.
struct DialogRun {
    bool accepted = false;
    QString sql = QStringLiteral("<untouched>");
    Catalogue catalogue = terceros();
    JoinFilters filters;
};

// Runs the dialog on a form of class TFrmPrueba; `drive` works on the window.
DialogRun runDialog(std::function<void(TKQBE&)> drive, DialogRun run = {}, bool restrict = false, int where = 1,
                    bool permiteFiltros = false, const QString& tabla = {}) {
    // The form must outlive the dialog, which is its child and takes the saved query folder from
    // the form's class. Being declared first, it is destroyed last.
    TFrmPrueba form;
    TKQBE dlg(&form);
    // The expectation has to be registered before the call below, since that call blocks in the
    // modal dialog and the hook runs inside it. The lambda captures by reference, which holds
    // because both dlg and drive live until the call returns.
    ModalHooks::expect(QStringLiteral("KQBE"), [&](QWidget* w) {
        ASSERT_EQ(w, &dlg);
        drive(dlg);
    });
    // The text, catalogue and filters of the local copy are handed over and updated in place, so
    // the caller's own DialogRun stays as it was. With where at 1 the text starts with " where ",
    // with 0 it starts with " and ", to continue an existing condition.
    run.accepted = dlg.FboGn_LlamarQBE(false, false, QStringLiteral("dd/mm/yyyy"), false, restrict, run.sql, where,
                                       int(run.catalogue.size()), run.catalogue, run.filters, tabla, permiteFiltros);
    return run;
}

// A file that cannot be opened gives a marker instead of an empty text, so a comparison can tell a
// missing file from an empty one.
QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}
// Creates the folder first, because a form has none until something is saved for it. A failed open
// ends just this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class KqbeTest : public WindowTest {
protected:
    // Asks the same function the dialog relies on, so files planted by a test land where the
    // dialog will look for them. The name has to match the class of the form that runDialog
    // creates.
    QString folder() const { return savedQueryFolder(QStringLiteral("TFrmPrueba")); }
    QString file(const QString& name) const { return folder() + QLatin1Char('/') + name + QStringLiteral(".kqb"); }
};

}  // namespace

// ---------------------------------------------------------------- rules without the window

TEST(QbeQueryNames, ANameTypedByTheUserStaysInTheFolder) {
    // Blanks around a name are accepted because renaming trims them, but blanks alone are refused.
    // Two dots in a row are refused even inside a name, as in "x..y", and so are separators, a
    // colon, a wildcard and a line break.
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"SQL001", true}, {" Mis empleados ", true}, {"Ñandú 2024", true}, {"", false}, {"   ", false}, {"..", false}, {"../fuera", false}, {"a/b", false}, {"a\\b", false}, {"c:x", false}, {"x..y", false}, {"a*", false}, {"linea\nnueva", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isValidQueryName(QString::fromUtf8(c.name)), c.valid) << c.name;
    // Building the path checks the name again and throws, so a caller that skipped
    // isValidQueryName still gets no path outside the folder.
    EXPECT_THROW(savedQueryPath(QStringLiteral("/tmp"), QStringLiteral("../x")), rtl::EOSError);
}

TEST(QbeAcceptStep, RestrictedAndConfirmAllRules) {
    const QString mask = QStringLiteral("dd/mm/yyyy");
    // The restricted rule is tested before the confirm-all rule: with both on and all cells empty
    // the answer is the warning, not the question. A lone date mask satisfies the restricted rule
    // but not the confirm-all one, so with both on it gives the question, and with restrict alone
    // it closes.
    struct Case {
        QStringList criteria;
        bool restrict, confirmAll;
        AcceptStep expected;
    } cases[] = {
        {{"", ""}, true, true, AcceptStep::WarnRestricted},
        {{"", "dd/mm/yyyy"}, true, true, AcceptStep::AskAll},  // a mask counts as filled, yet is no criterion
        {{"", "DD/MM/YYYY"}, false, true, AcceptStep::AskAll},
        {{"perez%", ""}, true, true, AcceptStep::Close},
        {{"", ""}, false, false, AcceptStep::Close},
        {{"  ", ""}, false, true, AcceptStep::AskAll},
        {{"", "dd/mm/yyyy"}, true, false, AcceptStep::Close},
        {{}, false, true, AcceptStep::AskAll},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptStep(c.criteria, mask, c.restrict, c.confirmAll), c.expected) << c.criteria.join('|').toStdString();
}

TEST_F(KqbeTest, FolderFunctionsListRenameAndDelete) {
    // A namespace in the class name is dropped, so "app::TFrmPrueba" and "TFrmPrueba" share one
    // folder.
    EXPECT_EQ(folder(), savedQueryFolder(QStringLiteral("app::TFrmPrueba")));
    EXPECT_TRUE(folder().startsWith(suitePath()));
    EXPECT_TRUE(listSavedQueries(folder()).isEmpty());  // no folder yet
    writeFile(file("SQL002"), "[SQL]\r\nA=1\r\n");
    writeFile(file("sql001"), "");
    writeFile(folder() + "/NOTAS.KQB", "");
    writeFile(folder() + "/otro.txt", "");
    // The order ignores case: a case-sensitive sort would put "SQL002" before "sql001". The
    // extension is matched without regard to case too, so "NOTAS.KQB" is listed, while the .txt
    // file is not.
    EXPECT_EQ(listSavedQueries(folder()), QStringList({"NOTAS", "sql001", "SQL002"}));

    // The new name is trimmed before it becomes a file name, and the contents move over unchanged.
    renameSavedQuery(folder(), "SQL002", "  Mia ");
    EXPECT_EQ(readFile(file("Mia")), "[SQL]\r\nA=1\r\n");
    EXPECT_THROW(renameSavedQuery(folder(), "Mia", "sql001"), rtl::EOSError);  // taken
    EXPECT_THROW(renameSavedQuery(folder(), "NoEsta", "Otra"), rtl::EOSError);
    EXPECT_THROW(renameSavedQuery(folder(), "Mia", "../../fuera"), rtl::EOSError);
    // The refused renames above must leave the source file in place, whether the target was taken
    // or its name was not valid.
    EXPECT_TRUE(QFile::exists(file("Mia")));
    EXPECT_TRUE(deleteSavedQuery(folder(), "Mia"));
    EXPECT_FALSE(deleteSavedQuery(folder(), "Mia"));
    // Deleting reports a name that is not valid with false, as it does a missing file, whereas
    // renaming throws.
    EXPECT_FALSE(deleteSavedQuery(folder(), "../sql001"));
}

// ---------------------------------------------------------------- criteria

TEST_F(KqbeTest, TypedCriteriaAcceptedGiveTheTranslation) {
    DialogRun r = runDialog([](TKQBE& dlg) {
        QTableWidget* g = gridOf(&dlg);
        ASSERT_EQ(g->rowCount(), 4);
        EXPECT_EQ(cell(g, 0, 0), "Nombre");
        EXPECT_EQ(cell(g, 2, 1), "dd/mm/yyyy");  // an empty date criterion shows the mask
        EXPECT_EQ(cell(g, 2, 3), "ACT_HORA");
        setCell(g, 0, 1, "perez%");
        setCell(g, 1, 1, "> 1000");
        setCell(g, 3, 1, "DROP TABLE X");  // a forbidden word: no condition
        click(&dlg, "SpdBttnAceptar");
    });
    EXPECT_TRUE(r.accepted);
    // The text with % becomes a LIKE without regard to case, and "> 1000" keeps its own operator
    // behind the column name. The untouched mask in row 2 and the forbidden word in row 3 add
    // nothing, which leaves two conditions joined by "and".
    EXPECT_EQ(r.sql, " where  (UPPER(NOM_TERC) like UPPER('perez%')) and (COD_TERC > 1000)");
    EXPECT_EQ(r.catalogue[0].lStValoCampo, "perez%");
    // Accepting copies the cells back as they are shown, so an empty date criterion returns as the
    // mask and not as an empty text.
    EXPECT_EQ(r.catalogue[2].lStValoCampo, "dd/mm/yyyy");
    EXPECT_TRUE(ModalHooks::shownTexts().filter("Consulta Todos").isEmpty());
}

TEST_F(KqbeTest, TheOpenCellEditorIsReadOnAcceptAndEnterAccepts) {
    DialogRun r = runDialog([](TKQBE& dlg) {
        QTableWidget* g = gridOf(&dlg);
        g->setCurrentCell(1, 1);
        // Opens the in-place editor, whose text is not yet in the table item. Accepting has to
        // fetch it from there; reading the item alone would miss the 15 and translate an empty
        // criterion.
        g->editItem(g->item(1, 1));
        auto* editor = g->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText("15");
        // Enter pressed in the editor closes the dialog with OK.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
    });
    EXPECT_TRUE(r.accepted);
    // A bare number on the integer column is taken as equality, so 15 becomes COD_TERC=15.
    EXPECT_EQ(r.sql, " where  (COD_TERC=15)");
}

TEST_F(KqbeTest, CancelLeavesTheTextAndTheCatalogue) {
    DialogRun in;
    in.catalogue[0].lStValoCampo = "ana%";
    DialogRun r = runDialog(
        [](TKQBE& dlg) {
            setCell(gridOf(&dlg), 0, 1, "otra");
            click(&dlg, "SpdBttnCancelar");
        },
        in);
    EXPECT_FALSE(r.accepted);
    // Cancelling must not write the text at all, so the marker survives; an empty string here
    // would mean that a translation was stored.
    EXPECT_EQ(r.sql, "<untouched>");
    EXPECT_EQ(r.catalogue[0].lStValoCampo, "ana%");
}

TEST_F(KqbeTest, LimpiarResetsCriteriaAndFilters) {
    DialogRun in;
    in.catalogue[0].lStValoCampo = "ana%";
    in.catalogue[2].lStValoCampo = "01/02/2024";
    in.filters.states = "AP";
    in.filters.contrOn = true;
    in.filters.contr[0] = "GERENTE";
    // The reference to COD_EMPL has two effects with this call: it makes the filter page
    // available, and it makes the table name "E" qualify the plain columns.
    in.catalogue.append({"E.COD_EMPL", "Empleado", "I", "7"});
    DialogRun r = runDialog(
        [](TKQBE& dlg) {
            QTableWidget* g = gridOf(&dlg);
            EXPECT_EQ(cell(g, 0, 1), "ana%");
            EXPECT_TRUE(child<QCheckBox>(&dlg, "CBIndActiA")->isChecked());
            EXPECT_TRUE(child<QCheckBox>(&dlg, "CBIndActiP")->isChecked());
            EXPECT_FALSE(child<QCheckBox>(&dlg, "CBIndActiI")->isChecked());
            EXPECT_EQ(cell(child<QTableWidget>(&dlg, "SGAdicContr"), 0, 1), "GERENTE");
            EXPECT_EQ(cell(child<QTableWidget>(&dlg, "SGAdicContr"), 19, 0), "Fecha de Contrato");
            click(&dlg, "SpdBttnLimpiar");
            QStringList shown;
            for (int i = 0; i < g->rowCount(); ++i)
                shown << cell(g, i, 1);
            // Clearing returns the date row to its mask rather than to an empty cell, and also
            // drops the 7 that the appended row started with.
            EXPECT_EQ(shown, QStringList({"", "", "dd/mm/yyyy", "", ""}));
            for (const char* n : {"CBIndActiA", "CBIndActiP", "CBAdicContr", "CBAdicEmple"})
                EXPECT_FALSE(child<QCheckBox>(&dlg, n)->isChecked()) << n;
            EXPECT_EQ(cell(child<QTableWidget>(&dlg, "SGAdicContr"), 0, 1), "");
            // The contract grid follows its check box, so clearing the box disables the grid as
            // well as emptying it.
            EXPECT_FALSE(child<QTableWidget>(&dlg, "SGAdicContr")->isEnabled());
            // A criterion is needed again after clearing; without one, accepting would bring up
            // the confirm-all question, for which this test registers no answer.
            setCell(g, 1, 1, "5");
            click(&dlg, "SpdBttnAceptar");
        },
        in, false, 1, true, "E");
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.sql, " where  (E.COD_TERC=5)");  // a column refers to COD_EMPL: the table qualifies
    // The cleared filters must reach the caller too, replacing the "AP" and "GERENTE" that were
    // passed in.
    EXPECT_EQ(r.filters.states, "");
    EXPECT_FALSE(r.filters.contrOn);
    EXPECT_EQ(r.filters.contr[0], "");
}

TEST_F(KqbeTest, ConfirmAllAskedThroughTheModalHooks) {
    // No criterion: the question; No keeps the dialog open, Yes closes it.
    ModalHooks::expect(QStringLiteral("Consulta Todos los Registros ?"), vcl::mrNo);
    ModalHooks::expect(QStringLiteral("Consulta Todos los Registros ?"), vcl::mrYes);
    int stillOpen = 0;
    DialogRun r = runDialog([&](TKQBE& dlg) {
        click(&dlg, "SpdBttnAceptar");
        // The result turns to Accepted when the dialog closes with OK, so any other value after
        // the click means that it is still open. The counter is checked after the run, which also
        // proves that the callback got this far.
        if (dlg.result() != QDialog::Accepted)
            ++stillOpen;
        click(&dlg, "SpdBttnAceptar");
    });
    EXPECT_EQ(stillOpen, 1);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.sql, "");  // where flag 1, nothing to translate: no " where "
    EXPECT_EQ(ModalHooks::shownTexts().filter("Consulta Todos").size(), 2);
}

TEST_F(KqbeTest, RestrictedDialogWarnsAndStaysOpenUntilACriterion) {
    ModalHooks::expect(QStringLiteral("Query Restringido a Filtrar Siempre"), vcl::mrOk);
    int warned = 0;
    DialogRun in;
    // The mask in a date row counts as filled for the restricted rule, so with that row present
    // the first click would not give the warning.
    in.catalogue.removeAt(2);  // no date row: every cell empty
    DialogRun r = runDialog(
        [&](TKQBE& dlg) {
            click(&dlg, "SpdBttnAceptar");
            if (dlg.result() != QDialog::Accepted)
                ++warned;
            setCell(gridOf(&dlg), 0, 1, "= 'PEREZ'");
            click(&dlg, "SpdBttnAceptar");
        },
        in, /*restrict=*/true, /*where=*/0);
    EXPECT_EQ(warned, 1);
    EXPECT_TRUE(r.accepted);
    // The flag is 0 here, hence the leading " and ". A criterion that brings its own operator is
    // put behind the column name as typed.
    EXPECT_EQ(r.sql, " and (NOM_TERC = 'PEREZ')");
}

TEST_F(KqbeTest, ACriterionLeavingItsParenthesisIsNamedAndTheDialogStaysOpen) {
    // The message names the column by its caption in the grid, "Tercero", not by its field name
    // COD_TERC.
    const QString message = QStringLiteral("La expresión de la columna \"Tercero\" cierra un paréntesis que no abrió.");
    ModalHooks::expect(message, vcl::mrOk);
    int refused = 0;
    DialogRun r = runDialog([&](TKQBE& dlg) {
        // The counts match, one closing and one opening, so comparing totals would let this
        // through. What matters is the running depth: the first ")" takes it from 0 to -1. "IN (1,
        // 2)" goes 0, 1, 0 and is accepted.
        setCell(gridOf(&dlg), 1, 1, "1) or (1=1");
        click(&dlg, "SpdBttnAceptar");
        if (dlg.result() != QDialog::Accepted)
            ++refused;
        setCell(gridOf(&dlg), 1, 1, "IN (1, 2)");
        click(&dlg, "SpdBttnAceptar");
    });
    EXPECT_EQ(refused, 1);
    // Proves that the message was really shown; a dialog that stayed open silently would leave its
    // expectation pending.
    EXPECT_EQ(ModalHooks::pendingExpectations(), 0);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.sql, " where  (COD_TERC IN (1, 2))");
}

TEST_F(KqbeTest, TickedFiltersSkipTheQuestionAndComeBack) {
    DialogRun in;
    in.catalogue.append({"E.COD_EMPL", "Empleado", "I", ""});
    DialogRun r = runDialog(
        [](TKQBE& dlg) {
            auto* pages = child<QTabWidget>(&dlg, "PageControl1");
            EXPECT_TRUE(pages->isTabVisible(1));  // a column refers to COD_EMPL
            // J is ticked before A, yet the result below is "AJ": the letters come back in a fixed
            // order, not in the order of ticking.
            child<QCheckBox>(&dlg, "CBIndActiJ")->setChecked(true);
            child<QCheckBox>(&dlg, "CBIndActiA")->setChecked(true);
            child<QCheckBox>(&dlg, "CBAdicContr")->setChecked(true);
            auto* contr = child<QTableWidget>(&dlg, "SGAdicContr");
            EXPECT_TRUE(contr->isEnabled());
            setCell(contr, 0, 1, "GER%");
            child<QCheckBox>(&dlg, "CBAdicEmple")->setChecked(true);  // on, but every row empty
            click(&dlg, "SpeedButton1");
        },
        in, false, 1, true, "E");
    EXPECT_TRUE(r.accepted);
    // The grid has no criterion in this run, so it is the ticked filters alone that keep the
    // confirm-all question away.
    EXPECT_TRUE(ModalHooks::shownTexts().filter("Consulta Todos").isEmpty());
    EXPECT_EQ(r.filters.states, "AJ");
    EXPECT_TRUE(r.filters.contrOn);
    // A filter group that is on but has no filled row is returned as off, so the caller is not
    // asked to apply an empty filter. The contract group stays on because its row 0 holds "GER%".
    EXPECT_FALSE(r.filters.empleOn);
    EXPECT_EQ(r.filters.contr[0], "GER%");
}

TEST_F(KqbeTest, WithoutFiltersTheSecondPageIsHidden) {
    runDialog([](TKQBE& dlg) {
        EXPECT_FALSE(child<QTabWidget>(&dlg, "PageControl1")->isTabVisible(1));
        click(&dlg, "SpdBttnCancelar");
    });
}

TEST_F(KqbeTest, OperatorsCalendarAndDoubleClick) {
    TFrmPrueba form;
    TKQBE dlg(&form);
    QDate next(2024, 12, 31);
    // Replaces the calendar window with a function that answers at once. It captures next by
    // reference, so assigning a new date later changes the following answer.
    dlg.calendar = [&](QWidget*, const QDate&) -> std::optional<QDate> { return next; };
    DialogRun run;
    // Registered by hand instead of through runDialog, because the calendar has to be replaced on
    // the dialog before it is shown.
    ModalHooks::expect(QStringLiteral("KQBE"), [&](QWidget*) {
        QTableWidget* g = gridOf(&dlg);
        // The combo box replaces, the menu appends.
        g->setCurrentCell(1, 1);
        auto* combo = child<QComboBox>(&dlg, "KsCmbCodigo1");
        ASSERT_EQ(combo->count(), 14);
        // The signal is emitted directly because choosing an index from code does not send
        // activated, which stands for a choice by the user.
        emit combo->activated(9);  // between
        EXPECT_EQ(cell(g, 1, 1), "between    and");
        dlg.applyOperator(" or ");
        EXPECT_EQ(cell(g, 1, 1), "between    and or ");
        // Double click on the criterion appends the column reference.
        setCell(g, 0, 1, "");
        emit g->cellDoubleClicked(0, 1);
        EXPECT_EQ(cell(g, 0, 1), "NOM_TERC");
        // The calendar on the type column of a date row: the mask goes first.
        emit g->cellDoubleClicked(2, 2);
        EXPECT_EQ(cell(g, 2, 1), "31/12/2024");
        // With an operator in the cell a date is appended in quotes, whereas over the mask it took
        // the cell's place without them. The two calls, one by double click and one through
        // chooseDate, lead to the same handling.
        setCell(g, 2, 1, "between");
        emit g->cellDoubleClicked(2, 2);
        next = QDate(2025, 1, 31);
        dlg.chooseDate(2);
        EXPECT_EQ(cell(g, 2, 1), "between '31/12/2024' '31/01/2025'");
        // "Unknown": nothing changes.
        dlg.calendar = [](QWidget*, const QDate&) { return std::optional<QDate>(); };
        emit g->cellDoubleClicked(2, 2);
        EXPECT_EQ(cell(g, 2, 1), "between '31/12/2024' '31/01/2025'");
        // Not a date row: no calendar.
        emit g->cellDoubleClicked(1, 2);
        // Edit1 finds a row by its description.
        auto* edit = child<QLineEdit>(&dlg, "Edit1");
        // Setting the text from code does not send textEdited, so the signal is emitted as well.
        // The lower-case "observ" finds "Observaciones", so the search ignores case and needs just
        // the start of the caption.
        edit->setText("observ");
        emit edit->textEdited("observ");
        EXPECT_EQ(g->currentRow(), 3);
        // Empties the two rows used above so that the date row is the one condition left in the
        // text checked at the end.
        setCell(g, 1, 1, "");
        setCell(g, 0, 1, "");
        click(&dlg, "SpdBttnAceptar");
    });
    run.accepted = dlg.FboGn_LlamarQBE(false, false, "dd/mm/yyyy", false, false, run.sql, 0, 4, run.catalogue,
                                       run.filters, {}, false);
    EXPECT_TRUE(run.accepted);
    EXPECT_EQ(run.sql, " and (ACT_HORA between '31/12/2024' '31/01/2025')");
}

TEST_F(KqbeTest, TheDefaultCalendarOpensThroughTheModalLayer) {
    TFrmPrueba form;
    TKQBE dlg(&form);
    DialogRun run;
    ModalHooks::expect(QStringLiteral("KQBE"), [&](QWidget*) {
        // The suite's calendar window: a day and "Aceptar".
        ModalHooks::expect(QStringLiteral("KsFchQBE"), [](QWidget* w) {
            ASSERT_NE(qobject_cast<controls::TOrvaneDate*>(w), nullptr);
            w->findChild<QCalendarWidget*>(QStringLiteral("MnthClndrOrvane"))->setSelectedDate(QDate(2024, 2, 29));
            w->findChild<QAbstractButton*>(QStringLiteral("BtnAceptar"))->click();
        });
        dlg.chooseDate(2);
        EXPECT_EQ(cell(gridOf(&dlg), 2, 1), "29/02/2024");
        // Closed with its "X": "Unknown", the criterion stays as it was.
        ModalHooks::expect(QStringLiteral("KsFchQBE"), [](QWidget* w) {
            // A day is selected before closing, to show that a selection counts only when it is
            // confirmed with "Aceptar".
            w->findChild<QCalendarWidget*>(QStringLiteral("MnthClndrOrvane"))->setSelectedDate(QDate(2023, 1, 1));
            w->findChild<QAbstractButton*>(QStringLiteral("SpeedButton1"))->click();
        });
        dlg.chooseDate(2);
        EXPECT_EQ(cell(gridOf(&dlg), 2, 1), "29/02/2024");
        // The operators combo is the suite's code combo: its codes are the operators.
        auto* combo = child<controls::TKsCmbCodigo>(&dlg, "KsCmbCodigo1");
        // The codes and the visible entries are matched by index, so both lists must have the same
        // length and follow the order of qbeOperators.
        ASSERT_EQ(combo->Codigos().size(), combo->count());
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_EQ(combo->Codigos()[i], qbeOperators()[i].code) << i;
        click(&dlg, "SpdBttnCancelar");
    });
    dlg.FboGn_LlamarQBE(false, false, "dd/mm/yyyy", false, false, run.sql, 0, 4, run.catalogue, run.filters, {}, false);
}

TEST_F(KqbeTest, SortListOrdenarDirectionAndMoves) {
    DialogRun r = runDialog([](TKQBE& dlg) {
        QTableWidget* g = gridOf(&dlg);
        auto* list = child<QListWidget>(&dlg, "ListBoxO");
        g->setCurrentCell(0, 1);
        click(&dlg, "SpdBtnCriterio");
        click(&dlg, "SpdBtnCriterio");                            // once per column
        // With no entry selected the direction applies to the columns added next: NOM_TERC keeps
        // ASC and COD_TERC comes in as DESC. With an entry selected, as further down, the same
        // click changes that entry instead.
        child<QAbstractButton>(&dlg, "RdGrpOrdenDesc")->click();  // nothing selected yet: only the choice
        g->setCurrentCell(1, 1);
        click(&dlg, "SpdBtnCriterio");
        EXPECT_EQ(dlg.sortList(), QStringList({"NOM_TERC - ASC", "COD_TERC - DESC"}));
        list->setCurrentRow(1);
        click(&dlg, "SpbArriba");
        EXPECT_EQ(dlg.sortList(), QStringList({"COD_TERC - DESC", "NOM_TERC - ASC"}));
        // Selects NOM_TERC, which moved down to row 1 when COD_TERC went up, so the direction
        // change below applies to it.
        list->setCurrentRow(1);
        child<QAbstractButton>(&dlg, "RdGrpOrdenDesc")->click();
        EXPECT_EQ(dlg.sortList(), QStringList({"COD_TERC - DESC", "NOM_TERC - DESC"}));
        list->setCurrentRow(-1);
        click(&dlg, "SpdBttnBorrado");  // no selection: nothing
        EXPECT_EQ(dlg.sortList().size(), 2);
        setCell(g, 1, 1, "1");
        click(&dlg, "SpdBttnAceptar");
    });
    // The list order becomes the order of the columns: "COD_TERC - DESC" loses its dash and is
    // followed by the next entry after a comma.
    EXPECT_EQ(r.sql, " where  (COD_TERC=1) order by COD_TERC DESC,NOM_TERC DESC");
}

// ---------------------------------------------------------------- saved queries

TEST_F(KqbeTest, SavedQueriesWrittenReadBackRenamedAndDeleted) {
    DialogRun r = runDialog([&](TKQBE& dlg) {
        EXPECT_EQ(dlg.FConsultas, 0);
        QTableWidget* g = gridOf(&dlg);
        // A saved criterion takes one line of the file, so line breaks cannot be kept. The two
        // breaks turn into a single space and the outer blanks are dropped, giving "perez% lopez".
        setCell(g, 0, 1, "  perez%\r\n\r\nlopez ");
        setCell(g, 1, 1, "> 10");
        g->setCurrentCell(0, 1);
        click(&dlg, "SpdBtnCriterio");
        click(&dlg, "SpdBttnNueva");
        EXPECT_EQ(dlg.FConsultas, 1);
        EXPECT_EQ(dlg.listedQueries(), QStringList({"SQL001"}));
        const SavedQuery q = readSavedQueryFile(file("SQL001"));
        EXPECT_EQ(q.criterion("NOM_TERC"), "perez% lopez");
        EXPECT_EQ(q.criterion("COD_TERC"), "> 10");
        EXPECT_EQ(q.criterion("ACT_HORA"), "dd/mm/yyyy");
        EXPECT_EQ(q.order, QStringList({"NOM_TERC - ASC"}));

        click(&dlg, "SpdBttnLimpiar");
        click(&dlg, "SpdBttnBorrado");
        auto* list = child<QListWidget>(&dlg, "LstVwConsulta");
        // Emitting the signal stands for a mouse click on the entry, which loads the file into the
        // criteria and the sort list. The cells were cleared before, so the values checked next
        // can come only from the file.
        emit list->itemClicked(list->item(0));
        EXPECT_EQ(cell(g, 0, 1), "perez% lopez");
        EXPECT_EQ(cell(g, 1, 1), "> 10");
        EXPECT_EQ(cell(g, 3, 1), "");
        EXPECT_EQ(dlg.sortList(), QStringList({"NOM_TERC - ASC"}));
        EXPECT_EQ(list->item(0)->data(Qt::UserRole + 1).toInt(), 1);  // the shown image

        // Renaming through the caption edit.
        list->item(0)->setText("  Proveedores ");
        EXPECT_EQ(dlg.listedQueries(), QStringList({"Proveedores"}));
        EXPECT_FALSE(QFile::exists(file("SQL001")));
        EXPECT_EQ(readSavedQueryFile(file("Proveedores")).criterion("COD_TERC"), "> 10");
        EXPECT_EQ(list->item(0)->data(Qt::UserRole + 1).toInt(), 0);

        // A name that would leave the folder is refused, the entry keeps its name.
        ModalHooks::expect(QStringLiteral("Nombre de consulta no válido"), vcl::mrOk);
        list->item(0)->setText("../../fuera");
        EXPECT_EQ(dlg.listedQueries(), QStringList({"Proveedores"}));
        EXPECT_TRUE(QFile::exists(file("Proveedores")));
        EXPECT_FALSE(QFile::exists(suitePath() + "/fuera.kqb"));

        list->setCurrentRow(0);
        click(&dlg, "SpdBttnBorraConsulta");
        EXPECT_EQ(dlg.FConsultas, 0);
        EXPECT_TRUE(dlg.listedQueries().isEmpty());
        EXPECT_FALSE(QFile::exists(file("Proveedores")));
        // Deleting the saved query leaves the criteria and sort entry it had loaded, so accepting
        // still translates them although the file is gone.
        click(&dlg, "SpdBttnAceptar");
    });
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.sql, " where  (UPPER(NOM_TERC) like UPPER('perez% lopez')) and (COD_TERC > 10) order by NOM_TERC ASC");
}

TEST_F(KqbeTest, NumbersContinueFromTheFilesFoundAndPreviousNextWalkTheList) {
    writeFile(file("SQL001"), "[SQL]\r\nNOM_TERC=uno\r\n");
    // The sort entries have a section of their own, numbered from 0, apart from the criteria
    // stored under their column names.
    writeFile(file("SQL002"), "[SQL]\r\nNOM_TERC=dos\r\n[ORDER]\r\n0=COD_TERC - DESC\r\n");
    writeFile(file("SQL003"), "[SQL]\r\nNOM_TERC=tres\r\n");
    runDialog([&](TKQBE& dlg) {
        QTableWidget* g = gridOf(&dlg);
        auto* list = child<QListWidget>(&dlg, "LstVwConsulta");
        EXPECT_EQ(dlg.FConsultas, 3);
        click(&dlg, "SpdBttnSiguiente");  // none focused: the first
        EXPECT_EQ(cell(g, 0, 1), "uno");
        click(&dlg, "SpdBttnSiguiente");
        EXPECT_EQ(cell(g, 0, 1), "dos");
        EXPECT_EQ(dlg.sortList(), QStringList({"COD_TERC - DESC"}));
        click(&dlg, "SpdBttnSiguiente");
        click(&dlg, "SpdBttnSiguiente");  // not beyond the last
        EXPECT_EQ(cell(g, 0, 1), "tres");
        EXPECT_EQ(list->currentRow(), 2);
        click(&dlg, "SpdBttnAnterior");
        click(&dlg, "SpdBttnAnterior");
        click(&dlg, "SpdBttnAnterior");  // not before the first
        EXPECT_EQ(cell(g, 0, 1), "uno");
        // Loading a query replaces the sort list as a whole, so the entry that came from SQL002
        // does not linger when a file without an [ORDER] section is shown.
        EXPECT_TRUE(dlg.sortList().isEmpty());

        list->setCurrentRow(1);
        click(&dlg, "SpdBttnBorraConsulta");
        EXPECT_EQ(dlg.FConsultas, 2);
        setCell(g, 0, 1, "nueva");
        click(&dlg, "SpdBttnNueva");  // number 3 again: the third file is written
        EXPECT_EQ(dlg.listedQueries(), QStringList({"SQL001", "SQL003"}));
        EXPECT_EQ(readSavedQueryFile(file("SQL003")).criterion("NOM_TERC"), "nueva");
        EXPECT_EQ(readSavedQueryFile(file("SQL003")).criterion("COD_TERC"), "");
        click(&dlg, "SpdBttnCancelar");
    });
}

TEST_F(KqbeTest, DamagedOrMissingFilesLeaveTheDialogUsable) {
    writeFile(file("SQL001"), QByteArray("\x00\xff\xfe[SQL\nNOM_TERC\n=\n\x01garbage", 30));
    writeFile(file("SQL002"), "[SQL]\r\nNOM_TERC=dos\r\n");
    writeFile(file("SQL003"), "[SQL]\r\nACT_HORA=mm/dd/yyyy\r\nOBS_TERC=a\r\n");
    DialogRun r = runDialog([&](TKQBE& dlg) {
        QTableWidget* g = gridOf(&dlg);
        auto* list = child<QListWidget>(&dlg, "LstVwConsulta");
        emit list->itemClicked(list->item(0));  // damaged: nothing readable
        // The date row is empty as well here: loading takes what the file gives and does not put
        // the mask back, unlike "Limpiar".
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(cell(g, i, 1), "") << i;
        // Removes the file behind the dialog's back. The entry stays, because the list was filled
        // when the dialog opened and is not read again on a click.
        QFile::remove(file("SQL002"));
        // Gives the cell a value first, so the empty cell checked next shows that loading a
        // missing file really clears it.
        setCell(g, 0, 1, "antes");
        emit list->itemClicked(list->item(1));  // missing: every criterion empty
        EXPECT_EQ(cell(g, 0, 1), "");
        // Deleting the missing file reports nothing and keeps the entry.
        list->setCurrentRow(1);
        click(&dlg, "SpdBttnBorraConsulta");
        EXPECT_EQ(dlg.listedQueries().size(), 3);
        // Renaming it raises the input/output error, shown by the error hook.
        ModalHooks::expect(QStringLiteral("el archivo no existe"), vcl::mrOk);
        list->item(1)->setText("Otra");
        // After a failed rename the caption goes back to the old name, so the list keeps matching
        // the names the dialog works with.
        EXPECT_EQ(list->item(1)->text(), "SQL002");
        // A foreign date mask is rewritten to the current format, in the file too.
        emit list->itemClicked(list->item(2));
        EXPECT_EQ(cell(g, 2, 1), "dd/mm/yyyy");
        EXPECT_EQ(readSavedQueryFile(file("SQL003")).criterion("ACT_HORA"), "dd/mm/yyyy");
        setCell(g, 1, 1, "3");
        click(&dlg, "SpdBttnAceptar");
    });
    EXPECT_TRUE(r.accepted);
    // The 3 was typed and the "a" came from SQL003. The memo column uses a plain LIKE, without the
    // UPPER used for the text column, and the date row adds nothing since it holds just the mask.
    EXPECT_EQ(r.sql, " where  (COD_TERC=3) and (OBS_TERC like 'a')");
    EXPECT_EQ(ModalHooks::shownTexts().filter("el archivo no existe").size(), 1);
}

TEST_F(KqbeTest, TheDateFormatBecomesTheProcessShortDateFormat) {
    TFrmPrueba form;
    TKQBE dlg(&form);
    DialogRun run;
    ModalHooks::expect(QStringLiteral("KQBE"), [&](QWidget*) {
        EXPECT_EQ(cell(gridOf(&dlg), 2, 1), "yyyy-mm-dd");
        // "Formato Fecha" changes the format dates are written with.
        QAction* a = dlg.findChild<QAction*>("MnFormato_mm/dd/yyyy");
        ASSERT_NE(a, nullptr);
        a->trigger();
        EXPECT_EQ(dlg.FStFormatoFecha, "mm/dd/yyyy");
        click(&dlg, "SpdBttnCancelar");
    });
    dlg.FboGn_LlamarQBE(false, false, "yyyy-mm-dd", false, false, run.sql, 0, 4, run.catalogue, run.filters, {}, false);
    // The process-wide format is the one passed to the call, not the one picked from the menu,
    // which changed the dialog's own field. It also stays in effect although the dialog was
    // cancelled.
    EXPECT_EQ(rtl::formatSettings().shortDateFormat, "yyyy-mm-dd");
}

#include "kqbe_test.moc"
