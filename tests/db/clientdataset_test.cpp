/*
 * Exercises the change log of a client data set, mostly against a provider that lives in memory.
 * Posted edits collect in the log, applyUpdates hands them to the provider as one delta, and the
 * provider answers with errors identified by their position in that delta. Changes without an
 * error leave the log, while OnReconcileError decides what becomes of the failed ones. The data
 * set is given a pointer to the provider, so each test declares the provider first and it is
 * destroyed last. The final test uses a local data set with no provider at all.
 */
#include "platform/db/clientdataset.h"

#include <gtest/gtest.h>

using db::ClientDataSet;
using db::FieldType;
using db::UpdateKind;
using rtl::Variant;

namespace {
// A provider that keeps rows in memory and refuses the changes named in `fail`.
struct MemoryProvider : db::ProviderClient {
    // One entry per providerApply call, so an empty list proves that nothing was sent.
    std::vector<std::vector<db::DeltaChange>> applied;
    // Positions in the delta, not key values: {1} refuses the second change whatever row it
    // belongs to.
    std::vector<int> fail;
    db::DataPacket providerOpen(const QString&, const QString&, const std::vector<db::ParamValue>& params, const QString&) override {
        lastParams = params;
        db::DataPacket p;
        p.fields = {{"COD", FieldType::SmallInt, 0, true, true}, {"NOM", FieldType::String, 20, false, false}};
        p.rows = {{std::int16_t(1), QString("uno")}, {std::int16_t(2), QString("dos")}};
        return p;
    }
    db::ApplyOutcome providerApply(const QString&, const QString&, const std::vector<db::ParamValue>&, const QString&,
                                   const std::vector<db::PacketField>&, int, const std::vector<db::DeltaChange>& delta) override {
        applied.push_back(delta);
        db::ApplyOutcome o;
        // Positions beyond the end of the delta are ignored, so a fail list may be longer than a
        // later, smaller delta needs.
        for (int i : fail)
            if (i < int(delta.size())) o.errors.push_back({i, "violación de llave"});
        o.applied = int(delta.size() - o.errors.size());
        return o;
    }
    std::vector<db::ParamValue> lastParams;
};

std::unique_ptr<ClientDataSet> remoteSet(MemoryProvider& p) {
    auto ds = std::make_unique<ClientDataSet>();
    ds->setName("QryPrueba");
    ds->setRemoteServer(&p);
    ds->setProviderName("DtsPrueba");
    ds->setCommandText("SELECT COD, NOM FROM GN_PRUEB WHERE COD > :PSM_COD");
    // The value is a plain int, while the parameter is declared SmallInt; the first test checks
    // that the provider receives the declared type.
    ds->params().createParam("PSM_COD", FieldType::SmallInt).setValue(0);
    ds->open();
    return ds;
}
}  // namespace

TEST(ClientDataSetLog, DeltaHoldsInsertModifyDeleteWithOriginals) {
    MemoryProvider p;
    auto ds = remoteSet(p);
    ASSERT_EQ(p.lastParams.size(), 1u);
    EXPECT_EQ(p.lastParams[0].value.type(), rtl::VarType::SmallInt);
    EXPECT_EQ(ds->fieldByName("COD").dataType(), FieldType::SmallInt);
    EXPECT_EQ(ds->changeCount(), 0);

    ds->first();
    ds->edit();
    ds->fieldByName("NOM").setValue("UNO");
    ds->post();
    ds->edit();
    ds->fieldByName("NOM").setValue("Uno");  // a second edit of the same row: still one change
    ds->post();
    ds->next();
    // The cursor is on row 2 here, the second of the two rows loaded.
    ds->deleteRecord();
    ds->appendRecord({std::int16_t(3), QString("tres")});
    EXPECT_EQ(ds->changeCount(), 3);

    const auto d = ds->delta();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].kind, UpdateKind::Modify);
    // The original is the value as loaded, not the \"UNO\" of the first post, so two edits of one
    // row collapse into uno -> Uno.
    EXPECT_EQ(d[0].original[1].toString(), "uno");
    EXPECT_EQ(d[0].current[1].toString(), "Uno");
    EXPECT_EQ(d[1].kind, UpdateKind::Delete);
    EXPECT_EQ(d[1].original[1].toString(), "dos");
    EXPECT_EQ(d[2].kind, UpdateKind::Insert);

    // Undoes all three kinds at once: row 1 gets its old name, row 2 comes back in its old place
    // and row 3 disappears.
    ds->cancelUpdates();
    EXPECT_EQ(ds->changeCount(), 0);
    QStringList noms;
    for (ds->first(); !ds->eof(); ds->next()) noms << ds->fieldByName("NOM").asString();
    EXPECT_EQ(noms, QStringList({"uno", "dos"}));
}

TEST(ClientDataSetLog, PostThatChangesNothingLogsNothing) {
    MemoryProvider p;
    auto ds = remoteSet(p);
    ds->edit();
    ds->post();
    EXPECT_EQ(ds->changeCount(), 0);
    ds->edit();
    ds->fieldByName("NOM").setValue("uno");  // the same value
    ds->post();
    EXPECT_EQ(ds->changeCount(), 0);
    // A real change is logged first, then taken out again when the second post brings the row back
    // to its loaded value. The log therefore depends on the net difference, not on the number of
    // posts.
    ds->edit();
    ds->fieldByName("NOM").setValue("x");
    ds->post();
    ds->edit();
    ds->fieldByName("NOM").setValue("uno");  // back to the value as read
    ds->post();
    EXPECT_EQ(ds->changeCount(), 0);
    // With an empty log the call returns 0 without contacting the provider.
    EXPECT_EQ(ds->applyUpdates(-1), 0);
    EXPECT_TRUE(p.applied.empty());
}

TEST(ClientDataSetLog, InsertThenDeleteNeverTravelsAndRevertRecord) {
    MemoryProvider p;
    auto ds = remoteSet(p);
    ds->appendRecord({std::int16_t(9), QString("nueve")});
    // appendRecord leaves the cursor on the new row, so this deletes row 9. The provider has never
    // seen that row, hence insert and delete cancel out.
    ds->deleteRecord();
    EXPECT_EQ(ds->changeCount(), 0);
    ds->first();
    ds->edit();
    ds->fieldByName("NOM").setValue("otro");
    ds->post();
    ds->revertRecord();
    EXPECT_EQ(ds->fieldByName("NOM").asString(), "uno");
    EXPECT_EQ(ds->changeCount(), 0);
    // With logging off the row is still added, giving three records with the two loaded ones, but
    // applyUpdates would have nothing to send for it.
    ds->setLogChanges(false);
    ds->appendRecord({std::int16_t(4), QString("cuatro")});
    EXPECT_EQ(ds->changeCount(), 0);
    EXPECT_EQ(ds->recordCount(), 3);
}

// The delta holds two changes: the edit of row 1 at position 0, which is refused, and the insert
// of row 5 at position 1, which succeeds. Whatever stays pending can thus only be the edit. Skip
// keeps both the new value and its log entry, Cancel puts the loaded value back, and Merge keeps
// the new value but drops the entry.
TEST(ClientDataSetApply, AppliedRowsLeaveTheLogFailedOnesFollowTheAction) {
    struct Case {
        db::ReconcileAction action;
        std::int64_t pendingAfter;
        const char* nomAfter;
    } cases[] = {
        {db::ReconcileAction::Skip, 1, "X"},
        {db::ReconcileAction::Cancel, 0, "uno"},
        {db::ReconcileAction::Merge, 0, "X"},
    };
    for (const auto& c : cases) {
        MemoryProvider p;
        p.fail = {0};
        auto ds = remoteSet(p);
        ds->first();
        ds->edit();
        ds->fieldByName("NOM").setValue("X");
        ds->post();
        ds->appendRecord({std::int16_t(5), QString("cinco")});
        int calls = 0;
        ds->OnReconcileError = [&](ClientDataSet& d, const db::EReconcileError& e, UpdateKind k, db::ReconcileAction& a) {
            ++calls;
            EXPECT_EQ(e.message(), "violación de llave");
            EXPECT_EQ(k, UpdateKind::Modify);
            EXPECT_EQ(d.currentReconcileInfo().fields[1].originalValue.toString(), "uno");
            EXPECT_EQ(d.fieldByName("COD").asInteger(), 1);  // positioned on the failed row
            a = c.action;
        };
        EXPECT_EQ(ds->applyUpdates(-1), 1);
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(p.applied.size(), 1u);
        ASSERT_EQ(p.applied[0].size(), 2u);
        ASSERT_EQ(p.applied[0][0].values.size(), 1u);  // only the changed field
        EXPECT_EQ(p.applied[0][0].values[0].first, "NOM");
        EXPECT_EQ(ds->changeCount(), c.pendingAfter);
        // Find row 1 again by key, since the append moved the cursor to row 5.
        ds->locate("COD", 1);
        EXPECT_EQ(ds->fieldByName("NOM").asString(), c.nomAfter);
    }
}

TEST(ClientDataSetApply, AHandlerThatRaisesStillMergesTheAppliedRows) {
    MemoryProvider p;
    // Refuses the second append, row 6, so that row 5 has already been accepted when the handler
    // throws.
    p.fail = {1};
    auto ds = remoteSet(p);
    ds->appendRecord({std::int16_t(5), QString("cinco")});
    ds->appendRecord({std::int16_t(6), QString("seis")});
    ds->OnReconcileError = [](ClientDataSet&, const db::EReconcileError& e, UpdateKind, db::ReconcileAction&) { throw rtl::EDatabaseError(e.message()); };
    EXPECT_THROW(ds->applyUpdates(-1), rtl::EDatabaseError);
    EXPECT_EQ(ds->changeCount(), 1);  // row 5 went through; only row 6 is pending
    ds->OnReconcileError = nullptr;
    p.fail.clear();
    EXPECT_EQ(ds->applyUpdates(-1), 0);
    // The retry carries row 6 alone. Sending row 5 again would insert it twice on a real server.
    ASSERT_EQ(p.applied.back().size(), 1u);
    EXPECT_EQ(p.applied.back()[0].values[0].second.toInt(), 6);
}

TEST(ClientDataSetApply, TooManyErrorsKeepsEverything) {
    MemoryProvider p;
    p.fail = {0};
    auto ds = remoteSet(p);
    ds->appendRecord({std::int16_t(5), QString("cinco")});
    ds->appendRecord({std::int16_t(6), QString("seis")});
    // A limit of 0 tolerates no error, so the single refusal also keeps the accepted row 5 in the
    // log. With -1, as in the tests above, accepted rows leave the log despite errors.
    EXPECT_EQ(ds->applyUpdates(0), 1);
    EXPECT_EQ(ds->changeCount(), 2);  // the server rolled the delta back
}

TEST(ClientDataSetLoad, ManyRowsKeepOrderAndIndex) {
    ClientDataSet ds;
    ds.fieldDefs().add("K", FieldType::Integer);
    ds.fieldDefs().add("S", FieldType::String, 10);
    ds.createDataSet();
    ds.setIndexFieldNames("K");
    ds.disableControls();
    // 7919 shares no factor with 1000, so the keys run through all of 0..999 in scattered order
    // (0, 919, 838, ...) and each occurs 20 times. S records the order of appending. The largest
    // product, 19999 * 7919, still fits a 32-bit int.
    for (int i = 0; i < 20000; ++i) ds.appendRecord({(i * 7919) % 1000, QString::number(i)});
    ds.enableControls();
    ds.first();
    int prev = -1, prevSeq = -1;
    for (; !ds.eof(); ds.next()) {
        const int k = ds.fieldByName("K").asInteger();
        const int seq = ds.fieldByName("S").asInteger();
        ASSERT_GE(k, prev);
        // Among equal keys S must rise, which shows that ties keep the order of appending.
        // Starting prev at -1 keeps the first row out of this branch.
        if (k == prev) {
            ASSERT_GT(seq, prevSeq);
        }
        prev = k;
        prevSeq = seq;
    }
    EXPECT_EQ(ds.recordCount(), 20000);
}
