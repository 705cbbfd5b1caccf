// The notes store against a real application server: which notes a user
// sees and counts, numbering, the checks before storing, two users storing
// at once, edit stamps and deleting a note with its files.
#include "notes_support.h"

#include "notes/notasreglas.h"
#include "notes/frmnotas_ui.h"
#include "platform/rtl/datetime.h"
#include "platform/vcl/application.h"
#include "platform/vcl/guard.h"
#include "support/require_backend.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <set>

using namespace notestest;
using notes::TFrmNotas;

namespace {

// Collects the note numbers of the list as a set, so the sort order does not matter to the
// comparison. It moves the cursor and leaves the dataset at its end, so callers must not count on
// the current record afterwards.
std::set<int> numeros(db::DataSet& d) {
    std::set<int> r;
    for (d.first(); !d.eof(); d.next()) r.insert(d.fieldByName(QStringLiteral("RMT_NOTA")).asInteger());
    return r;
}

// One note for each combination that the visibility rules tell apart: owner, general or own, whole
// form or field, content, and form. Number 1 appears twice because the same number may exist under
// another form.
class Visibilidad : public NotesTest {
protected:
    void SetUp() override {
        // Has to run first, since the inserts below go through srv_, which belongs to the base
        // fixture.
        NotesTest::SetUp();
        addNote(*srv_, kForma, 1, "ANA", "U");                      // own, whole form
        addNote(*srv_, kForma, 2, "BETO", "G");                     // another's general, whole form
        addNote(*srv_, kForma, 3, "BETO", "U");                     // another's own, whole form
        addNote(*srv_, kForma, 4, "ANA", "U", "COD_EMPL", "123");   // own, on a field
        addNote(*srv_, kForma, 5, "BETO", "G", "COD_EMPL", "123");  // another's general, on the field
        addNote(*srv_, kForma, 6, "BETO", "U", "COD_EMPL", "123");  // another's own, on the field
        addNote(*srv_, kForma, 7, "ANA", "U", "COD_EMPL", "999");   // own, another content
        addNote(*srv_, "OTRAFORMA", 1, "ANA", "G");                 // another form
        addNote(*srv_, kForma, 8, "ANA", "U", "   ", "123");        // own, on a blank field name
    }
};

// A user gets their own notes plus the general ones of others, limited to the given field and
// content. With no field, only whole-form notes count, so ANA gets 1 and 2 but not 4. The rows
// also show that the case of the user and of the field name does not matter.
TEST_F(Visibilidad, ListAndCountFollowTheSameRules) {
    struct Caso {
        const char* usuario;
        QString campo, contenido;
        std::set<int> lista;
        // Kept apart from the list because the two differ for a blank field name: the list shows
        // note 8, while the count drops the field and finds ANA's two whole-form notes, 1 and 2.
        int cuenta;
    };
    const Caso casos[] = {
        {"ANA", QString(), QString(), {1, 2}, 2},
        {"ana", QString(), QString(), {1, 2}, 2},
        {"BETO", QString(), QString(), {2, 3}, 2},
        {"CARLA", QString(), QString(), {2}, 1},
        {"ANA", QStringLiteral("cod_empl"), QStringLiteral("123"), {4, 5}, 2},
        {"CARLA", QStringLiteral("COD_EMPL"), QStringLiteral("123"), {5}, 1},
        {"ANA", QStringLiteral("COD_EMPL"), QStringLiteral("999"), {7}, 1},
        // Blank only: the list adds the field conditions, the count does not.
        {"ANA", QStringLiteral("   "), QStringLiteral("123"), {8}, 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.usuario) + " / '" + c.campo.toStdString() + "'");
        TFrmNotas f;
        conLista(f, QString::fromLatin1(c.usuario), c.campo, c.contenido, [&](TFrmNotas& w) { EXPECT_EQ(numeros(*w.QryGnNotas), c.lista); });
        // The dataset must be closed again once conLista returns.
        EXPECT_FALSE(f.QryGnNotas->active());
        // A second form keeps the count independent of what the list left behind in the first one.
        TFrmNotas g;
        EXPECT_EQ(g.PExistenNotas(nullptr, &conn_, QString::fromLatin1(c.usuario), kForma, c.campo, c.contenido, QString()), c.cuenta > 0);
        // Takes no connection of its own; it is called on a form that PExistenNotas has just been
        // given one for, so it stays after that call.
        EXPECT_EQ(g.ConsultarExistencia(QString::fromLatin1(c.usuario), kForma, c.campo, c.contenido), c.cuenta);
    }
}

// Covers the two ways to open a single note. PVerNota shows another user's general note;
// PGenerarNotaUnica finds a note only for its author.
TEST_F(Visibilidad, SingleNoteEntryPoints) {
    TFrmNotas f;
    // The expectation must be registered before the call that opens the modal form, because its
    // function does the checking while the form is on screen.
    vcl::ModalHooks::expect(QStringLiteral("FrmNotas"), [&](QWidget*) {
        EXPECT_EQ(numeros(*f.QryGnNotas), std::set<int>{2});
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Nota"));
    });
    // The answer is "N" after a visit that changed nothing.
    EXPECT_EQ(f.PVerNota(nullptr, &conn_, "ANA", kForma, 2), QStringLiteral("N"));
    TFrmNotas g;
    // The form name is matched with its case, unlike the user name: the lower-case name finds no
    // note, but the form still opens, with an empty list.
    vcl::ModalHooks::expect(QStringLiteral("FrmNotas"), [&](QWidget*) { EXPECT_TRUE(g.QryGnNotas->isEmpty()); });
    g.PVerNota(nullptr, &conn_, "ANA", kForma.toLower(), 2);
    // By number for its author only: another's general note is not found.
    TFrmNotas h;
    vcl::ModalHooks::expect(QStringLiteral("FrmNotas"), [&](QWidget*) { EXPECT_TRUE(h.QryGnNotas->isEmpty()); });
    h.PGenerarNotaUnica(nullptr, &conn_, "ANA", kForma, "Titulo", QString(), QString(), QString(), 2);
    TFrmNotas k;
    vcl::ModalHooks::expect(QStringLiteral("FrmNotas"), [&](QWidget*) {
        EXPECT_EQ(numeros(*k.QryGnNotas), std::set<int>{4});
        // With a field given, the caption is made of form, field label and content; the "Titulo"
        // passed in does not appear in it.
        EXPECT_EQ(k.windowTitle(), kForma + QStringLiteral("-Empleado-123"));
    });
    k.PGenerarNotaUnica(nullptr, &conn_, "ana", kForma, "Titulo", QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"),
                        QStringLiteral("123"), 4);
}

using Guardar = NotesTest;

// Follows one record through the three refusals by repairing one field at a time, then stores it
// and a second one. This needs the record to survive each refused post with its values intact.
TEST_F(Guardar, NewNoteDefaultsChecksInOrderAndNumberingFromOne) {
    TFrmNotas f;
    conLista(f, "ANA", QStringLiteral("COD_EMPL"), QStringLiteral("123"), [&](TFrmNotas& w) {
        auto& d = *w.QryGnNotas;
        // Looks the field up by name on each call, so it reads the record that is current at that
        // moment, including the second insert further down.
        const auto fld = [&d](const char* n) -> db::Field& { return d.fieldByName(QString::fromLatin1(n)); };
        d.insert();
        EXPECT_EQ(fld("ALE_NOTA").asString(), "N");
        EXPECT_EQ(fld("MOS_NOTA").asString(), "S");
        EXPECT_EQ(fld("TIP_ALER").asString(), "U");
        EXPECT_EQ(fld("USU_ALTE").asString(), "ANA");
        EXPECT_EQ(fld("CAM_NOTA").asString(), "COD_EMPL");
        // The subject starts out as the content the list was opened for, here 123.
        EXPECT_EQ(fld("TEM_NOTA").asString(), "123");
        EXPECT_EQ(fld("ACT_ESTA").asString(), "A");
        EXPECT_TRUE(fld("PRI_ALER").isNull());
        // The default subject is removed so that date and subject are both missing at the first
        // post, which then shows which check comes first.
        fld("TEM_NOTA").clear();
        fld("ALE_NOTA").setAsString("S");
        // Setting ALE_NOTA is enough to apply the alert rule; no post is needed. The values match
        // the S row of the rules test: priority "1" and COR_ALER "N".
        EXPECT_EQ(fld("PRI_ALER").asString(), "1");
        EXPECT_EQ(fld("COR_ALER").asString(), "N");
        EXPECT_TRUE(w.ui()->DBCCBPrio->isEnabled());
        // Alert date first, even with the subject missing too.
        try {
            d.post();
            ADD_FAILURE();
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(e.message(), "No Existe Fecha de Control Para Cumplimiento de Alerta!!");
        }
        // A refused post leaves the record in insert state, so the same record can be corrected
        // and posted again.
        EXPECT_EQ(d.state(), db::DataSetState::Insert);
        fld("FEC_ALER").setAsDateTime(rtl::encodeDate(2030, 1, 2));
        // The rule has already filled in a priority, so it has to be removed to reach the second
        // check.
        fld("PRI_ALER").clear();
        try {
            d.post();
            ADD_FAILURE();
        } catch (const rtl::Exception& e) { EXPECT_EQ(e.message(), "No Existe Prioridad de Alerta!!"); }
        fld("PRI_ALER").setAsString("0");
        try {
            d.post();
            ADD_FAILURE();
        } catch (const rtl::Exception& e) { EXPECT_EQ(e.message(), "No Existe Tema/Objeto de NOTA/ALERTA!!!"); }
        fld("TEM_NOTA").setAsString("Primera");
        d.post();
        EXPECT_EQ(fld("RMT_NOTA").asInteger(), 1);
        // The form keeps the number of the stored note in its own member as well.
        EXPECT_EQ(w.FRMT_NOTA, 1);
        d.insert();
        fld("ALE_NOTA").setAsString("N");
        EXPECT_TRUE(fld("FEC_ALER").isNull());
        fld("TEM_NOTA").setAsString("Segunda");
        d.post();
        EXPECT_EQ(fld("RMT_NOTA").asInteger(), 2);
        EXPECT_TRUE(w.gBoModificado);
    });
    EXPECT_EQ(q("SELECT COUNT(*) FROM GN_NOTAS WHERE FOR_NOTA = 'FRMDULVAR'"), "2");
    // Joining a null in SQL gives null, so one comparison proves that all three columns are
    // filled. CON_CAMP still holds 123 although the subject that started from it was replaced.
    EXPECT_EQ(q("SELECT TEM_NOTA || '|' || PRI_ALER || '|' || CON_CAMP FROM GN_NOTAS WHERE RMT_NOTA = 1"), "Primera|0|123");
}

// The stamps are set by edit() itself, before a field is changed: state M and the time are already
// there when the record opens, and the queries afterwards show that they reached the server.
TEST_F(Guardar, EditStampsServerTimeAndModified) {
    addNote(*srv_, kForma, 1, "ANA", "U");
    TFrmNotas f;
    conLista(f, "ANA", QString(), QString(), [&](TFrmNotas& w) {
        w.QryGnNotas->edit();
        EXPECT_EQ(w.QryGnNotas->fieldByName("ACT_ESTA").asString(), "M");
        EXPECT_FALSE(w.QryGnNotas->fieldByName("ACT_HORA").isNull());
        w.QryGnNotas->fieldByName("DES_NOT1").setAsString("uno");
        w.QryGnNotas->post();
    });
    EXPECT_EQ(q("SELECT ACT_ESTA || DES_NOT1 FROM GN_NOTAS WHERE RMT_NOTA = 1"), "Muno");
    // A null column reads back as the text NULL, so this tells a stored time from a missing one.
    EXPECT_NE(q("SELECT ACT_HORA FROM GN_NOTAS WHERE RMT_NOTA = 1"), "NULL");
}

// Forces the collision in a fixed order instead of using threads. Beto draws number 1, Ana stores
// her note as 1 inside his BeforePost, and his insert then reaches the server with a number
// already taken. His text must survive, and a second post must store it as 2.
TEST_F(Guardar, TwoUsersStoringAtOnceLoseNothing) {
    TFrmNotas a, b;
    conLista(b, "BETO", QString(), QString(), [&](TFrmNotas& wb) {
        wb.QryGnNotas->insert();
        wb.QryGnNotas->fieldByName("TEM_NOTA").setAsString("De Beto");
        // Beto's number is drawn; Ana stores hers before Beto's reaches the server.
        auto numerar = wb.QryGnNotas->BeforePost;
        wb.QryGnNotas->BeforePost = [&, numerar](db::DataSet& d) {
            numerar(d);
            wb.QryGnNotas->BeforePost = numerar;
            conLista(a, "ANA", QString(), QString(), [&](TFrmNotas& wa) {
                wa.QryGnNotas->insert();
                wa.QryGnNotas->fieldByName("TEM_NOTA").setAsString("De Ana");
                wa.QryGnNotas->post();
                EXPECT_EQ(wa.QryGnNotas->fieldByName("RMT_NOTA").asInteger(), 1);
            });
        };
        // Cancelling the reconcile dialog leaves the conflict unsolved, so the record stays with
        // Beto for another try.
        vcl::ModalHooks::expect(QStringLiteral("ReconcileDialog"), vcl::mrCancel);
        try {
            // The refused post may throw or return; the test accepts both and judges by the state
            // of the record afterwards.
            wb.QryGnNotas->post();
        } catch (const std::exception&) {
        }
        // The state is now Edit and no longer Insert: the record is already in the local list,
        // although the server has not taken it.
        EXPECT_EQ(wb.QryGnNotas->state(), db::DataSetState::Edit);
        EXPECT_EQ(wb.QryGnNotas->fieldByName("TEM_NOTA").asString(), "De Beto");
        wb.QryGnNotas->post();
        EXPECT_EQ(wb.QryGnNotas->fieldByName("RMT_NOTA").asInteger(), 2);
    });
    EXPECT_EQ(q("SELECT TEM_NOTA FROM GN_NOTAS WHERE RMT_NOTA = 1"), "De Ana");
    // The stamp must still be A for a new note, even though the successful post started from the
    // edit state.
    EXPECT_EQ(q("SELECT TEM_NOTA || ACT_ESTA FROM GN_NOTAS WHERE RMT_NOTA = 2"), "De BetoA");
}

TEST_F(Guardar, DeletingANoteWithThreeFilesRemovesThemWithIt) {
    addNote(*srv_, kForma, 1, "ANA", "U");
    addNote(*srv_, kForma, 2, "ANA", "U");
    srv_->execSql(
        "INSERT INTO GN_NFILE (FOR_NOTA, RMT_NOTA, RUT_FILE, DES_FILE) VALUES "
        "('FRMDULVAR', 1, '/tmp/a.pdf', 'a'), ('FRMDULVAR', 1, '/tmp/b.pdf', 'b'), ('FRMDULVAR', 1, '/tmp/c.pdf', 'c'),"
        "('FRMDULVAR', 2, '/tmp/d.pdf', 'd');");
    TFrmNotas f;
    conLista(f, "ANA", QString(), QString(), [&](TFrmNotas& w) {
        ASSERT_TRUE(w.QryGnNotas->locate("RMT_NOTA", 1));
        // The file list follows the current note, so it holds the three files of note 1 and not
        // the one of note 2.
        EXPECT_EQ(w.QryGnNfile->recordCount(), 3);
        // The hidden toolbar refuses while files are attached.
        try {
            w.SB6Click();
            ADD_FAILURE();
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(e.message(), "Existen archivos asociados a la nota que deben ser eliminados antes de continuar.");
        }
        // No to the files question: nothing is deleted.
        vcl::ModalHooks::expect(QStringLiteral("Desea Eliminar el Registro?"), vcl::mrYes);
        // Two questions come up in turn, first about the record and then about its files. Agreeing
        // to the first is not enough: a No to the second must stop the whole delete.
        vcl::ModalHooks::expect(QStringLiteral("archivos asociados"), vcl::mrNo);
        // The declined delete runs under guard, so that giving up does not end the test function;
        // the confirmed one below is called directly.
        vcl::guard([&] { w.QryGnNotas->deleteRecord(); }, nullptr);
        EXPECT_EQ(w.QryGnNotas->recordCount(), 2);
        vcl::ModalHooks::expect(QStringLiteral("Desea Eliminar el Registro?"), vcl::mrYes);
        vcl::ModalHooks::expect(QStringLiteral("archivos asociados"), vcl::mrYes);
        w.QryGnNotas->deleteRecord();
        EXPECT_TRUE(w.gBoModificado);
    });
    EXPECT_EQ(q("SELECT COUNT(*) FROM GN_NFILE WHERE RMT_NOTA = 1"), "0");
    EXPECT_EQ(q("SELECT COUNT(*) FROM GN_NOTAS WHERE RMT_NOTA = 1"), "0");
    // The file of the other note must remain, which shows that the delete was limited to one note
    // number.
    EXPECT_EQ(q("SELECT COUNT(*) FROM GN_NFILE WHERE RMT_NOTA = 2"), "1");
}

// Deleting a note with its files is one apply of the note alone: the server
// deletes the files with it in one transaction, so a refused delete of the
// note leaves every file in place.
class BorrarNota : public NotesTest, public ::testing::WithParamInterface<zortest::DbBackend> {
protected:
    // Gives the base fixture the engine of the current parameter, so the same test body runs
    // against each one.
    zortest::DbBackend backend() const override { return GetParam(); }
    void SetUp() override {
        // Comes before the base SetUp, so the engine's availability is settled before the fixture
        // is built on it.
        ZOR_REQUIRE_BACKEND(GetParam());
        NotesTest::SetUp();
        addNote(*srv_, kForma, 1, "ANA", "U");
        addNote(*srv_, kForma, 2, "ANA", "U");
        srv_->execSql(
            "INSERT INTO GN_NFILE (FOR_NOTA, RMT_NOTA, RUT_FILE, DES_FILE) VALUES "
            "('FRMDULVAR', 1, '/tmp/a.pdf', 'a'), ('FRMDULVAR', 1, '/tmp/b.pdf', 'b'), ('FRMDULVAR', 2, '/tmp/c.pdf', 'c');");
    }
    // Counts by number alone, without the form, which is enough here because the fixture adds
    // notes of a single form. The result is text, as q returns it.
    std::string archivos(int nota) { return q("SELECT COUNT(*) FROM GN_NFILE WHERE RMT_NOTA = " + std::to_string(nota)); }
    std::string notas(int nota) { return q("SELECT COUNT(*) FROM GN_NOTAS WHERE RMT_NOTA = " + std::to_string(nota)); }
};

TEST_P(BorrarNota, NoteAndFilesGoInOneApply) {
    TFrmNotas f;
    conLista(f, "ANA", QString(), QString(), [&](TFrmNotas& w) {
        ASSERT_TRUE(w.QryGnNotas->locate("RMT_NOTA", 1));
        ASSERT_EQ(w.QryGnNfile->recordCount(), 2);
        vcl::ModalHooks::expect(QStringLiteral("Desea Eliminar el Registro?"), vcl::mrYes);
        vcl::ModalHooks::expect(QStringLiteral("archivos asociados"), vcl::mrYes);
        w.QryGnNotas->deleteRecord();
        // Nothing of the files is left to send, and the list shows the note now current.
        EXPECT_EQ(w.QryGnNfile->changeCount(), 0);
        EXPECT_EQ(w.QryGnNotas->changeCount(), 0);
        // After the delete the cursor stands on note 2, and the file list must have moved with it:
        // its one row is that note's file.
        EXPECT_EQ(w.QryGnNotas->fieldByName("RMT_NOTA").asInteger(), 2);
        EXPECT_EQ(w.QryGnNfile->recordCount(), 1);
    });
    EXPECT_EQ(notas(1), "0");
    EXPECT_EQ(archivos(1), "0");
    EXPECT_EQ(notas(2), "1");
    EXPECT_EQ(archivos(2), "1");
}

// The note is renumbered on the server from 1 to 9, so the delete still asks for number 1 and
// finds no such row. The files keep number 1, which makes it visible if they were deleted in spite
// of the refusal.
TEST_P(BorrarNota, RefusedNoteDeleteKeepsItsFiles) {
    TFrmNotas f;
    conLista(f, "ANA", QString(), QString(), [&](TFrmNotas& w) {
        ASSERT_TRUE(w.QryGnNotas->locate("RMT_NOTA", 1));
        ASSERT_EQ(w.QryGnNfile->recordCount(), 2);
        // Another user renumbers the note behind this one's back.
        srv_->execSql("UPDATE GN_NOTAS SET RMT_NOTA = 9 WHERE FOR_NOTA = 'FRMDULVAR' AND RMT_NOTA = 1");
        vcl::ModalHooks::expect(QStringLiteral("Desea Eliminar el Registro?"), vcl::mrYes);
        vcl::ModalHooks::expect(QStringLiteral("archivos asociados"), vcl::mrYes);
        // The refusal shows up as a reconcile dialog; cancelling it leaves the server as it was.
        vcl::ModalHooks::expect(QStringLiteral("ReconcileDialog"), vcl::mrCancel);
        try {
            w.QryGnNotas->deleteRecord();
        } catch (const std::exception&) {
        }
    });
    EXPECT_EQ(notas(9), "1");
    // Both files are still stored under the old number, because the renumbering touched only
    // GN_NOTAS.
    EXPECT_EQ(archivos(1), "2");
    EXPECT_EQ(archivos(2), "1");
}

// Each BorrarNota test runs once per engine, and the function supplies the name suffix. GoogleTest
// needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engines, BorrarNota, ::testing::Values(zortest::DbBackend::Sqlite, zortest::DbBackend::Postgres),
                         [](const ::testing::TestParamInfo<zortest::DbBackend>& i) { return zortest::backendName(i.param); });

// The two buttons swap on insert, as the button table of the rules test says for browsing and
// editing.
TEST_F(Guardar, FileRowsGetStampsAndTheListReopens) {
    addNote(*srv_, kForma, 1, "ANA", "U");
    TFrmNotas f;
    conLista(f, "ANA", QString(), QString(), [&](TFrmNotas& w) {
        EXPECT_TRUE(w.ui()->SBInsF->isEnabled());
        EXPECT_FALSE(w.ui()->SBPosF->isEnabled());
        w.QryGnNfile->insert();
        EXPECT_TRUE(w.ui()->SBPosF->isEnabled());
        EXPECT_FALSE(w.ui()->SBInsF->isEnabled());
        w.QryGnNfile->fieldByName("RUT_FILE").setAsString("/tmp/x.txt");
        w.QryGnNfile->fieldByName("DES_FILE").setAsString("equis");
        w.QryGnNfile->post();
        EXPECT_EQ(w.QryGnNfile->recordCount(), 1);
        // No pending change means that post() has already sent the row to the server; no separate
        // save follows.
        EXPECT_EQ(w.QryGnNfile->changeCount(), 0);
    });
    // The expected text is user ANA, state A, note number 1 and description "equis" run together.
    // The test sets only the path and the description, so the form must have supplied the other
    // three.
    EXPECT_EQ(q("SELECT ACT_USUA || ACT_ESTA || RMT_NOTA || DES_FILE FROM GN_NFILE"), "ANAA1equis");
}

TEST_F(Guardar, TheFileGridShowsTheDescriptionAndThePathWithoutAHorizontalScroll) {
    addNote(*srv_, kForma, 1, "ANA", "U");
    TFrmNotas f;
    conLista(f, "ANA", QString(), QString(), [&](TFrmNotas& w) {
        auto* ui = w.ui();
        // The grid lies on a tab page and is only visible, with real sizes to measure, once that
        // page is the current one.
        ui->PgeCtrlNotas->setCurrentWidget(ui->TbShtArchivos);
        w.QryGnNfile->insert();
        w.QryGnNfile->fieldByName("RUT_FILE").setAsString("/home/ana/documentos/contratos/2024/libranza.pdf");
        w.QryGnNfile->fieldByName("DES_FILE").setAsString("Libranza");
        w.QryGnNfile->post();
        // Lets the pending layout and resize events run before the widths are read.
        QCoreApplication::processEvents();
        QTableView* grid = ui->DBGrid2;
        // Stops here if the column count is wrong, since the checks below rely on column 0 being
        // the description and column 1 the path.
        ASSERT_EQ(grid->model()->columnCount(), 2);
        EXPECT_TRUE(grid->isVisible());
        // Both columns are in view: the header is no longer than the grid's
        // viewport, and the path takes what the description leaves.
        EXPECT_LE(grid->horizontalHeader()->length(), grid->viewport()->width());
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        EXPECT_GT(grid->columnWidth(1), grid->columnWidth(0));
    });
}

TEST_F(Guardar, TheStatusBarShowsTheUserAndTheWholeDateAndTime) {
    addNote(*srv_, kForma, 1, "ANA", "U");
    TFrmNotas f;
    conLista(f, "ANA", QString(), QString(), [&](TFrmNotas& w) {
        QCoreApplication::processEvents();
        auto* bar = w.ui()->SttsBrNotas;
        ASSERT_EQ(bar->panelCount(), 3);
        EXPECT_EQ(bar->panel(0)->text(), "ANA");
        const QString stamp = bar->panel(2)->text();
        // The clock moves, so only the length is compared: ten characters of date, a blank and
        // eight of time make 19. A stamp lacking its time or seconds would be shorter.
        EXPECT_EQ(stamp.size(), QStringLiteral("25/12/2026 22:21:33").size()) << stamp.toStdString();
        // Every panel's text fits in the part of the bar it is shown in.
        for (QLabel* label : bar->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            EXPECT_TRUE(label->isVisible()) << label->text().toStdString();
            // The contents rectangle leaves out frame and margins, so this compares the text with
            // the space it can really be drawn in.
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
            // A label may be wide enough and still run past the edge of the bar, so its position
            // is checked as well.
            EXPECT_LE(label->geometry().right(), bar->width()) << label->text().toStdString();
        }
    });
}

}  // namespace

namespace {

// The text of a PDF, as pdftotext reads it back (UTF-8).
QString pdfText(const QString& pdf) {
    QProcess p;
    // The final "-" makes pdftotext write to standard output instead of a file.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    // A tool that does not start, takes over a minute or exits with an error gives an empty
    // string. Callers see that as missing text, so these tests need pdftotext to be installed.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

class Imprimir : public NotesTest {};

TEST_F(Imprimir, PrintsTheListedNotesContentToThePdf) {
    addNote(*srv_, kForma, 1, "ANA", "U", {}, {}, QStringLiteral("Revisar descuentos"));
    srv_->execSql(
        "UPDATE GN_NOTAS SET ALE_NOTA = 'S', FEC_ALER = '2024-03-15T00:00:00', PRI_ALER = '0', CUM_ALER = 'N', "
        "FEC_NOTA = '2024-03-01T10:20:30', DES_NOT1 = 'Primera línea', DES_NOT3 = 'Tercera', "
        "LIT_NOTA = 'Texto libre' || char(13) || char(10) || 'segunda parte' WHERE RMT_NOTA = 1;");
    addNote(*srv_, kForma, 2, "BETO", "U", {}, {}, QStringLiteral("Nota ajena"));
    addNote(*srv_, kForma, 3, "BETO", "G", {}, {}, QStringLiteral("Nota general"));
    srv_->execSql("UPDATE GN_NOTAS SET DES_NOT5 = 'Quinta de Beto' WHERE RMT_NOTA = 3;");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // ZOR_NOTA_PDF holds this path only around the click: it is set before the form prints and
    // removed afterwards, so that later tests do not inherit it.
    const QString pdf = dir.filePath(QStringLiteral("notas.pdf"));
    ::setenv("ZOR_NOTA_PDF", pdf.toLocal8Bit().constData(), 1);
    TFrmNotas f;
    conLista(f, QStringLiteral("ANA"), {}, {}, [](TFrmNotas& form) { form.SpeedButton1Click(); });
    ::unsetenv("ZOR_NOTA_PDF");

    ASSERT_TRUE(QFileInfo::exists(pdf));
    const QString texto = pdfText(pdf);
    ASSERT_FALSE(texto.isEmpty());
    // The expected dates go through the same formatting function as the program's own, so the test
    // does not depend on one date format.
    const QString fechaAlerta = rtl::dateTimeToStr(rtl::encodeDate(2024, 3, 15));
    const QString fechaNota = rtl::dateTimeToStr(rtl::encodeDate(2024, 3, 1) + rtl::encodeTime(10, 20, 30, 0));
    // The texts come from notes 1 and 3, so the print must cover the whole list and not just the
    // current note. "Alta" is the printed name of priority 0.
    for (const QString& esperado :
         {QStringLiteral("Revisar descuentos"), QStringLiteral("1: Primera línea"), QStringLiteral("3: Tercera"),
          QStringLiteral("Texto libre"), QStringLiteral("segunda parte"), QStringLiteral("Prioridad:"),
          QStringLiteral("Alta"), fechaAlerta, fechaNota, QStringLiteral("Nota general"),
          QStringLiteral("5: Quinta de Beto"), QStringLiteral("FRMDULVAR")})
        EXPECT_TRUE(texto.contains(esperado)) << esperado.toStdString() << "\n--- text:\n"
                                              << texto.toStdString();
    // Only the notes the list shows: another user's own note is not printed,
    // nor are the lines a note does not have.
    EXPECT_FALSE(texto.contains(QStringLiteral("Nota ajena")));
    // The blank after the colon matters: a printed time such as 10:20:30 contains "0:2" but no "2:
    // ", so it cannot trip this check.
    EXPECT_FALSE(texto.contains(QStringLiteral("2: ")));
    EXPECT_FALSE(texto.contains(QStringLiteral("No fue posible leer las notas")));
}

// No notes are added, so the list is empty; printing must still produce a document that says so.
TEST_F(Imprimir, NoNotesSaysSo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("vacio.pdf"));
    ::setenv("ZOR_NOTA_PDF", pdf.toLocal8Bit().constData(), 1);
    TFrmNotas f;
    conLista(f, QStringLiteral("CARLA"), {}, {}, [](TFrmNotas& form) { form.SpeedButton1Click(); });
    ::unsetenv("ZOR_NOTA_PDF");
    // There is no separate check that the file exists: pdfText gives an empty string for a missing
    // one, and the next line then fails.
    const QString texto = pdfText(pdf);
    EXPECT_TRUE(texto.contains(QStringLiteral("No hay notas."))) << texto.toStdString();
}

}  // namespace
