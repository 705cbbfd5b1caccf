// Decisions of the lookup button, the grid links, the navigator and the
// calendar, driven without a server.
#include "controls/captura.h"
#include "controls/knavegador.h"
#include "controls/kpfield.h"
#include "controls/kscmbcodigo.h"
#include "controls/ksfecha.h"
#include "controls/orvanedbgrid.h"
#include "platform/db/clientdataset.h"
#include "platform/os/launch.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/modal.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <dlfcn.h>

using namespace controls;

namespace {

// QApplication keeps a reference to argc and goes on using argv for as long as it lives, so these
// stand at namespace scope and not as locals of app().
int argc_ = 1;
char arg0_[] = "controls_test";
char* argv_[] = {arg0_, nullptr};
// The application lives until the process ends: destroyed among the exit
// handlers it would delete input devices that Qt created after it (a key
// event's keyboard) once their registry is gone.
QApplication& app() {
    // Built on the first call. Only the pointer is static, so the object's destructor does not run
    // at exit. Cases outside Headless that create widgets call app() themselves before the first
    // one.
    static QApplication* a = new QApplication(argc_, argv_);
    return *a;
}

// Fixture for cases that may open modal windows. The application is made first, then the
// ModalScope, whose handler turns the text it is given into a non-fatal failure. A case therefore
// announces the windows it wants through ModalHooks::expect before the step that opens them.
class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        scope_ = std::make_unique<vcl::ModalScope>([](const QString& p) { ADD_FAILURE() << p.toStdString(); });
    }
    // Runs after the case body has returned, so the form, data set and buttons that a case holds
    // as locals are destroyed while the scope is still in force.
    void TearDown() override { scope_.reset(); }
    std::unique_ptr<vcl::ModalScope> scope_;
};

}  // namespace

// ---- lookup validation condition

struct ConditionCase {
    const char* name;
    const char* column;
    const char* alias;
    const char* expected;
};
// GoogleTest finds PrintTo by the type of its argument and uses it to show the parameter in
// reports; without it a struct is printed as raw bytes. The point is written only for a non-empty
// alias, so the two rows read COD_TERC and T.COD_TERC.
void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.alias << (*c.alias ? "." : "") << c.column; }
class LookupCondition : public ::testing::TestWithParam<ConditionCase> {};
// The blanks at both ends belong to the expected text: the condition is later spliced into a
// statement and must not run into the word before or after it.
TEST_P(LookupCondition, FormsTheComparisonOnTheBoundParameter) {
    const auto& c = GetParam();
    EXPECT_EQ(lookupCondition(c.column, c.alias).toStdString(), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Table, LookupCondition,
                         ::testing::Values(ConditionCase{"NoAlias", "COD_TERC", "", " COD_TERC = :P_VAL_LUPA "},
                                           ConditionCase{"Alias", "COD_TERC", "T", " T.COD_TERC = :P_VAL_LUPA "}),
                         zortest::CaseName());

struct SqlCase {
    const char* name;
    QStringList sql;
    QStringList expected;
};
void PrintTo(const SqlCase& c, std::ostream* os) { *os << c.name << ": " << c.sql.join(QStringLiteral(" | ")).toStdString(); }
class LookupSql : public ::testing::TestWithParam<SqlCase> {};
// The condition is passed with its own outer blanks, which explains the double blanks expected in
// the table. Without a WHERE, a new last line is added: "WHERE " plus " C = :P " gives "WHERE  C =
// :P ".
TEST_P(LookupSql, PutsTheConditionFirstOrAddsAWhere) {
    EXPECT_EQ(withLookupCondition(GetParam().sql, QStringLiteral(" C = :P ")), GetParam().expected);
}
// With a WHERE, the condition goes straight after that word and the old condition follows behind
// "and"; "where COD_EMPR = 1" becomes "where C = :P  and  COD_EMPR = 1". The word is found in
// either case, keeps its spelling and may stand in the middle of a line. In the last row the WHERE
// of the third line is untouched, because the second line already took the condition.
INSTANTIATE_TEST_SUITE_P(
    Table, LookupSql,
    ::testing::Values(SqlCase{"NoWhere", {"SELECT * FROM GN_TERCE"}, {"SELECT * FROM GN_TERCE", "WHERE  C = :P "}},
                      SqlCase{"WhereOnItsOwnLine",
                              {"SELECT * FROM GN_TERCE", "where COD_EMPR = 1"},
                              {"SELECT * FROM GN_TERCE", "where C = :P  and  COD_EMPR = 1"}},
                      SqlCase{"FirstWhereOnly",
                              {"SELECT A", "FROM T WHERE X=1", "AND Y WHERE"},
                              {"SELECT A", "FROM T WHERE C = :P  and  X=1", "AND Y WHERE"}}),
    zortest::CaseName());

// ---- parameter check

struct ParamCase {
    const char* name;
    // Changes the sound button that the test body has prepared, so a row shows only what differs
    // from it.
    std::function<void(TKPField&, db::DataSet&)> setup;
    const char* expected;  // empty: sound
};
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }
class LookupParameters : public ::testing::TestWithParam<ParamCase> {};
// Builds a button that passes the check: database name, data set, one variable and one target
// field that exists in the set. The row's setup then spoils one thing, and parameterError must
// return the exact message, or an empty text when nothing is wrong. The data set is declared
// before the button, so the button, which points to it, is destroyed first.
TEST_P(LookupParameters, ReportsTheFirstFault) {
    app();
    db::ClientDataSet ds;
    ds.setObjectName(QStringLiteral("CdsDestino"));
    ds.addField(QStringLiteral("COD_TERC"), db::FieldType::Integer);
    TKPField b(nullptr, QStringLiteral("KPFTerc"));
    b.setDataBaseName(QStringLiteral("ORVANE"));
    b.setDataSet(&ds);
    b.Variables() << QStringLiteral("COD_TERC");
    b.Destino() << QStringLiteral("COD_TERC");
    GetParam().setup(b, ds);
    EXPECT_EQ(b.parameterError().toStdString(), GetParam().expected);
}
// Some rows mark the edges of a rule. A database name of blanks counts as missing. " NOPE " is
// reported as [NOPE], so field names are trimmed before the search. The alias is refused for its
// point: "T.X" fails while "T" passes. In "counts", one variable stands against two targets, and
// the unequal numbers are reported although field X does not exist either.
INSTANTIATE_TEST_SUITE_P(
    Table, LookupParameters,
    ::testing::Values(
        ParamCase{"sound", [](TKPField&, db::DataSet&) {}, ""},
        ParamCase{"noDatabase", [](TKPField& b, db::DataSet&) { b.setDataBaseName(QStringLiteral("  ")); },
                  " Error pendiente definir nombre de base de datos en [KPFTerc]"},
        ParamCase{"noDataSet", [](TKPField& b, db::DataSet&) { b.setDataSet(nullptr); }, " Error pendiente definir query destino en [KPFTerc]"},
        ParamCase{"counts", [](TKPField& b, db::DataSet&) { b.Destino() << QStringLiteral("X"); },
                  " Error en parametrización de componente [KPFTerc] número de campos en variables y destino deben ser iguales "},
        ParamCase{"empty", [](TKPField& b, db::DataSet&) { b.Variables().clear(); b.Destino().clear(); },
                  " Error en parametrización de componente [KPFTerc] campos en variables y destino no definidos "},
        ParamCase{"missingField", [](TKPField& b, db::DataSet&) { b.setDestino({QStringLiteral(" NOPE ")}); },
                  " Error en parametrización de componente [KPFTerc] \r el campo [NOPE] no fue encontrado en query [CdsDestino]"},
        ParamCase{"aliasPoint", [](TKPField& b, db::DataSet&) { b.setAliasField(QStringLiteral("T.X")); },
                  " Error en parametrización de componente [KPFTerc] \r caracter [.] no valido en propiedad [AliasName] "},
        ParamCase{"oneLetterAlias", [](TKPField& b, db::DataSet&) { b.setAliasField(QStringLiteral("T")); }, ""}),
    zortest::CaseName());

// ---- the registry of 30

class LookupRegistry : public Headless {};
// Fills the registry with one button more than it can connect. Slots count from 1, so kLast is
// both the limit and the number of the last usable slot, and button KPFn is bound to field Fn to
// make slot, button and field easy to match.
TEST_F(LookupRegistry, TheButtonBeyondTheLastSlotIsRefusedAndEndsTheApplication) {
    constexpr int kLast = TKPField::kMaxButtons;
    constexpr int kBeyond = kLast + 1;
    // The terminated flag belongs to the one application object of the process. It is cleared here
    // so that an earlier case cannot satisfy the check, and again at the end so that later cases
    // do not start with it set.
    vcl::application().resetTerminated();
    auto form = std::make_unique<vcl::Form>();
    form->setObjectName(QStringLiteral("FrmPrueba"));
    // Declared after the form, so it is destroyed before the form that was passed to it as owner.
    db::ClientDataSet ds(form.get());
    ds.setObjectName(QStringLiteral("CdsDestino"));
    for (int i = 1; i <= kBeyond; ++i) ds.addField(QStringLiteral("F%1").arg(i), db::FieldType::String, 10);
    for (int i = 1; i <= kBeyond; ++i) {
        // The button is not handed to connectEvents, which takes no argument; it is reached
        // through the static registry.
        auto* b = new TKPField(form.get(), QStringLiteral("KPF%1").arg(i));
        b->setValidate(true);
        b->setDataBaseName(QStringLiteral("ORVANE"));
        b->setDataSet(&ds);
        b->Variables() << QStringLiteral("COD");
        b->Destino() << QStringLiteral("F%1").arg(i);
    }
    // The warning names the limit kLast, not the number of the refused button. It must be
    // announced before connectEvents, which shows the window and waits for its answer.
    vcl::ModalHooks::expect(QStringLiteral("lupa por aplicación [%1]").arg(kLast), vcl::mrOk);
    TKPField::connectEvents();
    EXPECT_TRUE(vcl::application().terminated());
    // The count includes the refused button, so it ends one above the limit. Code that walks the
    // registry cannot take registryCount as the number of connected buttons.
    EXPECT_EQ(TKPField::registryCount(), kBeyond);
    EXPECT_EQ(TKPField::registeredButton(kLast)->objectName(), QStringLiteral("KPF%1").arg(kLast));
    // A connected field carries its button's slot number in Tag and has an OnValidate handler. The
    // field of the refused button keeps Tag 0 and an empty handler, so the refusal leaves no
    // half-made connection behind.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("F%1").arg(kLast)).Tag, kLast);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("F%1").arg(kBeyond)).Tag, 0);
    EXPECT_FALSE(bool(ds.fieldByName(QStringLiteral("F%1").arg(kBeyond)).OnValidate));
    EXPECT_TRUE(bool(ds.fieldByName(QStringLiteral("F%1").arg(kLast)).OnValidate));
    vcl::application().resetTerminated();
}

TEST_F(LookupRegistry, ClearingABoundFieldRunsNoQueryAndBlanksTheLookUpValue) {
    auto form = std::make_unique<vcl::Form>();
    db::ClientDataSet ds(form.get());
    ds.addField(QStringLiteral("COD"), db::FieldType::String, 10);
    ds.createDataSet();
    auto* b = new TKPField(form.get(), QStringLiteral("KPFCod"));
    b->setValidate(true);
    b->setDataBaseName(QStringLiteral("ORVANE"));
    b->setDataSet(&ds);
    b->Variables() << QStringLiteral("COD");
    b->Destino() << QStringLiteral("COD");
    // A value left from an earlier lookup, so that the blank expected below can only come from
    // clearing the field.
    b->setLookUpValue(QStringLiteral("previo"));
    int chained = 0;
    // The field's own handler has to be in place before connectEvents, which puts the button's
    // handler on the field and keeps this one to call afterwards.
    ds.fieldByName(QStringLiteral("COD")).OnValidate = [&](db::Field&) { ++chained; };
    TKPField::connectEvents();
    ds.append();
    ds.fieldByName(QStringLiteral("COD")).clear();  // no validation query is set: it would raise
    EXPECT_EQ(b->lookUpValue(), QString());
    EXPECT_EQ(chained, 1);
    // Drops the record that append began, so the set is not destroyed in the middle of an insert.
    ds.cancel();
}

// A second Conectar_Eventos keeps the field's own handler as the one to
// chain to: a validation runs it once, and never itself again.
TEST_F(LookupRegistry, ASecondConnectionChainsToTheFieldsOwnHandlerOnce) {
    auto form = std::make_unique<vcl::Form>();
    db::ClientDataSet ds(form.get());
    ds.addField(QStringLiteral("COD"), db::FieldType::String, 10);
    ds.createDataSet();
    auto* b = new TKPField(form.get(), QStringLiteral("KPFCod"));
    b->setValidate(true);
    b->setDataBaseName(QStringLiteral("ORVANE"));
    b->setDataSet(&ds);
    b->Variables() << QStringLiteral("COD");
    b->Destino() << QStringLiteral("COD");
    int chained = 0;
    ds.fieldByName(QStringLiteral("COD")).OnValidate = [&](db::Field&) { ++chained; };
    // The first call takes the counting handler as the one to chain to. The second finds the
    // button's own handler on the field and must not take that one, or a validation would call
    // itself without end.
    TKPField::connectEvents();
    TKPField::connectEvents();
    ds.append();
    ds.fieldByName(QStringLiteral("COD")).clear();
    EXPECT_EQ(chained, 1);
    ds.cancel();
}

// ---- grid links and the parameter scramble

struct ScrambleCase {
    const char* name;
    const char* text;
};
void PrintTo(const ScrambleCase& c, std::ostream* os) { *os << "[" << c.text << "]"; }
class Scramble : public ::testing::TestWithParam<ScrambleCase> {};
// Scrambled text has three digits for each character, so "ab" becomes 6 digits and the 16
// characters of the "Parameters" row become 48. QString counts UTF-16 units, so an accented letter
// such as ñ is still one group, although it takes two bytes in the source text.
TEST_P(Scramble, RoundTrips) {
    const QString t = QString::fromUtf8(GetParam().text);
    const QString s = scrambleParams(t);
    EXPECT_EQ(s.size(), t.size() * 3);
    EXPECT_EQ(unscrambleParams(s), t);
}
INSTANTIATE_TEST_SUITE_P(Table, Scramble,
                         ::testing::Values(ScrambleCase{"Empty", ""}, ScrambleCase{"OneCharacter", "a"},
                                           ScrambleCase{"TwoCharacters", "ab"},
                                           ScrambleCase{"Parameters", "P=1&U=ANA&E=12&X"},
                                           ScrambleCase{"AccentsAndQuotes", "año ñ \"x\""}),
                         zortest::CaseName());

// A round trip alone would also pass if the order were never changed, so this pins the format
// itself. A group is the character's code plus kScrambleOffset, padded with zeros to three digits,
// and for "ab" the group of b comes before that of a.
TEST(ScrambleOrder, TwoCharactersPutTheSecondFirst) {
    const QString s = scrambleParams(QStringLiteral("ab"));
    EXPECT_EQ(s, QStringLiteral("%1%2").arg(int('b') + kScrambleOffset, 3, 10, QLatin1Char('0')).arg(int('a') + kScrambleOffset, 3, 10, QLatin1Char('0')));
}

// "12" is shorter than one group. The error is raised to the caller; no part of the text is
// returned as if it had been read.
TEST(ScrambleOrder, TextNotInGroupsOfThreeDigitsIsAConversionError) {
    EXPECT_THROW(unscrambleParams(QStringLiteral("12")), rtl::EConvertError);
}

struct LinkCase {
    const char* name;
    const char* field;
    const char* text;
    // Picks the form of the comparison. False compares the field directly, as in COD_EMPL=15; true
    // puts UPPER on both sides, so that the case of the letters does not matter.
    bool plain;
    const char* expected;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.field << " = [" << c.text << "]" << (c.plain ? " as text" : ""); }
class LinkCondition : public ::testing::TestWithParam<LinkCase> {};
// The condition starts with AND because it is meant to be added to conditions that already exist.
// An empty text compared as text gives an empty condition, which callers must be ready to receive.
TEST_P(LinkCondition, ComparesTheFieldWithTheCellText) {
    const auto& c = GetParam();
    EXPECT_EQ(linkCondition(c.field, c.text, c.plain).toStdString(), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Table, LinkCondition,
                         ::testing::Values(LinkCase{"Number", "COD_EMPL", "15", false, "AND COD_EMPL=15"},
                                           LinkCase{"Text", "NOM_EMPL", "ana", true, "AND UPPER(NOM_EMPL) = UPPER (ana)"},
                                           LinkCase{"EmptyTextNoCondition", "NOM_EMPL", "", true, ""}),
                         zortest::CaseName());

// isWebTarget decides between the two kinds of link, and "hTTp" shows that the case of the scheme
// does not count. For a program, the target is the program's name and the condition its argument.
TEST(GridLinks, ProgramTargetIsOneArgumentWithTheQuotedCondition) {
    EXPECT_FALSE(isWebTarget(QStringLiteral("prog.exe")));
    EXPECT_TRUE(isWebTarget(QStringLiteral("hTTp://x/?K=1")));
    const ProgramLaunch l = programLaunch(QStringLiteral("prog.exe"), QStringLiteral("AND COD_EMPL=15"));
    EXPECT_EQ(l.program, QStringLiteral("prog.exe"));
    // One list element, with the double quotes as part of it. Its blanks do not split it, so the
    // program receives the condition in one piece.
    EXPECT_EQ(l.args, QStringList{QStringLiteral("\"AND COD_EMPL=15\"")});
}

TEST(GridLinks, WebAddressPutsTheCompanyInTheThirdParameterAndAddsTheCondition) {
    // The third parameter's leading digits are the company; every occurrence of them is replaced.
    const QString target = QStringLiteral("http://suite/p.aspx?K=") + scrambleParams(QStringLiteral("U=ANA&P=X&77z77&Q=1"));
    const QString address = webLinkAddress(target, QStringLiteral("AND A=1"), 5);
    ASSERT_TRUE(address.startsWith(QStringLiteral("http://suite/p.aspx?K=")));
    // With company 5, "77z77" becomes "5z5". The text has three separators, fewer than six, so the
    // quoted condition is added as one more parameter behind "&".
    EXPECT_EQ(unscrambleParams(address.mid(22)), QStringLiteral("U=ANA&P=X&5z5&Q=1&\"AND A=1\""));
    // A third parameter that does not start with digits carries no company and stays as it is.
    const QString named = QStringLiteral("http://suite/p.aspx?K=") + scrambleParams(QStringLiteral("U=ANA&P=X&E=77&Q=1"));
    EXPECT_EQ(unscrambleParams(webLinkAddress(named, QStringLiteral("AND A=1"), 5).mid(22)),
              QStringLiteral("U=ANA&P=X&E=77&Q=1&\"AND A=1\""));
    // Six or more separators: the condition follows after a blank.
    const QString many = QStringLiteral("http://suite/p.aspx?k=") + scrambleParams(QStringLiteral("A&B&3&D&E&F&G"));
    // The seven parameters have six separators, so the condition is joined with a blank and not
    // with "&". The key is a small k here and is accepted as well, and company 8 takes the place
    // of the 3.
    EXPECT_EQ(unscrambleParams(webLinkAddress(many, QStringLiteral("AND A=1"), 8).mid(22)),
              QStringLiteral("A&B&8&D&E&F&G \"AND A=1\""));
    // "A&B" has no third parameter to hold the company, which is an error and not an address
    // passed on unchanged.
    const QString two = QStringLiteral("http://s/?K=") + scrambleParams(QStringLiteral("A&B"));
    EXPECT_THROW(webLinkAddress(two, {}, 1), rtl::Exception);
}

TEST(GridColours, OddRowsAndNoRecordNumberInTheFirstRowColourEvenRowsInTheSecond) {
    using namespace vcl;
    // The arguments are: current row or not, record number, the column's own colour, first and
    // second row colour, and focus colour. Here the column has clWindow, which gives way to the
    // row colours. Record number -1 is handled like an odd row.
    EXPECT_EQ(cellColors(false, -1, clWindow, clWhite, clInfoBk, clHighlight).background, clWhite);
    EXPECT_EQ(cellColors(false, 1, clWindow, clWhite, clInfoBk, clHighlight).background, clWhite);
    EXPECT_EQ(cellColors(false, 2, clWindow, clWhite, clInfoBk, clHighlight).background, clInfoBk);
}

TEST(GridColours, CurrentRowInTheFocusColourWithHighlightedText) {
    using namespace vcl;
    // Row 2 would be clInfoBk by its number, but being current comes first. The text colour
    // changes along with the background, so the text stays readable on the highlight.
    EXPECT_EQ(cellColors(true, 2, clWindow, clWhite, clInfoBk, clHighlight).background, clHighlight);
    EXPECT_EQ(cellColors(true, 2, clWindow, clWhite, clInfoBk, clHighlight).text, clHighlightText);
}

TEST(GridColours, ColumnInAKeptColourKeepsItOnEveryRow) {
    using namespace vcl;
    // The column's colour is looked at before the current row and the row number: clGray stays
    // even on the current row, and 0xE9E9E9 stays on an even row that is not current.
    EXPECT_EQ(cellColors(true, 2, clGray, clWhite, clInfoBk, clHighlight).background, clGray);
    EXPECT_EQ(cellColors(false, 2, TColor(0xE9E9E9), clWhite, clInfoBk, clHighlight).background, TColor(0xE9E9E9));
}

TEST(GridLinks, CrearVinculosWithUnequalFieldAndTargetCountsLinksNothing) {
    app();
    TOrvaneDBgrid grid;
    // Two fields against three targets. The whole call is dropped; the first two are not paired up
    // with the surplus target ignored.
    grid.CrearVinculos({QStringLiteral("A"), QStringLiteral("B")}, {rtl::Variant(QStringLiteral("x")), rtl::Variant(QStringLiteral("y")), rtl::Variant(QStringLiteral("z"))});
    EXPECT_FALSE(grid.vincular());
    EXPECT_TRUE(grid.FCampos().isEmpty());
}

TEST(GridLinks, ProgramLinkRunsOnAPlainRightClickWithTheConditionAsOneArgument) {
    app();
    TOrvaneDBgrid grid;
    db::ClientDataSet ds;
    ds.addField(QStringLiteral("COD_EMPL"), db::FieldType::Integer);
    ds.createDataSet();
    ds.appendRecord({rtl::Variant(std::int32_t(15))});
    vcl::DataSource src;
    src.setDataSet(&ds);
    grid.setDataSource(&src);
    grid.CrearVinculos({QStringLiteral("COD_EMPL")}, {rtl::Variant(QStringLiteral("prog.exe"))});
    ASSERT_TRUE(grid.vincular());
    QString program;
    QStringList args;
    int launches = 0;
    // The hook takes the place of the real launch: it notes what would be started and returns
    // true, so no program runs.
    os::setLaunchHook([&](const QString& p, const QStringList& a) { program = p; args = a; ++launches; return true; });
    grid.show();
    // Shift is tried first, while the counter is still 0. The same click without a modifier then
    // brings it to exactly 1, which shows that the modifier made the difference.
    grid.titleMousePress(0, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(launches, 0);
    grid.titleMousePress(0, Qt::RightButton, Qt::NoModifier);
    // The hook is shared by the process and refers to locals of this case, so it is removed before
    // they go out of scope.
    os::setLaunchHook({});
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(program, QStringLiteral("prog.exe"));
    EXPECT_EQ(args, QStringList{QStringLiteral("\"AND COD_EMPL=15\"")});
}

TEST(GridLinks, WebLinkWithoutTheParametersLibraryOpensNothing) {
    app();
    // A library once loaded stays in the process: after a case that loaded
    // the parameters library (a whole, shuffled run) it cannot be missing.
    if (void* h = dlopen(ZOR_TEST_LIB_DIR "/libZorParams.so", RTLD_NOW | RTLD_NOLOAD)) {
        // With RTLD_NOLOAD, dlopen loads nothing and returns a handle only if the library is
        // already in the process. That handle still counts as a use of the library, and dlclose
        // gives it back.
        dlclose(h);
        GTEST_SKIP() << "the parameters library is loaded in this process already";
    }
    // Points the library search to a directory that does not exist. This must be set before
    // openLink.
    qputenv("ZOR_LIB_DIR", "/nonexistent");
    TOrvaneDBgrid grid;
    db::ClientDataSet ds;
    ds.addField(QStringLiteral("COD_EMPL"), db::FieldType::Integer);
    ds.createDataSet();
    ds.appendRecord({rtl::Variant(std::int32_t(15))});
    vcl::DataSource src;
    src.setDataSet(&ds);
    grid.setDataSource(&src);
    grid.CrearVinculos({QStringLiteral("COD_EMPL")},
                       {rtl::Variant(QStringLiteral("http://s/p?K=") + scrambleParams(QStringLiteral("A&B&1")))});
    int launches = 0;
    os::setLaunchHook([&](const QString&, const QStringList&) { ++launches; return true; });
    // Written out as a try block because the message is checked too, and only its beginning: what
    // follows the carriage return is left open.
    try {
        grid.openLink(QStringLiteral("COD_EMPL"));
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("No ha sido posible encontrar la librería de parámetros Orvane Teluma: ZorParams.dll\r")));
    }
    os::setLaunchHook({});
    qunsetenv("ZOR_LIB_DIR");
    // The error comes before the launch, so a web link whose parameters could not be stored opens
    // no address.
    EXPECT_EQ(launches, 0);
}

TEST(GridLinks, WebLinkStoresTheSuiteParametersAndOpensTheRescrambledAddress) {
    app();
    // The link writes a parameters file to XDG_RUNTIME_DIR. A temporary directory keeps the file
    // out of the user's real one and is removed when the case ends.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The old value is kept so it can be put back below. A null array means the variable was not
    // set at all, which differs from set but empty, hence the choice between qunsetenv and
    // qputenv.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("ZOR_LIB_DIR", ZOR_TEST_LIB_DIR);
    TOrvaneDBgrid grid;
    db::ClientDataSet ds;
    ds.addField(QStringLiteral("NOM_EMPL"), db::FieldType::String, 20);
    ds.addField(QStringLiteral("COD_EMPR"), db::FieldType::Integer);
    ds.createDataSet();
    ds.appendRecord({rtl::Variant(QStringLiteral("ana")), rtl::Variant(std::int32_t(7))});
    vcl::DataSource src;
    src.setDataSet(&ds);
    grid.setDataSource(&src);
    const QString target = QStringLiteral("http://s/p?K=") + scrambleParams(QStringLiteral("U=A&P=B&3x3"));
    grid.CrearVinculos({QStringLiteral("NOM_EMPL")}, {rtl::Variant(target)});
    QStringList opened;
    // Collects program and arguments in one list, so the check below finds the address whether it
    // is passed as the program or as an argument.
    os::setLaunchHook([&](const QString& p, const QStringList& a) { opened << p << a; return true; });
    bool done = false;
    // EXPECT_NO_THROW lets the case go on after an error, so the hook and both variables are put
    // back before the results are looked at.
    EXPECT_NO_THROW(done = grid.openLink(QStringLiteral("NOM_EMPL")));
    os::setLaunchHook({});
    qunsetenv("ZOR_LIB_DIR");
    if (savedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    EXPECT_TRUE(done);
    // The company comes from the record's COD_EMPR.
    const QString expected = QStringLiteral("http://s/p?K=") +
                             scrambleParams(QStringLiteral("U=A&P=B&7x7&\"AND UPPER(NOM_EMPL) = UPPER (ana)\""));
    // Company 7 from the record turns "3x3" into "7x7". The condition is in the text form because
    // NOM_EMPL is a string field, and it is added behind "&" since the parameters have only two
    // separators.
    EXPECT_TRUE(opened.contains(expected)) << opened.join(QLatin1Char(' ')).toStdString();
    QFile params(QDir(runtime.path()).filePath(QStringLiteral("ZorParams.txt")));
    ASSERT_TRUE(params.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(params.readAll()), QStringLiteral("Orvane by Teluma V14.0"));
}

// ---- navigator

TEST(Navigator, SpanishHintsInButtonOrder) {
    app();
    TKNavegador nav;
    // Twelve hints in the order of vcl::NavigateBtn, since the loop below uses the same index for
    // the button and its text. A button added to that enumeration needs its hint here at the same
    // position.
    const QStringList expected = {"Primer Registro", "Anterior", "Siguiente", "Último Registro", "Insertar", "Borrar",
                                  "Editar", "Aplicar", "Cancelar", "Refrescar", "Aplicar Cambios", "Cancelar Cambios"};
    EXPECT_EQ(nav.hints(), expected);
    for (int i = 0; i < vcl::navButtonCount; ++i) {
        EXPECT_EQ(nav.button(vcl::NavigateBtn(i))->toolTip(), expected[i]) << i;
        EXPECT_EQ(nav.button(vcl::NavigateBtn(i))->size(), QSize(24, 18)) << i;
    }
}

// ---- code combos

TEST(CodeBox, FieldShowsItsCodeAndAbsentCodeShowsNothing) {
    app();
    db::ClientDataSet ds;
    ds.addField(QStringLiteral("PRI_ALER"), db::FieldType::String, 1);
    ds.createDataSet();
    ds.appendRecord({rtl::Variant(QStringLiteral("1"))});
    // "9" is not among the codes given to the box, so this record shows what happens to an unknown
    // code.
    ds.appendRecord({rtl::Variant(QStringLiteral("9"))});
    vcl::DataSource src;
    src.setDataSet(&ds);
    TDBCmbCodigoBox box;
    box.setItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    // Items and codes are paired by position: code "1" stands at index 1 and therefore shows
    // "Media".
    box.setCodigos({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    box.setDataSource(&src);
    box.setDataField(QStringLiteral("PRI_ALER"));
    ds.first();
    EXPECT_EQ(box.currentIndex(), 1);
    ds.next();
    EXPECT_EQ(box.currentIndex(), -1);
    ds.edit();
    // With nothing selected, updateData writes an empty text, so the unknown "9" is replaced.
    // Merely showing the record does not change it; this takes a call while the set is in edit
    // state.
    box.updateData();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("PRI_ALER")).asString(), QString());
    ds.cancel();
    box.setInControlGrid(true);
    // The simple style is refused once the box is marked as part of a control grid, so
    // setInControlGrid has to come first here.
    EXPECT_THROW(box.setStyleValue(TDBCmbCodigoBox::csSimple), rtl::EDatabaseError);
    // An empty code matches no entry and gives -1, the same index as an unknown code.
    EXPECT_EQ(codeIndex({"0", "1"}, ""), -1);
}

// Paste and cut in the text box of a browsing combo start editing, as typing
// does, and a pasted description stores its code.
TEST(CodeBox, PasteAndCutStartEditingAndAPastedDescriptionStoresItsCode) {
    app();
    db::ClientDataSet ds;
    ds.addField(QStringLiteral("PRI_ALER"), db::FieldType::String, 1);
    ds.createDataSet();
    ds.appendRecord({rtl::Variant(QStringLiteral("1"))});
    vcl::DataSource src;
    src.setDataSet(&ds);
    TDBCmbCodigoBox box;
    box.setItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    box.setCodigos({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    box.setDataSource(&src);
    box.setDataField(QStringLiteral("PRI_ALER"));
    ds.first();
    ASSERT_NE(box.lineEdit(), nullptr);
    ASSERT_EQ(box.currentText(), QStringLiteral("Media"));
    auto press = [&](Qt::Key k) {
        // The key event goes straight to the line edit, so the box needs neither to be shown nor
        // to have the focus.
        QKeyEvent down(QEvent::KeyPress, k, Qt::ControlModifier);
        QApplication::sendEvent(box.lineEdit(), &down);
    };

    QApplication::clipboard()->setText(QStringLiteral("Baja"));
    // The whole text is selected so that the paste replaces "Media"; otherwise the two
    // descriptions would be joined into one that matches no item.
    box.lineEdit()->selectAll();
    press(Qt::Key_V);
    EXPECT_EQ(ds.state(), db::DataSetState::Edit);
    EXPECT_EQ(box.currentText(), QStringLiteral("Baja"));
    box.updateData();
    // "Baja" is the third item, index 2, and its code "2" is what reaches the field, not the
    // pasted description.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("PRI_ALER")).asString(), QStringLiteral("2"));
    // Returns the set to browsing and the box to "Media", so the cut below starts from the same
    // state as the paste did.
    ds.cancel();

    ASSERT_EQ(box.currentText(), QStringLiteral("Media"));
    box.lineEdit()->selectAll();
    press(Qt::Key_X);
    EXPECT_EQ(ds.state(), db::DataSetState::Edit);
    EXPECT_EQ(box.currentText(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Media"));
    ds.cancel();
}

// ---- calendar

class Calendar : public Headless {};
TEST_F(Calendar, CancelAnswersUnknownAndLeavesTheFieldAlone) {
    TKsFecha b;
    b.setFecha(QStringLiteral("05/03/2024"));
    // Announced before click(), because the click opens the calendar and returns only once it has
    // closed; the handler works on the window in between. The static_cast relies on the window
    // called "OrvaneDate" being a TOrvaneDate.
    vcl::ModalHooks::expect(QStringLiteral("OrvaneDate"), [](QWidget* w) {
        auto* d = static_cast<TOrvaneDate*>(w);
        EXPECT_EQ(rtl::dateToStr(d->MnthClndrOrvane->date()), QStringLiteral("05/03/2024"));
        d->SpeedButton1->click();
    });
    int clicks = 0;
    b.OnClick = [&](QObject*) { ++clicks; };
    b.click();
    // A cancelled calendar does not keep the starting date: the button answers with the word
    // "Unknown", which callers must tell apart from a date. OnClick still runs, once, as it does
    // not depend on the answer.
    EXPECT_EQ(b.fecha(), QStringLiteral("Unknown"));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Calendar, UnparsableStartOpensOnTodayAndAcceptReturnsTheDate) {
    TKsFecha b;
    b.setFecha(QStringLiteral("no es fecha"));
    vcl::ModalHooks::expect(QStringLiteral("OrvaneDate"), [](QWidget* w) {
        auto* d = static_cast<TOrvaneDate*>(w);
        // The text cannot be read as a date, and the calendar falls back to today without raising
        // an error.
        EXPECT_EQ(d->MnthClndrOrvane->date(), rtl::date());
        d->BtnAceptar->click();
    });
    b.click();
    EXPECT_EQ(b.fecha(), rtl::dateToStr(rtl::date()));
}

TEST_F(Calendar, BrowseStateWithoutAutoEditKeepsTheField) {
    db::ClientDataSet ds;
    ds.addField(QStringLiteral("FEC"), db::FieldType::String, 10);
    ds.createDataSet();
    ds.appendRecord({rtl::Variant(QStringLiteral("01/01/2020"))});
    vcl::DataSource src;
    src.setDataSet(&ds);
    // With AutoEdit off, the button may not put the browsing set into edit state by itself.
    src.setAutoEdit(false);
    TKsFecha b;
    b.setDataSource(&src);
    b.setDatField(QStringLiteral("FEC"));
    vcl::ModalHooks::expect(QStringLiteral("OrvaneDate"), [](QWidget* w) {
        auto* d = static_cast<TOrvaneDate*>(w);
        d->MnthClndrOrvane->setDate(rtl::encodeDate(2024, 2, 29));
        d->BtnAceptar->click();
    });
    b.click();
    // The button reports the chosen date, the leap day 29/02/2024, while the record keeps
    // 01/01/2020. The two can differ, so the button's value does not prove that the field was
    // written.
    EXPECT_EQ(b.fecha(), QStringLiteral("29/02/2024"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("FEC")).asString(), QStringLiteral("01/01/2020"));
}

TEST_F(Calendar, BlankDateFormatIsSetBeforeReading) {
    rtl::FormatSettings& fs = rtl::formatSettings();
    const QString saved = fs.shortDateFormat;
    // Two blanks count as no format. The settings are shared by the process, so the old format is
    // put back at the end for the cases that follow.
    fs.shortDateFormat = QStringLiteral("  ");
    TKsFecha b;
    vcl::ModalHooks::expect(QStringLiteral("OrvaneDate"), vcl::mrCancel);
    b.click();
    EXPECT_EQ(fs.shortDateFormat, QStringLiteral("dd/MM/yyyy"));
    fs.shortDateFormat = saved;
}

TEST(CapturaWindow, IsTheProcessWindowUntilDeletedAndDeletesCleanly) {
    app();
    auto* c = new TCaptura;
    EXPECT_EQ(c->objectName(), QStringLiteral("Captura"));
    EXPECT_EQ(TCaptura::current(), c);
    // instance() is asked while a window exists and returns that one; a second is not created.
    EXPECT_EQ(TCaptura::instance(), c);
    delete c;  // its data set ends after its buttons: no handler may reach them
    EXPECT_EQ(TCaptura::current(), nullptr);
}

// The version number is the last two digits of the year followed by ".0": 2026 gives 26.0.
TEST(CapturaText, VersionLabelOfTheYear) { EXPECT_EQ(versionLabel(2026), QStringLiteral("Versión 26.0 2026")); }

TEST(CapturaText, SearchTextFitsTheColumnTypeOrIsRefused) {
    // For number columns the whole text must be a number, so "12a" is refused although it begins
    // with one. A string column accepts "abc".
    EXPECT_FALSE(searchValueFits(QStringLiteral("12a"), db::FieldType::Integer));
    EXPECT_TRUE(searchValueFits(QStringLiteral("12"), db::FieldType::LargeInt));
    EXPECT_TRUE(searchValueFits(QStringLiteral("abc"), db::FieldType::String));
}
