/*
 * Checks the client data set that keeps its SQL lines and command text equal and sends changes at
 * once, and the connection that pairs server names with GUIDs. The data set cases run against a
 * provider held in memory, which returns one fixed record and either refuses or accepts what is
 * sent. A refused change goes through OnReconcileError, which either ends in an exception or asks
 * a dialog, replaced here by a hook. That hook and the class registry are shared by the process,
 * so the cases that change them also put them back.
 */
#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"

#include <gtest/gtest.h>

#include <QApplication>

using data::SClientDataSet;
using db::FieldType;

namespace {
// Refuses every change with the database's message, or applies all.
struct RefusingProvider : db::ProviderClient {
    // Switched off in the middle of a case to let a change through that was refused before.
    bool refuse = true;
    // Counts the calls, not the changes, so it shows both that nothing was sent and that several
    // changes went together.
    int applies = 0;
    // The answer does not depend on the command text, so the cases can open a set with SQL that is
    // never run.
    db::DataPacket providerOpen(const QString&, const QString&, const std::vector<db::ParamValue>&, const QString&) override {
        db::DataPacket p;
        p.fields = {{"COD_NOTA", FieldType::Integer, 0, true, true}, {"DES_NOTA", FieldType::String, 40, false, false}};
        p.rows = {{1, QString("a")}};
        return p;
    }
    db::ApplyOutcome providerApply(const QString&, const QString&, const std::vector<db::ParamValue>&, const QString&,
                                   const std::vector<db::PacketField>&, int, const std::vector<db::DeltaChange>& d) override {
        ++applies;
        db::ApplyOutcome o;
        // One error, numbered 0, however many changes were sent.
        if (refuse) o.errors.push_back({0, "UNIQUE constraint failed: GN_NOTAS.COD_NOTA"});
        return o;
    }
};

// The set keeps the provider's address and does not own it, so the provider must outlive the set;
// the cases declare it first. Server, provider name and command text have to be set before open().
std::unique_ptr<SClientDataSet> openSet(RefusingProvider& p) {
    auto ds = std::make_unique<SClientDataSet>();
    ds->setName("QryGnNotas");
    ds->setRemoteServer(&p);
    ds->setProviderName("DtsPGnNotas");
    ds->setCommandText("SELECT * FROM GN_NOTAS");
    ds->open();
    return ds;
}
}  // namespace

TEST(SClientDataSetSql, CommandTextAndSqlStayInStep) {
    RefusingProvider p;
    auto ds = openSet(p);
    EXPECT_EQ(ds->SQL().text(), "SELECT * FROM GN_NOTAS");
    // Same text again: closes, SQL unchanged.
    int sqlChanges = 0;
    // The two setters differ for an equal text: setCommandText closes the set, while setSQL below
    // leaves it open.
    ds->setCommandText("SELECT * FROM GN_NOTAS");
    EXPECT_FALSE(ds->active());
    EXPECT_EQ(ds->SQL().count(), 1);

    ds->open();
    ds->setSQL({"SELECT * FROM GN_NOTAS"});  // equal text: stays open
    EXPECT_TRUE(ds->active());
    // A different text closes the set. The lines are joined with "\n", and the new :P_COD_NOTA
    // appears among the parameters without a further call.
    ds->setSQL({"SELECT * FROM GN_NOTAS", "WHERE COD_NOTA = :P_COD_NOTA"});
    EXPECT_FALSE(ds->active());
    EXPECT_EQ(ds->commandText(), "SELECT * FROM GN_NOTAS\nWHERE COD_NOTA = :P_COD_NOTA");
    EXPECT_NO_THROW(ds->params().paramByName("P_COD_NOTA"));

    // Changes made directly on the list returned by SQL() reach the command text too, line by
    // line, without a call to setSQL.
    ds->SQL().clear();
    EXPECT_EQ(ds->commandText(), "");
    ds->SQL().add("SELECT 1");
    ds->SQL().add("FROM DUAL WHERE X = :PIN_X");
    EXPECT_EQ(ds->commandText(), "SELECT 1\nFROM DUAL WHERE X = :PIN_X");
    ds->params().paramByName("PIN_X").setValue(3);
    // "\r\n" is taken as a line break. The parameter list is built anew from the text: PIN_X is
    // still in it and keeps its 3, and PIN_Y joins it, which makes two.
    ds->SQL().setText("SELECT 1\r\nFROM DUAL WHERE X = :PIN_X AND Y = :PIN_Y");
    EXPECT_EQ(ds->params().paramByName("PIN_X").value().toInt(), 3);  // value kept
    EXPECT_EQ(ds->params().count(), 2);
    (void)sqlChanges;
}

TEST(SClientDataSetSql, LoadedFromDefinitionThenALineAdded) {
    SClientDataSet ds;
    ds.setName("QryGnUempr");
    // A definition stores CommandText; SQL follows at Loaded.
    ds.db::ClientDataSet::setCommandText("SELECT COD_EMPR FROM GN_UEMPR");
    // The qualified call above goes past the override, so the SQL list does not know the text yet;
    // loaded() copies it over. A line added before that would not extend the stored text.
    ds.loaded();
    EXPECT_EQ(ds.SQL().text(), "SELECT COD_EMPR FROM GN_UEMPR");
    ds.SQL().add("WHERE COD_USUA = :P_COD_USUA");
    EXPECT_EQ(ds.commandText(), "SELECT COD_EMPR FROM GN_UEMPR\nWHERE COD_USUA = :P_COD_USUA");
}

TEST(SClientDataSetProps, StoredOnlyAndDefaults) {
    SClientDataSet ds;
    // These three setters accept a value and drop it: the getters, and the property of the same
    // name, go on returning 0 or an empty text.
    ds.setCompany(5);
    ds.setCriteria("COD_EMPR = 1");
    ds.setSortCriteria("NOM");
    EXPECT_EQ(ds.company(), 0);
    EXPECT_EQ(ds.criteria(), "");
    EXPECT_EQ(ds.sortCriteria(), "");
    EXPECT_TRUE(ds.autoApply());
    EXPECT_TRUE(bool(ds.OnReconcileError));
    EXPECT_EQ(ds.property("Company").toInt(), 0);
}

TEST(SClientDataSetApply, AutoApplyOffLeavesTheChangePending) {
    SClientDataSet ds;
    ds.setAutoApply(false);
    ds.fieldDefs().add("A", FieldType::Integer);
    ds.createDataSet();
    ds.appendRecord({1});
    // The appended record counts as one change that is still to be sent; with AutoApply on,
    // posting would try to send it at once.
    EXPECT_EQ(ds.changeCount(), 1);
}

TEST(SClientDataSetApply, FailedAutoApplyIsPrefixedAndKeepsTheChange) {
    RefusingProvider p;
    auto ds = openSet(p);
    // Replaces the default handler with OrvaneReconcileError, which makes a refusal end in an
    // exception that carries the data set's name before the database's message.
    ds->OnReconcileError = [&](db::ClientDataSet& d, const db::EReconcileError& e, db::UpdateKind k, db::ReconcileAction& a) {
        ds->OrvaneReconcileError(d, e, k, a);
    };
    ds->edit();
    ds->post();  // nothing changed: nothing sent
    EXPECT_EQ(p.applies, 0);
    ds->edit();
    ds->fieldByName("DES_NOTA").setValue("b");
    try {
        ds->post();
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), "QryGnNotas: UNIQUE constraint failed: GN_NOTAS.COD_NOTA");
    }
    // The exception does not undo the edit. The record is posted locally, the set is back in
    // browse state, and the change waits for the next attempt.
    EXPECT_EQ(ds->changeCount(), 1);
    EXPECT_EQ(ds->state(), db::DataSetState::Browse);
    p.refuse = false;
    ds->deleteRecord();  // the delete applies the pending edit and itself
    EXPECT_EQ(ds->changeCount(), 0);
    // One call for the refused post and one for the delete, which carried the waiting edit with
    // it; the two changes did not need a call each.
    EXPECT_EQ(p.applies, 2);
}

TEST(SClientDataSetApply, HalvikAsksTheDialogAndReturnsToEdit) {
    int argc = 0;
    // QApplication keeps a reference to argc, so argc is declared before it and outlives it.
    QApplication app(argc, nullptr);
    RefusingProvider p;
    auto ds = openSet(p);
    db::ReconcileInfo seen;
    // The default handler asks this hook instead of opening a window. Correct means that the user
    // goes on working on the record, so post() returns without an error and the set is in edit
    // state again.
    db::setReconcileDialogHook([&](const db::ReconcileInfo& i) {
        seen = i;
        return db::ReconcileAction::Correct;
    });
    ds->edit();
    ds->fieldByName("DES_NOTA").setValue("b");
    EXPECT_NO_THROW(ds->post());
    EXPECT_EQ(seen.message, "UNIQUE constraint failed: GN_NOTAS.COD_NOTA");
    // Index 1 is DES_NOTA, the second field of the packet. The dialog receives both the value last
    // read, "a", and the refused one, "b".
    EXPECT_EQ(seen.fields[1].originalValue.toString(), "a");
    EXPECT_EQ(seen.fields[1].currentValue.toString(), "b");
    EXPECT_EQ(ds->state(), db::DataSetState::Edit);
    ds->cancel();
    // Cancel gives up the change instead: the record shows "a" again and nothing is left to send.
    db::setReconcileDialogHook([](const db::ReconcileInfo&) { return db::ReconcileAction::Cancel; });
    ds->edit();
    ds->fieldByName("DES_NOTA").setValue("c");
    ds->post();
    EXPECT_EQ(ds->state(), db::DataSetState::Browse);
    EXPECT_EQ(ds->fieldByName("DES_NOTA").asString(), "a");
    EXPECT_EQ(ds->changeCount(), 0);
    // Removed so that no later case in this process is answered by it.
    db::setReconcileDialogHook(nullptr);
}

TEST(SDCOMConnection, GuidIsKeptInUpperCaseAndAnUnregisteredNameClearsIt) {
    data::SDCOMConnection c;
    c.setServerGUIDNet("");
    EXPECT_EQ(c.serverGUIDNet(), "");
    c.setServerGUIDNet("{80598444-ecfa-4a5c-8b64-d7c8b5fc1df1}");
    EXPECT_EQ(c.serverGUIDNet(), "{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}");
    // Setting the GUID also sets the name registered for it.
    EXPECT_EQ(c.serverNameNet(), "KDulvarBD.KDulvar");
    // The name is kept as given although it is not registered, but the GUID of the former server
    // is cleared, so the two never point to different servers.
    c.setServerNameNet("No.Registrado");
    EXPECT_TRUE(c.serverGuidNetValue().isNull());
    EXPECT_EQ(c.serverGUIDNet(), "");
    EXPECT_EQ(c.serverNameNet(), "No.Registrado");
    c.setServerNameNet("KDulvar.KDulvarDmr");
    EXPECT_EQ(c.serverGUIDNet(), "{892AEB17-966F-449F-B417-2675417F8AE4}");
    // Only the first eight bytes decide whether the text is empty.
    c.setServerGUIDNet("{00000000-0000-0000-0001-000000000000}");
    EXPECT_EQ(c.serverGUIDNet(), "");
    // Text that is not a GUID raises an error, unlike an empty text, which is accepted.
    EXPECT_THROW(c.setServerGUIDNet("no es guid"), rtl::Exception);
}

TEST(SDCOMConnection, FailureMessageInBridgeMode) {
    // Nothing listens on the bridge's port in this test.
    remote::ClassRegistry::instance().registerClass("KDulvarBD.KDulvar", "{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}", 1);
    data::SDCOMConnection c;
    c.setObjectName("DCOMCnction");
    // An empty computer name means this machine, and the message shows it as "LocalMachine".
    c.setComputerName("");
    c.setServerGUID("{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}");
    c.setServerName("KDulvarBD.KDulvar");
    c.setServerGUIDNet("{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}");
    try {
        c.setConnected(true);
        FAIL();
    } catch (const rtl::Exception& e) {
        const QString m = e.message();
        EXPECT_TRUE(m.startsWith("SDCOM DCOMCnction. Non successful connection Server!\r\rComputerName: LocalMachine\rServer Name: KDulvarBD.KDulvar\r\rError message:\r"))
            << m.toStdString();
        // The lines of the message are parted by "\r" alone, so any "\n" in the underlying error
        // must be gone as well.
        EXPECT_FALSE(m.contains('\n'));
        // The last argument given to registerClass is the port, and it appears in the address of
        // the failed attempt.
        EXPECT_TRUE(m.contains("127.0.0.1:1"));
    }
    EXPECT_FALSE(c.connected());
    // The case changed the registry that the whole process shares, so it is loaded again.
    remote::ClassRegistry::instance().reload();
}
