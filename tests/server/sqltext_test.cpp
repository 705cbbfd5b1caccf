#include "sqltext.h"

#include <gtest/gtest.h>

using namespace zorsrv::sqltext;

namespace {

std::vector<std::string> names(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& r : findParams(sql)) out.push_back(r.name);
    return out;
}

TEST(SqlText, FindsParametersOutsideLiteralsAndComments) {
    struct Case { const char* sql; std::vector<std::string> expected; };
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = :P_COD_EMPR", {"P_COD_EMPR"}},
        {"WHERE UPPER(COD_USUA) = :pst_cod_usua", {"PST_COD_USUA"}},
        {"WHERE A = ':NO' AND B = :SI", {"SI"}},
        {"WHERE A = 'it''s :NO' AND B = :SI", {"SI"}},
        {"SELECT \":NO\" FROM T WHERE B = :SI", {"SI"}},
        {"SELECT [a:NO] FROM T WHERE B = :SI", {"SI"}},
        {"SELECT 1 -- :NO\nFROM T WHERE B=:SI", {"SI"}},
        {"SELECT /* :NO \n :NO2 */ 1 WHERE B=:SI", {"SI"}},
        {"SELECT A::TEXT FROM T WHERE B = :SI", {"SI"}},
        {"WHERE A=:A AND B=:B AND C=:A", {"A", "B", "A"}},
        {"WHERE A BETWEEN :P_FEC_INIC AND :P_FEC_FINA", {"P_FEC_INIC", "P_FEC_FINA"}},
        {"SELECT 'unterminated :NO", {}},
        {"SELECT ':' || X FROM T", {}},
        {"WHERE A = :1", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.sql), c.expected) << c.sql;
}

TEST(SqlText, RewriteBindsRepeatedNameToOnePlaceholder) {
    const std::string sql = "SELECT ':X' FROM T WHERE A = :A AND B = :b AND C = :a";
    const auto refs = findParams(sql);
    EXPECT_EQ(distinctNames(refs), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(rewrite(sql, refs, [](int k) { return "?" + std::to_string(k); }),
              "SELECT ':X' FROM T WHERE A = ?1 AND B = ?2 AND C = ?1");
}

TEST(SqlText, BlankTail) {
    struct Case { const char* tail; bool blank; };
    const Case cases[] = {
        {"", true},           {"  \n\t", true},        {";", true},          {" ; -- fin", true},
        {"/* x */ ;", true},  {";;", false},           {"SELECT 2", false},  {"; DROP TABLE X", false},
        {"-", false},         {"/* open", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isBlankTail(c.tail), c.blank) << c.tail;
}

TEST(SqlText, FirstTableAfterFrom) {
    struct Case { const char* sql; const char* table; };
    const Case cases[] = {
        {"SELECT * FROM GN_NOTAS WHERE X = 1", "GN_NOTAS"},
        {"select a from gn_empre e, gn_uempr u", "GN_EMPRE"},
        {"SELECT 'FROM X' AS A FROM GN_TERCE", "GN_TERCE"},
        {"SELECT A -- FROM X\n FROM \"Gn_Nfile\"", "GN_NFILE"},
        {"SELECT * FROM main.GN_CONOT", "GN_CONOT"},
        {"SELECT * FROM (SELECT * FROM NM_NCMOV) Q", "NM_NCMOV"},
        {"SELECT 1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(firstTableAfterFrom(c.sql), c.table) << c.sql;
}

}  // namespace
