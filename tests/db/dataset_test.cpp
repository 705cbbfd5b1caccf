/*
 * Checks the behaviour of a data set that lives purely in memory: events, field rules, ordering,
 * filtering, searching, bookmarks and listeners. Most tests start from table(), an empty set of
 * COD, NOM and VAL, and fill it with add(). column() then walks the rows from first to last, so
 * one list comparison verifies both which rows are visible and in what order. That walk leaves the
 * cursor at the end, so a test that needs a certain row must position itself again afterwards.
 * Misuse is expected to raise EDatabaseError and leave the data set usable.
 */
#include "platform/db/clientdataset.h"

#include <gtest/gtest.h>

using db::ClientDataSet;
using db::FieldType;
using rtl::Variant;

namespace {
std::unique_ptr<ClientDataSet> table() {
    auto ds = std::make_unique<ClientDataSet>();
    ds->setName("CdsPrueba");
    ds->fieldDefs().add("COD", FieldType::Integer);
    ds->fieldDefs().add("NOM", FieldType::String, 20);
    ds->fieldDefs().add("VAL", FieldType::Float);
    ds->createDataSet();
    return ds;
}
void add(ClientDataSet& ds, int cod, const char* nom, double val) { ds.appendRecord({cod, QString(nom), val}); }

QStringList column(ClientDataSet& ds, const char* f) {
    QStringList out;
    for (ds.first(); !ds.eof(); ds.next()) out << ds.fieldByName(f).asString();
    return out;
}
}  // namespace

TEST(DataSetEvents, InsertPostCancelDeleteOrder) {
    auto ds = table();
    QStringList log;
    // n is captured by value because the parameter is gone once rec returns; log is captured by
    // reference so that the handlers share one list.
    auto rec = [&](const char* n) { return [&log, n](db::DataSet&) { log << n; }; };
    ds->BeforeInsert = rec("BeforeInsert");
    ds->OnNewRecord = rec("OnNewRecord");
    ds->AfterInsert = rec("AfterInsert");
    ds->BeforePost = rec("BeforePost");
    ds->AfterPost = rec("AfterPost");
    ds->BeforeCancel = rec("BeforeCancel");
    ds->AfterCancel = rec("AfterCancel");
    ds->BeforeDelete = rec("BeforeDelete");
    ds->AfterDelete = rec("AfterDelete");
    ds->BeforeEdit = rec("BeforeEdit");
    ds->AfterEdit = rec("AfterEdit");

    ds->append();
    EXPECT_EQ(ds->state(), db::DataSetState::Insert);
    ds->fieldByName("COD").setValue(1);
    ds->post();
    EXPECT_EQ(ds->state(), db::DataSetState::Browse);
    // After the post the cursor is still on the new row, so the edit, the cancel and the delete
    // act on that same row. The cancel drops only the edit; the row itself remains until it is
    // deleted.
    ds->edit();
    ds->cancel();
    ds->deleteRecord();
    EXPECT_EQ(log, QStringList({"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforePost", "AfterPost", "BeforeEdit", "AfterEdit",
                                "BeforeCancel", "AfterCancel", "BeforeDelete", "AfterDelete"}));
    EXPECT_TRUE(ds->isEmpty());
}

TEST(DataSetEvents, HandlersChainAndARaisingBeforePostKeepsTheEdit) {
    auto ds = table();
    QStringList log;
    ds->BeforePost = [&](db::DataSet&) { log << "first"; };
    // Assigning a handler replaces the previous one. To chain, copy the old one first and call it
    // from the new one, as the capture by value below does.
    auto old = ds->BeforePost;
    ds->BeforePost = [&, old](db::DataSet& d) {
        old(d);
        log << "second";
        if (d.fieldByName("COD").isNull()) throw rtl::EDatabaseError("falta el código");
    };
    ds->append();
    EXPECT_THROW(ds->post(), rtl::EDatabaseError);
    // An exception in BeforePost stops the post before the row is stored, and the data set stays
    // in Insert. The user's input survives, so filling in COD and posting again is enough.
    EXPECT_EQ(ds->state(), db::DataSetState::Insert);
    EXPECT_EQ(log, QStringList({"first", "second"}));
    ds->fieldByName("COD").setValue(3);
    ds->post();
    EXPECT_EQ(ds->recordCount(), 1);
}

TEST(DataSetFields, ValidateChangeRequiredAndBrowseWrite) {
    auto ds = table();
    int changes = 0;
    // Runs before the value is stored. When it throws, the field keeps its old content, here null,
    // and OnChange is not called, so the count reaches 1 only with \"BUENO\".
    ds->fieldByName("NOM").OnValidate = [](db::Field& f) {
        if (f.newValue().toString() == "MALO") throw rtl::EDatabaseError("Nombre inválido!!");
    };
    ds->fieldByName("NOM").OnChange = [&](db::Field&) { ++changes; };
    // A required field is checked at post, not while the other fields are being set.
    ds->fieldByName("COD").setRequired(true);
    EXPECT_THROW(ds->fieldByName("NOM").setValue("x"), rtl::EDatabaseError);  // browse state
    ds->append();
    EXPECT_THROW(ds->fieldByName("NOM").setValue("MALO"), rtl::EDatabaseError);
    EXPECT_TRUE(ds->fieldByName("NOM").isNull());
    ds->fieldByName("NOM").setValue("BUENO");
    EXPECT_EQ(changes, 1);
    try {
        ds->post();
        // Reached only if post does not throw; without it a missing exception would pass
        // unnoticed.
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.message(), "Field 'COD' must have a value");
    }
    EXPECT_THROW(ds->fieldByName("NADA"), rtl::EDatabaseError);
}

TEST(DataSetIndex, StableWithDuplicatesAndFollowsEdits) {
    auto ds = table();
    add(*ds, 2, "b1", 1);
    add(*ds, 1, "a1", 2);
    add(*ds, 2, "b2", 3);
    add(*ds, 1, "a2", 4);
    // Blanks around field names are ignored. Sorted by both fields the rows are (1,2) a1, (1,4)
    // a2, (2,1) b1, (2,3) b2.
    ds->setIndexFieldNames(" COD ; VAL");
    EXPECT_EQ(column(*ds, "NOM"), QStringList({"a1", "a2", "b1", "b2"}));
    // With COD alone the pairs are ties, and they come out in the order they were added: a1 before
    // a2, b1 before b2.
    ds->setIndexFieldNames("COD");
    EXPECT_EQ(column(*ds, "NOM"), QStringList({"a1", "a2", "b1", "b2"}));
    // Editing the key moves the row; equal keys keep their order.
    ASSERT_TRUE(ds->locate("NOM", "a1"));
    ds->edit();
    ds->fieldByName("COD").setValue(3);
    ds->post();
    EXPECT_EQ(ds->fieldByName("NOM").asString(), "a1");  // the cursor follows the row
    // Key 3 is now the largest, so the row moves from first to fourth place and takes the cursor
    // with it.
    EXPECT_EQ(ds->recNo(), 4);
    add(*ds, 2, "b3", 0);
    EXPECT_EQ(column(*ds, "NOM"), QStringList({"a2", "b1", "b2", "b3", "a1"}));
    // The second argument lists the fields to sort descending. Only the keys are reversed (3, 2,
    // 2, 2, 1); b1, b2, b3 stay in the order they were added.
    ds->setIndexFieldNames("COD", "COD");
    EXPECT_EQ(column(*ds, "NOM"), QStringList({"a1", "b1", "b2", "b3", "a2"}));
    // Without an index the rows return to the order they were added. a1 is second again, although
    // its key was edited while an index was active.
    ds->setIndexFieldNames("");
    EXPECT_EQ(column(*ds, "NOM"), QStringList({"b1", "a1", "b2", "a2", "b3"}));
    EXPECT_THROW(ds->setIndexFieldNames("NADA"), rtl::EDatabaseError);
}

TEST(DataSetIndex, NamedIndexAndEmptyKeepsIt) {
    auto ds = table();
    ds->indexDefs().add("ixNom", "NOM", db::IxDescending);
    ds->setIndexName("ixNom");
    add(*ds, 1, "a", 0);
    add(*ds, 2, "c", 0);
    add(*ds, 3, "b", 0);
    EXPECT_EQ(column(*ds, "NOM"), QStringList({"c", "b", "a"}));
    // Removes the rows but leaves the index selected, so rows added afterwards are still sorted
    // descending.
    ds->emptyDataSet();
    EXPECT_EQ(ds->recordCount(), 0);
    add(*ds, 1, "x", 0);
    add(*ds, 2, "y", 0);
    EXPECT_EQ(column(*ds, "NOM"), QStringList({"y", "x"}));
    EXPECT_THROW(ds->setIndexName("nada"), rtl::EDatabaseError);
}

TEST(DataSetFilter, ExpressionTable) {
    auto ds = table();
    add(*ds, 0, "CERO", 1.5);
    add(*ds, 5, "cinco", -2);
    add(*ds, 12, "doce", 0);
    // A row with null NOM and VAL, needed by the IS NULL cases. It must also stay out of
    // comparisons on those fields: VAL < 0 combined with COD <= 5 yields only row 5.
    ds->appendRecord({20, Variant::null(), Variant::null()});
    struct Case {
        const char* expr;
        QStringList cods;
    } cases[] = {
        {"COD_X > 0", {}},  // replaced below: unknown field raises
        {"COD > 0", {"5", "12", "20"}},
        {"COD = 5", {"5"}},
        {"COD <> 5", {"0", "12", "20"}},
        {"COD >= 12", {"12", "20"}},
        {"COD <= 5 AND VAL < 0", {"5"}},
        {"COD = 0 OR COD = 20", {"0", "20"}},
        {"NOT (COD > 0)", {"0"}},
        {"NOM = 'doce'", {"12"}},
        {"NOM IS NULL", {"20"}},
        {"NOM IS NOT NULL AND (VAL > 1 OR VAL < -1)", {"0", "5"}},
        {"VAL = 1.5", {"0"}},
    };
    ds->setFiltered(true);
    // Starts at 1 because entry 0 would raise; the unknown field is asserted separately at the end
    // of the test.
    for (std::size_t i = 1; i < std::size(cases); ++i) {
        ds->setFilter(cases[i].expr);
        EXPECT_EQ(column(*ds, "COD"), cases[i].cods) << cases[i].expr;
    }
    ds->filterCaseInsensitive = true;
    ds->setFilter("NOM = 'cero'");
    EXPECT_EQ(column(*ds, "COD"), QStringList({"0"}));
    ds->setFiltered(false);
    EXPECT_EQ(ds->recordCount(), 4);
    // Filtering is off at this point, which shows that the text is parsed as soon as it is set and
    // not when rows are first tested.
    for (const char* bad : {"COD >", "COD = 'abc", "(COD = 1", "COD ! 2", "COD IS 5"}) EXPECT_THROW(ds->setFilter(bad), rtl::EDatabaseError) << bad;
    ds->setFiltered(true);
    ds->setFilter("COD = 5");
    // A refused expression must not replace the one in force: both the filter text and the visible
    // rows are still those of COD = 5.
    EXPECT_THROW(ds->setFilter("COD_X > 0"), rtl::EDatabaseError);
    EXPECT_EQ(ds->filter(), "COD = 5");
    EXPECT_EQ(column(*ds, "COD"), QStringList({"5"}));
}

TEST(DataSetFilter, InsertedRowOutsideFilterIsHiddenButKept) {
    auto ds = table();
    ds->setFilter("COD > 0");
    ds->setFiltered(true);
    add(*ds, 0, "oculto", 0);
    add(*ds, 1, "visible", 0);
    // recordCount counts visible rows only. Row 0 fails COD > 0 the moment it is posted, yet it is
    // stored and appears once the filter is off.
    EXPECT_EQ(ds->recordCount(), 1);
    ds->setFiltered(false);
    EXPECT_EQ(ds->recordCount(), 2);
}

namespace {
// The names are chosen to separate the search options: \"SALUD\" differs from \"salud\" only in
// case, and \"Salud Total\" begins with the same word but is longer.
std::unique_ptr<ClientDataSet> threeEntities() {
    auto ds = table();
    add(*ds, 1, "Pensiones", 10);
    add(*ds, 2, "SALUD", 20);
    add(*ds, 3, "Salud Total", 30);
    return ds;
}
}  // namespace

TEST(DataSetLocate, CaseAndPartialKeyOptionsWidenTheMatch) {
    auto ds = threeEntities();
    EXPECT_FALSE(ds->locate("NOM", "salud"));
    // Ignoring case still requires the whole value, so row 2 matches and \"Salud Total\" would
    // not.
    EXPECT_TRUE(ds->locate("NOM", "salud", db::CaseInsensitive));
    EXPECT_EQ(ds->fieldByName("COD").asInteger(), 2);
    // A partial key matches the start of the value and remains case sensitive: \"Salud T\" fits
    // row 3 but not \"SALUD\".
    EXPECT_TRUE(ds->locate("NOM", "Salud T", db::PartialKey));
    EXPECT_EQ(ds->fieldByName("COD").asInteger(), 3);
    EXPECT_FALSE(ds->locate("NOM", "Salud T", 0));
}

TEST(DataSetLocate, SeveralFieldsAndTextAgainstANumber) {
    auto ds = threeEntities();
    // Values pair with the field names by position, and all of them must match.
    EXPECT_TRUE(ds->locate("COD;NOM", rtl::VariantArray{1, QString("Pensiones")}));
    EXPECT_EQ(ds->recNo(), 1);
    EXPECT_TRUE(ds->locate("COD", QString("2")));  // text against a number
    EXPECT_EQ(ds->fieldByName("COD").asInteger(), 2);
}

TEST(DataSetLocate, LookupAnswersTheValueOrNullWithoutMoving) {
    auto ds = threeEntities();
    ASSERT_TRUE(ds->locate("COD", 2));
    EXPECT_EQ(ds->lookup("COD", 3, "NOM").toString(), "Salud Total");
    // A missing key gives null instead of raising.
    EXPECT_TRUE(ds->lookup("COD", 9, "NOM").isNull());
    EXPECT_EQ(ds->recNo(), 2);  // lookup does not move
}

TEST(DataSetBookmark, ReturnsToItsRowAndIsInvalidOnceTheRowIsDeleted) {
    auto ds = threeEntities();
    ASSERT_TRUE(ds->locate("COD", 2));
    const auto b = ds->bookmark();
    ds->last();
    ds->gotoBookmark(b);
    EXPECT_EQ(ds->fieldByName("COD").asInteger(), 2);
    // Deleting the row kills its bookmark. Code that may hold an old one should ask bookmarkValid
    // first, because gotoBookmark raises.
    ds->deleteRecord();
    EXPECT_FALSE(ds->bookmarkValid(b));
    EXPECT_THROW(ds->gotoBookmark(b), rtl::EDatabaseError);
}

TEST(DataSetFields, CalculatedAndLookupFields) {
    ClientDataSet thirdParties;
    thirdParties.fieldDefs().add("COD_TERC", FieldType::Integer);
    thirdParties.fieldDefs().add("NOM_TERC", FieldType::String, 40);
    thirdParties.createDataSet();
    thirdParties.appendRecord({7, QString("Fondo A")});

    ClientDataSet ds;
    ds.addField("COD_TERC", FieldType::Integer);
    ds.addField("VAL", FieldType::Float);
    // These references stay bound to the fields, not to a row: after ds.next() the same nom yields
    // the value of the new current row.
    auto& doubled = ds.addField("DOBLE", FieldType::Float, 0, db::FieldKind::Calculated);
    auto& nom = ds.addField("NOM_TERC", FieldType::String, 40, db::FieldKind::Lookup);
    nom.keyFields = "COD_TERC";
    // The lookup reads from the other data set through this pointer, so thirdParties is declared
    // first and outlives ds.
    nom.lookupDataSet = &thirdParties;
    nom.lookupKeyFields = "COD_TERC";
    nom.lookupResultField = "NOM_TERC";
    ds.OnCalcFields = [](db::DataSet& d) { d.fieldByName("DOBLE").setValue(d.fieldByName("VAL").asFloat() * 2); };
    ds.createDataSet();
    // Only the two stored fields get values. DOBLE is computed by OnCalcFields (2.5 * 2 = 5.0),
    // and NOM_TERC comes from the row with key 7; key 8 has no such row and gives null.
    ds.appendRecord({7, 2.5});
    ds.appendRecord({8, 1.0});
    ds.first();
    EXPECT_DOUBLE_EQ(doubled.asFloat(), 5.0);
    EXPECT_EQ(nom.asString(), "Fondo A");
    ds.next();
    EXPECT_TRUE(nom.isNull());
    EXPECT_EQ(ds.fields().count(), 4);
}

TEST(DataSetControls, ListenerSeesOneChangeAfterEnable) {
    struct L : db::DataSetListener {
        int changed = 0, scrolls = 0;
        void dataSetChanged(db::DataSet&) override { ++changed; }
        void scrolled(db::DataSet&) override { ++scrolls; }
    } l;
    auto ds = table();
    ds->addListener(&l);
    ds->disableControls();
    for (int i = 0; i < 100; ++i) add(*ds, i, "x", 0);
    // A hundred appends notify nobody while controls are disabled; enabling them sends a single
    // change for the whole batch.
    EXPECT_EQ(l.changed, 0);
    ds->enableControls();
    EXPECT_EQ(l.changed, 1);
    ds->first();
    ds->next();
    // One scroll for first() and one for next(). The total also shows that the appends reported no
    // scrolling.
    EXPECT_EQ(l.scrolls, 2);
    ds->removeListener(&l);
}
