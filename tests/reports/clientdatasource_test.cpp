// The report over a client data set: rows in index order, a closed data set.
#include "helpers.h"

#include "platform/reports/db/clientdatasource.h"

#include <gtest/gtest.h>

using namespace reports;

namespace {

// Checks that a report fed from a client data set prints rows in index order and leaves the set's
// cursor and controls as they were, even when preparation throws. table() builds five unsorted
// rows, and groupedLayout() binds its bands to the name "ds". Tests wrap the set in a
// ClientDataSource and pass that to setDataSet under the same name before prepare(). The source
// works on the live set, so closing or moving the set afterwards affects what the report sees.
QByteArray groupedLayout() {
    return R"(<report name="t">
  <page paper="Custom" width="100" height="400" margins="10"/>
  <band type="GroupHeader" name="GH" height="5" condition='ds."CAT"'><memo name="MH" left="0" top="0" width="80" height="5">G [ds."CAT"]</memo></band>
  <band type="MasterData" name="MD" height="5" dataset="ds"><memo name="MR" left="0" top="0" width="80" height="5">[ds."CAT"] [ds."NOM"] [ds."VAL"]</memo></band>
  <band type="GroupFooter" name="GF" height="5" group="GH"><memo name="MS" left="0" top="0" width="80" height="5" format="%2.2m">[SUM(&lt;ds."VAL"&gt;, MD)]</memo></band>
</report>)";
}

std::unique_ptr<db::ClientDataSet> table() {
    auto cds = std::make_unique<db::ClientDataSet>();
    cds->setName("CdsDulvar");
    cds->fieldDefs().add("CAT", db::FieldType::String, 10);
    cds->fieldDefs().add("NOM", db::FieldType::String, 20);
    cds->fieldDefs().add("VAL", db::FieldType::Currency);
    cds->createDataSet();
    const struct {
        const char* cat;
        const char* nom;
        double val;
    } rows[] = {
        {"B", "beta", 1.25},
        {"A", "zeta", 2.5},
        {"B", "alfa", 10},
        {"A", "eta", 0.25},
        {"A", "zeta", 4}};
    // Values follow the order of the field definitions: CAT, NOM, VAL.
    for (auto& r : rows) cds->appendRecord({QString(r.cat), QString(r.nom), rtl::Variant(rtl::Currency::fromDouble(r.val))});
    return cds;
}

class ClientDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override { zortest::ensureApp(); }
};

TEST_F(ClientDataSourceTest, RowsComeInTheIndexOrderOfTwoFields) {
    auto cds = table();
    // Rows were added as B, A, B, A, A, so the index is what brings a category's rows together.
    // The group totals are then 0.25 + 2.5 + 4 = 6.75 and 10 + 1.25 = 11.25.
    cds->setIndexFieldNames("CAT;NOM");
    // Record 3 is neither end of the five rows, so a cursor left at the first or last row would
    // fail the check below.
    cds->setRecNo(3);
    ClientDataSource src(*cds);
    Report report(ReportDefinition::parse(groupedLayout()));
    report.setDataSet("ds", &src);
    PreparedReport r = report.prepare();
    ASSERT_EQ(r.pageCount(), 1);
    // Equal keys ("A zeta" twice) keep the order they were added in.
    EXPECT_EQ(zortest::pageTexts(r.pages[0]),
              QStringList({"G A", "A eta 0.25", "A zeta 2.5", "A zeta 4", "$6.75", "G B", "B alfa 10", "B beta 1.25", "$11.25"}));
    // The cursor is back where the report found it.
    EXPECT_EQ(cds->recNo(), 3);
    EXPECT_FALSE(cds->controlsDisabled());
}

TEST_F(ClientDataSourceTest, FieldTypesFollowTheDataSet) {
    auto cds = table();
    ClientDataSource src(*cds);
    ASSERT_EQ(src.fieldCount(), 3);
    // The field was added as "VAL"; finding it as "val" shows that lookup ignores case.
    EXPECT_EQ(src.fieldIndex("val"), 2);
    EXPECT_EQ(src.fieldType(0), FieldType::String);
    EXPECT_EQ(src.fieldType(2), FieldType::Currency);
    EXPECT_EQ(src.rowCount(), 5);
    EXPECT_EQ(ClientDataSource::reportType(db::FieldType::SmallInt), FieldType::Integer);
    EXPECT_EQ(ClientDataSource::reportType(db::FieldType::Date), FieldType::DateTime);
    EXPECT_EQ(ClientDataSource::reportType(db::FieldType::FixedChar), FieldType::String);
    // Rows count from 0, so with five rows 5 is the first index out of range.
    EXPECT_THROW(src.value(5, 0), EReportError);
}

TEST_F(ClientDataSourceTest, AClosedDataSetIsAClearError) {
    auto cds = table();
    ClientDataSource src(*cds);
    // Closing after the source was built makes the source notice the state when it is used, not
    // when it is constructed.
    cds->close();
    Report report(ReportDefinition::parse(groupedLayout()));
    report.setDataSet("ds", &src);
    try {
        report.prepare();
        FAIL() << "a closed data set was reported";
    } catch (const EReportError& e) {
        EXPECT_TRUE(e.message().contains("está cerrado")) << e.message().toStdString();
    }
    EXPECT_THROW(src.value(0, 0), EReportError);
    EXPECT_FALSE(cds->controlsDisabled());
}

TEST_F(ClientDataSourceTest, AFailingPreparationStillPutsTheCursorBack) {
    auto cds = table();
    cds->setIndexFieldNames("CAT;NOM");
    cds->setRecNo(2);
    ClientDataSource src(*cds);
    Report report(ReportDefinition::parse(groupedLayout()));
    report.findMemo("MS")->setText("[SUM(<ds.\"NOM\">, MD)]");  // text cannot be summed
    report.setDataSet("ds", &src);
    EXPECT_THROW(report.prepare(), EReportError);
    EXPECT_EQ(cds->recNo(), 2);
    EXPECT_FALSE(cds->controlsDisabled());
}

}  // namespace
