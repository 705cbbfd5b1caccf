// The decisions of the start-up and the services, driven by tables.
#include "framework/frmcliancestro.h"
#include "framework/klistcomponents.h"
#include "framework/remotefunction.h"
#include "framework/startuprules.h"
#include "data/sclientdataset.h"
#include "platform/rtl/exceptions.h"
#include "support/about.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using namespace framework;
using rtl::Variant;
using rtl::VariantArray;

// pos, company and type are expected from the host's profile, granted and auditor from the
// server's. pos counts from 1, so the A of 12A is at 3.
struct ProfileCase {
    const char* host;    // profile the host passes
    const char* server;  // profile the server answers
    int pos;
    const char* company;
    const char* type;
    bool granted, auditor;
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.host << " / " << c.server; }

class Profiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(Profiles, TypeLetterCompanyAndAccess) {
    const auto& c = GetParam();
    const UserProfile p = parseUserProfile(QString::fromUtf8(c.host));
    EXPECT_EQ(p.posTipo, c.pos);
    EXPECT_EQ(p.codEmpr, QString::fromUtf8(c.company));
    EXPECT_EQ(p.tipUsua, QString::fromUtf8(c.type));
    // The letter is located again in the server's profile. For host 7C0000S and server 17C0000S it
    // is at 2 and 3; reading the server's text at 2 would find the digit 7.
    const Permission perm = decidePermission(QString::fromUtf8(c.server), typeLetterPosition(QString::fromUtf8(c.server)), true);
    EXPECT_EQ(perm.granted, c.granted);
    EXPECT_EQ(perm.auditor, c.auditor);
}

// Type A grants access and makes the user an auditor, D grants access alone, and C needs an S five
// places after its letter: 7C0000S passes, while 7C0000N and 7C, which ends before that place, are
// refused.
INSTANTIATE_TEST_SUITE_P(Table, Profiles,
                         ::testing::Values(ProfileCase{"12A", "12A", 3, "12", "A", true, true},
                                           ProfileCase{"7C0000S", "7C0000S", 2, "7", "C", true, false},
                                           ProfileCase{"7C0000N", "7C0000N", 2, "7", "C", false, false},
                                           ProfileCase{"7C", "7C", 2, "7", "C", false, false},
                                           ProfileCase{"3D", "3D", 2, "3", "D", true, false},
                                           // "D" first, a later "C" is the type letter.
                                           ProfileCase{"5D1C0000S", "5D1C0000S", 4, "5D1", "C", true, false},
                                           // The server's profile of another company, whose code has
                                           // another number of digits, is read where its letter is.
                                           ProfileCase{"7C0000S", "17C0000S", 2, "7", "C", true, false},
                                           ProfileCase{"12C0000S", "1C0000S", 3, "12", "C", true, false},
                                           ProfileCase{"12C0000S", "1C0000N", 3, "12", "C", false, false},
                                           ProfileCase{"7A", "120A", 2, "7", "A", true, true},
                                           // A profile without a type letter grants nothing.
                                           ProfileCase{"7D", "7", 2, "7", "D", false, false}),
                         [](const ::testing::TestParamInfo<ProfileCase>& i) {
                             // Test names must be unique, and the host alone would repeat one:
                             // 7C0000S and 12C0000S each head two rows.
                             return std::string("Host") + i.param.host + "_Server" + i.param.server;
                         });

TEST(Profile, WithoutTypeLetterRaises) {
    try {
        parseUserProfile(QStringLiteral("1234"));
        // FAIL leaves the test by returning, so the handler below sees only what parseUserProfile
        // threw.
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Tipo de Usuario Invalido"));
    }
}

TEST(Profile, NoUserIsDenied) { EXPECT_FALSE(decidePermission(QStringLiteral("1A"), 2, false).granted); }

TEST(StatusBar, TextNamesEngineBaseServerAndProtocol) {
    EXPECT_EQ(statusBarText("ORA", "BASE", "SRV", "DCOM"),
              QStringLiteral("    Motor :ORA  Base : BASE  Servidor : SRV     Protocolo: DCOM"));
    // The base is zor.db and the server local, yet Base stays blank and the base name takes the
    // Servidor slot; local appears nowhere.
    EXPECT_EQ(statusBarText("PG", "zor.db", "local", "HTTP"),
              QStringLiteral("    Motor :PG  Base :   Servidor : zor.db     Protocolo: HTTP"));
}

TEST(StatusBar, ColourFollowsTheEngineAndTheTrace) {
    // The last argument of engineColor is what an engine without its own colour gets back, as
    // SQLITE shows. The second ORA row checks that the trace wins over the engine's red.
    const struct {
        const char* engine;
        bool trace;
        vcl::TColor want;
    } table[] = {
        {"ORA", false, vcl::clRed},
        {"MSSQL", false, vcl::clBlue},
        {"PG", false, vcl::clGreen},
        {"SQLITE", false, vcl::clBtnFace},
        {"ORA", true, 0x0006FFFF}};
    for (const auto& c : table) EXPECT_EQ(engineColor(c.engine, c.trace, vcl::clBtnFace), c.want) << c.engine;
}

TEST(Companies, CommaTextSplitsAtCommasOutsideQuotes) {
    // Blanks do not split, so Empresa Uno needs no quotes. Inside quotes a doubled quote stands
    // for one. Nothing between two commas is kept as an empty entry, but an empty text gives no
    // entries at all.
    const struct {
        const char* text;
        QStringList want;
    } table[] = {
        {"", {}},
        {"1,2,3", {"1", "2", "3"}},
        {"Empresa Uno,\"Comercial, S.A.\"", {"Empresa Uno", "Comercial, S.A."}},
        {"\"Dice \"\"Hola\"\"\",B", {"Dice \"Hola\"", "B"}},
        {"A,,B", {"A", "", "B"}},
    };
    for (const auto& c : table) EXPECT_EQ(splitCommaText(QString::fromUtf8(c.text)), c.want) << c.text;
}

TEST(Companies, TheHostsCompanyIsSelectedOrElseTheFirst) {
    EXPECT_EQ(companyIndex({"1", "2", "3"}, "2"), 1);
    // An unknown code gives 0, not -1, so the result does not tell whether the code was found.
    EXPECT_EQ(companyIndex({"1", "2", "3"}, "9"), 0);
}

TEST(Companies, PanelIsHighlightedOnACompanyOtherThanTheHostsByNumber) {
    EXPECT_EQ(companyPanelColor("2", "1"), vcl::clInfoBk);
    EXPECT_EQ(companyPanelColor("1", "1"), vcl::clBtnFace);
    EXPECT_EQ(companyPanelColor("1", "01"), vcl::clBtnFace);
}

TEST(Help, ModuleCodeIsTheTwoLettersAfterTheFirstUpperCased) {
    EXPECT_EQ(helpModuleCode("KDulvar"), QStringLiteral("DU"));
    EXPECT_EQ(helpModuleCode("K"), QString());
}

// A null pointer has a letter of its own, and X covers plain rtl::Exception as well as
// std::runtime_error. std::bad_alloc gets no letter: it comes back out of errorKind, so callers
// must expect that throw.
TEST(ErrorHook, EachExceptionClassHasItsKindLetter) {
    EXPECT_EQ(errorKind(nullptr), "G");
    EXPECT_EQ(errorKind(std::make_exception_ptr(rtl::EDatabaseError("x"))), "D");
    EXPECT_EQ(errorKind(std::make_exception_ptr(rtl::EConvertError("x"))), "C");
    EXPECT_EQ(errorKind(std::make_exception_ptr(rtl::EOutOfResources("x"))), "R");
    EXPECT_EQ(errorKind(std::make_exception_ptr(rtl::Exception("x"))), "X");
    EXPECT_EQ(errorKind(std::make_exception_ptr(std::runtime_error("x"))), "X");
    EXPECT_THROW(errorKind(std::make_exception_ptr(std::bad_alloc())), std::bad_alloc);
}

TEST(Export, CalculatedFieldsNeverAndAuditFieldsOnlyForTheAuditorByTheirExactName) {
    const struct {
        const char* name;
        // calc wins over auditor, as TOTAL shows. upper selects the spelling in which audit names
        // are recognised: without it act_usua is held back and ACT_USUA passes, with it ACT_USUA
        // is held back and act_hora passes.
        bool calc, auditor, upper, want;
    } table[] = {
        {"COD_EMPR", false, false, false, true},
        {"TOTAL", true, true, false, false},
        {"act_usua", false, false, false, false},
        {"act_usua", false, true, false, true},
        {"ACT_USUA", false, false, false, true},  // not an exact match
        {"ACT_USUA", false, false, true, false},
        {"act_hora", false, false, true, true},
        {"act_esta", false, false, false, false},
    };
    for (const auto& c : table) EXPECT_EQ(isExportedField(c.name, c.calc, c.auditor, c.upper), c.want) << c.name;
}

TEST(InputOption, SizingAndDefaultIndex) {
    auto w = [](const QString& s) { return int(s.size()) * 6; };
    const QStringList three{"Uno", "Dos", "Tres"};
    EXPECT_EQ(layoutInputOption("T", three, "", 0, w).selectedIndex, 0);
    EXPECT_EQ(layoutInputOption("T", three, "", 2, w).selectedIndex, 2);
    // Three options have indexes 0 to 2; a default outside them on either side selects nothing and
    // is not clamped.
    EXPECT_EQ(layoutInputOption("T", three, "", 3, w).selectedIndex, -1);
    EXPECT_EQ(layoutInputOption("T", three, "", -1, w).selectedIndex, -1);
    const InputOptionLayout l = layoutInputOption("T", three, "", 0, w);
    // Each option takes 28, so three give 84 and five give 140. The width 185 is a minimum, as the
    // longest option measures only 24 with 6 per character.
    EXPECT_EQ(l.groupHeight, 84);
    EXPECT_EQ(l.groupWidth, 185);
    EXPECT_EQ(l.okLeft, 201);
    EXPECT_EQ(l.cancelTop, 41);
    EXPECT_EQ(l.clientHeight, 102);
    // The sum used for the wider cases, 185 + 75 + 24, gives only 284, so a lower bound sets the
    // client width here. The height 102 likewise exceeds 8 + 84 + 8.
    EXPECT_EQ(l.clientWidth, 287);
    // A long option widens the group, and the client follows.
    const InputOptionLayout wide = layoutInputOption("T", {QString(50, 'x')}, "", 0, w);
    EXPECT_EQ(wide.groupWidth, 332);
    EXPECT_EQ(wide.clientWidth, 332 + 75 + 24);
    // A long caption widens the group and the client.
    const InputOptionLayout cap = layoutInputOption(QString(60, 'c'), three, "", 0, w);
    EXPECT_EQ(cap.groupWidth, 360);
    EXPECT_EQ(cap.clientWidth, std::max(360 + 64, 360 + 75 + 24));
    // Five options make the client taller.
    EXPECT_EQ(layoutInputOption("T", {"a", "b", "c", "d", "e"}, "", 0, w).clientHeight, 8 + 140 + 8);
}

TEST(RemoteFunction, NameGoesFirstAndTheErrorElementIsTakenOffTheAnswer) {
    Variant sent;
    GenericCall echo = [&](const Variant& in, Variant& out) {
        sent = in;
        out = Variant(VariantArray{Variant(QStringLiteral("")), Variant(std::int32_t(7)), Variant(QStringLiteral("b"))});
        return 0;
    };
    Variant out;
    QString err = "old";
    EXPECT_EQ(ExecRemoteFunctionTS(echo, "F", Variant(), out, err), 0);
    ASSERT_TRUE(sent.isArray());
    // An empty Variant adds no argument, so the name travels alone. The array of two passed later
    // follows the name element by element, which makes three.
    EXPECT_EQ(sent.arrayLength(), 1u);
    EXPECT_EQ(sent.toArray()[0].toString(), "F");
    // The answer had three elements; with the error text taken off the front, 7 moves from index 1
    // to 0.
    ASSERT_EQ(out.arrayLength(), 2u);
    EXPECT_EQ(out.toArray()[0].toInt(), 7);
    EXPECT_TRUE(err.isEmpty());

    EXPECT_EQ(ExecRemoteFunctionTS(echo, "F", Variant(VariantArray{Variant(std::int32_t(1)), Variant("x")}), out, err), 0);
    EXPECT_EQ(sent.arrayLength(), 3u);

    GenericCall onlyError = [](const Variant&, Variant& out) {
        out = Variant(VariantArray{Variant(QStringLiteral("Función desconocida"))});
        return 1;
    };
    EXPECT_EQ(ExecRemoteFunctionTS(onlyError, "G", Variant(), out, err), 1);
    EXPECT_EQ(err, "Función desconocida");
    // Nothing is left once the error is taken off, yet out is still an array, of length 0.
    EXPECT_TRUE(out.isArray());
    EXPECT_EQ(out.arrayLength(), 0u);

    GenericCall raising = [](const Variant&, Variant&) -> int { throw rtl::EOleException("sin red"); };
    EXPECT_EQ(ExecRemoteFunctionTS(raising, "H", Variant(), out, err), 1);
    EXPECT_EQ(err, QStringLiteral("Error al llamar la función remota 'H'\r\nError: sin red"));

    // The cast picks the overload that takes a connection. A null one is reported like a raising
    // call: result 1 and a text naming the function.
    EXPECT_EQ(ExecRemoteFunctionTS(static_cast<data::SDCOMConnection*>(nullptr), "I", Variant(), out, err), 1);
    EXPECT_TRUE(err.startsWith("Error al llamar la función remota 'I'\r\nError: "));
}

TEST(Helpers, ValOfVarArrayAndCopyFromTo) {
    // Index 1 holds a null and index 9 is past the end; both yield the default. Without a default,
    // index 9 gives an empty Variant, as does a value that is no array.
    const Variant a(VariantArray{Variant(std::int32_t(1)), Variant::null(), Variant("z")});
    EXPECT_EQ(ValOfVarArray(a, 0).toInt(), 1);
    EXPECT_EQ(ValOfVarArray(a, 1, Variant("d")).toString(), "d");
    EXPECT_EQ(ValOfVarArray(a, 9, Variant("d")).toString(), "d");
    EXPECT_TRUE(ValOfVarArray(a, 9).isEmpty());
    EXPECT_TRUE(ValOfVarArray(Variant("no"), 0).isEmpty());
    // [BOF] and [EOF] mean the ends of the text, so inc adds nothing for them. With real markers
    // inc decides whether they are kept around the y. A start marker that is not found gives an
    // empty string.
    const struct {
        const char *s, *a, *b;
        bool inc;
        const char* want;
    } table[] = {
        {"abc", "[BOF]", "[EOF]", false, "abc"},
        {"abc", "[BOF]", "[EOF]", true, "abc"},
        {"x<a>y</a>z", "<a>", "</a>", false, "y"},
        {"x<a>y</a>z", "<a>", "</a>", true, "<a>y</a>"},
        {"x<a>y", "<a>", "[EOF]", false, "y"},
        {"x</a>z", "[BOF]", "</a>", false, "x"},
        {"abc", "<q>", "[EOF]", false, ""},
    };
    for (const auto& c : table) EXPECT_EQ(CopyFromTo(c.s, c.a, c.b, c.inc), QString::fromUtf8(c.want)) << c.s;
}

TEST(Lists, ExportListAndRegistry) {
    TKDatasetToExportList list;
    // Declared after the list, the datasets are destroyed before it, while b is still listed.
    data::SClientDataSet a, b;
    a.setCommandText("  SELECT 1  ");
    EXPECT_EQ(list.Add(&a, " Uno "), 0);
    EXPECT_EQ(list.Add(&b, "Dos"), 1);
    // This 0 is not b's position, which stays 1; IndexOf is the way to find a dataset already
    // listed.
    EXPECT_EQ(list.Add(&b, "Otra"), 0);  // listed already, not at index 0
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->SQLInicial, "SELECT 1");
    EXPECT_EQ(list.Titulos({" ", " Extra "}), QStringList({"Extra", "Uno", "Dos"}));
    EXPECT_EQ(list.IndexOf(&b), 1);
    // Extract closes the gap, so an index kept from before no longer fits: b moves from 1 to 0.
    list.Extract(&a);
    EXPECT_EQ(list.IndexOf(&b), 0);

    TKListComponents reg;
    const int i = reg.Add();
    // The lookups below ignore both the outer blanks and the case of this name.
    reg.item(i)->setObjectName(" klngdefiorvane ");
    EXPECT_EQ(reg.ItemByName("KLngDefiOrvane"), reg.item(i));
    EXPECT_TRUE(reg.ItemIs<QObject>("KLNGDEFIORVANE"));
    EXPECT_FALSE(reg.ItemIs<QObject>(5));
    EXPECT_EQ(reg.ItemByName("otro"), nullptr);
}

TEST(About, TitleIsTheLastPartOfTheCaptionTrimmed) {
    EXPECT_EQ(support::aboutTitle("GESTION - Nomina - Reporte Terceros "), "Reporte Terceros");
    EXPECT_EQ(support::aboutTitle("  Reporte  "), "Reporte");
}

TEST(About, MemoryAndDiskFiguresWithThousandsSeparatorsAndUnits) {
    EXPECT_EQ(support::memoryText(8388608), "8,388,608 KB");
    EXPECT_EQ(support::memoryLoadText(63), "63 %");
    // The argument is in bytes: 1572864000 / 1048576 = 1500. memoryText takes KB and only groups
    // the digits.
    EXPECT_EQ(support::freeSpaceText(1572864000), "1,500 MB libres");
}
