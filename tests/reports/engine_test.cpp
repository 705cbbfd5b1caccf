// Layout logic: pagination, groups, aggregates, variables and errors, without a window.
#include "helpers.h"

#include <gtest/gtest.h>

using namespace reports;

namespace {

// A compact layout with millimetre-exact band heights: the page has 100 mm of
// printable height (custom 100 x 120 mm, 10 mm margins).
QByteArray layout(const QString& groupAttrs, const QString& footerH = "10", const QString& extra = "") {
    // The three-argument arg() fills %1, %2 and %3 in one pass, so a percent sign inside an
    // inserted text is not replaced again. %2 sets the height of both the group footer and its
    // memo, which keeps the text as tall as its band. The &lt; and &gt; are needed because the
    // expression sits inside XML; the parser turns them back into the angle brackets that SUM
    // expects around a field.
    return QStringLiteral(R"(<report name="t">
  <page paper="Custom" width="100" height="120" margins="10"/>
  <variables category=" Globales"><variable name="gStTitulo"/></variables>
  <band type="PageHeader" name="PH" height="10"><memo name="MPage" left="0" top="0" width="80" height="10">Página [PAGE#] de [TOTALPAGES#]</memo></band>
  <band type="GroupHeader" name="GH" height="10" condition='ds."CAT"' %1><memo name="MHead" left="0" top="0" width="80" height="10">G [ds."CAT"]</memo></band>
  <band type="MasterData" name="MD" height="10" dataset="ds"><memo name="MRow" left="0" top="0" width="80" height="10">R [ds."N"]</memo></band>
  <band type="GroupFooter" name="GF" height="%2" group="GH"><memo name="MSum" left="0" top="0" width="80" height="%2">S [SUM(&lt;ds."V"&gt;, MD)]</memo></band>
  <band type="ReportSummary" name="SUMM" height="10"><memo name="MTot" left="0" top="0" width="80" height="10">T [SUM(&lt;ds."V"&gt;, MD)] [gStTitulo]</memo></band>
  %3
  <band type="PageFooter" name="PF" height="10"><memo name="MFoot" left="0" top="0" width="80" height="10">pie</memo></band>
</report>)")
        .arg(groupAttrs, footerH, extra)
        .toUtf8();
}

// N is a running number over the whole set and does not restart per category: {"A", 1}, {"B", 2}
// becomes the rows (A, 1, 1) and (B, 2, 2). Expected texts such as "R 6" therefore count rows
// across groups, while V feeds the sums.
TableDataSource rows(const std::vector<std::pair<QString, double>>& cv) {
    TableDataSource ds({{"CAT", FieldType::String}, {"N", FieldType::Integer}, {"V", FieldType::Float}});
    int n = 0;
    for (auto& [c, v] : cv) ds.appendRow({rtl::Variant(c), rtl::Variant(std::int64_t(++n)), rtl::Variant(v)});
    return ds;
}

// Page texts in order, one string per page, without the page header and footer.
std::vector<QStringList> body(const PreparedReport& r) {
    std::vector<QStringList> out;
    for (auto& p : r.pages) {
        QStringList t = zortest::pageTexts(p);
        // Matching by text works because the body memos of these layouts start with other words; a
        // memo starting with "Página", or reading just "pie", would be dropped from the comparison
        // too.
        t.removeIf([](const QString& s) { return s.startsWith("Página") || s == "pie"; });
        out.push_back(t);
    }
    return out;
}

// One pagination scenario: the layout variation, the rows to print and the body texts expected on
// each page, one list per page.
struct PaginationCase {
    const char* name;
    // Pasted unchanged into the GroupHeader tag, so it has to be valid XML attributes or empty.
    QString groupAttrs;
    // Height of the group footer in millimetres, kept as text because it goes straight into the
    // layout.
    QString footerH;
    std::vector<std::pair<QString, double>> data;
    std::vector<QStringList> pages;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure;
// without it the struct would be shown as raw bytes.
void PrintTo(const PaginationCase& c, std::ostream* os) { *os << c.name; }

class Pagination : public ::testing::TestWithParam<PaginationCase> {
protected:
    void SetUp() override { zortest::ensureApp(); }
};

// Printable height 100 mm: page header 10 + page footer 10 leave 80 mm, eight 10 mm bands.
INSTANTIATE_TEST_SUITE_P(Reports, Pagination, ::testing::Values(PaginationCase{"OneRowGroup", "", "10", {{"A", 5}}, {{"G A", "R 1", "S 5", "T 5 x"}}}, PaginationCase{"EmptyDataSet", "", "10", {}, {{"T 0 x"}}},
                                                                // G A, R1..R5, S = 7 bands; G B would be the 8th and last band that fits: it moves with its row.
                                                                PaginationCase{"HeaderLastOnPageMoves", "", "10", {{"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"B", 2}}, {{"G A", "R 1", "R 2", "R 3", "R 4", "R 5", "S 5"}, {"G B", "R 6", "S 2", "T 7 x"}}},
                                                                // G, 6 rows = 70 mm, then a 10 mm footer exactly fills the 80 mm.
                                                                PaginationCase{"FooterExactlyFills", "", "10", {{"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}}, {{"G A", "R 1", "R 2", "R 3", "R 4", "R 5", "R 6", "R 7"}, {"S 7", "T 7 x"}}}, PaginationCase{"FooterExactlyFillsAfterSixRows", "", "20", {{"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}}, {{"G A", "R 1", "R 2", "R 3", "R 4", "R 5", "S 5"}, {"T 5 x"}}}, PaginationCase{"RepeatOnNewPage", "reprint=\"true\"", "10", {{"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}}, {{"G A", "R 1", "R 2", "R 3", "R 4", "R 5", "R 6", "R 7"}, {"G A", "R 8", "R 9", "S 9", "T 9 x"}}},
                                                                // The group closes on the first page; the summary that spills over prints
                                                                // without the closed group's heading.
                                                                PaginationCase{"ClosedGroupNotReprinted", "reprint=\"true\"", "10", {{"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}}, {{"G A", "R 1", "R 2", "R 3", "R 4", "R 5", "R 6", "S 6"}, {"T 6 x"}}},
                                                                // Only its total is left for the next page: the group goes on there, heading first.
                                                                PaginationCase{"OpenGroupFooterReprints", "reprint=\"true\"", "10", {{"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}, {"A", 1}}, {{"G A", "R 1", "R 2", "R 3", "R 4", "R 5", "R 6", "R 7"}, {"G A", "S 7", "T 7 x"}}}, PaginationCase{"StartNewPage", "startnewpage=\"true\"", "10", {{"A", 1}, {"B", 2}, {"C", 3}}, {{"G A", "R 1", "S 1"}, {"G B", "R 2", "S 2"}, {"G C", "R 3", "S 3", "T 6 x"}}}, PaginationCase{"KeepTogether", "keeptogether=\"true\"", "10", {{"A", 1}, {"A", 1}, {"A", 1}, {"B", 1}, {"B", 1}, {"B", 1}}, {{"G A", "R 1", "R 2", "R 3", "S 3"}, {"G B", "R 4", "R 5", "R 6", "S 3", "T 6 x"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Page breaks follow from adding heights against the 80 mm body. In KeepTogether, group A takes a
// heading, three rows and a footer, 50 mm; the 30 mm left cannot hold group B's 50 mm, so B moves
// as a whole. In FooterExactlyFillsAfterSixRows, 10 + 50 + 20 = 80 mm still fits, and the summary
// goes to page two.
TEST_P(Pagination, PagesHoldTheExpectedBands) {
    const auto& c = GetParam();
    Report report(ReportDefinition::parse(layout(c.groupAttrs, c.footerH)));
    TableDataSource ds = rows(c.data);
    report.setDataSet("ds", &ds);
    // This value is the "x" that ends the expected summary lines, as in "T 5 x".
    report.OnGetValue = [](const QString& name, rtl::Variant& v) { if (name == "gStTitulo") v = "x"; };
    PreparedReport r = report.prepare();
    ASSERT_EQ(r.pageCount(), int(c.pages.size()));
    EXPECT_EQ(body(r), c.pages);
    // Page X of Y and the footer on every page, the footer at the bottom margin.
    for (int i = 0; i < r.pageCount(); ++i) {
        QStringList t = zortest::pageTexts(r.pages[i]);
        // The first page must already show the final total, although the number of pages is known
        // only once the whole report has been laid out.
        EXPECT_TRUE(t.contains(QStringLiteral("Página %1 de %2").arg(i + 1).arg(r.pageCount()))) << t.join('|').toStdString();
        // The position check below runs only when a footer is found, so this flag is what makes a
        // page without one fail.
        bool footer = false;
        for (auto& it : r.pages[i].items)
            if (r.pages[i].plainText(it) == "pie") {
                footer = true;
                // Positions count from the top edge of the paper, not from the margin: 120 mm of
                // paper less a 10 mm margin and a 10 mm footer puts its top at 100.
                EXPECT_NEAR(it.rect().top(), 100.0, 1e-4);
            }
        EXPECT_TRUE(footer);
        // Nothing runs into the footer.
        for (auto& it : r.pages[i].items) {
            if (r.pages[i].plainText(it) != "pie") {
                EXPECT_LE(it.rect().bottom(), 100.0 + 1e-4) << r.pages[i].plainText(it).toStdString();
            }
        }
    }
}

// A group header that starts a new page breaks only after rows were printed
// on the page: the first group stays under the report's header, and an inner
// group that starts with its outer group shares the outer one's new page.
TEST(PaginationNewPage, BreaksOnlyAfterPrintedRows) {
    // This test has no fixture, so it does the setup that SetUp() does for the others.
    zortest::ensureApp();
    // 220 mm of paper less two 10 mm margins leaves 200 mm, far more than these few bands need, so
    // a page break here can come only from startnewpage.
    const QByteArray xml = R"(<report name="t">
  <page paper="Custom" width="100" height="220" margins="10"/>
  <band type="Header" name="HD" height="10"><memo name="MHd" left="0" top="0" width="80" height="10">titulo</memo></band>
  <band type="GroupHeader" name="GH" height="10" condition='ds."CAT"' startnewpage="true"><memo name="MA" left="0" top="0" width="80" height="10">G [ds."CAT"]</memo></band>
  <band type="GroupHeader" name="GH2" height="10" condition='ds."N"' startnewpage="true"><memo name="MB" left="0" top="0" width="80" height="10">H [ds."N"]</memo></band>
  <band type="MasterData" name="MD" height="10" dataset="ds"><memo name="MRow" left="0" top="0" width="80" height="10">R [ds."N"]</memo></band>
</report>)";
    Report report(ReportDefinition::parse(xml));
    // N runs 1, 2, 3, so the inner group changes on every row and the outer one only at row 2. Row
    // 2 opens page two with "G B", and "H 2" stays there because no row has been printed on it
    // yet. Row 3 changes just the inner group, so page three starts with "H 3" and has no outer
    // heading.
    TableDataSource ds = rows({{"A", 1}, {"B", 1}, {"B", 1}});
    report.setDataSet("ds", &ds);
    PreparedReport r = report.prepare();
    EXPECT_EQ(body(r), (std::vector<QStringList>{{"titulo", "G A", "H 1", "R 1"}, {"G B", "H 2", "R 2"}, {"H 3", "R 3"}}));
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override { zortest::ensureApp(); }
};

// In binary floating point 0.1 + 0.2 is slightly more than 0.3, so the unformatted overall total
// is the stricter check: 0.1 + 0.2 + 1000000.55 has to print as 1000000.85 with no stray digits.
TEST_F(Engine, SumsPerGroupAndOverallWithCurrencyExactly) {
    Report report(ReportDefinition::parse(layout("")));
    TableDataSource ds({{"CAT", FieldType::String}, {"N", FieldType::Integer}, {"V", FieldType::Currency}});
    // 0.1 + 0.2 summed as currency stays 0.3 exactly.
    ds.appendRow({rtl::Variant("A"), rtl::Variant(std::int64_t(1)), rtl::Variant(rtl::Currency::fromDouble(0.1))});
    ds.appendRow({rtl::Variant("A"), rtl::Variant(std::int64_t(2)), rtl::Variant(rtl::Currency::fromDouble(0.2))});
    ds.appendRow({rtl::Variant("B"), rtl::Variant(std::int64_t(3)), rtl::Variant(rtl::Currency::fromDouble(1000000.55))});
    report.setDataSet("ds", &ds);
    report.findMemo("MSum")->setText("S [SUM(<ds.\"V\">, MD)]");
    // The format belongs to this memo alone; MTot keeps plain number output, which is why its
    // total has no currency sign or thousand separators.
    report.findMemo("MSum")->displayFormat = "%2.2m";
    PreparedReport r = report.prepare();
    EXPECT_EQ(zortest::countText(r, "S $0.30"), 1);
    EXPECT_EQ(zortest::countText(r, "S $1,000,000.55"), 1);
    // The trailing space comes from the memo text: no callback is set here, so gStTitulo prints as
    // nothing after it.
    EXPECT_EQ(zortest::countText(r, "T 1000000.85 "), 1);
}

TEST_F(Engine, VariablesComeFromTheCallbackAndUnknownNamesStayUntouched) {
    auto def = ReportDefinition::parse(layout(""));
    // The third value is the declared default, which prints when the callback leaves the variable
    // alone. It has to be added before def is moved into the report.
    def->variables.push_back({" Globales", "gStOtra", "declarado"});
    Report report(std::move(def));
    report.findMemo("MTot")->setText("[gStTitulo]|[gStOtra]");
    TableDataSource ds = rows({{"A", 1}});
    report.setDataSet("ds", &ds);
    QStringList asked;
    // The callback is asked about gStOtra as well, but it sets a value only for gStTitulo. Leaving
    // v untouched is how it declines a name, and the declared text then stands.
    report.OnGetValue = [&](const QString& name, rtl::Variant& v) {
        asked << name;
        if (name == "gStTitulo") v = "TÍTULO";
    };
    PreparedReport r = report.prepare();
    EXPECT_EQ(zortest::countText(r, "TÍTULO|declarado"), 1);
    EXPECT_TRUE(asked.contains("gStOtra"));
}

TEST_F(Engine, MemoTextsAreReachableByNameAndRewritable) {
    Report report(ReportDefinition::parse(layout("")));
    ASSERT_NE(report.findMemo("MFoot"), nullptr);
    // Object names are matched without regard to case.
    EXPECT_EQ(report.findMemo("mfoot")->text(), "pie");
    int memos = 0;
    for (ReportObject* o : report.objects())
        if (o->kind() == ObjectKind::Memo) ++memos;
    // The memos are MPage, MHead, MRow, MSum, MTot and MFoot; bands are objects of another kind
    // and do not count. A memo added to layout() changes this number.
    EXPECT_EQ(memos, 6);
    report.findMemo("MFoot")->setText("FOOTER");
    TableDataSource ds = rows({{"A", 1}});
    report.setDataSet("ds", &ds);
    EXPECT_EQ(zortest::countText(report.prepare(), "FOOTER"), 1);
}

TEST_F(Engine, BoldTagsMakeStyledRunsAndStretchGrowsTheBand) {
    Report report(ReportDefinition::parse(layout("")));
    MemoObject* m = report.findMemo("MRow");
    m->allowTags = true;
    m->stretch = true;
    // Sixty repeats of an eight-character piece make 480 characters, far too many for one line of
    // an 80 mm memo, so the text has to wrap.
    m->setText("<b>[ds.\"N\"]</b>" + QString(" palabra").repeated(60));
    TableDataSource ds = rows({{"A", 1}});
    report.setDataSet("ds", &ds);
    PreparedReport r = report.prepare();
    const PreparedPage& page = r.pages[0];
    const PreparedItem* row = nullptr;
    // The plain text has its tags removed, so the row begins with the value of N, "1"; no other
    // memo on the page starts with that digit.
    for (auto& it : page.items)
        if (page.plainText(it).startsWith("1")) row = &it;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(page.runs(*row)[0].text, "1");
    EXPECT_TRUE(page.runs(*row)[0].style & StyleBold);
    const int lines = page.lineCount(*row);
    EXPECT_GT(lines, 1);
    // The stretched cell is exactly as tall as its wrapped lines.
    const ItemStyle& st = page.style(*row);
    // Padding counts twice, above and below the lines. A band that kept its designed 10 mm height,
    // or left room for an extra line, would miss this value.
    EXPECT_NEAR(row->rect().height(), lines * st.lineHeight + 2 * st.padding, 1e-3);
    // The footer that follows starts below the stretched row.
    for (auto& it : page.items) {
        if (page.plainText(it).startsWith("S ")) {
            EXPECT_GE(it.rect().top() + 1e-4, row->rect().bottom());
        }
    }
}

// One faulty input and a fragment of the message it must produce. The cases differ from a working
// report in a single respect: the row's text, the bound name or the open state.
struct BadCase {
    const char* name;
    const char* memo;     // replaces MRow's text; empty keeps it
    const char* dataSet;  // name the data set is bound under
    // Closes the source after its row has been added, so the error is about the state and not
    // about missing data.
    bool closed;
    const char* expect;  // part of the message
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadCase> {
protected:
    void SetUp() override { zortest::ensureApp(); }
};

// The messages also say where the fault lies: a bad expression names the object MRow, while a data
// set missing for the band itself names band MD. MissingDataSet gets there by binding good data
// under "xx", which leaves "ds" unresolved. The case names become test names, so they must be
// unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Reports, BadInput, ::testing::Values(BadCase{"UnknownField", "[ds.\"NOPE\"]", "ds", false, "Campo desconocido \"NOPE\" del conjunto de datos ds en el objeto MRow"}, BadCase{"UnknownDataSet", "[otro.\"N\"]", "ds", false, "Conjunto de datos desconocido \"otro\" en el objeto MRow"}, BadCase{"UnknownVariable", "[gStNada]", "ds", false, "Variable desconocida \"gStNada\" en el objeto MRow"}, BadCase{"Unparsable", "[Uppercase(ds.\"N\"]", "ds", false, "Error en la expresión \"[Uppercase(ds.\"N\"]\" del objeto MRow"}, BadCase{"UnclosedBracket", "R [ds.\"N\"", "ds", false, "falta ']'"}, BadCase{"UnknownFunction", "[Foo(1)]", "ds", false, "función desconocida \"Foo\""}, BadCase{"SumOverUnknownBand", "[SUM(<ds.\"V\">, Nada)]", "ds", false, "Banda de datos desconocida \"Nada\""}, BadCase{"ClosedDataSet", "", "ds", true, "El conjunto de datos ds está cerrado"}, BadCase{"MissingDataSet", "", "xx", false, "Conjunto de datos desconocido \"ds\" en la banda MD"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BadInput, PrepareNamesWhatIsWrong) {
    const auto& c = GetParam();
    Report report(ReportDefinition::parse(layout("")));
    // Looks at the first character to tell an empty text from a replacement, so memo must point to
    // a string and never be null.
    if (*c.memo) report.findMemo("MRow")->setText(QString::fromUtf8(c.memo));
    TableDataSource ds = rows({{"A", 1}});
    ds.setActive(!c.closed);
    report.setDataSet(c.dataSet, &ds);
    try {
        report.prepare();
        FAIL() << "no error";
    } catch (const EReportError& e) {
        // Compares a fragment, so the wording around it may change. The expected text is UTF-8 and
        // has to be converted before it can match accented letters.
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expect))) << e.what();
    }
}

TEST_F(Engine, LayoutFileErrorsNameTheLineAndTheThing) {
    struct {
        QByteArray xml;
        const char* expect;
    } cases[] = {
        {"<report><band type=\"Middle\" name=\"B\"/></report>", "tipo de banda desconocido \"Middle\""},
        {"<report><band type=\"PageHeader\" name=\"B\">\n<circle name=\"c\"/></band></report>", "línea 2: objeto desconocido \"circle\" en la banda B"},
        {"<report><page paper=\"Tabloid\"/></report>", "papel desconocido \"Tabloid\""},
        {"<report><band type=\"GroupFooter\" name=\"F\" group=\"G\"/></report>", "cierra un grupo desconocido \"G\""},
        {"<report><band", "XML inválido"},
    };
    for (auto& c : cases) {
        try {
            ReportDefinition::parse(c.xml, "x.xml");
            // ADD_FAILURE records the problem and lets the loop go on to the remaining cases,
            // where FAIL would end the test at the first one.
            ADD_FAILURE() << c.expect;
        } catch (const EReportError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expect))) << e.what();
        }
    }
}

// The layout itself is valid and parses; the error has to come from prepare(), when the picture's
// field delivers bytes that do not decode, and it must name the picture object.
TEST_F(Engine, APictureBlobThatIsNotAnImageFails) {
    Report report(ReportDefinition::parse(R"(<report><page paper="A4"/>
      <band type="ReportTitle" name="T" height="20"><picture name="Logo" left="0" top="0" width="20" height="20" dataset="emp" field="BMP"/></band></report>)"));
    TableDataSource emp({{"BMP", FieldType::Blob}});
    emp.appendRow({rtl::Variant(QByteArray("not an image"))});
    report.setDataSet("emp", &emp);
    try {
        report.prepare();
        FAIL();
    } catch (const EReportError& e) {
        EXPECT_TRUE(e.message().contains("Logo")) << e.what();
    }
}

}  // namespace

namespace {

// A value for the row memo and the text it must print under each of the two decimal settings.
struct ZeroCase {
    rtl::Variant value;
    bool hideZeros;
    const char* point;
    const char* comma;
};

// "Zero values left blank" under both decimal settings; a value that only
// prints as zero is not a zero value.
TEST_F(Engine, HideZerosLeavesZeroValuesBlankInBothDecimalSettings) {
    // The 0.001 row separates value from appearance: it rounds to "$0.00" but is not zero, so it
    // prints even with hideZeros on. The null row has to come out blank as well.
    const ZeroCase cases[] = {
        {rtl::Variant(0.0), true, "", ""},
        {rtl::Variant(rtl::Currency{0}), true, "", ""},
        {rtl::Variant(std::int32_t(0)), true, "", ""},
        {rtl::Variant(rtl::Currency::fromDouble(1.5)), true, "$1.50", "$ 1,50"},
        {rtl::Variant(0.001), true, "$0.00", "$ 0,00"},
        {rtl::Variant(0.0), false, "$0.00", "$ 0,00"},
        {rtl::Variant::null(), true, "", ""},
    };
    rtl::FormatSettings point;
    rtl::FormatSettings comma;
    comma.decimalSeparator = ',';
    comma.thousandSeparator = '.';
    // Puts the symbol first with a space after it, which gives "$ 1,50" where the default settings
    // give "$1.50".
    comma.currencyFormat = 2;
    for (const ZeroCase& c : cases) {
        Report report(ReportDefinition::parse(layout("")));
        MemoObject* m = report.findMemo("MRow");
        m->setText("[ds.\"V\"]");
        m->displayFormat = "%2.2m";
        m->hideZeros = c.hideZeros;
        // The column type follows the value under test: a Currency variant gets a Currency field,
        // and the rest, including the integer and the null, go into a Float field.
        TableDataSource ds({{"CAT", FieldType::String}, {"N", FieldType::Integer}, {"V", c.value.type() == rtl::VarType::Currency ? FieldType::Currency : FieldType::Float}});
        ds.appendRow({rtl::Variant("A"), rtl::Variant(std::int64_t(1)), c.value});
        report.setDataSet("ds", &ds);
        // The same report is prepared twice, so the second run must not carry over anything
        // formatted in the first; the separators come from the settings passed to prepare().
        for (auto [fs, expected] : {std::pair{point, c.point}, std::pair{comma, c.comma}}) {
            PreparedReport r = report.prepare(fs);
            QStringList texts = zortest::pageTexts(r.pages[0]);
            // Page header, group header, then the data line.
            ASSERT_GE(texts.size(), 3);
            // A blanked value must still leave an item with empty text on the page. If the item
            // were dropped, index 2 would be the group total.
            EXPECT_EQ(texts[2], QString::fromUtf8(expected)) << c.value.toString().toStdString() << " hide " << c.hideZeros;
        }
    }
}

}  // namespace
