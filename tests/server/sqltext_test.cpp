/*
 * Table-driven checks of the functions that read SQL text without running it. Each test holds a
 * table of SQL texts with the result wanted for each, and a loop passes every row to the function
 * under test, streaming the SQL into the assertion so that a failure names its row. The parameter
 * tests go in two steps: findParams lists the references in a text, then rewrite takes that same
 * text and list to put placeholders in. The other tests cover which statements are refused and
 * with what message, how tokens are decoded, what counts as a blank tail, and which table a query
 * names first. Many texts mean different things on SQLite and PostgreSQL, so the dialect passed is
 * part of the case.
 */
#include "sqltext.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zorsrv::sqltext;

namespace {

// Keeps one entry per reference, in text order and with repeats, so a single vector comparison
// checks order, duplicates and letter case together. Callers that leave out the dialect get
// SQLite.
std::vector<std::string> names(const std::string& sql, Dialect d = Dialect::Sqlite) {
    std::vector<std::string> out;
    for (const auto& r : findParams(sql, d)) out.push_back(r.name);
    return out;
}

TEST(SqlText, FindsParametersOutsideLiteralsAndComments) {
    struct Case {
        const char* sql;
        std::vector<std::string> expected;
    };
    // Names come back in upper case, so :pst_cod_usua is expected as PST_COD_USUA. A doubled quote
    // stays inside its literal, which keeps :NO hidden in 'it''s :NO', and an unterminated literal
    // runs to the end of the text. Neither the second colon of A::TEXT nor a colon before a digit,
    // as in :1, starts a parameter.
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

// The PostgreSQL lexicon: E'' literals with backslash escapes, dollar quoting,
// nested comments, '$' inside identifiers, '[' as a subscript.
TEST(SqlText, FindsParametersInThePostgresDialect) {
    struct Case {
        const char* sql;
        std::vector<std::string> expected;
    };
    // C++ halves the backslashes: the first row reaches the scanner as E'it\'s :NO', where \' does
    // not close the literal. The second arrives as e'\\', an escaped backslash, so the next quote
    // does close it and :SI lies outside. A dollar quote ends only at its own tag: in the $fn$ row
    // the inner $$ closes nothing, and both :NO and :NO2 stay hidden.
    const Case cases[] = {
        {"SELECT E'it\\'s :NO' , :SI", {"SI"}},
        {"SELECT e'\\\\' || :SI || ':NO'", {"SI"}},
        {"SELECT 'a\\' , :SI", {"SI"}},  // standard literal: the backslash is a character
        {"SELECT $$ :NO ' $$, :SI", {"SI"}},
        {"SELECT $fn$ :NO $$ :NO2 $fn$ FROM T WHERE B = :SI", {"SI"}},
        {"SELECT A$B, :SI", {"SI"}},                    // '$' continues an identifier
        {"SELECT $1, :SI", {"SI"}},                     // a positional parameter, not a quote
        {"SELECT /* a /* :NO */ :NO2 */ :SI", {"SI"}},  // comments nest
        {"SELECT ARR[:SI], \"x:NO\"\"y\" FROM T", {"SI"}},
        {"SELECT :SI::int2, X::TEXT", {"SI"}},
        {"WHERE A=:A AND B=:b AND C=:a", {"A", "B", "A"}},
        {"SELECT $tag$ unterminated :NO", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.sql, Dialect::Postgres), c.expected) << c.sql;
    // The same texts read otherwise on SQLite: [ ] quotes, comments do not nest.
    EXPECT_EQ(names("SELECT [a:NO] , :SI"), std::vector<std::string>{"SI"});
    EXPECT_EQ(names("SELECT /* a /* :NO */ :SI2 */ :SI"), (std::vector<std::string>{"SI2", "SI"}));
}

TEST(SqlText, RewritesToPostgresPlaceholders) {
    // :X sits in a dollar quote and :Y in an escape literal whose \' does not end it, so neither
    // may be touched or use up a number.
    const std::string sql = "SELECT $$:X$$, E'\\':Y' FROM T WHERE A = :A AND B = :b AND C = :a AND D::TEXT = :B";
    const auto refs = findParams(sql, Dialect::Postgres);
    // The callback gets the number of the distinct name, counted from 1 by first appearance, not
    // the number of the reference. The references A, B, A, B therefore become $1, $2, $1, $2, with
    // :b and :B sharing one number.
    EXPECT_EQ(rewrite(sql, refs, [](int k) { return "$" + std::to_string(k); }),
              "SELECT $$:X$$, E'\\':Y' FROM T WHERE A = $1 AND B = $2 AND C = $1 AND D::TEXT = $2");
    // Only the mark changes and the digits stay, so ?12 becomes $12; the literal and the comment
    // keep their question marks.
    EXPECT_EQ(rewritePositional("SELECT '?1', ?1, ?12 /* ?3 */", Dialect::Postgres, "$"), "SELECT '?1', $1, $12 /* ?3 */");
    // The match ignores letter case but needs the whole word: blob is replaced, BLOBS is not.
    EXPECT_EQ(replaceWord("A BLOB, -- BLOB\n BLOBS blob 'BLOB'", Dialect::Postgres, "BLOB", "BYTEA"),
              "A BYTEA, -- BLOB\n BLOBS BYTEA 'BLOB'");
}

// The message is compared whole, so a change of wording in the scanner has to be made here too.
TEST(SqlText, RefusesWhatIsNotOneQueryOrChangeOfRows) {
    struct Case {
        const char* sql;
        Dialect d;
        const char* refusal;
    };  // "" = accepted
    const auto P = Dialect::Postgres, S = Dialect::Sqlite;
    // One closing semicolon is accepted, a second counts as another statement. The words after the
    // first can decide: SET ROLE has its own message while SET LOCAL falls under plain SET, and
    // INTO is refused after SELECT but not after INSERT. A denied function counts only when a
    // parenthesis follows its name, quoted or not. REPLACE depends on the dialect.
    const Case cases[] = {
        {"SELECT * FROM GN_EMPRE", P, ""},
        {"  (SELECT 1) UNION (SELECT 2);", P, ""},
        {"WITH q AS (SELECT 1) SELECT * FROM q", P, ""},
        {"insert into GN_NOTAS (A) values (1)", P, ""},
        {"UPDATE GN_NOTAS SET A = 1", P, ""},
        {"DELETE FROM GN_NOTAS", P, ""},
        {"VALUES (1)", P, ""},
        {"SELECT 1 -- ; SET ROLE x", P, ""},
        {"SELECT E'\\'; SET ROLE x; --'", P, ""},                                          // one literal on PostgreSQL ...
        {"SELECT E'\\'; SET ROLE x; --'", S, "solo se admite una sentencia por llamada"},  // ... two statements on SQLite
        {"SELECT $q$; RESET ALL $q$", P, ""},
        {"SELECT '; DROP TABLE X'", S, ""},
        {"SELECT \"SET\" FROM T", P, ""},
        {"SELECT 1; SELECT 2", P, "solo se admite una sentencia por llamada"},
        {"SELECT 1;;", P, "solo se admite una sentencia por llamada"},
        {"-- nada\n", P, "el texto no contiene ninguna sentencia"},
        {"SET search_path = x", P, "cambio de parámetros de la sesión (SET)"},
        {"set local statement_timeout = 0", P, "cambio de parámetros de la sesión (SET)"},
        {"RESET statement_timeout", P, "cambio de parámetros de la sesión (RESET)"},
        {"SET ROLE postgres", P, "cambio de rol (SET ROLE)"},
        {"RESET ROLE", P, "cambio de rol (RESET ROLE)"},
        {"SET SESSION AUTHORIZATION postgres", P, "cambio de rol (SET SESSION AUTHORIZATION)"},
        {"BEGIN", P, "control de transacciones (BEGIN)"},
        {"/* c */ commit", P, "control de transacciones (COMMIT)"},
        {"END", P, "control de transacciones (END)"},
        {"SAVEPOINT a", P, "control de transacciones (SAVEPOINT)"},
        {"RELEASE a", P, "control de transacciones (RELEASE)"},
        {"PREPARE TRANSACTION 'x'", P, "control de transacciones (PREPARE TRANSACTION)"},
        {"CREATE TABLE X (A INT)", P, "cambio de esquema (CREATE)"},
        {"DROP TABLE X", P, "cambio de esquema (DROP)"},
        {"ALTER ROLE zor_app SUPERUSER", P, "cambio de esquema (ALTER)"},
        {"TRUNCATE GN_NOTAS", P, "cambio de esquema (TRUNCATE)"},
        {"GRANT ALL ON X TO PUBLIC", P, "cambio de permisos (GRANT)"},
        {"COPY X FROM '/etc/passwd'", P, "orden no admitida (COPY)"},
        {"LISTEN x", P, "orden no admitida (LISTEN)"},
        {"NOTIFY x", P, "orden no admitida (NOTIFY)"},
        {"DO $$ BEGIN END $$", P, "orden no admitida (DO)"},
        {"CALL p()", P, "orden no admitida (CALL)"},
        {"EXPLAIN ANALYZE DELETE FROM X", P, "orden no admitida (EXPLAIN)"},
        {"PRAGMA writable_schema = 1", S, "orden no admitida (PRAGMA)"},
        {"REPLACE INTO GN_NOTAS (A) VALUES (1)", S, ""},
        {"REPLACE INTO GN_NOTAS (A) VALUES (1)", P, "orden no admitida (REPLACE)"},
        {"SELECT * INTO T2 FROM GN_EMPRE", P, "cambio de esquema (SELECT ... INTO)"},
        {"INSERT INTO T2 SELECT * FROM GN_EMPRE", P, ""},
        {"SELECT * FROM SV_SESSI", P, "acceso a la tabla del servidor SV_SESSI"},
        {"SELECT * FROM public.\"sv_arini\"", P, "acceso a la tabla del servidor SV_ARINI"},
        {"SELECT 'SV_SESSI'", P, ""},
        {"SELECT set_config('role', 'x', false)", P, "función no disponible (set_config)"},
        {"SELECT pg_catalog.SET_CONFIG ('a', 'b', true)", P, "función no disponible (SET_CONFIG)"},
        {"SELECT \"set_config\"('a', 'b', true)", P, "función no disponible (set_config)"},
        {"SELECT pg_advisory_lock(1)", P, "función no disponible (pg_advisory_lock)"},
        {"SELECT lo_import('/etc/passwd')", P, "función no disponible (lo_import)"},
        {"SELECT query_to_xml('SET ROLE x', true, true, '')", P, "función no disponible (query_to_xml)"},
        {"SELECT load_extension('x')", S, "función no disponible (load_extension)"},
        {"SELECT set_config FROM T", P, ""},  // a column, not a call
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.sql, c.d), c.refusal) << c.sql;
}

// Names and literals are read as the engine reads them: a name spelled with
// Unicode escapes (U&"..."), with its own escape character (UESCAPE), quoted,
// qualified or in any letter case is the name it stands for.
TEST(SqlText, DecodesEscapedNamesAndLiteralsOnPostgres) {
    struct Case {
        const char* sql;
        Token::Kind kind;
        // The decoded value, not the spelling: names are expected in upper case, literals with
        // their letter case kept.
        const char* text;
    };
    const auto I = Token::Kind::QuotedIdent, L = Token::Kind::String;
    const Case cases[] = {
        {"U&\"\\0073et_config\"", I, "SET_CONFIG"},
        {"u&\"\\+000073et_config\"", I, "SET_CONFIG"},
        {"U&\"!0073et_config\" UESCAPE '!'", I, "SET_CONFIG"},
        {"U&\"!0073et_config\" /* c */ uescape\n'!'", I, "SET_CONFIG"},
        {"U&\"\\\\x\"", I, "\\X"},  // an escaped escape
        {"U&\"d\\0061t\\+000061\"", I, "DATA"},
        {"U&\"a\"\"b\"", I, "A\"B"},
        {"U&'\\00e1rbol'", L, "\xc3\xa1rbol"},        // UTF-8 of U+00E1
        {"U&'\\D83D\\DE00'", L, "\xf0\x9f\x98\x80"},  // a surrogate pair joined
        {"U&'#0053V_SESSI' UESCAPE '#'", L, "SV_SESSI"},
        {"U&'it''s'", L, "it's"},
        {"'it''s'", L, "it's"},
        {"E'a\\'b\\n\\x41\\101\\u0042'", L, "a'b\nAAB"},
        {"$q$ x'y $q$", L, " x'y "},
        {"\"Set\"\"Config\"", I, "SET\"CONFIG"},
    };
    for (const auto& c : cases) {
        const auto toks = tokenize(c.sql, Dialect::Postgres);
        // Must be an ASSERT: the lines below index toks[0], which an empty result does not have.
        ASSERT_FALSE(toks.empty()) << c.sql;
        EXPECT_EQ(toks[0].kind, c.kind) << c.sql;
        EXPECT_EQ(toks[0].text, c.text) << c.sql;
        // Length counts the bytes of the source, not of the decoded text, and a new row must hold
        // a single token with nothing around it.
        EXPECT_EQ(toks[0].length, std::strlen(c.sql)) << c.sql;  // one token, its UESCAPE clause too
    }
    // SQLite has no such spelling: U & "x" is a bitwise and of a column and a name.
    EXPECT_EQ(tokenize("U&\"x\"", Dialect::Sqlite)[0].kind, Token::Kind::Word);
}

TEST(SqlText, RefusesDeniedFunctionsHoweverTheyAreSpelled) {
    struct Case {
        const char* sql;
        const char* refusal;
    };
    // In the second row 0073, 0065, 0074, 005f and 0063 spell s, e, t, _ and c, which with onfig
    // gives set_config. The message shows a function with its decoded letter case, unlike the
    // upper-cased token text, whereas a server table is always reported in upper case. A schema in
    // front changes nothing.
    const Case cases[] = {
        {"SELECT U&\"\\0073et_config\"('role', 'none', false)", "función no disponible (set_config)"},
        {"SELECT U&\"\\0073\\0065\\0074\\005f\\0063onfig\" ('a', 'b', false)", "función no disponible (set_config)"},
        {"SELECT U&\"!0073et_config\" UESCAPE '!' ('a', 'b', false)", "función no disponible (set_config)"},
        {"SELECT pg_catalog.U&\"set_\\0063onfig\"('a', 'b', false)", "función no disponible (set_config)"},
        {"SELECT \"pg_catalog\".\"set_config\"('a', 'b', false)", "función no disponible (set_config)"},
        {"SELECT SET_CONFIG('a', 'b', false)", "función no disponible (SET_CONFIG)"},
        {"SELECT Set_Config /* x */ ('a', 'b', false)", "función no disponible (Set_Config)"},
        {"SELECT ts_rewrite('a'::tsquery, 'SELECT 1')", "función no disponible (ts_rewrite)"},
        {"SELECT U&\"ts_\\0072ewrite\"('a'::tsquery, 'SELECT 1')", "función no disponible (ts_rewrite)"},
        {"SELECT query_to_xml_and_xmlschema('SELECT 1', true, true, '')", "función no disponible (query_to_xml_and_xmlschema)"},
        {"SELECT * FROM U&\"\\0053V_SESSI\"", "acceso a la tabla del servidor SV_SESSI"},
        {"SELECT * FROM public.U&\"sv_sess\\0069\"", "acceso a la tabla del servidor SV_SESSI"},
        {"SELECT U&'\\0073et_config' AS X", ""},  // a literal, not a call
        {"SELECT U&\"x\" FROM T", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.sql, Dialect::Postgres), c.refusal) << c.sql;
}

TEST(SqlText, RewriteBindsRepeatedNameToOnePlaceholder) {
    const std::string sql = "SELECT ':X' FROM T WHERE A = :A AND B = :b AND C = :a";
    const auto refs = findParams(sql);
    // The position in this list gives the placeholder: A is first and binds to ?1, B is second and
    // binds to ?2, whatever the letter case of later references.
    EXPECT_EQ(distinctNames(refs), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(rewrite(sql, refs, [](int k) { return "?" + std::to_string(k); }),
              "SELECT ':X' FROM T WHERE A = ?1 AND B = ?2 AND C = ?1");
}

TEST(SqlText, BlankTail) {
    struct Case {
        const char* tail;
        bool blank;
    };
    // Blank means white space, comments and at most one semicolon, the same limit that has "SELECT
    // 1;;" refused above. A comment left open runs to the end and is still blank, but a single
    // dash opens no comment.
    const Case cases[] = {
        {"", true},
        {"  \n\t", true},
        {";", true},
        {" ; -- fin", true},
        {"/* x */ ;", true},
        {";;", false},
        {"SELECT 2", false},
        {"; DROP TABLE X", false},
        {"-", false},
        {"/* open", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isBlankTail(c.tail), c.blank) << c.tail;
}

TEST(SqlText, FirstTableAfterFrom) {
    struct Case {
        const char* sql;
        const char* table;
    };
    // The result is the bare table name in upper case, without quotes or schema. When a
    // parenthesis follows FROM, the search goes on into the subquery, so the inner FROM supplies
    // NM_NCMOV. A query with no FROM gives an empty string.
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
