// Client data sets on real providers: typed parameters and the packet that
// comes back, automatic and deferred apply, failed applies and conflicts with
// their reconcile handlers, and SQL the server refuses.
#include "suite_server.h"

#include "platform/db/reconcile.h"

#include <gmock/gmock.h>

using namespace dataint;
using data::SClientDataSet;
using db::FieldType;
using db::ReconcileAction;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using rtl::Variant;

namespace {

std::string msg(const rtl::Exception& e) { return e.message().toStdString(); }
// The literals hold letters such as Ñ and Ú, so they are decoded as UTF-8 explicitly.
QString s(const char* t) { return QString::fromUtf8(t); }

rtl::TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int se = 0) {
    return rtl::toTDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, se)));
}

// A data set that logged in first; every test works on company 1.
class DataSetTest : public ServerTest {
protected:
    void SetUp() override {
        // The base set-up has to run first: the login needs the server and the connection it
        // prepares.
        ServerTest::SetUp();
        loginFromMenu(conn_);
    }
    // Reads the stored value through the server process, past the data sets under test. The id is
    // cast to an integer because std::to_string on a double would write 800100200.000000 into the
    // SQL.
    std::string dbValue(const std::string& column, double terc, int company = 1) {
        return srv_->queryValue("SELECT " + column + " FROM GN_TERCE WHERE COD_EMPR = " + std::to_string(company) +
                                " AND COD_TERC = " + std::to_string(std::int64_t(terc)));
    }
    // Records what the reconcile dialog was asked and answers `answer`.
    void answerReconcile(ReconcileAction answer) {
        // The hook keeps a pointer to this fixture, so it must not be called once the test object
        // is gone. Calling answerReconcile again replaces the answer but leaves the entries in
        // `asked`.
        db::setReconcileDialogHook([this, answer](const db::ReconcileInfo& info) {
            asked.push_back(info);
            return answer;
        });
    }
    // Grows by one for each refused row presented to the dialog. The tests compare running totals,
    // or clear it before counting a new step.
    std::vector<db::ReconcileInfo> asked;
};

// Leaves the record in insert state; the caller posts it, so a refusal surfaces at the caller's
// own post(). A null name leaves NOM_TERC unset, which the NOT NULL case needs.
void insertThirdParty(SClientDataSet& ds, double terc, const char* name) {
    ds.insert();
    ds.fieldByName(s("COD_EMPR")).setValue(std::int32_t(1));
    ds.fieldByName(s("COD_TERC")).setValue(terc);
    ds.fieldByName(s("TIP_TERC")).setValue(s("CAJA"));
    if (name) ds.fieldByName(s("NOM_TERC")).setValue(s(name));
    ds.fieldByName(s("APE_TERC")).setValue(s("CAJA"));
    ds.fieldByName(s("ACT_HORA")).setAsDateTime(at(2024, 6, 1, 7, 8, 9));
}

}  // namespace

// ---------------------------------------------------------------- open

TEST_F(DataSetTest, TypedParametersSelectTheRowsAndThePacketKeepsTheSchemaTypes) {
    SClientDataSet ds;
    ds.setName(s("QryTerceros"));
    ds.setRemoteServer(&conn_);
    ds.setProviderName(kProvider);
    ds.SQL().add(s("SELECT COD_EMPR, COD_TERC, DIG_VERI, TIP_TERC, NOM_TERC, CLA_TERC, COD_PAIS, ACT_HORA FROM GN_TERCE"));
    ds.SQL().add(s("WHERE COD_EMPR = :P_COD_EMPR AND COD_PAIS = :P_COD_PAIS AND COD_TERC > :P_COD_TERC"));
    ds.SQL().add(s("AND TIP_TERC = :P_TIP_TERC AND ACT_HORA >= :P_DESDE AND (:P_DIG IS NULL OR DIG_VERI = :P_DIG)"));
    ds.SQL().add(s("ORDER BY COD_TERC"));
    auto& p = ds.params();
    // The text holds seven markers but six names: P_DIG occurs twice and is declared once, so one
    // assignment serves both places.
    ASSERT_EQ(p.count(), 6);
    p.paramByName(s("P_COD_EMPR")).setAsSmallInt(1);
    p.paramByName(s("P_COD_PAIS")).setAsInteger(169);
    // The fraction checks that the parameter travels as a real number. The seed row 700000000
    // falls below the limit, while 800100200 and 800100300 lie above it.
    p.paramByName(s("P_COD_TERC")).setAsFloat(800000000.5);
    p.paramByName(s("P_TIP_TERC")).setAsString(s("EPS"));
    p.paramByName(s("P_DESDE")).setAsDateTime(at(2024, 2, 1));
    // A null still needs a type. With no value, \":P_DIG IS NULL\" is true and the check digit
    // does not filter.
    p.paramByName(s("P_DIG")).setDataType(FieldType::SmallInt);  // null
    ds.open();

    // Size is the declared length of text columns and 0 for the other types; required and key come
    // from the table's schema, not from the rows returned.
    struct Expected {
        const char* name;
        FieldType type;
        int size;
        bool required, key;
    };
    const Expected fields[] = {
        {"COD_EMPR", FieldType::SmallInt, 0, true, true},
        {"COD_TERC", FieldType::Float, 0, true, true},
        {"DIG_VERI", FieldType::SmallInt, 0, false, false},
        {"TIP_TERC", FieldType::String, 20, true, false},
        {"NOM_TERC", FieldType::String, 40, true, false},
        {"CLA_TERC", FieldType::FixedChar, 3, false, false},
        {"COD_PAIS", FieldType::SmallInt, 0, false, false},
        {"ACT_HORA", FieldType::DateTime, 0, false, false},
    };
    // The loop looks fields up by name and would miss an extra column; the count catches it.
    ASSERT_EQ(ds.fields().count(), int(std::size(fields)));
    for (const auto& e : fields) {
        SCOPED_TRACE(e.name);
        const db::Field& f = ds.fieldByName(s(e.name));
        EXPECT_EQ(f.dataType(), e.type);
        EXPECT_EQ(f.size(), e.size);
        EXPECT_EQ(f.required(), e.required);
        EXPECT_EQ(f.isKey(), e.key);
    }

    ASSERT_EQ(ds.recordCount(), 2);
    ds.first();
    // Checks the type of the raw value: asInteger() could also succeed on a wider type and hide a
    // conversion in the packet.
    EXPECT_EQ(ds.fieldByName(s("COD_EMPR")).value().type(), rtl::VarType::SmallInt);
    EXPECT_EQ(ds.fieldByName(s("COD_TERC")).asFloat(), 800100200.0);
    EXPECT_EQ(ds.fieldByName(s("DIG_VERI")).asInteger(), 7);
    EXPECT_EQ(ds.fieldByName(s("NOM_TERC")).asString(), "SALUD TOTAL");
    EXPECT_EQ(ds.fieldByName(s("CLA_TERC")).asString(), "EPS");
    EXPECT_EQ(ds.fieldByName(s("ACT_HORA")).asDateTime(), at(2024, 3, 5, 10, 20, 30));
    ds.next();
    EXPECT_EQ(ds.fieldByName(s("COD_TERC")).asFloat(), 800100300.0);
    EXPECT_TRUE(ds.fieldByName(s("DIG_VERI")).isNull());
    EXPECT_EQ(ds.fieldByName(s("NOM_TERC")).asString(), s("SANITAS ÑÚ"));

    // A value set as text travels converted to the parameter's type; the
    // other values survive the reopen.
    ds.close();
    // `p` still refers to the data set's parameters after close(). P_DIG was typed SmallInt above,
    // so the text \"7\" is sent as a number. The row 800100300 has a null check digit and no
    // longer matches, which leaves one row.
    p.paramByName(s("P_DIG")).setValue(s("7"));
    ds.open();
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.fieldByName(s("COD_TERC")).asFloat(), 800100200.0);
}

// ---------------------------------------------------------------- apply

TEST_F(DataSetTest, PostAndDeleteReachTheDatabaseAtOnce) {
    auto ds = openThirdParties(conn_, s("QryTerceros"));

    insertThirdParty(*ds, 811000000.0, "COMFAMA");
    ds->post();
    EXPECT_EQ(ds->changeCount(), 0);
    // Reads the name with a new request over the connection, so it shows what the server holds and
    // not what the data set has cached.
    EXPECT_EQ(nameOf(conn_, 1, 811000000.0), "COMFAMA");
    EXPECT_EQ(dbValue("ACT_HORA", 811000000.0), "2024-06-01T07:08:09");

    // Edits are found by the key and by the original values of the changed
    // fields: a date-time and a real read from the database match again.
    ASSERT_TRUE(ds->locate(s("COD_TERC"), 800100200.0));
    // The second pass matters: it succeeds only if each apply also refreshed the original values
    // kept for the row. With stale originals the server would no longer find the record.
    for (const char* name : {"SALUD TOTAL EPS", "SALUD TOTAL 2"}) {
        ds->edit();
        ds->fieldByName(s("NOM_TERC")).setValue(s(name));
        ds->fieldByName(s("ACT_HORA")).setAsDateTime(ds->fieldByName(s("ACT_HORA")).asDateTime() + 1.0);
        // The key changes in the same post as the other fields, so the server has to look the row
        // up by its old key, 800100200, and not by the new one.
        ds->fieldByName(s("COD_TERC")).setValue(800100201.0);
        ds->post();
        EXPECT_EQ(ds->changeCount(), 0);
        EXPECT_EQ(nameOf(conn_, 1, 800100201.0), s(name));
        ds->edit();
        ds->fieldByName(s("COD_TERC")).setValue(800100200.0);
        ds->post();
    }
    // Each of the two passes adds one day, so 2024-03-05 becomes 2024-03-07, and the time of day
    // is unchanged after the round trips through a floating-point date.
    EXPECT_EQ(dbValue("ACT_HORA", 800100200.0), "2024-03-07T10:20:30");
    EXPECT_EQ(dbValue("NOM_TERC", 800100200.0, 2), "OTRA EMPRESA");  // same id, other company untouched

    ASSERT_TRUE(ds->locate(s("COD_TERC"), 811000000.0));
    ds->deleteRecord();
    EXPECT_EQ(ds->changeCount(), 0);
    EXPECT_EQ(nameOf(conn_, 1, 811000000.0), "");
    // Five seed rows, plus the insert, minus the delete.
    EXPECT_EQ(countOf(conn_, 1), 5);
}

TEST_F(DataSetTest, AutoApplyOffKeepsChangesPendingUntilApplyUpdates) {
    // The arguments after the name are the company and automatic apply; false makes post() and
    // deleteRecord() only record the change locally.
    auto ds = openThirdParties(conn_, s("QryGnTerce"), 1, false);
    ASSERT_TRUE(ds->locate(s("COD_TERC"), 900300400.0));
    ds->edit();
    ds->fieldByName(s("NOM_TERC")).setValue(s("PORVENIR"));
    ds->post();
    insertThirdParty(*ds, 811000000.0, "COMFAMA");
    ds->post();
    ASSERT_TRUE(ds->locate(s("COD_TERC"), 700000000.0));
    ds->deleteRecord();

    // One edit, one insert and one delete. The database checks that follow must still show the
    // seed state.
    EXPECT_EQ(ds->changeCount(), 3);
    EXPECT_EQ(dbValue("NOM_TERC", 900300400.0), "PROTECCION");
    EXPECT_EQ(countOf(conn_, 1), 5);

    // A limit of -1 lets the apply go on whatever the number of errors; the return value is the
    // number of rows refused.
    EXPECT_EQ(ds->applyUpdates(-1), 0);
    EXPECT_EQ(ds->changeCount(), 0);
    EXPECT_EQ(nameOf(conn_, 1, 900300400.0), "PORVENIR");
    EXPECT_EQ(nameOf(conn_, 1, 811000000.0), "COMFAMA");
    EXPECT_EQ(nameOf(conn_, 1, 700000000.0), "");
    // The insert and the delete cancel out, so the count alone would also be 5 if neither had been
    // applied. The name checks above tell the two situations apart.
    EXPECT_EQ(countOf(conn_, 1), 5);
}

// ---------------------------------------------------------------- failed apply

struct FailedApplyCase {
    const char* name;
    const char* serverSays;
    // Makes the one change that the server refuses.
    void (*change)(SClientDataSet&, zortest::ServerProcess&);
    // The local count and the database count are kept apart because they can differ: a row deleted
    // by someone else is still in this data set once its own delete is cancelled.
    int rowsAfterCancel;
    int rowsInDatabase;
};
void PrintTo(const FailedApplyCase& c, std::ostream* os) { *os << c.name; }

class FailedApply : public DataSetTest, public ::testing::WithParamInterface<FailedApplyCase> {};

TEST_P(FailedApply, OrvaneHandlerRaisesThePrefixedMessageAndTheChangeStays) {
    const FailedApplyCase& c = GetParam();
    auto ds = openThirdParties(conn_, s("QryTerceros"));
    // Replaces the default handling with the Orvane handler, which raises an exception instead of
    // asking the dialog. The lambda refers to the local `ds`, so it is valid only while this test
    // body runs.
    ds->OnReconcileError = [&ds](db::ClientDataSet& d, const db::EReconcileError& e, db::UpdateKind k, ReconcileAction& a) {
        ds->OrvaneReconcileError(d, e, k, a);
    };
    try {
        c.change(*ds, *srv_);
        ADD_FAILURE() << "the server accepted the change";
    } catch (const rtl::Exception& e) {
        EXPECT_THAT(msg(e), StartsWith("QryTerceros: "));
        EXPECT_THAT(msg(e), HasSubstr(c.serverSays));
    }
    EXPECT_EQ(ds->changeCount(), 1);
    EXPECT_EQ(countOf(conn_, 1), c.rowsInDatabase);
    // Drops the pending change from memory only; it sends nothing, so the refused row does not
    // raise a second error.
    ds->cancelUpdates();
    EXPECT_EQ(ds->changeCount(), 0);
    EXPECT_EQ(ds->recordCount(), c.rowsAfterCancel);
}

// DuplicateKey and NotNull leave five rows on both sides. In DeletedBehindItsBack the database
// keeps four, while cancelling the local delete brings the fifth row back into the data set.
INSTANTIATE_TEST_SUITE_P(
    Server, FailedApply,
    ::testing::Values(
        FailedApplyCase{"DuplicateKey", "UNIQUE constraint failed",
                        [](SClientDataSet& ds, zortest::ServerProcess&) {
                            insertThirdParty(ds, 800100200.0, "REPETIDO");
                            ds.post();
                        },
                        5, 5},
        FailedApplyCase{"NotNull", "NOT NULL constraint failed",
                        [](SClientDataSet& ds, zortest::ServerProcess&) {
                            // The field is required by the schema, so the client would refuse the
                            // empty name itself. Lifting that check lets the row travel and makes
                            // the server's constraint answer.
                            ds.fieldByName(s("NOM_TERC")).setRequired(false);
                            insertThirdParty(ds, 811000000.0, nullptr);
                            ds.post();
                        },
                        5, 5},
        FailedApplyCase{"DeletedBehindItsBack", "El registro fue modificado o eliminado por otro usuario",
                        [](SClientDataSet& ds, zortest::ServerProcess& srv) {
                            // Runs after the data set was opened, so the row is still in memory
                            // and can be located and deleted although the table no longer has it.
                            srv.execSql("DELETE FROM GN_TERCE WHERE COD_EMPR = 1 AND COD_TERC = 900300400");
                            ds.locate(s("COD_TERC"), 900300400.0);
                            ds.deleteRecord();
                        },
                        5, 4}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(DataSetTest, HalvikHandlerAsksTheDialogAndActsOnTheAnswer) {
    // No OnReconcileError is assigned here, so the data set's default handler runs and asks the
    // dialog hook.
    auto ds = openThirdParties(conn_, s("QryTerceros"));

    // Skip: the change stays, the record is back in edit to be corrected.
    answerReconcile(ReconcileAction::Skip);
    insertThirdParty(*ds, 800100200.0, "REPETIDO");
    EXPECT_NO_THROW(ds->post());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].dataSetName, "QryTerceros");
    EXPECT_EQ(asked[0].updateKind, db::UpdateKind::Insert);
    EXPECT_THAT(asked[0].message.toStdString(), HasSubstr("UNIQUE constraint failed"));
    // Without this flag the loop would pass silently if the key field were missing from the
    // report.
    bool sawKey = false;
    for (const auto& f : asked[0].fields)
        if (f.fieldName == "COD_TERC") {
            sawKey = true;
            EXPECT_EQ(f.currentValue.toDouble(), 800100200.0);
            EXPECT_TRUE(f.changed);
        }
    EXPECT_TRUE(sawKey);
    EXPECT_EQ(ds->state(), db::DataSetState::Edit);
    EXPECT_EQ(ds->changeCount(), 1);

    // Corrects the pending insert in place. It remains a single insert with a new key, so one
    // successful apply brings the change count from 1 to 0.
    ds->fieldByName(s("COD_TERC")).setValue(822000000.0);
    ds->post();
    // Still one: an accepted row raises no question.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(ds->changeCount(), 0);
    EXPECT_EQ(nameOf(conn_, 1, 822000000.0), "REPETIDO");
    EXPECT_EQ(nameOf(conn_, 1, 800100200.0), "SALUD TOTAL");

    // Cancel: the refused insert is undone and the data set stays browsing.
    answerReconcile(ReconcileAction::Cancel);
    // Taken after the corrected insert above, so it already includes 822000000. The cancelled
    // insert must bring the data set back to this number.
    const int rows = ds->recordCount();
    insertThirdParty(*ds, 900300400.0, "OTRO REPETIDO");
    ds->post();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(ds->changeCount(), 0);
    EXPECT_EQ(ds->recordCount(), rows);
    EXPECT_EQ(ds->state(), db::DataSetState::Browse);
    EXPECT_EQ(nameOf(conn_, 1, 900300400.0), "PROTECCION");
}

TEST_F(DataSetTest, SeveralRefusedRowsLeaveTheLastOneInEditUnderTheCursor) {
    auto ds = openThirdParties(conn_, s("QryTerceros"));
    answerReconcile(ReconcileAction::Skip);
    insertThirdParty(*ds, 800100200.0, "REPETIDO");
    ds->post();
    // Only leaves edit state. The insert was posted locally before the server refused it, so
    // cancel() does not remove it; cancelUpdates() would.
    ds->cancel();  // the refused insert stays pending
    ASSERT_EQ(ds->changeCount(), 1);

    ASSERT_TRUE(ds->locate(s("COD_TERC"), 900300400.0));
    ds->edit();
    ds->fieldByName(s("COD_TERC")).setValue(800100300.0);  // taken as well
    ds->post();
    // Each post sends the whole pending delta. The first post asked once; this one asks for the
    // old insert and for the new key change, so 1 + 2 = 3.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(ds->changeCount(), 2);

    // The record being edited is the one the cursor is on: the last refused.
    ASSERT_EQ(ds->state(), db::DataSetState::Edit);
    EXPECT_EQ(ds->fieldByName(s("NOM_TERC")).asString(), "PROTECCION");
    EXPECT_EQ(ds->fieldByName(s("COD_TERC")).asFloat(), 800100300.0);

    // Correcting it applies that row, and only it.
    ds->fieldByName(s("COD_TERC")).setValue(900300401.0);
    ds->post();
    EXPECT_EQ(asked.size(), 4u);  // the insert is refused again
    EXPECT_EQ(ds->changeCount(), 1);
    EXPECT_EQ(nameOf(conn_, 1, 900300401.0), "PROTECCION");
    EXPECT_EQ(nameOf(conn_, 1, 800100200.0), "SALUD TOTAL");
    // The row whose key was wanted in between keeps its own name, so the refused change left no
    // trace there.
    EXPECT_EQ(nameOf(conn_, 1, 800100300.0), s("SANITAS ÑÚ"));
}

// ---------------------------------------------------------------- conflicts

TEST_F(DataSetTest, ConflictIsReportedPerRowAndTheOtherRowsApply) {
    // Both data sets read the same rows before either changes them. This one does not apply by
    // itself, so its original values go stale when the other one posts.
    auto mine = openThirdParties(conn_, s("QryMios"), 1, false);
    auto theirs = openThirdParties(conn_, s("QryOtros"));
    ASSERT_TRUE(theirs->locate(s("COD_TERC"), 800100200.0));
    theirs->edit();
    theirs->fieldByName(s("NOM_TERC")).setValue(s("CAMBIO AJENO"));
    theirs->post();

    auto change = [&](double terc, const char* name) {
        // An ASSERT here only leaves the lambda; the test body carries on after the call.
        ASSERT_TRUE(mine->locate(s("COD_TERC"), terc));
        mine->edit();
        mine->fieldByName(s("NOM_TERC")).setValue(s(name));
        mine->post();
    };
    change(800100200.0, "CAMBIO MIO");  // read before their change: a conflict
    change(800100300.0, "SANITAS EPS");

    // All or nothing: one error over the limit rolls the whole delta back.
    answerReconcile(ReconcileAction::Skip);
    EXPECT_EQ(mine->applyUpdates(0), 1);
    // Both rows stay pending, including the one that had no conflict, because its update was
    // rolled back with the other.
    EXPECT_EQ(mine->changeCount(), 2);
    EXPECT_EQ(nameOf(conn_, 1, 800100300.0), s("SANITAS ÑÚ"));

    // Forgets the questions of the rolled-back attempt, so the next check counts only those of the
    // second apply.
    asked.clear();
    // Without a limit the conflicting row is skipped and the other one is committed. The return
    // value is 1 as before, but the effect on the database differs.
    EXPECT_EQ(mine->applyUpdates(-1), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "El registro fue modificado o eliminado por otro usuario");
    EXPECT_EQ(asked[0].updateKind, db::UpdateKind::Modify);
    for (const auto& f : asked[0].fields)
        if (f.fieldName == "NOM_TERC") {
            EXPECT_EQ(f.originalValue.toString(), "SALUD TOTAL");
            EXPECT_EQ(f.currentValue.toString(), "CAMBIO MIO");
            EXPECT_TRUE(f.changed);
        }
    // The accepted change has left the delta; only the conflict is still pending.
    EXPECT_EQ(mine->changeCount(), 1);
    EXPECT_EQ(nameOf(conn_, 1, 800100200.0), "CAMBIO AJENO");
    EXPECT_EQ(nameOf(conn_, 1, 800100300.0), "SANITAS EPS");

    // The Orvane handler raises the reconcile message itself.
    mine->OnReconcileError = [&mine](db::ClientDataSet& d, const db::EReconcileError& e, db::UpdateKind k, ReconcileAction& a) {
        mine->OrvaneReconcileError(d, e, k, a);
    };
    try {
        mine->applyUpdates(-1);
        ADD_FAILURE() << "the conflict was not raised";
    } catch (const rtl::EDatabaseError& e) {
        // The text is exact and has no \"QryMios: \" in front: the prefix seen in the other tests
        // comes with post(), while applyUpdates() called directly passes the handler's message on
        // unchanged.
        EXPECT_EQ(msg(e), "El registro fue modificado o eliminado por otro usuario");
    }
    EXPECT_EQ(mine->changeCount(), 1);
}

// ---------------------------------------------------------------- bad input

TEST_F(DataSetTest, ParameterTheTextDoesNotHoldIsNotFound) {
    SClientDataSet ds;
    ds.setName(s("QryTerceros"));
    // Setting the text is enough to declare its parameters; no connection or open() is needed for
    // the lookup below.
    ds.setCommandText(s("SELECT * FROM GN_TERCE WHERE COD_EMPR = :P_COD_EMPR"));
    try {
        ds.params().paramByName(s("PSM_COD_EMPR")).setAsSmallInt(1);
        ADD_FAILURE() << "an unknown parameter was accepted";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(msg(e), "Parameter 'PSM_COD_EMPR' not found");
    }
}

// The parameters a data set declares are those the server binds: a ':'
// inside a quoted name or a comment is no parameter on either side, and the
// server refuses a value for a name its statement does not hold.
TEST_F(DataSetTest, TheDataSetDeclaresTheParametersTheServerBinds) {
    SClientDataSet ds;
    ds.setName(s("QryTerceros"));
    ds.setRemoteServer(&conn_);
    ds.setProviderName(kProvider);
    // The carriage return does not end the \"--\" comment, only the line feed does, so :NO4 is
    // still inside it. Brackets and backquotes both quote names, which hides :NO and :NO2, leaving
    // P_COD_EMPR alone.
    ds.setCommandText(s(
        "SELECT COD_TERC AS [A:NO], NOM_TERC AS `B:NO2` FROM GN_TERCE -- :NO3\r:NO4\n"
        "WHERE COD_EMPR = :P_COD_EMPR ORDER BY COD_TERC"));
    ASSERT_EQ(ds.params().count(), 1);
    ds.params().paramByName(s("P_COD_EMPR")).setAsSmallInt(1);
    // The count above checks the client's reading of the text and this open checks the server's: a
    // parameter found on one side only would make it fail.
    ds.open();
    EXPECT_EQ(ds.recordCount(), 5);
}

struct RefusedCase {
    const char* name;
    const char* sql;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedSql : public DataSetTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSql, OpenRaisesTheServersMessageAsDatabaseError) {
    const RefusedCase& c = GetParam();
    // What the server answers to the same text, straight from the wire.
    zortest::Http http(srv_->port());
    // Uses the session of the logged-in connection, so the direct request is refused for its SQL
    // and not for a missing login.
    http.session = conn_.client().sessionToken().toStdString();
    const auto direct = http.open(kProvider.toStdString(), c.sql);
    ASSERT_EQ(direct.status, 422) << direct.raw;
    // The expected text is taken from the live answer, so the test checks that the message passes
    // through unaltered without fixing its wording here.
    const std::string serverMessage = direct.body["error"]["message"].get<std::string>();
    EXPECT_EQ(direct.body["error"]["class"], "EDatabaseError");

    SClientDataSet ds;
    ds.setName(s("QryTerceros"));
    ds.setRemoteServer(&conn_);
    ds.setProviderName(kProvider);
    ds.setCommandText(s(c.sql));
    try {
        ds.open();
        ADD_FAILURE() << "the server ran " << c.sql;
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(msg(e), serverMessage);
    }
    EXPECT_FALSE(ds.active());
    // Shows that the refusal came before any effect: the table still exists after the DROP case,
    // and the DELETE behind the semicolon removed no row.
    EXPECT_EQ(countOf(conn_, 1), 5);
}

// The three texts cover different refusals: a second statement after a harmless one, a statement
// that is not a query on data, and a plain SELECT on a table of the server's own.
INSTANTIATE_TEST_SUITE_P(Server, RefusedSql,
                         ::testing::Values(RefusedCase{"Stacked", "SELECT COD_TERC FROM GN_TERCE; DELETE FROM GN_TERCE"},
                                           RefusedCase{"SchemaChange", "DROP TABLE GN_TERCE"},
                                           RefusedCase{"ServerTable", "SELECT TOK_HASH FROM SV_SESSI"}),
                         [](const auto& i) { return std::string(i.param.name); });
