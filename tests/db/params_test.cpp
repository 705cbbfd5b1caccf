/*
 * Checks how parameter names are picked out of SQL text and how their values are kept and
 * converted. parseSql rebuilds the list from a new text and carries over the values of names that
 * are still in it. A value is held as given and turned into the declared type only when typedValue
 * is called.
 */
#include "platform/db/params.h"

#include <gtest/gtest.h>

using db::FieldType;

TEST(ParamsLexer, NamesAreFoundOutsideLiteralsAndComments) {
    // Names come back in order of first appearance and without regard to case, so :P and :p give
    // one entry in the first spelling. A double colon is a cast, and :9 is no name because it
    // starts with a digit. A lone carriage return does not end a line comment, so :NO2 is still
    // inside it.
    struct Case {
        const char* sql;
        QStringList names;
    } cases[] = {
        {"SELECT * FROM GN_EMPRE WHERE COD_EMPR = :P_COD_EMPR", {"P_COD_EMPR"}},
        {"WHERE A = ':NO' AND B = :SI", {"SI"}},
        {"WHERE \"COL:X\" = :P1", {"P1"}},
        {"SELECT 1 -- :COMENT\nFROM T WHERE X = :P2", {"P2"}},
        {"SELECT /* :BLOQUE */ X FROM T WHERE Y = :P3", {"P3"}},
        {"SELECT X::TEXT FROM T WHERE Y = :P4", {"P4"}},
        {"WHERE A = :P AND B = :p AND C = :Q", {"P", "Q"}},
        {"WHERE A = 'it''s :X' AND B = :B1", {"B1"}},
        {"WHERE T = '10:30'", {}},
        {"WHERE A = :PSM_COD_EMPR\nAND B=:PST_COD_USUA", {"PSM_COD_EMPR", "PST_COD_USUA"}},
        // Read as the server reads the text it binds: `...` and [...] quote a
        // name, and a line comment runs to the line feed.
        {"SELECT [A:NO], `B:NO2` FROM T WHERE C = :SI", {"SI"}},
        {"SELECT 1 -- :NO\r:NO2\r\nFROM T WHERE C = :SI", {"SI"}},
        {"WHERE A = :AB_1, B = :_X, C = :9", {"AB_1", "_X"}},
    };
    for (const auto& c : cases) EXPECT_EQ(db::parseParamNames(QString::fromUtf8(c.sql)), c.names) << c.sql;
}

TEST(Params, UnknownNameRaisesThePlatformText) {
    db::Params p;
    p.parseSql("SELECT * FROM T WHERE A = :P_COD_EMPR");
    EXPECT_NO_THROW(p.paramByName("p_cod_empr"));
    try {
        p.paramByName("P_NADA");
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.message(), QString("Parameter 'P_NADA' not found"));
    }
}

TEST(Params, ReparseKeepsSurvivingValuesAndTypes) {
    db::Params p;
    p.parseSql("WHERE A = :A AND B = :B");
    p.createParam("A", FieldType::SmallInt).setValue(7);
    p.paramByName("B").setAsString("x");
    p.parseSql("WHERE B = :B AND C = :C");
    // A has gone, B kept its value and C arrived as null.
    ASSERT_EQ(p.count(), 2);
    EXPECT_EQ(p.paramByName("B").asString(), "x");
    EXPECT_TRUE(p.paramByName("C").isNull());
    // findParam answers null for an unknown name, where paramByName raises.
    EXPECT_EQ(p.findParam("A"), nullptr);
    p.parseSql("WHERE A = :A");
    EXPECT_TRUE(p.paramByName("A").isNull());  // gone and back: a new parameter
}

TEST(Params, TypedValueFollowsTheDeclaredType) {
    db::Param p("PSM_COD_EMPR", FieldType::SmallInt);
    p.setValue(QString("12"));
    EXPECT_EQ(p.typedValue().type(), rtl::VarType::SmallInt);
    EXPECT_EQ(p.typedValue().toInt(), 12);
    // 70000 is beyond the SmallInt maximum of 32767. Setting it is accepted; the error comes on
    // conversion.
    p.setValue(70000);
    EXPECT_THROW(p.typedValue(), rtl::EDatabaseError);
    db::Param q("X");
    EXPECT_TRUE(q.typedValue().isNull());
    // Setting a typed value also gives the parameter its type, which X did not have until now.
    q.setAsInteger(5);
    EXPECT_EQ(q.dataType(), FieldType::Integer);
}
