/*
 * Checks the text side of query by example without a database: SQL, field lists and criteria go
 * in, and strings or lists are compared. The analysis of a statement steers what follows, both the
 * catalogue of columns offered and the assembly of the final SQL by kqueryStatement and
 * kqueryJoinStatements. Small helpers build the inputs of the parameterized cases. Expected SQL is
 * matched to the letter, double spaces included, so a change of spacing in a builder breaks cases
 * here.
 */
#include "qbe/query_statement.h"
#include "qbe/statement_analysis.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

using namespace qbe;

namespace {

// One statement with the analysis expected from it. The instances are brace-initialized by
// position, so the order of the members must not change.
struct AnalysisCase {
    const char* name;
    const char* sql;
    const char* tabEmpr;
    bool alias, join, nmContr, biEmple;
    QStringList campos;
};
// GoogleTest finds this overload by argument lookup and prints the case name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const AnalysisCase& c, std::ostream* os) { *os << c.name; }

class Analysis : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(Analysis, ReadsTheStatement) {
    const AnalysisCase& c = GetParam();
    const StatementAnalysis a = analyzeStatement(QString::fromUtf8(c.sql));
    EXPECT_EQ(a.tabEmpr, QString::fromUtf8(c.tabEmpr));
    EXPECT_EQ(a.alias, c.alias);
    EXPECT_EQ(a.join, c.join);
    EXPECT_EQ(a.nmContr, c.nmContr);
    EXPECT_EQ(a.biEmple, c.biEmple);
    EXPECT_EQ(a.campos, c.campos);
}

// The table reference is the alias when there is one, otherwise the table name, and it is empty
// without a FROM. Only a comma in FROM counts as a join and fills the column list; the ANSI joins
// leave both unset but still raise the table flags. A comma inside parentheses does not split:
// COALESCE(A.VAL_TRAN, 0) VAL is one item, listed under its alias VAL. DISTINCT is not taken as
// part of the first column.
INSTANTIATE_TEST_SUITE_P(
    Statements, Analysis,
    ::testing::Values(
        AnalysisCase{"SingleTable", "SELECT * FROM GN_TERCE", "GN_TERCE", false, false, false, false, {}},
        AnalysisCase{"AliasBeforeWhere", "select * from BI_EMPLE E where E.COD_EMPR = 1", "E", true, false, false, true, {}},
        AnalysisCase{"AliasWithAs", "SELECT * FROM BI_EMPLE AS E", "E", true, false, false, true, {}},
        AnalysisCase{"AliasThenContracts",
                     "SELECT E.COD_EMPL, NM_CONTR.NRO_CONT FROM BI_EMPLE E, NM_CONTR WHERE E.COD_EMPL = 1", "E",
                     true, true, true, true, QStringList{"E.COD_EMPL", "NM_CONTR.NRO_CONT"}},
        AnalysisCase{"LineBreaksSeparate", "SELECT\r\nCOD_EMPL\r\nFROM\r\nNM_CONTR\r\nORDER BY COD_EMPL", "NM_CONTR", false, false, true, false, {}},
        AnalysisCase{"DistinctKeepsItsColumn", "SELECT DISTINCT E.COD_EMPL, E.NOM_EMPL FROM BI_EMPLE E, NM_CONTR C",
                     "E", true, true, true, true, QStringList{"E.COD_EMPL", "E.NOM_EMPL"}},
        AnalysisCase{"CommaInsideFunction", "SELECT COALESCE(A.VAL_TRAN, 0) VAL, A.COD_TERC FROM NM_ACUMU A, GN_TERCE T",
                     "A", true, true, false, false, QStringList{"VAL", "A.COD_TERC"}},
        AnalysisCase{"AnsiJoinWithAlias", "SELECT * FROM BI_EMPLE E INNER JOIN NM_CONTR C ON C.COD_EMPL = E.COD_EMPL", "E", true, false, true, true, {}},
        AnalysisCase{"AnsiJoinWithoutAlias", "SELECT * FROM BI_EMPLE INNER JOIN NM_CONTR ON 1=1", "BI_EMPLE", false, false, true, true, {}},
        AnalysisCase{"NoFrom", "SELECT 1", "", false, false, false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TypeLetter, FromDataType) {
    const std::vector<std::pair<FieldType, const char*>> cases = {
        {FieldType::String, "S"},
        {FieldType::FixedChar, "S"},
        {FieldType::Date, "D"},
        {FieldType::DateTime, "D"},
        {FieldType::Memo, "M"},
        {FieldType::SmallInt, "I"},
        {FieldType::Integer, "I"},
        {FieldType::LargeInt, "I"},
        {FieldType::Float, "I"},
        {FieldType::Currency, "I"},
        {FieldType::Boolean, "I"},
        {FieldType::Blob, "I"}};
    for (const auto& [type, letter] : cases)
        EXPECT_EQ(tipoCampo(type), QString::fromLatin1(letter)) << int(type);
}

// Reduces a catalogue to its column references, in order, so that a test can compare the whole
// selection at once.
QStringList names(const Catalogue& c) {
    QStringList out;
    for (const TArCampos& e : c)
        out.append(e.lStNombCampo);
    return out;
}

// The first entry and those after OBS_EMPL each give a different ground for leaving a field out,
// such as its type, name, kind or visibility, with the three ACT_ fields sharing one. A new field
// changes the lists expected by the tests that use this table.
const QList<FieldInfo> kFields = {
    {"COD_EMPR", "Empresa", FieldType::Integer},
    {"COD_EMPL", "Empleado", FieldType::Integer},
    {"NOM_EMPL", "Nombre", FieldType::String},
    {"FEC_INGR", "Ingreso", FieldType::Date},
    {"OBS_EMPL", "Observaciones", FieldType::Memo},
    {"FOT_EMPL", "Foto", FieldType::Blob},
    {"ADJ_GUID", "Guid", FieldType::String},
    {"CAL_CULO", "Calculado", FieldType::Integer, true, FieldKind::Calculated},
    {"BUS_CADO", "Lookup", FieldType::String, true, FieldKind::Lookup},
    {"OCU_LTOS", "Oculto", FieldType::String, false},
    {"ACT_USUA", "Usuario", FieldType::String},
    {"ACT_HORA", "Hora", FieldType::DateTime},
    {"ACT_ESTA", "Estado", FieldType::String},
    {"SEC_RETO", "Secreto", FieldType::String},
};

TEST(Catalogue, OffersOnlyQueryableFields) {
    // The list is a named variable because buildCatalogue takes it by reference and may change it.
    // The blanks around the name show that entries are trimmed before they are compared.
    QStringList excluded = {" SEC_RETO "};
    const Catalogue plain = buildCatalogue(kFields, analyzeStatement("SELECT * FROM BI_EMPLE"), {}, excluded, {});
    EXPECT_EQ(names(plain), (QStringList{"COD_EMPL", "NOM_EMPL", "FEC_INGR", "OBS_EMPL"}));
    EXPECT_EQ(plain[1], (TArCampos{"NOM_EMPL", "Nombre", "S", ""}));
    EXPECT_EQ(plain[2].lStTipoCampo, QStringLiteral("D"));
    EXPECT_EQ(plain[3].lStTipoCampo, QStringLiteral("M"));

    // The auditor option brings back the ACT_ columns alone; SEC_RETO, the hidden field and the
    // company column stay out.
    const Catalogue audited =
        buildCatalogue(kFields, analyzeStatement("SELECT * FROM BI_EMPLE"), {}, excluded, {.auditor = true});
    EXPECT_EQ(names(audited),
              (QStringList{"COD_EMPL", "NOM_EMPL", "FEC_INGR", "OBS_EMPL", "ACT_USUA", "ACT_HORA", "ACT_ESTA"}));
}

// In a joined statement the reference comes from the select item at the same position, so field
// order and select order must agree. The third field has no item and falls back to the first
// table's alias, giving E.NOM_EMPL.
TEST(Catalogue, ColumnReferencesFollowAliasAndJoin) {
    const QList<FieldInfo> fields = {{"COD_EMPL", "Empleado", FieldType::Integer},
                                     {"NRO_CONT", "Contrato", FieldType::Integer},
                                     {"NOM_EMPL", "Nombre", FieldType::String}};
    QStringList excluded;
    EXPECT_EQ(names(buildCatalogue(fields, analyzeStatement("SELECT * FROM BI_EMPLE E"), {}, excluded, {})),
              (QStringList{"E.COD_EMPL", "E.NRO_CONT", "E.NOM_EMPL"}));
    // Joined: the select item of the same position; fields beyond the list fall back.
    EXPECT_EQ(names(buildCatalogue(
                  fields, analyzeStatement("SELECT E.COD_EMPL, C.NRO_CONT FROM BI_EMPLE E, NM_CONTR C"), {}, excluded, {})),
              (QStringList{"E.COD_EMPL", "C.NRO_CONT", "E.NOM_EMPL"}));
}

// CAS_CONT is special in that its visibility is written into the caller's exclusion list. Hidden,
// it is appended after OTRO; visible again, it is removed from the list and offered, so the same
// list can be passed from one rebuild to the next.
TEST(Catalogue, CasContFollowsItsVisibility) {
    QList<FieldInfo> fields = {{"COD_EMPL", "Empleado", FieldType::Integer},
                               {"CAS_CONT", "Caso", FieldType::String, false}};
    QStringList excluded = {"OTRO"};
    const StatementAnalysis a = analyzeStatement("SELECT * FROM NM_CONTR");
    EXPECT_EQ(names(buildCatalogue(fields, a, {}, excluded, {})), QStringList{"COD_EMPL"});
    EXPECT_EQ(excluded, (QStringList{"OTRO", "CAS_CONT"}));
    fields[1].visible = true;
    EXPECT_EQ(names(buildCatalogue(fields, a, {}, excluded, {})), (QStringList{"COD_EMPL", "CAS_CONT"}));
    EXPECT_EQ(excluded, QStringList{"OTRO"});
}

TEST(Catalogue, CriteriaSurviveARebuild) {
    const QList<FieldInfo> fields = {{"COD_EMPL", "Empleado", FieldType::Integer},
                                     {"NOM_EMPL", "Nombre", FieldType::String},
                                     {"NOMBRE_LARGO", "Largo", FieldType::String}};
    // Old criteria are matched by bare column name, without alias or case: e.nombre_largo finds
    // NOMBRE_LARGO although the new statement has no alias. Values are trimmed, so blanks alone
    // count as no criterion, and GONE disappears with its field.
    const Catalogue previous = {{"E.COD_EMPL", "", "I", " > 5 "},
                                {"E.NOM_EMPL", "", "S", "   "},
                                {"e.nombre_largo", "", "S", "ana"},
                                {"GONE", "", "S", "x"}};
    QStringList excluded;
    const Catalogue rebuilt = buildCatalogue(fields, analyzeStatement("SELECT * FROM BI_EMPLE"), previous, excluded, {});
    ASSERT_EQ(rebuilt.size(), 3);
    EXPECT_EQ(rebuilt[0].lStValoCampo, QStringLiteral("> 5"));
    EXPECT_EQ(rebuilt[1].lStValoCampo, QString());
    EXPECT_EQ(rebuilt[2].lStValoCampo, QStringLiteral("ana"));
}

// Analyses the same text that it passes on, so statement and analysis cannot disagree within a
// case.
KqueryInput kin(const char* sql, int tag, const char* code) {
    return {QString::fromUtf8(sql), analyzeStatement(QString::fromUtf8(sql)), tag, QString::fromUtf8(code)};
}

// The tag tells whether sql has its own WHERE, and code is the company as typed. The criteria are
// a ready fragment that is appended to the statement.
struct KqueryCase {
    const char* name;
    const char* sql;
    int tag;
    const char* code;
    const char* criteria;
    const char* expected;
};
void PrintTo(const KqueryCase& c, std::ostream* os) { *os << c.name; }

class Kquery : public ::testing::TestWithParam<KqueryCase> {};

TEST_P(Kquery, Statement) {
    const KqueryCase& c = GetParam();
    EXPECT_EQ(kqueryStatement(kin(c.sql, c.tag, c.code), QString::fromUtf8(c.criteria)).toStdString(),
              std::string(c.expected));
}

// With tag 0 the company condition opens a WHERE; with 1 or 7 it is added with AND, so it is
// enough that the tag is not 0. An empty company or 0, blanks around it ignored, adds no
// condition, and the criteria must then bring their own where. The alias e becomes E in the
// condition because the analysis reports it in capitals. White space at the end of the statement
// is cut before anything is appended.
INSTANTIATE_TEST_SUITE_P(
    Statements, Kquery,
    ::testing::Values(
        KqueryCase{"NoCompany", "SELECT * FROM GN_TERCE ", 0, "", " where (COD_TERC=1)",
                   "SELECT * FROM GN_TERCE where (COD_TERC=1)"},
        KqueryCase{"CompanyZero", "SELECT * FROM GN_TERCE", 0, " 0 ", "", "SELECT * FROM GN_TERCE"},
        KqueryCase{"CompanyWithoutWhere", "SELECT * FROM GN_TERCE", 0, "5", " and (COD_TERC=1)",
                   "SELECT * FROM GN_TERCE WHERE COD_EMPR = 5 and (COD_TERC=1)"},
        KqueryCase{"CompanyAfterWhere", "SELECT * FROM GN_TERCE WHERE TIP_TERC = 'N'", 1, "5", " AND 1=0",
                   "SELECT * FROM GN_TERCE WHERE TIP_TERC = 'N' AND COD_EMPR = 5 AND 1=0"},
        KqueryCase{"CompanyOnAlias", "select * from bi_emple e\r\n", 0, " 12 ", "",
                   "select * from bi_emple e WHERE E.COD_EMPR = 12"},
        KqueryCase{"CompanyOnJoin", "SELECT E.COD_EMPL FROM BI_EMPLE E, NM_CONTR C WHERE E.COD_EMPL = C.COD_EMPL",
                   7, "3", " and (E.COD_EMPL=1)",
                   "SELECT E.COD_EMPL FROM BI_EMPLE E, NM_CONTR C WHERE E.COD_EMPL = C.COD_EMPL AND E.COD_EMPR = 3 "
                   "and (E.COD_EMPL=1)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The company code goes into the SQL as text, so anything but digits must throw before a statement
// is built. Even -5 is refused, and the join builder applies the same rule.
TEST(KqueryCompany, OnlyANumberIsSpliced) {
    EXPECT_THROW(kqueryStatement(kin("SELECT * FROM GN_TERCE", 0, "5 OR 1=1"), {}), rtl::EConvertError);
    EXPECT_THROW(kqueryStatement(kin("SELECT * FROM GN_TERCE", 0, "-5"), {}), rtl::EConvertError);
    KqueryJoinInput j;
    j.base = kin("SELECT * FROM BI_EMPLE E", 0, "1'--");
    j.filters.states = "A";
    EXPECT_THROW(kqueryJoinStatements(j, {}), rtl::EConvertError);
}

// The field inner is the statement that joins the filter tables, and statement is the final one,
// which usually wraps it. Both are compared, so a failure shows which stage differs.
struct JoinCase {
    const char* name;
    KqueryJoinInput input;
    const char* criteria;
    const char* inner;
    const char* statement;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

// Takes the catalogue and filters by value and moves them on, so a case can pass temporaries or a
// copy of a shared constant.
KqueryJoinInput joinInput(const char* sql, int tag, const char* code, Catalogue catalogue, JoinFilters filters,
                          bool hasCodEmpr = true) {
    return {kin(sql, tag, code), std::move(catalogue), std::move(filters), hasCodEmpr};
}

// The position in the array decides the column, as the remarks beside the entries say. One text is
// plain and becomes a LIKE, the other brings its own operator. The states are given as PA to show
// that the output puts A first.
JoinFilters contractFilters() {
    JoinFilters f;
    f.contrOn = true;
    f.contr[0] = "gerente";  // COD_CARG
    f.contr[1] = "= '100'";  // COD_CCOS
    f.states = "PA";
    return f;
}

// Index 0 is plain text and index 6 carries its own operator, so both forms are tried on BI_EMPLE.
JoinFilters personalFilters() {
    JoinFilters f;
    f.empleOn = true;
    f.emple[0] = "ana";             // NOM_EMPL
    f.emple[6] = "> '1990-01-01'";  // FEC_NACI
    return f;
}

// Turns on both groups at once, so that the two extra tables and their join conditions must appear
// in a fixed order, contracts first.
JoinFilters bothWithoutCompany() {
    JoinFilters f;
    f.contrOn = true;
    f.contr[11] = "1";           // COD_NIV1
    f.contr[19] = "2024-01-01";  // FEC_INGR
    f.empleOn = true;
    f.emple[4] = "F";  // SEX_EMPL
    return f;
}

// Leaves contrOn unset: a list of states is enough by itself to bring NM_CONTR into the statement.
JoinFilters statesOnly(const char* states) {
    JoinFilters f;
    f.states = states;
    return f;
}

// Both groups are switched on but hold no usable text, since blanks count as empty, so neither
// table may be joined.
JoinFilters flagsWithoutTexts() {
    JoinFilters f;
    f.contrOn = true;
    f.empleOn = true;
    f.contr[3] = "   ";
    return f;
}

const Catalogue kEmpl = {{"E.COD_EMPL", "Empleado", "I", ""}};

class KqueryJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(KqueryJoin, Statements) {
    const JoinCase& c = GetParam();
    const JoinStatements s = kqueryJoinStatements(c.input, QString::fromUtf8(c.criteria));
    EXPECT_EQ(s.inner.toStdString(), std::string(c.inner));
    EXPECT_EQ(s.statement.toStdString(), std::string(c.statement));
}

// Without a contract number in the catalogue, the inner query selects distinct employees and the
// outer one filters with IN, so an employee with several contracts is not repeated. With NRO_CONT
// present the join also matches the contract, and the criteria are appended without a wrapper. A
// WHERE of the statement's own stays in the inner query, with the extra table inserted before it.
// Where there is no company, the leading where of the criteria turns into and, because the outer
// IN has already opened the WHERE.
INSTANTIATE_TEST_SUITE_P(
    Statements, KqueryJoin,
    ::testing::Values(
        JoinCase{"ContractsAndStatesByEmployee",
                 joinInput("SELECT * FROM BI_EMPLE E", 0, "5", kEmpl, contractFilters()), " and (E.COD_EMPL=1)",
                 "SELECT DISTINCT E.COD_EMPL FROM BI_EMPLE E, NM_CONTR  WHERE E.COD_EMPR =5  AND  "
                 "E.COD_EMPR = NM_CONTR.COD_EMPR AND E.COD_EMPL = NM_CONTR.COD_EMPL"
                 " AND (UPPER (NM_CONTR.COD_CARG) LIKE UPPER ('gerente')) AND (NM_CONTR.COD_CCOS = '100')"
                 " AND NM_CONTR.IND_ACTI in ('A','P')",
                 "SELECT E.*  FROM BI_EMPLE E  WHERE E.COD_EMPR =5  AND E.COD_EMPL IN ( "
                 "SELECT DISTINCT E.COD_EMPL FROM BI_EMPLE E, NM_CONTR  WHERE E.COD_EMPR =5  AND  "
                 "E.COD_EMPR = NM_CONTR.COD_EMPR AND E.COD_EMPL = NM_CONTR.COD_EMPL"
                 " AND (UPPER (NM_CONTR.COD_CARG) LIKE UPPER ('gerente')) AND (NM_CONTR.COD_CCOS = '100')"
                 " AND NM_CONTR.IND_ACTI in ('A','P')) "
                 " and (E.COD_EMPL=1)"},
        JoinCase{"StatesByContract",
                 joinInput("SELECT E.COD_EMPL, NM_CONTR.NRO_CONT FROM BI_EMPLE E, NM_CONTR", 0, "5",
                           {{"E.COD_EMPL", "", "I", ""}, {"NM_CONTR.NRO_CONT", "", "I", ""}}, statesOnly("I")),
                 " and (E.COD_EMPL=1)",
                 "SELECT E.* FROM BI_EMPLE E, NM_CONTR  WHERE E.COD_EMPR =5  AND  E.COD_EMPR = NM_CONTR.COD_EMPR AND"
                 " E.COD_EMPL = NM_CONTR.COD_EMPL AND E.NRO_CONT = NM_CONTR.NRO_CONT AND NM_CONTR.IND_ACTI in ('I')",
                 "SELECT E.* FROM BI_EMPLE E, NM_CONTR  WHERE E.COD_EMPR =5  AND  E.COD_EMPR = NM_CONTR.COD_EMPR AND"
                 " E.COD_EMPL = NM_CONTR.COD_EMPL AND E.NRO_CONT = NM_CONTR.NRO_CONT AND NM_CONTR.IND_ACTI in ('I')"
                 "  and (E.COD_EMPL=1)"},
        JoinCase{"PersonalAfterOwnWhere",
                 joinInput("SELECT * FROM NM_CONTR WHERE IND_ACTI = 'A'", 1, "7", {{"COD_EMPL", "", "I", ""}},
                           personalFilters()),
                 "",
                 "SELECT DISTINCT NM_CONTR.COD_EMPL FROM NM_CONTR, BI_EMPLE WHERE IND_ACTI = 'A'  AND "
                 "NM_CONTR.COD_EMPR = 7  AND  NM_CONTR.COD_EMPR = BI_EMPLE.COD_EMPR AND NM_CONTR.COD_EMPL = "
                 "BI_EMPLE.COD_EMPL AND (UPPER (BI_EMPLE.NOM_EMPL) LIKE UPPER ('ana')) AND (BI_EMPLE.FEC_NACI > "
                 "'1990-01-01')",
                 "SELECT NM_CONTR.*  FROM NM_CONTR NM_CONTR  WHERE NM_CONTR.COD_EMPR =7  AND NM_CONTR.COD_EMPL IN ( "
                 "SELECT DISTINCT NM_CONTR.COD_EMPL FROM NM_CONTR, BI_EMPLE WHERE IND_ACTI = 'A'  AND "
                 "NM_CONTR.COD_EMPR = 7  AND  NM_CONTR.COD_EMPR = BI_EMPLE.COD_EMPR AND NM_CONTR.COD_EMPL = "
                 "BI_EMPLE.COD_EMPL AND (UPPER (BI_EMPLE.NOM_EMPL) LIKE UPPER ('ana')) AND (BI_EMPLE.FEC_NACI > "
                 "'1990-01-01')) "},
        JoinCase{"BothWithoutCompany",
                 joinInput("SELECT * FROM NM_ACUMU A", 0, "0", {{"A.COD_EMPL", "", "I", ""}}, bothWithoutCompany()),
                 " where (A.VAL_TRAN > 5)",
                 "SELECT DISTINCT A.COD_EMPL FROM NM_ACUMU A, NM_CONTR, BI_EMPLE  WHERE   A.COD_EMPR = "
                 "NM_CONTR.COD_EMPR AND A.COD_EMPL = NM_CONTR.COD_EMPL AND (NM_CONTR.COD_NIV1=1) AND "
                 "(NM_CONTR.FEC_INGR='2024-01-01') AND  A.COD_EMPL = BI_EMPLE.COD_EMPL AND (UPPER "
                 "(BI_EMPLE.SEX_EMPL) LIKE UPPER ('F'))",
                 "SELECT A.*  FROM NM_ACUMU A  WHERE A.COD_EMPL IN ( SELECT DISTINCT A.COD_EMPL FROM NM_ACUMU A, "
                 "NM_CONTR, BI_EMPLE  WHERE   A.COD_EMPR = NM_CONTR.COD_EMPR AND A.COD_EMPL = NM_CONTR.COD_EMPL AND "
                 "(NM_CONTR.COD_NIV1=1) AND (NM_CONTR.FEC_INGR='2024-01-01') AND  A.COD_EMPL = BI_EMPLE.COD_EMPL AND "
                 "(UPPER (BI_EMPLE.SEX_EMPL) LIKE UPPER ('F')))  and (A.VAL_TRAN > 5)"},
        JoinCase{"NoJoinApplies",
                 joinInput("SELECT * FROM BI_EMPLE", 0, "", {{"COD_EMPL", "", "I", ""}},
                           flagsWithoutTexts()),
                 " where (COD_EMPL=1)", "SELECT DISTINCT BI_EMPLE.COD_EMPL FROM BI_EMPLE  ",
                 "SELECT BI_EMPLE.*  FROM BI_EMPLE BI_EMPLE  WHERE BI_EMPLE.COD_EMPL IN ( SELECT DISTINCT "
                 "BI_EMPLE.COD_EMPL FROM BI_EMPLE  )  and (COD_EMPL=1)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilterCondition, ByColumn) {
    struct Case {
        const char* column;
        const char* value;
        const char* expected;
    };
    // The column decides how a plain value is written: COD_CARG and the other text columns get a
    // LIKE without regard to case, COD_CCOS gets a bare equals, and FEC_INGR is quoted. A value
    // that starts with an operator, such as in or >, follows the column name as typed. Inside the
    // quoted forms an apostrophe is doubled, so o'k becomes o''k and stays within its literal. An
    // empty value gives no condition at all.
    const std::vector<Case> cases = {
        {"COD_CARG", "", ""},
        {"COD_CARG", "ger%", " AND (UPPER (X.COD_CARG) LIKE UPPER ('ger%'))"},
        {"EST_CIVI", "o'k", " AND (UPPER (X.EST_CIVI) LIKE UPPER ('o''k'))"},
        {"NOM_EMPL", "1", " AND (UPPER (X.NOM_EMPL) LIKE UPPER ('1'))"},
        {"COD_CCOS", "in (1,2)", " AND (X.COD_CCOS in (1,2))"},
        {"COD_CCOS", "10", " AND (X.COD_CCOS=10)"},
        {"FEC_NACI", "2000-01-01", " AND (X.FEC_NACI=2000-01-01)"},
        {"FEC_INGR", "2024-01-01", " AND (X.FEC_INGR='2024-01-01')"},
        {"FEC_INGR", "2024-01-01' OR '1'='1", " AND (X.FEC_INGR='2024-01-01'' OR ''1''=''1')"},
        {"FEC_INGR", "> '2024-01-01'", " AND (X.FEC_INGR > '2024-01-01')"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filterCondition("X", c.column, c.value).toStdString(), std::string(c.expected)) << c.column;
}

// The letters come out in the fixed order A, I, P, J, B whatever the input order, so BJPIA and
// AIPJB would give the same SQL. Unknown characters are skipped, and if none is left the result is
// empty rather than an empty pair of parentheses.
TEST(StatesList, CanonicalOrderAndOnlyKnownLetters) {
    EXPECT_EQ(statesList("BJPIA"), QStringLiteral("('A','I','P','J','B')"));
    EXPECT_EQ(statesList("JA"), QStringLiteral("('A','J')"));
    EXPECT_EQ(statesList("x'"), QString());
    EXPECT_EQ(statesList(""), QString());
}

// The parts are separated by single carriage returns, with the database's message first and the
// complete statement last.
TEST(QueryError, MessageCarriesTheStatement) {
    EXPECT_EQ(queryErrorMessage("no such column: X", "SELECT X FROM T"),
              QStringLiteral("no such column: X\rCriterio de Busqueda :\rSELECT X FROM T"));
}

}  // namespace
