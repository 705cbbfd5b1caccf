/*
 * Checks how rows of typed search criteria become SQL text, from a single condition up to a whole
 * statement ending. The translate helper builds a catalogue and a matching input from short rows
 * and passes both to AsignarSQL, which returns the conditions and the order by, and stores each
 * criterion in the catalogue. Unusable criteria fall into two groups: some drop their row
 * silently, others throw an exception that names the column, and criteriaRefusal gives that same
 * message beforehand. The remaining tests cover the raw-expression test, the table qualifier and
 * the rules of the sort list.
 */
#include "qbe/criteria_translator.h"
#include "qbe/sort_list.h"
#include "qbe/pcre_pattern.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

using namespace qbe;

namespace {

const QString kMask = QStringLiteral("dd/MM/yyyy");

// One grid row: type letter, column and criterion, in UTF-8. The pointers are not owned, so a text
// built on the fly must live until translate has copied it.
struct Row {
    const char* tipo;
    const char* campo;
    const char* criterion;
};

// Translates the rows with qualifier "E", the mask above and '/' as separator.
QString translate(const std::vector<Row>& rows, int whereFlag = 0, QStringList sort = {},
                  Catalogue* catalogueOut = nullptr, QString qualifier = QStringLiteral("E")) {
    Catalogue catalogue;
    TranslationInput in;
    for (const Row& r : rows) {
        // The catalogue entry and the input row are added together, so both lists keep the same
        // order. The stored value starts empty, and the caption is the same in all rows.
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
    // The catalogue is local, so a test that wants the criteria stored by AsignarSQL passes a
    // place to copy it to.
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

TEST_P(RowShape, GivesCondition) {
    const ShapeCase& c = GetParam();
    // With the where flag at 0 even the first condition starts with " and ", ready to follow a
    // where that the caller already has.
    EXPECT_EQ(translate({c.row}).toStdString(), std::string(" and ") + c.condition);
}

// Text without an operator becomes a caseless like: perez% gives UPPER(E.NOM) like
// UPPER('perez%'). Memo columns use like without UPPER, numbers and dates use equality. A
// criterion that starts with an operator is written as typed after the column. IS NULL counts just
// in capitals, so "is null" is a pattern, while "Inés" begins with "in" in any case and is taken
// as an operator. Apostrophes are doubled inside the literals that the translator writes itself,
// and parentheses within a literal or a quoted name are not counted.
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
        ShapeCase{"RawExpressionCapitalsOnText", {"S", "NOM", "  EXPR(E.NOM = 'O''BRIEN')  "}, "(E.NOM = 'O''BRIEN')"},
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
        ShapeCase{"DateValueCannotLeaveItsLiteral", {"D", "FEC", "31/12/2024' or '1'='1"}, "(E.FEC = '31/12/2024'' or ''1''=''1')"},
        ShapeCase{"QualifiedColumnKept", {"S", "X.NOM", "ana"}, "(UPPER(X.NOM) like UPPER('ana'))"},
        ShapeCase{"UnknownTypeIsNumeric", {"", "SAL", "7"}, "(E.SAL=7)"},
        ShapeCase{"InsideParenthesisOfTheRow", {"I", "SAL", "= 1 or SAL = 2"}, "(E.SAL = 1 or SAL = 2)"},
        ShapeCase{"ParenthesisInsideALiteral", {"S", "NOM", "= ')' or NOM = '('"}, "(E.NOM = ')' or NOM = '(')"},
        ShapeCase{"ParenthesisInsideAQuotedName", {"I", "SAL", "= \"a)\".SAL"}, "(E.SAL = \"a)\".SAL)"},
        ShapeCase{"NestedInExpr", {"I", "SAL", "expr((E.SAL > (E.BAS + 1)) or E.SAL = ')')"}, "((E.SAL > (E.BAS + 1)) or E.SAL = ')')"},
        ShapeCase{"InListOnInteger", {"I", "SAL", "IN (1, 2)"}, "(E.SAL IN (1, 2))"},
        ShapeCase{"LikePatternIsQuoted", {"S", "NOM", "perez) or (1=1"}, "(UPPER(E.NOM) like UPPER('perez) or (1=1'))"}),
    [](const auto& info) { return std::string(info.param.name); });

// Criteria written into the statement as SQL text that would leave their
// row's parenthesis: refused, naming the column by its caption.
struct BreakOutCase {
    const char* name;
    Row row;
    const char* message;  // after "La expresión de la columna \"Desc\" "
};
void PrintTo(const BreakOutCase& c, std::ostream* os) { *os << c.name; }

class BreakOut : public ::testing::TestWithParam<BreakOutCase> {};

TEST_P(BreakOut, IsRefusedNamingTheColumn) {
    const BreakOutCase& c = GetParam();
    const QString expected = QStringLiteral("La expresión de la columna \"Desc\" ") + QString::fromUtf8(c.message);
    try {
        // The first row is valid, yet the exception must discard the whole statement. A dropped
        // condition would make the query return more rows than the user asked for.
        translate({{"I", "SAL", "5"}, c.row});
        // Without this line a criterion that was let through would end the try block quietly and
        // the test would pass.
        ADD_FAILURE() << "accepted";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), expected);
    }
    // The dialog's check answers the same text without touching the catalogue.
    Catalogue catalogue{{QString::fromUtf8(c.row.campo), QStringLiteral("Desc"), QString::fromUtf8(c.row.tipo), QStringLiteral("antes")}};
    TranslationInput in;
    in.rows.append({QStringLiteral("Desc"), QString::fromUtf8(c.row.criterion), QString::fromUtf8(c.row.tipo),
                    QString::fromUtf8(c.row.campo)});
    in.count = 1;
    in.dateMask = kMask;
    // The check returns the message instead of throwing it, so the dialog can tell the user before
    // the statement is built.
    EXPECT_EQ(criteriaRefusal(catalogue, in), expected);
    EXPECT_EQ(catalogue[0].lStValoCampo, QStringLiteral("antes"));
}

// Take "1) or (1=1" on an integer column: set into the row it would read (E.SAL=1) or (1=1), which
// closes the row's parenthesis and holds for all records. The count falls below zero at the first
// closing parenthesis, although the totals match, so comparing totals is not enough. In expr(1=1)
// or (1=1) the opening parenthesis of expr is closed before the end, with the same effect.
// Comments and $ marks are refused as such, before the parentheses after them are counted.
INSTANTIATE_TEST_SUITE_P(
    Criteria, BreakOut,
    ::testing::Values(
        BreakOutCase{"ClosesOnInteger", {"I", "SAL", "1) or (1=1"}, "cierra un paréntesis que no abrió."},
        BreakOutCase{"ClosesAfterOperator", {"I", "SAL", "> 0) or (1=1"}, "cierra un paréntesis que no abrió."},
        BreakOutCase{"ClosesAfterIsNullOnText", {"S", "NOM", "IS NULL) or (1=1"}, "cierra un paréntesis que no abrió."},
        BreakOutCase{"ClosesAfterIsNullOnMemo", {"M", "OBS", "IS NULL) or (1=1"}, "cierra un paréntesis que no abrió."},
        BreakOutCase{"ClosesAfterTextOperator", {"S", "NOM", "= 'A') or (1=1"}, "cierra un paréntesis que no abrió."},
        BreakOutCase{"ClosesOnDateOperator", {"D", "FEC", "> '01/01/2020') or (1=1"}, "cierra un paréntesis que no abrió."},
        BreakOutCase{"ExprClosedBeforeTheEnd", {"I", "SAL", "expr(1=1) or (1=1)"}, "cierra un paréntesis que no abrió."},
        BreakOutCase{"ExprSmallAndBlank", {"S", "NOM", "Expr (1=1) OR (1=1)"}, "cierra un paréntesis que no abrió."},
        BreakOutCase{"TextBeforeExpr", {"I", "SAL", "= 1 or expr(2=2)"}, "debe escribirse completa dentro de expr( ... )."},
        BreakOutCase{"LeavesOpen", {"I", "SAL", "IN (1, 2"}, "deja un paréntesis sin cerrar."},
        BreakOutCase{"ExprLeavesOpen", {"I", "SAL", "expr((1=1)"}, "deja un paréntesis sin cerrar."},
        BreakOutCase{"LiteralLeftOpen", {"S", "NOM", "= 'A"}, "deja una comilla o un corchete sin cerrar."},
        BreakOutCase{"QuotedNameLeftOpen", {"I", "SAL", "= \"SAL"}, "deja una comilla o un corchete sin cerrar."},
        BreakOutCase{"BracketLeftOpen", {"I", "SAL", "= [SAL"}, "deja una comilla o un corchete sin cerrar."},
        BreakOutCase{"EscapeStringWithBackslash", {"I", "SAL", "= E'\\') or (1=1 or ''='"}, "deja una comilla o un corchete sin cerrar."},
        BreakOutCase{"LineComment", {"I", "SAL", "1 -- )"}, "no puede llevar comentarios (-- o /*)."},
        BreakOutCase{"BlockComment", {"I", "SAL", "1 /* ( */ ) or (1=1 /* ) */"}, "no puede llevar comentarios (-- o /*)."},
        BreakOutCase{"DollarQuoted", {"I", "SAL", "= $$ ( $$ ) or (1=1 $$ ) $$"}, "no puede llevar textos entre marcas $."},
        BreakOutCase{"DollarTagQuoted", {"I", "SAL", "= $a$ ) $a$"}, "no puede llevar textos entre marcas $."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AsignarSQL, ParenthesisCheckOnAMegabyteCell) {
    // A literal of 1,048,576 letters must go through unchanged, so neither the search for expr nor
    // the parenthesis check may depend on a limit of depth or length.
    const QString big(1 << 20, u'x');
    // The temporary byte array lives until the end of the full expression, which is long enough
    // because translate copies the text. Keeping the Row in a variable would leave its pointer
    // dangling.
    EXPECT_EQ(translate({{"I", "SAL", ("expr(E.SAL = '" + big + "')").toUtf8().constData()}}),
              QStringLiteral(" and (E.SAL = '") + big + QStringLiteral("')"));
    // Five characters are added at a time until the text reaches 1,048,580, which makes 209,716
    // parentheses that open and do not close.
    QString opens;
    while (opens.size() < (1 << 20))
        opens += QStringLiteral("expr(");
    EXPECT_THROW(translate({{"I", "SAL", opens.toUtf8().constData()}}), rtl::Exception);
    // The closing parenthesis at the end gives the text the form of a raw expression, starting at
    // any of the expr words. The text above lacks it, and both have to be refused.
    EXPECT_THROW(translate({{"I", "SAL", (opens + u')').toUtf8().constData()}}), rtl::Exception);
}

// The raw-expression test matches exactly what the pattern \bexpr\b\s*\(.*\)$
// (caseless, UTF) matches, on a table and on every text of a small alphabet.
TEST(RawExpression, MatchesLikeThePattern) {
    // Two details of such patterns are easy to miss in hand-written code: the dot does not match a
    // line feed, and $ also matches just before a final one. So "expr(1)" with one line feed after
    // it matches, with two it does not, and a line feed between the parentheses prevents the
    // match.
    const Pattern pattern(QStringLiteral(R"(\bexpr\b\s*\(.*\)$)"));
    const char* table[] = {"expr(1)", "EXPR (1)", "eXpR\t(1)", "expr\n(1)", "expr(1)\n", "expr(1)\n\n", "expr(a\nb)",
                           "expr(\na)", "xexpr(1)", "_expr(1)", "expr_(1)", "exprs(1)", "1 expr(2)", "expr(1) ", "expr(",
                           "expr()", "expr)", "(expr(1))", "é expr(1)", "expré(1)", "exp(1)", "expr expr(1)",
                           "expr(1) or expr(2)", "expr x (1)", "", ")", "expr(1)\r", "expr\r\n(1)\n"};
    for (const char* t : table) {
        const QString s = QString::fromUtf8(t);
        EXPECT_EQ(isRawExpression(s), pattern.matches(s)) << t;
    }
    // Ten characters: the four letters of the word, both parentheses, a blank, a line feed, and a
    // letter and an underscore that can spoil the word boundary.
    const QString alphabet = QStringLiteral("expr( )\na_");
    const int k = int(alphabet.size());
    // Six is the length of "expr()", the shortest text that can match, so a smaller limit would
    // compare nothing but failures. Lengths 0 to 6 make 1,111,111 texts.
    for (int len = 0; len <= 6; ++len) {
        int total = 1;
        for (int i = 0; i < len; ++i)
            total *= k;
        // The code is read as a number in base 10, lowest digit first, and each digit picks a
        // character: with length 2, code 10 has the digits 0 and 1 and gives "ex". Each text of
        // that length appears once.
        for (int code = 0; code < total; ++code) {
            QString s;
            for (int i = 0, c = code; i < len; ++i, c /= k)
                s += alphabet[c % k];
            // An ASSERT stops at the first difference; with over a million texts, an EXPECT could
            // flood the output.
            ASSERT_EQ(isRawExpression(s), pattern.matches(s)) << s.toStdString();
        }
    }
}

// No expected text is needed: these rows give no condition and, unlike the break-out cases, throw
// nothing.
struct RefusalCase {
    const char* name;
    Row row;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, GivesNoConditionAndLeavesOtherRows) {
    const RefusalCase& c = GetParam();
    EXPECT_EQ(translate({c.row}), QString());
    // A refused row does not stop the next one, and the where opens there.
    EXPECT_EQ(translate({c.row, {"I", "SAL", "5"}}, 1), QStringLiteral(" where  (E.SAL=5)"));
}

// Reserved words are looked for anywhere in the text and in either case, so ALTERIO is refused for
// ALTER and "borders" for order. A date is dropped while a part of the mask remains in it, as in
// 31/12/yyyy, and the untouched mask is dropped on a text row too. Typed apostrophes already
// doubled are refused here, whereas the expr form accepts them. IN is not taken on memo columns,
// even after leading blanks.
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

TEST(AsignarSQL, WhereFlagOpensOnlyTheFirstCondition) {
    const std::vector<Row> rows = {{"S", "NOM", "ana%"}, {"I", "SAL", "5"}};
    EXPECT_EQ(translate(rows, 1), QStringLiteral(" where  (UPPER(E.NOM) like UPPER('ana%')) and (E.SAL=5)"));
    // The value 1 is the one that opens a where; 2 and -1 act like 0, so the flag is not a plain
    // true or false.
    for (int flag : {0, 2, -1})
        EXPECT_EQ(translate(rows, flag), QStringLiteral(" and (UPPER(E.NOM) like UPPER('ana%')) and (E.SAL=5)"))
            << flag;
}

TEST(AsignarSQL, NothingUsableGivesEmptyText) {
    EXPECT_EQ(translate({}, 1), QString());
    EXPECT_EQ(translate({{"S", "NOM", ""}, {"D", "FEC", "dd/MM/yyyy"}}, 1), QString());
    // The sort entry has neither an ASC nor a DESC ending and so adds no order by; the result
    // stays empty although the list is not.
    EXPECT_EQ(translate({{"S", "NOM", ""}}, 1, {QStringLiteral("NOM")}), QString());
}

TEST(AsignarSQL, StoresEveryTranslatedCriterionAsTyped) {
    Catalogue cat;
    // The first and third rows give no condition, yet their criteria are stored as well, blanks
    // included. The grid can then show again what the user typed.
    translate({{"S", "NOM", " ALTERIO "}, {"I", "SAL", " 5 "}, {"D", "FEC", "dd/MM/yyyy"}}, 0, {}, &cat);
    ASSERT_EQ(cat.size(), 3);
    EXPECT_EQ(cat[0].lStValoCampo, QStringLiteral(" ALTERIO "));
    EXPECT_EQ(cat[1].lStValoCampo, QStringLiteral(" 5 "));
    EXPECT_EQ(cat[2].lStValoCampo, QStringLiteral("dd/MM/yyyy"));
}

TEST(AsignarSQL, TranslatesOnlyCountRows) {
    Catalogue cat = {{"NOM", "Nombre", "S", "old"}, {"SAL", "Salario", "I", "old"}};
    TranslationInput in;
    in.rows = {{"Nombre", "ana", "S", "NOM"}, {"Salario", "5", "I", "SAL"}};
    // The count limits the work to the first row: no condition is written for the second, and its
    // stored value stays "old".
    in.count = 1;
    // No qualifier is set in this input, so the column appears without a prefix or a dot.
    EXPECT_EQ(AsignarSQL(cat, in), QStringLiteral(" and (UPPER(NOM) like UPPER('ana'))"));
    EXPECT_EQ(cat[1].lStValoCampo, QStringLiteral("old"));
    // A count beyond the grid translates what is there.
    in.count = 10;
    EXPECT_EQ(AsignarSQL(cat, in), QStringLiteral(" and (UPPER(NOM) like UPPER('ana')) and (SAL=5)"));
}

TEST(AsignarSQL, DateSeparatorDecidesPartialMasks) {
    Catalogue cat = {{"FEC", "Fecha", "D", {}}};
    TranslationInput in;
    in.rows = {{"Fecha", "2024-MM-dd", "D", "FEC"}};
    in.count = 1;
    in.dateMask = QStringLiteral("yyyy-MM-dd");
    in.dateSeparator = u'-';
    // Cut at the dashes, 2024-MM-dd still contains the mask parts MM and dd, so the date is
    // unfinished and the row is dropped.
    EXPECT_EQ(AsignarSQL(cat, in), QString());
    in.dateSeparator = u'/';
    // The same text has no slash to cut at, and as a whole it differs from the mask, so it passes
    // as a date value. Mask and separator have to agree for unfinished dates to be noticed.
    EXPECT_EQ(AsignarSQL(cat, in), QStringLiteral(" and (FEC = '2024-MM-dd')"));
}

TEST(AsignarSQL, SortList) {
    const QStringList sort = {QStringLiteral("NOM - ASC"), QStringLiteral("X.SAL - DESC")};
    // An order by does not depend on conditions: with no rows it stands alone, and the where flag
    // writes nothing. NOM takes the qualifier E, while X.SAL already has one and keeps it.
    EXPECT_EQ(translate({}, 1, sort), QStringLiteral(" order by E.NOM ASC,X.SAL DESC"));
    EXPECT_EQ(translate({{"I", "SAL", "5"}}, 1, sort), QStringLiteral(" where  (E.SAL=5) order by E.NOM ASC,X.SAL DESC"));
    // An entry with neither ending writes nothing, and no comma.
    EXPECT_EQ(translate({}, 0, {QStringLiteral("NOM"), QStringLiteral("SAL - DESC"), QStringLiteral("FEC - ASC")}),
              QStringLiteral(" order by E.SAL DESC,E.FEC ASC"));
    EXPECT_EQ(translate({}, 0, {QStringLiteral("NOM - ASC")}, nullptr, QString()), QStringLiteral(" order by NOM ASC"));
}

// Blanks and a lone dot count as no qualifier. One that already ends in a dot gets no second one,
// so the result of dialogQualifier can be used as a qualifier directly.
TEST(TablePrefix, QualifierEndsInOneDotAndABlankOneIsEmpty) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", ""},
        {"   ", ""},
        {".", ""},
        {" . ", ""},
        {"E", "E."},
        {"E.", "E."},
        {"BI_EMPLE", "BI_EMPLE."}};
    for (const auto& [q, prefix] : cases)
        EXPECT_EQ(tablePrefix(QString::fromUtf8(q)), QString::fromUtf8(prefix)) << q;
}

TEST(DialogQualifier, OnlyASingleTableWithTheEmployeeCodeIsQualified) {
    // The employee code is written in small letters here, so the search through the catalogue must
    // ignore case.
    const Catalogue withEmpl = {{"NOM_EMPL", "", "S", ""}, {"cod_empl", "", "I", ""}};
    const Catalogue without = {{"NOM_EMPL", "", "S", ""}};
    EXPECT_EQ(dialogQualifier(QStringLiteral("BI_EMPLE"), withEmpl), QStringLiteral("BI_EMPLE."));
    EXPECT_EQ(dialogQualifier(QStringLiteral("BI_EMPLE"), without), QString());
    // The comma means two tables, and one name could not qualify the columns of both, so the
    // qualifier is left empty.
    EXPECT_EQ(dialogQualifier(QStringLiteral("BI_EMPLE,NM_CONTR"), withEmpl), QString());
}

TEST(SortListRules, AddOncePerColumn) {
    QStringList list;
    EXPECT_TRUE(addSortEntry(list, QStringLiteral("NOM_EMPL"), SortDirection::Asc));
    // The column is what must be unique, not the entry: asking for the other direction is refused
    // too, and the list keeps ASC. To change it, setSortDirection is the call to use.
    EXPECT_FALSE(addSortEntry(list, QStringLiteral("NOM_EMPL"), SortDirection::Desc));
    EXPECT_TRUE(addSortEntry(list, QStringLiteral("E.COD_EMPL"), SortDirection::Desc));
    EXPECT_FALSE(addSortEntry(list, QStringLiteral("E.COD_EMPL"), SortDirection::Asc));
    // A column whose name starts with another's is a different column.
    EXPECT_TRUE(addSortEntry(list, QStringLiteral("NOM_EMPLX"), SortDirection::Asc));
    EXPECT_EQ(list, (QStringList{"NOM_EMPL - ASC", "E.COD_EMPL - DESC", "NOM_EMPLX - ASC"}));
}

TEST(SortListRules, DirectionMoveAndRemove) {
    QStringList list = {"A - ASC", "B - DESC", "C - ASC"};
    setSortDirection(list, 0, SortDirection::Desc);
    setSortDirection(list, 1, SortDirection::Asc);
    // Index 7 is beyond the list and is ignored, so a call without a valid selection changes
    // nothing.
    setSortDirection(list, 7, SortDirection::Asc);
    EXPECT_EQ(list, (QStringList{"A - DESC", "B - ASC", "C - ASC"}));

    // The return value is the entry's index after the move, which lets the caller keep it
    // selected. At either end the entry stays and its own index comes back.
    EXPECT_EQ(moveSortEntryUp(list, 0), 0);
    EXPECT_EQ(moveSortEntryDown(list, 2), 2);
    // B moves from index 2 to 1 and changes places with C; the other entries keep their order.
    EXPECT_EQ(moveSortEntryUp(list, 2), 1);
    EXPECT_EQ(list, (QStringList{"A - DESC", "C - ASC", "B - ASC"}));
    EXPECT_EQ(moveSortEntryDown(list, 0), 1);
    EXPECT_EQ(list, (QStringList{"C - ASC", "A - DESC", "B - ASC"}));

    // Both bounds are tried: -1, which Qt lists use for no selection, and 3, one past the last
    // entry.
    removeSortEntry(list, -1);
    removeSortEntry(list, 3);
    EXPECT_EQ(list.size(), 3);
    removeSortEntry(list, 1);
    EXPECT_EQ(list, (QStringList{"C - ASC", "B - ASC"}));
    // The direction ending is cut off and the table qualifier stays, since X.NOM and NOM are
    // different texts for the one-entry-per-column rule.
    EXPECT_EQ(sortEntryColumn(QStringLiteral("X.NOM - DESC")), QStringLiteral("X.NOM"));
}

}  // namespace
