#include "qbe/criteria_translator.h"
#include "qbe/sort_list.h"

#include <gtest/gtest.h>

#include "support/qstring_printer.h"

using namespace qbe;

namespace {

const QString kMask = QStringLiteral("dd/MM/yyyy");

struct Row {
    const char* tipo;
    const char* campo;
    const char* criterion;
};

// Translates the rows with qualifier "E", the mask above and '/' as separator.
QString translate(const std::vector<Row>& rows, int whereFlag = 0, QStringList sort = {},
                  Catalogue* catalogueOut = nullptr, QString qualifier = QStringLiteral("E"))
{
    Catalogue catalogue;
    TranslationInput in;
    for (const Row& r : rows) {
        catalogue.append({QString::fromUtf8(r.campo), QStringLiteral("Desc"), QString::fromUtf8(r.tipo), {}});
        in.rows.append({QStringLiteral("Desc"), QString::fromUtf8(r.criterion), QString::fromUtf8(r.tipo),
                        QString::fromUtf8(r.campo)});
    }
    in.whereFlag = whereFlag;
    in.count = int(rows.size());
    in.qualifier = qualifier;
    in.dateMask = kMask;
    in.dateSeparator = u'/';
    in.sortList = std::move(sort);
    QString out = AsignarSQL(catalogue, in);
    if (catalogueOut)
        *catalogueOut = catalogue;
    return out;
}

struct ShapeCase {
    const char* name;
    Row row;
    const char* condition;  // as written after the connector
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class RowShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RowShape, GivesCondition)
{
    const ShapeCase& c = GetParam();
    EXPECT_EQ(translate({c.row}).toStdString(), std::string(" and ") + c.condition);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RowShape,
    ::testing::Values(
        ShapeCase{"TextPattern", {"S", "NOM", "perez%"}, "(UPPER(E.NOM) like UPPER('perez%'))"},
        ShapeCase{"TextEquals", {"S", "NOM", "= 'PEREZ'"}, "(E.NOM = 'PEREZ')"},
        ShapeCase{"TextIsNull", {"S", "NOM", "IS NULL"}, "(UPPER(E.NOM) IS NULL)"},
        ShapeCase{"MemoPattern", {"M", "OBS", "%urgente%"}, "(E.OBS like '%urgente%')"},
        ShapeCase{"NumberEquals", {"I", "SAL", "1000"}, "(E.SAL=1000)"},
        ShapeCase{"NumberOperator", {"I", "SAL", "> 1000"}, "(E.SAL > 1000)"},
        ShapeCase{"DateEquals", {"D", "FEC", "31/12/2024"}, "(E.FEC = '31/12/2024')"},
        ShapeCase{"RawExpression", {"I", "SAL", "expr (E.SAL > E.BAS)"}, "(E.SAL > E.BAS)"},
        ShapeCase{"RawExpressionCapitalsOnText", {"S", "NOM", "  EXPR(E.NOM = 'O''BRIEN')  "},
                  "(E.NOM = 'O''BRIEN')"},
        ShapeCase{"NullInSmallLettersIsAPattern", {"S", "NOM", "is null"}, "(UPPER(E.NOM) like UPPER('is null'))"},
        ShapeCase{"NameStartingWithInIsAnOperator", {"S", "NOM", "Inés"}, "(E.NOM Inés)"},
        ShapeCase{"InList", {"S", "NOM", "in ('A','B')"}, "(E.NOM in ('A','B'))"},
        ShapeCase{"NotEqual", {"S", "NOM", "<> 'X'"}, "(E.NOM <> 'X')"},
        ShapeCase{"TextKeepsBlanks", {"S", "NOM", " perez "}, "(UPPER(E.NOM) like UPPER(' perez '))"},
        ShapeCase{"TextApostropheDoubled", {"S", "NOM", "o'brien"}, "(UPPER(E.NOM) like UPPER('o''brien'))"},
        ShapeCase{"MemoNotNull", {"M", "OBS", "IS NOT NULL"}, "(E.OBS IS NOT NULL)"},
        ShapeCase{"MemoApostropheDoubled", {"M", "OBS", "it's"}, "(E.OBS like 'it''s')"},
        ShapeCase{"NumberTrimmed", {"I", "SAL", "  1000  "}, "(E.SAL=1000)"},
        ShapeCase{"NumberBetween", {"I", "SAL", "between 1 and 2"}, "(E.SAL between 1 and 2)"},
        ShapeCase{"DateOperator", {"D", "FEC", "> '01/01/2024'"}, "(E.FEC > '01/01/2024')"},
        ShapeCase{"DateValueCannotLeaveItsLiteral", {"D", "FEC", "31/12/2024' or '1'='1"},
                  "(E.FEC = '31/12/2024'' or ''1''=''1')"},
        ShapeCase{"QualifiedColumnKept", {"S", "X.NOM", "ana"}, "(UPPER(X.NOM) like UPPER('ana'))"},
        ShapeCase{"UnknownTypeIsNumeric", {"", "SAL", "7"}, "(E.SAL=7)"},
        ShapeCase{"ExprWordNotAtEndPassesThrough", {"I", "SAL", "= 1 or expr(2=2)"}, "= 1 or (2=2)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    Row row;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, GivesNoConditionAndLeavesOtherRows)
{
    const RefusalCase& c = GetParam();
    EXPECT_EQ(translate({c.row}), QString());
    // A refused row does not stop the next one, and the where opens there.
    EXPECT_EQ(translate({c.row, {"I", "SAL", "5"}}, 1), QStringLiteral(" where  (E.SAL=5)"));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Refusal,
    ::testing::Values(RefusalCase{"Empty", {"S", "NOM", ""}},
                      RefusalCase{"AlterInsideSurname", {"S", "NOM", "Valteralter"}},
                      RefusalCase{"AlterioSurname", {"S", "NOM", "ALTERIO"}},
                      RefusalCase{"SelectInsideWord", {"S", "NOM", "preselected"}},
                      RefusalCase{"DropSmallLetters", {"I", "SAL", "1; drop table x"}},
                      RefusalCase{"OrderInsideWord", {"S", "NOM", "borders"}},
                      RefusalCase{"GrantInExpr", {"I", "SAL", "expr(grant all)"}},
                      RefusalCase{"DeleteOnMemo", {"M", "OBS", "delete"}},
                      RefusalCase{"UntouchedDateMask", {"D", "FEC", "dd/MM/yyyy"}},
                      RefusalCase{"DateMaskOtherCase", {"D", "FEC", "DD/mm/YYYY"}},
                      RefusalCase{"DateMaskOnTextRow", {"S", "NOM", "dd/MM/yyyy"}},
                      RefusalCase{"DayTyped", {"D", "FEC", "31/MM/yyyy"}},
                      RefusalCase{"DayAndMonthTyped", {"D", "FEC", "31/12/yyyy"}},
                      RefusalCase{"YearTyped", {"D", "FEC", "dd/12/2024"}},
                      RefusalCase{"DoubledApostrophes", {"S", "NOM", "O''BRIEN"}},
                      RefusalCase{"DoubledApostrophesInOperator", {"S", "NOM", "= 'O''BRIEN'"}},
                      RefusalCase{"InOnMemo", {"M", "OBS", "IN ('a')"}},
                      RefusalCase{"InOnMemoSmallLettersAndBlanks", {"M", "OBS", "  in (1)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AsignarSQL, WhereFlagOpensOnlyTheFirstCondition)
{
    const std::vector<Row> rows = {{"S", "NOM", "ana%"}, {"I", "SAL", "5"}};
    EXPECT_EQ(translate(rows, 1), QStringLiteral(" where  (UPPER(E.NOM) like UPPER('ana%')) and (E.SAL=5)"));
    for (int flag : {0, 2, -1})
        EXPECT_EQ(translate(rows, flag), QStringLiteral(" and (UPPER(E.NOM) like UPPER('ana%')) and (E.SAL=5)"))
            << flag;
}

TEST(AsignarSQL, NothingUsableGivesEmptyText)
{
    EXPECT_EQ(translate({}, 1), QString());
    EXPECT_EQ(translate({{"S", "NOM", ""}, {"D", "FEC", "dd/MM/yyyy"}}, 1), QString());
    EXPECT_EQ(translate({{"S", "NOM", ""}}, 1, {QStringLiteral("NOM")}), QString());
}

TEST(AsignarSQL, StoresEveryTranslatedCriterionAsTyped)
{
    Catalogue cat;
    translate({{"S", "NOM", " ALTERIO "}, {"I", "SAL", " 5 "}, {"D", "FEC", "dd/MM/yyyy"}}, 0, {}, &cat);
    ASSERT_EQ(cat.size(), 3);
    EXPECT_EQ(cat[0].lStValoCampo, QStringLiteral(" ALTERIO "));
    EXPECT_EQ(cat[1].lStValoCampo, QStringLiteral(" 5 "));
    EXPECT_EQ(cat[2].lStValoCampo, QStringLiteral("dd/MM/yyyy"));
}

TEST(AsignarSQL, TranslatesOnlyCountRows)
{
    Catalogue cat = {{"NOM", "Nombre", "S", "old"}, {"SAL", "Salario", "I", "old"}};
    TranslationInput in;
    in.rows = {{"Nombre", "ana", "S", "NOM"}, {"Salario", "5", "I", "SAL"}};
    in.count = 1;
    EXPECT_EQ(AsignarSQL(cat, in), QStringLiteral(" and (UPPER(NOM) like UPPER('ana'))"));
    EXPECT_EQ(cat[1].lStValoCampo, QStringLiteral("old"));
    // A count beyond the grid translates what is there.
    in.count = 10;
    EXPECT_EQ(AsignarSQL(cat, in), QStringLiteral(" and (UPPER(NOM) like UPPER('ana')) and (SAL=5)"));
}

TEST(AsignarSQL, DateSeparatorDecidesPartialMasks)
{
    Catalogue cat = {{"FEC", "Fecha", "D", {}}};
    TranslationInput in;
    in.rows = {{"Fecha", "2024-MM-dd", "D", "FEC"}};
    in.count = 1;
    in.dateMask = QStringLiteral("yyyy-MM-dd");
    in.dateSeparator = u'-';
    EXPECT_EQ(AsignarSQL(cat, in), QString());
    in.dateSeparator = u'/';
    EXPECT_EQ(AsignarSQL(cat, in), QStringLiteral(" and (FEC = '2024-MM-dd')"));
}

TEST(AsignarSQL, SortList)
{
    const QStringList sort = {QStringLiteral("NOM - ASC"), QStringLiteral("X.SAL - DESC")};
    EXPECT_EQ(translate({}, 1, sort), QStringLiteral(" order by E.NOM ASC,X.SAL DESC"));
    EXPECT_EQ(translate({{"I", "SAL", "5"}}, 1, sort), QStringLiteral(" where  (E.SAL=5) order by E.NOM ASC,X.SAL DESC"));
    // An entry with neither ending writes nothing, and no comma.
    EXPECT_EQ(translate({}, 0, {QStringLiteral("NOM"), QStringLiteral("SAL - DESC"), QStringLiteral("FEC - ASC")}),
              QStringLiteral(" order by E.SAL DESC,E.FEC ASC"));
    EXPECT_EQ(translate({}, 0, {QStringLiteral("NOM - ASC")}, nullptr, QString()), QStringLiteral(" order by NOM ASC"));
}

TEST(TablePrefix, Rule)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", ""}, {"   ", ""}, {".", ""}, {" . ", ""}, {"E", "E."}, {"E.", "E."}, {"BI_EMPLE", "BI_EMPLE."}};
    for (const auto& [q, prefix] : cases)
        EXPECT_EQ(tablePrefix(QString::fromUtf8(q)), QString::fromUtf8(prefix)) << q;
}

TEST(DialogQualifier, Rule)
{
    const Catalogue withEmpl = {{"NOM_EMPL", "", "S", ""}, {"cod_empl", "", "I", ""}};
    const Catalogue without = {{"NOM_EMPL", "", "S", ""}};
    EXPECT_EQ(dialogQualifier(QStringLiteral("BI_EMPLE"), withEmpl), QStringLiteral("BI_EMPLE."));
    EXPECT_EQ(dialogQualifier(QStringLiteral("BI_EMPLE"), without), QString());
    EXPECT_EQ(dialogQualifier(QStringLiteral("BI_EMPLE,NM_CONTR"), withEmpl), QString());
}

TEST(SortListRules, AddOncePerColumn)
{
    QStringList list;
    EXPECT_TRUE(addSortEntry(list, QStringLiteral("NOM_EMPL"), SortDirection::Asc));
    EXPECT_FALSE(addSortEntry(list, QStringLiteral("NOM_EMPL"), SortDirection::Desc));
    EXPECT_TRUE(addSortEntry(list, QStringLiteral("E.COD_EMPL"), SortDirection::Desc));
    EXPECT_FALSE(addSortEntry(list, QStringLiteral("E.COD_EMPL"), SortDirection::Asc));
    // A column whose name starts with another's is a different column.
    EXPECT_TRUE(addSortEntry(list, QStringLiteral("NOM_EMPLX"), SortDirection::Asc));
    EXPECT_EQ(list, (QStringList{"NOM_EMPL - ASC", "E.COD_EMPL - DESC", "NOM_EMPLX - ASC"}));
}

TEST(SortListRules, DirectionMoveAndRemove)
{
    QStringList list = {"A - ASC", "B - DESC", "C - ASC"};
    setSortDirection(list, 0, SortDirection::Desc);
    setSortDirection(list, 1, SortDirection::Asc);
    setSortDirection(list, 7, SortDirection::Asc);
    EXPECT_EQ(list, (QStringList{"A - DESC", "B - ASC", "C - ASC"}));

    EXPECT_EQ(moveSortEntryUp(list, 0), 0);
    EXPECT_EQ(moveSortEntryDown(list, 2), 2);
    EXPECT_EQ(moveSortEntryUp(list, 2), 1);
    EXPECT_EQ(list, (QStringList{"A - DESC", "C - ASC", "B - ASC"}));
    EXPECT_EQ(moveSortEntryDown(list, 0), 1);
    EXPECT_EQ(list, (QStringList{"C - ASC", "A - DESC", "B - ASC"}));

    removeSortEntry(list, -1);
    removeSortEntry(list, 3);
    EXPECT_EQ(list.size(), 3);
    removeSortEntry(list, 1);
    EXPECT_EQ(list, (QStringList{"C - ASC", "B - ASC"}));
    EXPECT_EQ(sortEntryColumn(QStringLiteral("X.NOM - DESC")), QStringLiteral("X.NOM"));
}

}  // namespace
