#include "host/session.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <ostream>
#include <string>

namespace {

struct FilterCase {
    const char16_t* input;
    const char16_t* expected;
};
void PrintTo(const FilterCase& c, std::ostream* os);

// Case names that a test filter can name: the input with every other
// character replaced by "_".
std::string caseName(const char16_t* text) {
    std::string r;
    for (const char16_t* c = text; *c; ++c) r += (*c < 128 && std::isalnum(int(*c))) ? char(*c) : '_';
    return r.empty() ? std::string("vacio") : r;
}
void PrintTo(const FilterCase& c, std::ostream* os) { *os << caseName(c.input); }

class FilterExtraction : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterExtraction, PicksTheLastItemBeginningWithAnd) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(session::extractFilter(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected))
        << QString::fromUtf16(c.input).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterExtraction,
    ::testing::Values(
        // Two quoted items: the second, inner blanks kept.
        FilterCase{u"\"X1\" \"AND A.COD_EMPR = 1\"", u"AND A.COD_EMPR = 1"},
        // Unquoted items end at the first blank: and, a, =, 1.
        FilterCase{u"and a = 1", u"and"},
        // No item begins with AND.
        FilterCase{u"X1 Y2 \"COD = 1\"", u""},
        // An opening quote without a closing one: an empty item, then abc.
        FilterCase{u"\"abc", u""},
        FilterCase{u"\"and abc", u"and"},
        // The last item beginning with AND wins; case does not matter.
        FilterCase{u"\"AND A=1\" x \"and B = 2\" y", u"and B = 2"},
        FilterCase{u"ANDERSON", u"ANDERSON"},
        // Leading and trailing blanks around the items.
        FilterCase{u"   \"AND C = 'x y'\"   ", u"AND C = 'x y'"},
        FilterCase{u"  AND  ", u"AND"},
        // Quotes right after an item's start: the first character of the text
        // is dropped and the item runs to the quote.
        FilterCase{u"ab\"cd\"", u""},
        FilterCase{u"xAND\"q\"", u"AND"},
        // Several quoted items separated by many blanks.
        FilterCase{u"\"\"   \"AND Z = 9\"", u"AND Z = 9"},
        FilterCase{u"", u""}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return "Case" + std::to_string(i.index) + "_" + caseName(i.param.input); });

TEST(FilterExtraction, EveryInputTerminates) {
    // Texts made of the three characters that steer the scan, all lengths up to 7.
    const QChar alphabet[] = {u' ', u'"', u'a'};
    for (int len = 1; len <= 7; ++len) {
        int combos = 1;
        for (int i = 0; i < len; ++i) combos *= 3;
        for (int n = 0; n < combos; ++n) {
            QString s;
            for (int i = 0, k = n; i < len; ++i, k /= 3) s.append(alphabet[k % 3]);
            const QString r = session::extractFilter(s);
            EXPECT_TRUE(r.isEmpty() || r.toUpper().startsWith(u"AND")) << s.toStdString();
        }
    }
}

struct VersionCase {
    const char16_t* input;
    const char16_t* version;
    const char16_t* date;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << caseName(c.input); }

class VersionSplit : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionSplit, SplitsAtTheFirstTwoSemicolons) {
    const VersionCase& c = GetParam();
    const session::ClientVersion v = session::splitClientVersion(QString::fromUtf16(c.input));
    EXPECT_EQ(v.version, QString::fromUtf16(c.version));
    EXPECT_EQ(v.date, QString::fromUtf16(c.date));
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionSplit,
                         ::testing::Values(VersionCase{u"14.0.3;2024-05-17", u"14.0.3", u"2024-05-17"},
                                           VersionCase{u";2024-05-17", u"", u"2024-05-17"},
                                           VersionCase{u"14.0;17/05/2024;extra", u"14.0", u"17/05/2024"},
                                           VersionCase{u"14.0;;extra", u"14.0", u""},
                                           VersionCase{u"14.0;", u"14.0", u""},
                                           VersionCase{u"14.0", u"14.0", u""},
                                           VersionCase{u";", u"", u""},
                                           VersionCase{u"", u"", u""}),
                         [](const ::testing::TestParamInfo<VersionCase>& i) {
                             return "Case" + std::to_string(i.index) + "_" + caseName(i.param.input);
                         });

TEST(UserType, FirstCThenDThenA) {
    const struct {
        const char16_t* profile;
        int pos;
    } cases[] = {{u"12CSSNNS", 3}, {u"7DSSSS", 2}, {u"305ADxC", 7}, {u"305ADx", 5}, {u"99A", 3}, {u"123", 0}, {u"", 0}, {u"1cda", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(session::userTypePosition(QString::fromUtf16(c.profile)), c.pos)
            << QString::fromUtf16(c.profile).toStdString();
}

TEST(StoreHostStrings, FillsTheFirstGroupAndTheConstants) {
    const QString h[8] = {QStringLiteral("NET"), QStringLiteral("clave-sesion"), QStringLiteral("srv.local:8080"),
                          QStringLiteral("usuario1"), QStringLiteral("secreto"), QStringLiteral("12CSN"),
                          QStringLiteral("   "), QStringLiteral("14.0.3;2024-05-17;x")};
    session::Parameters p;
    session::storeHostStrings(p, h);
    EXPECT_EQ(p.gStProtocolo, u"NET");
    EXPECT_EQ(p.gStSesion, u"clave-sesion");
    EXPECT_EQ(p.gStServidor, u"srv.local:8080");
    EXPECT_EQ(p.gStUsuario, u"usuario1");
    EXPECT_EQ(p.gStClaveHost, u"secreto");
    EXPECT_EQ(p.gStEmprUsua, u"12CSN");
    EXPECT_EQ(p.gStFiltro, u"   ");  // only blanks: left as it came
    EXPECT_EQ(p.gStVersionCliente, u"14.0.3");
    EXPECT_EQ(p.gStFechaCliente, u"2024-05-17");
    EXPECT_EQ(p.gStServerGUID, u"{892AEB17-966F-449F-B417-2675417F8AE4}");
    EXPECT_EQ(p.gStServerName, u"KDulvar.KDulvarDmr");
    EXPECT_EQ(p.gStServerGUIDNet, u"{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}");
    EXPECT_EQ(p.gStServerNameNet, u"KDulvarBD.KDulvar");
    EXPECT_EQ(p.gStPublicKeyToken, u"a1d9e40c7f3b8e26");

    const QString g[8] = {QStringLiteral("DCOM"), {}, {}, {}, {}, {}, QStringLiteral("x \"AND E.COD = 2\""), QStringLiteral("1;2")};
    session::storeHostStrings(p, g);
    EXPECT_EQ(p.gStProtocolo, u"DCOM");
    EXPECT_EQ(p.gStFiltro, u"AND E.COD = 2");
    EXPECT_TRUE(p.gStUsuario.isEmpty());
}

// The session belongs to the Qt application: one per application, gone with
// it, and none at all without one.
TEST(CurrentSession, BelongsToTheApplication) {
    EXPECT_THROW(session::current(), std::logic_error);
    {
        int argc = 1;
        char name[] = "test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        session::current().gStCodEmpr = QStringLiteral("7");
        EXPECT_EQ(&session::current(), &session::current());
        EXPECT_EQ(session::current().gStCodEmpr, QStringLiteral("7"));
    }
    EXPECT_THROW(session::current(), std::logic_error);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication again(argc, argv);
    EXPECT_TRUE(session::current().gStCodEmpr.isEmpty());
}

}  // namespace
