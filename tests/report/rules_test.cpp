// The processing's decisions without a server: the statements for each set of
// options, the table of report kinds and their categories, the money arithmetic.
#include "report/dulvar_rules.h"
#include "report/report_kinds.h"
#include "report/report_params.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <climits>

using namespace report::dulvar;
using report::ReportKind;
using enum report::ReportKind;

// Argument-dependent lookup finds PrintTo only in the namespace of the Qt type. These macros open
// that namespace when Qt is built inside one and expand to nothing otherwise.
QT_BEGIN_NAMESPACE
// Statements print as their lines.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << "\n"
                                                                  << l.join(QStringLiteral("\n")).toStdString(); }
QT_END_NAMESPACE

namespace {

// The expected fragments are compared character by character, so the long runs of spaces inside
// them are part of the contract. A fragment that others can follow ends in a space, which keeps
// words apart when the lines are joined.
const QString kUnidad = QStringLiteral(
    "  AND A.COD_CCOS IN (SELECT COD_CCOS                      FROM NM_DUCCO                      WHERE COD_EMPR = :P_COD_EMPR                        AND COD_UCCO = :P_COD_UCCO) ");
const QString kProto = QStringLiteral(
    "  AND A.COD_CONC IN (SELECT COD_CONC                      FROM NM_PROTO                      WHERE COD_EMPR = :P_COD_EMPR                        AND COD_PROT = :P_COD_PROT) ");
// Takes three separate parameters, matching the three concepts that a social security category
// carries in the table of kinds.
const QString kConceptos = QStringLiteral("  AND A.COD_CONC IN (:P_COD_CON1, :P_COD_CON2, :P_COD_CON3) ");
const QString kDoc = QStringLiteral("  AND A.NRO_DOCU = :P_NRO_DOCU ");
// Binds the same parameter as kDoc but compares another column, since the accumulated table is
// filtered on STR_RES3.
const QString kDocAcum = QStringLiteral("  AND A.STR_RES3 = :P_NRO_DOCU ");
const QString kRetro = QStringLiteral("  AND A.STR_RES2 = 'R' ");
const QString kBaseTerce = QStringLiteral(
    "SELECT A.COD_TERC, B.NOM_TERC, B.APE_TERC, B.TIP_TERC, SUM(A.VAL_TRAN) VAL_TRAN FROM  NM_NCMOV A, GN_TERCE B WHERE A.COD_EMPR = B.COD_EMPR   AND A.COD_TERC = B.COD_TERC   AND A.COD_EMPR = :P_COD_EMPR   AND A.TIP_CONT = 'N'   AND (A.FEC_PROC >= :P_FEC_INIC   AND  A.FEC_PROC <= :P_FEC_FINA)   AND A.NAT_TRAN =  :P_NAT_TRAN   AND A.COD_CONT =  :P_COD_CONT   AND A.COD_IPRO =  :P_COD_IPRO ");
const QString kGroupTerce = QStringLiteral("GROUP BY A.COD_TERC, B.NOM_TERC, B.APE_TERC, B.TIP_TERC ");
const QString kOrderTerce = QStringLiteral("ORDER BY B.TIP_TERC");
// The prototype condition is already inside this base, so the expectations for accumulated
// statements never add kProto after it.
const QString kBaseAcum1 = QStringLiteral(
    "SELECT A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, D.COD_DPTO, D.COD_MPIO, D.NOM_MPIO, SUM(A.VAL_ACUM) VAL_ACUM FROM  NM_ACUMU A, BI_EMPLE B, NM_RARDP C, GN_DIVIP D WHERE A.COD_EMPR = B.COD_EMPR   AND A.COD_EMPL = B.COD_EMPL   AND A.COD_EMPR = C.COD_EMPR   AND A.RMT_NIVE = C.RMT_NIVE   AND C.COD_PAIS = D.COD_PAIS   AND C.COD_DPTO = D.COD_DPTO   AND C.COD_MPIO = D.COD_MPIO   AND D.COD_LOCA = 0   AND A.COD_EMPR = :P_COD_EMPR   AND A.COD_TERC = :P_COD_TERC   AND (A.FEC_ACUM >= :P_FEC_INIC   AND  A.FEC_ACUM <= :P_FEC_FINA)   AND A.COD_CONC IN (SELECT COD_CONC                      FROM NM_PROTO                      WHERE COD_EMPR = :P_COD_EMPR                        AND COD_PROT = :P_COD_PROT) ");

// One set of options with the lines it must produce. The options are, in order, the kind, whether
// the unit is empty, whether a document is given, and a flag that adds kRetro to the accumulated
// statements. The name also becomes the test's suffix, so it must be unique and made of letters
// and digits.
struct TerceCase {
    const char* name;
    QueryOptions o;
    QStringList lines;
};
// Makes a failure show the case's name instead of a dump of its bytes.
void PrintTo(const TerceCase& c, std::ostream* os) { *os << c.name; }

class SentenciaTerceros : public ::testing::TestWithParam<TerceCase> {};
TEST_P(SentenciaTerceros, HasTheFragmentsOfItsOptionsInOrder) { EXPECT_EQ(sqlTerce(GetParam().o), GetParam().lines); }
// An empty unit removes kUnidad only for EmployeesByThirdParty; ThirdParties keeps it.
// SocialSecurity puts kConceptos where the other kinds have kProto. Its document case also sets
// the last flag, which must leave this statement unchanged.
INSTANTIATE_TEST_SUITE_P(
    Opciones, SentenciaTerceros,
    ::testing::Values(
        TerceCase{"ThirdParties", {ThirdParties, false, false, false}, {kBaseTerce, kUnidad, kProto, kGroupTerce, kOrderTerce}},
        TerceCase{"ThirdPartiesDocument", {ThirdParties, false, true, false}, {kBaseTerce, kUnidad, kProto, kDoc, kGroupTerce, kOrderTerce}},
        TerceCase{"ThirdPartiesEmptyUnitStillFilters", {ThirdParties, true, false, false}, {kBaseTerce, kUnidad, kProto, kGroupTerce, kOrderTerce}},
        TerceCase{"SocialSecurity", {SocialSecurity, false, false, false}, {kBaseTerce, kUnidad, kConceptos, kGroupTerce, kOrderTerce}},
        TerceCase{"SocialSecurityDocument", {SocialSecurity, false, true, true}, {kBaseTerce, kUnidad, kConceptos, kDoc, kGroupTerce, kOrderTerce}},
        TerceCase{"EmployeesByThirdParty", {EmployeesByThirdParty, false, false, false}, {kBaseTerce, kUnidad, kProto, kGroupTerce, kOrderTerce}},
        TerceCase{"EmployeesByThirdPartyNoUnit", {EmployeesByThirdParty, true, true, false}, {kBaseTerce, kProto, kDoc, kGroupTerce, kOrderTerce}}),
    [](const auto& i) { return std::string(i.param.name); });

// The first statement sums per employee and place, so it needs a GROUP BY. The second returns each
// accumulated line and has none, but adds the employee code to its order so that one employee's
// lines stay together within a place.
TEST(SentenciaAcumulados, GroupedForKindOneAndLineByLineForKindFour) {
    const QString group = QStringLiteral("GROUP BY A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, D.COD_DPTO, D.COD_MPIO, D.NOM_MPIO ");
    EXPECT_EQ(sqlNmAcum1({ThirdPartyDetail, false, false, false}),
              (QStringList{kBaseAcum1, kUnidad, group, QStringLiteral("ORDER BY D.COD_DPTO, D.COD_MPIO ")}));
    // With both options on, the document condition comes before the kRetro one.
    EXPECT_EQ(sqlNmAcum1({ThirdPartyDetail, false, true, true}),
              (QStringList{kBaseAcum1, kUnidad, kDocAcum, kRetro, group, QStringLiteral("ORDER BY D.COD_DPTO, D.COD_MPIO ")}));
    // Derives the second base from the first by swapping the sum for the bare column, so the joins
    // and filters of both statements have to stay identical.
    QString base2 = kBaseAcum1;
    base2.replace(QStringLiteral("SUM(A.VAL_ACUM) VAL_ACUM"), QStringLiteral("A.VAL_ACUM"));
    // The unit is empty and this kind allows that, so kUnidad disappears while kRetro stays.
    EXPECT_EQ(sqlNmAcum2({EmployeesByThirdParty, true, false, true}),
              (QStringList{base2, kRetro, QStringLiteral("ORDER BY D.COD_DPTO, D.COD_MPIO, A.COD_EMPL ")}));
    EXPECT_EQ(sqlNmAcum2({EmployeesByThirdParty, false, true, false}),
              (QStringList{base2, kUnidad, kDocAcum, QStringLiteral("ORDER BY D.COD_DPTO, D.COD_MPIO, A.COD_EMPL ")}));
}

// The second case sets the empty-unit flag and still expects kUnidad, unlike
// EmployeesByThirdParty. The third-party condition comes straight after the base, and the document
// condition uses NRO_DOCU because this statement reads the movements table.
TEST(SentenciaReintegros, AlwaysFiltersTheThirdPartyAndTheUnit) {
    const QString base = QStringLiteral(
        "SELECT A.COD_CONC, B.NOM_CONC, SUM(A.VAL_TRAN) VAL_TRAN FROM  NM_NCMOV A, NM_CONCE B WHERE A.COD_EMPR = B.COD_EMPR   AND A.COD_CONC = B.COD_CONC   AND A.COD_EMPR = :P_COD_EMPR   AND A.TIP_CONT = 'N'   AND (A.FEC_PROC >= :P_FEC_INIC   AND  A.FEC_PROC <= :P_FEC_FINA)   AND A.NAT_TRAN =  :P_NAT_TRAN   AND A.COD_CONT =  :P_COD_CONT   AND A.COD_IPRO =  :P_COD_IPRO ");
    const QString group = QStringLiteral("GROUP BY A.COD_CONC, B.NOM_CONC");
    const QString tercero = QStringLiteral("  AND A.COD_TERC = :P_COD_TERC ");
    EXPECT_EQ(sqlReint({RefundDetail, false, false, false}), (QStringList{base, tercero, kUnidad, kProto, group}));
    EXPECT_EQ(sqlReint({RefundDetail, true, true, false}), (QStringList{base, tercero, kUnidad, kProto, kDoc, group}));
}

TEST(Categorias, EachKindInTableOrder) {
    using P = report::ReportParameters;
    auto categorias = [](ReportKind k) { return report::kindInfo(k).categories; };
    auto codigos = [&](ReportKind k) {
        std::vector<int> out;
        for (const auto& c : categorias(k)) out.push_back(c.code);
        return out;
    };
    // The position in the table counts, not the numeric order: 7, 8 and 9 come first and 10 last.
    EXPECT_EQ(codigos(ThirdParties), (std::vector<int>{7, 8, 9, 2, 3, 4, 5, 6, 10}));
    EXPECT_EQ(codigos(ThirdPartyDetail), (std::vector<int>{5, 6}));
    // Code 1 appears three times because its entries differ by their concepts, so a code alone
    // does not identify an entry of this kind.
    EXPECT_EQ(codigos(SocialSecurity), (std::vector<int>{1, 1, 1, 2}));
    EXPECT_EQ(codigos(RefundDetail), (std::vector<int>{2}));
    EXPECT_EQ(codigos(EmployeesByThirdParty), (std::vector<int>{7, 8, 9}));
    // The table stores pointers to members, so each category names the parameter field to read and
    // the value is looked up in whichever parameters are in use. Index 8 is the ninth entry, code
    // 10.
    EXPECT_EQ(categorias(ThirdParties)[0].prototype, &P::gInProDLib);
    EXPECT_EQ(categorias(ThirdParties)[8].prototype, &P::gInProApvo);
    EXPECT_EQ(QString::fromUtf16(categorias(ThirdParties)[8].name), QString::fromUtf8("Aportes Voluntario Fondo Obligatorio Pensión"));
    // Entry 1 begins with 4502, which the name test below maps to a prefix of its own; entry 3
    // begins with 4500, which maps to none.
    EXPECT_EQ(categorias(SocialSecurity)[1].concepts, (std::array<std::int16_t, 3>{4502, 2502, 3502}));
    EXPECT_EQ(categorias(SocialSecurity)[3].concepts, (std::array<std::int16_t, 3>{4500, 2500, 3500}));
    for (const report::ReportKindInfo& k : report::kReportKinds) {
        const std::string kind = QString::fromUtf16(k.label).toStdString();
        EXPECT_FALSE(k.categories.empty()) << kind;
        for (const auto& c : k.categories) {
            // No category reads the plain loan prototype.
            EXPECT_NE(c.prototype, &P::gInProLibr) << kind;
            // Only the fund totals select by concepts; every other kind by a prototype.
            EXPECT_EQ(c.prototype == nullptr, k.processing == report::Processing::FundTotals) << kind;
        }
    }
}

// The table answers each kind by its selector index and by nothing else.
TEST(TiposDeReporte, OneEntryPerKindInSelectorOrder) {
    // An assertion that stops the test, because the loop below indexes the table up to
    // kNumReportKinds.
    ASSERT_EQ(report::kReportKinds.size(), std::size_t(report::kNumReportKinds));
    for (int i = 0; i < report::kNumReportKinds; ++i) {
        // Must hold before the next line dereferences the optional.
        ASSERT_TRUE(report::kindFromIndex(i).has_value()) << i;
        EXPECT_EQ(report::kindIndex(*report::kindFromIndex(i)), i);
        EXPECT_EQ(report::kindOrRaise(i), report::kReportKinds[std::size_t(i)].kind);
    }
    // The count itself is the first index past the end, and -1 is the first one before the start;
    // both give an empty optional instead of raising.
    EXPECT_FALSE(report::kindFromIndex(report::kNumReportKinds).has_value());
    EXPECT_FALSE(report::kindFromIndex(-1).has_value());
    EXPECT_EQ(report::kindLabels(), (QStringList{"Terceros", "Detalle Terceros", "Seg. Social", "Detalle Reintegros",
                                                 "Detalle Empleados X Tercero"}));
    EXPECT_EQ(report::componentName(ThirdParties), "frxRptDulvar");
    EXPECT_EQ(report::componentName(EmployeesByThirdParty), "frxRptTerEmpl");
    // Catches by hand so that the message can be compared as well as the type. ADD_FAILURE records
    // a failure without throwing, so the handler below does not swallow it.
    try {
        report::kindOrRaise(report::kNumReportKinds);
        ADD_FAILURE() << "an index past the table must raise";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Tipo de reporte fuera de rango: %1").arg(report::kNumReportKinds));
    }
}

// All three amounts are in cents, while the shares are rounded to whole units, that is, to
// multiples of 100.
struct RepartoCase {
    Cents suma, principal, receiver;
};
void PrintTo(const RepartoCase& c, std::ostream* os) { *os << "suma " << c.suma; }
class Repartos : public ::testing::TestWithParam<RepartoCase> {};
// The shares are 95% and 5%, each rounded on its own, so they need not add up to the sum. For 1050
// cents, 997.5 becomes 1000 and 52.5 becomes 100, together 1100. For 3000, 2850 becomes 2800 and
// 150 becomes 200, which does give 3000.
TEST_P(Repartos, EachShareRoundedToAWholeAmountHalvesToEven) {
    const Split r = splitShares(GetParam().suma);
    EXPECT_EQ(r.principal, GetParam().principal);
    EXPECT_EQ(r.receiver, GetParam().receiver);
}
INSTANTIATE_TEST_SUITE_P(Sumas, Repartos,
                         ::testing::Values(RepartoCase{100000, 95000, 5000},  // 1000 -> 950 + 50
                                           RepartoCase{1000, 1000, 0},        // 10 -> 9.5 -> 10, 0.5 -> 0
                                           RepartoCase{3000, 2800, 200},      // 30 -> 28.5 -> 28, 1.5 -> 2
                                           RepartoCase{5000, 4800, 200},      // 50 -> 47.5 -> 48, 2.5 -> 2
                                           RepartoCase{1050, 1000, 100},      // 10.50 -> 9.975 -> 10, 0.525 -> 1
                                           RepartoCase{0, 0, 0},
                                           RepartoCase{-1000, -1000, 0},  // a negative sum mirrors
                                           RepartoCase{123456789012, 117283949600, 6172839500}),
                         [](const ::testing::TestParamInfo<RepartoCase>& i) {
                             // Test names may not contain a minus sign, so -1000 becomes
                             // SumMinus1000.
                             return i.param.suma < 0 ? "SumMinus" + std::to_string(-i.param.suma) : "Sum" + std::to_string(i.param.suma);
                         });

// Integer division in C++ truncates toward zero, so the remainder has to decide the rounding. A
// tie goes to the even neighbour: 5/2 is 2.5 and gives 2, 7/2 is 3.5 and gives 4. Other remainders
// go to the nearest: 11/4 is 2.75 and gives 3. Negative values mirror the positive ones, so -6/4,
// or -1.5, gives -2.
TEST(Redondeo, IntegerDivisionHalvesToEven) {
    EXPECT_EQ(divideHalfEven(5, 2), 2);
    EXPECT_EQ(divideHalfEven(7, 2), 4);
    EXPECT_EQ(divideHalfEven(-5, 2), -2);
    EXPECT_EQ(divideHalfEven(-7, 2), -4);
    EXPECT_EQ(divideHalfEven(-6, 4), -2);
    EXPECT_EQ(divideHalfEven(11, 4), 3);
    EXPECT_EQ(divideHalfEven(-11, 4), -3);
}

// Three conditions must hold together: the box is checked, the category is 7, 8 or 9, and the
// third party has the one expected code. Each false case below breaks just one of them.
TEST(Split, OnlyTheUnionInLoansAndContributionsWithTheBoxChecked) {
    EXPECT_TRUE(splitApplies(true, 7, 860512377.0));
    EXPECT_TRUE(splitApplies(true, 8, 860512377.0));
    EXPECT_TRUE(splitApplies(true, 9, 860512377.0));
    EXPECT_FALSE(splitApplies(false, 7, 860512377.0));
    // These are the other category codes of the ThirdParties kind, so the union's rows there stay
    // whole.
    for (int c : {2, 3, 4, 5, 6, 10}) EXPECT_FALSE(splitApplies(true, std::int16_t(c), 860512377.0)) << c;
    EXPECT_FALSE(splitApplies(true, 7, 899304128.0));
}

TEST(Cents, AmountsOfEveryTypeBecomeExactCents) {
    // The double sum is slightly above 0.3; scaling and rounding bring it back to exactly 30
    // cents.
    EXPECT_EQ(centsOf(rtl::Variant(0.1 + 0.2)), 30);
    EXPECT_EQ(centsOf(rtl::Variant(1234567.89)), 123456789);
    EXPECT_EQ(centsOf(rtl::Variant(std::int64_t(12))), 1200);
    // Currency holds ten-thousandths, so 125000 is 12.5 and becomes 1250 cents.
    EXPECT_EQ(centsOf(rtl::Variant(rtl::Currency{125000})), 1250);
    // A null amount, such as SUM gives over no rows, counts as zero instead of raising.
    EXPECT_EQ(centsOf(rtl::Variant::null()), 0);
    // Guards against truncation toward zero, which could lose a cent when the scaled double falls
    // just short of -7010.
    EXPECT_EQ(centsOf(rtl::Variant(-70.1)), -7010);
    // A million additions of 0.10 in binary floating point drift; cents do not.
    double d = 0;
    Cents c = 0;
    for (int i = 0; i < 1000000; ++i) {
        d += 0.10;
        // Each amount is converted before it is added, so every pass contributes exactly 10 cents
        // and a million passes give 10000000.
        c += centsOf(rtl::Variant(0.10));
    }
    EXPECT_NE(d, 100000.0);
    EXPECT_EQ(c, 10000000);
}

// Type N returns the last argument alone. Any other type tried here, including AFP, puts the last
// argument first, then a space and the second one.
TEST(Nombres, TypeNUsesTheSurnameFieldAloneAndPrefixesFollowTheFirstConcept) {
    EXPECT_EQ(composedName("N", "PORVENIR", "AFP PORVENIR S.A."), "AFP PORVENIR S.A.");
    EXPECT_EQ(composedName("C", "JUAN", "PEREZ"), "PEREZ JUAN");
    EXPECT_EQ(composedName("AFP", "X", "Y"), "Y X");
    // Each prefix ends in a space so that a name can follow it directly; a concept without a
    // prefix gives an empty string.
    EXPECT_EQ(socialSecurityPrefix(4501), "A.F.P. ");
    EXPECT_EQ(socialSecurityPrefix(4502), "A.F.P. FDO SOLID. ");
    EXPECT_EQ(socialSecurityPrefix(4503), "A.F.P. FDO SUBSI. ");
    EXPECT_EQ(socialSecurityPrefix(4500), "");
}

// A run is a stretch of adjacent rows that share the first two values, so rows must arrive already
// grouped. Every row gets an entry, and those before the end of a run stay empty.
TEST(TotalesPorFondo, EachRunGetsItsSumOnItsLastRow) {
    const std::vector<TotalRow> f{
        {1, 900.0, 10000},
        {1, 900.0, 2000},
        {1, 900.0, 500},  // one fund in three concept sets
        {1, 901.0, 700},  // a fund with one row
        {2, 901.0, 300},  // the same code as health fund: its own total
        {2, 950.0, 1},
        {2, 950.0, 2},
    };
    const auto t = totalsByFund(f);
    // The first run adds 10000, 2000 and 500 and shows 12500 on its third row. Code 901 gives 700
    // and 300 separately because the first value changes between the rows. The last run gives 1 +
    // 2 = 3.
    const std::vector<std::optional<Cents>> esperado{std::nullopt, std::nullopt, 12500, 700, 300, std::nullopt, 3};
    EXPECT_EQ(t, esperado);
    EXPECT_TRUE(totalsByFund({}).empty());
}

// A unit that is filled in always filters. An empty one drops the condition only where the kind's
// unitOptional says so, which is the rule behind the presence of kUnidad in the statements above.
TEST(Unidad, LeftOutOnlyForAKindWithAnOptionalUnitLeftEmpty) {
    for (const report::ReportKindInfo& k : report::kReportKinds) {
        EXPECT_TRUE(usesUnit(k.kind, false)) << QString::fromUtf16(k.label).toStdString();
        EXPECT_EQ(usesUnit(k.kind, true), !k.unitOptional) << QString::fromUtf16(k.label).toStdString();
    }
    // Only the employee lines by third party may go without a unit.
    EXPECT_TRUE(report::kindInfo(EmployeesByThirdParty).unitOptional);
    // Checks the one exception by name, so a change to the table's flag cannot pass unnoticed
    // through the loop, which reads that same flag.
    EXPECT_FALSE(usesUnit(EmployeesByThirdParty, true));
}

}  // namespace
