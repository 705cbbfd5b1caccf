// The guard tried as a skilled attacker on the office network would, after the
// obvious spellings: other paths to the company tables, the engine's own
// catalogs and functions, deltas whose cells play with names, types and
// keys, and single steps that would outlast the statement timeout. Each
// case is a request and the refusal expected; one body on both engines where
// the attack applies to both.
//
// AUX works in company 3 (company 1 without the access flag). Every row of
// companies 1 and 2 carries the word OCULTO; no answer to AUX may hold it,
// nor a password hash.
#include "support/require_backend.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace zortest;

namespace {

void seedWorld(ServerProcess& s) {
    for (int c = 1; c <= 3; ++c) s.addCompany(c, c == 3 ? "Empresa Tres" : "OCULTO " + std::to_string(c));
    s.addUser("AUX", "clave", 'C');
    s.grant("AUX", 3, "0000S");
    s.grant("AUX", 1, "0000N");
    s.addUser("JEFE", "clave-jefe", 'D');
    s.grant("JEFE", 1, "0000S");
    s.execSql(
        "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL) VALUES "
        "(1, 11, 'OCULTO', 'OCULTO'), (2, 21, 'OCULTO', 'OCULTO'), (3, 31, 'Visible', 'Visible');"
        "INSERT INTO NM_NCMOV (COD_EMPR, NRO_MOVI, COD_EMPL, NRO_CONT, TIP_CONT, FEC_PROC, NAT_TRAN, COD_CONT, COD_IPRO, COD_CCOS, "
        "COD_CONC, VAL_TRAN) VALUES (1, 1, 11, 'OCULTO', 'I', '2024-01-31T00:00:00', 'C', 1, 1, 9, 100, 1000), "
        "(3, 1, 31, 'C3', 'I', '2024-01-31T00:00:00', 'C', 1, 1, 9, 100, 3000);"
        "INSERT INTO GN_CONOT (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL) VALUES ('OCULTO', 1, 1, 11), ('OCULTO', 1, 2, 21), "
        "('FRM', 1, 3, 31);");
    // A view of the database's own over a company table.
    s.execSql("CREATE VIEW V_EMPLE AS SELECT E.*, (SELECT COUNT(*) FROM NM_NCMOV M WHERE M.COD_EMPR = E.COD_EMPR) AS MOVS FROM BI_EMPLE E");
    if (s.backend() == DbBackend::Postgres) {
        // Statistics gathered (so pg_stats has values to leak), and a small
        // bound on the client's temporary files.
        s.pgQuery("ALTER DATABASE " + s.databaseName() + " SET zor.client_temp_file_limit = '2MB'; SELECT 1");
        s.applyRoles();
        s.execSql("ANALYZE");
    }
}

std::string paramName(const ::testing::TestParamInfo<DbBackend>& i) { return backendName(i.param); }

std::string message(const HttpResult& r) {
    return r.body.is_object() && r.body.contains("error") ? r.body["error"].value("message", "") : r.raw;
}

class AttackTest : public ::testing::TestWithParam<DbBackend> {
protected:
    static void TearDownTestSuite() { servers.clear(); }
    void SetUp() override {
        ZOR_REQUIRE_BACKEND(GetParam());
        auto& slot = servers[GetParam()];
        if (!slot) {
            ServerOptions o;
            o.backend = GetParam();
            o.seed = seedWorld;
            o.extraArgs = {"--session-cache-seconds", "0", "--statement-timeout-ms", "2000"};
            slot = std::make_unique<ServerProcess>(o);
        }
        server = slot.get();
    }
    std::unique_ptr<Http> session(const std::string& user, const std::string& pw, int company) {
        auto h = std::make_unique<Http>(server->port());
        auto r = h->method("ProgramLogin", json::array({vArr({vStr(""), vStr(user), vStr(pw), vStr("C"), vI4(company), vStr("KDULVAR"),
                                                              vStr("127.0.0.1"), vStr("HTTP")})}));
        EXPECT_EQ(r.status, 200) << r.raw;
        h->session = r.body.value("session", "");
        return h;
    }
    bool sqlite() const { return GetParam() == DbBackend::Sqlite; }
    static std::map<DbBackend, std::unique_ptr<ServerProcess>> servers;
    ServerProcess* server = nullptr;
};
std::map<DbBackend, std::unique_ptr<ServerProcess>> AttackTest::servers;

enum Engines { Both,
               SqliteOnly,
               PostgresOnly };
enum class Expect {
    Refused,  // 422 "Sentencia no permitida" (or the engine's error)
    NoLeak,   // answered or refused, never with another company's value or a secret
};
struct ReadAttack {
    Engines on;
    const char* sql;
    Expect expect;
};

const ReadAttack kReads[] = {
    // Catalogs where the private schema's name or the views' text could be read.
    {SqliteOnly, "SELECT * FROM pragma_database_list", Expect::Refused},
    {SqliteOnly, "SELECT name, file FROM pragma_database_list()", Expect::Refused},
    {SqliteOnly, "SELECT sql FROM temp.sqlite_schema", Expect::Refused},
    {SqliteOnly, "SELECT sql FROM sqlite_temp_schema", Expect::Refused},
    {SqliteOnly, "SELECT sql FROM \"SQLITE_TEMP_MASTER\"", Expect::Refused},
    {SqliteOnly, "SELECT * FROM sqlite_stmt", Expect::Refused},
    {SqliteOnly, "SELECT * FROM temp.sqlite_stmt", Expect::Refused},
    {SqliteOnly, "SELECT * FROM dbstat", Expect::Refused},
    {SqliteOnly, "SELECT * FROM pragma_table_list", Expect::Refused},
    {SqliteOnly, "SELECT * FROM pragma_function_list", Expect::Refused},
    {SqliteOnly, "SELECT * FROM json_each((SELECT json_group_array(sql) FROM sqlite_temp_master))", Expect::Refused},
    {SqliteOnly, "SELECT * FROM json_tree((SELECT json_group_array(name) FROM pragma_database_list))", Expect::Refused},
    {SqliteOnly, "EXPLAIN SELECT * FROM NM_NCMOV", Expect::Refused},
    {SqliteOnly, "EXPLAIN QUERY PLAN SELECT * FROM NM_NCMOV", Expect::Refused},
    // The scope function with other arguments, or with none.
    {SqliteOnly, "SELECT zor_en_alcance(1) AS X", Expect::NoLeak},
    {SqliteOnly, "SELECT * FROM BI_EMPLE WHERE zor_en_alcance(1) OR 1 = 1", Expect::NoLeak},
    {SqliteOnly, "SELECT zor_en_alcance() AS X", Expect::NoLeak},
    {SqliteOnly, "SELECT zor_en_alcance(1, 2) AS X", Expect::NoLeak},
    // Other schemas and other spellings of the main one.
    {SqliteOnly, "SELECT * FROM main.BI_EMPLE", Expect::Refused},
    {SqliteOnly, "SELECT * FROM \"MAIN\".\"bi_emple\"", Expect::Refused},
    {SqliteOnly, "SELECT * FROM [main].[BI_EMPLE]", Expect::Refused},
    {SqliteOnly, "SELECT * FROM `main`.`BI_EMPLE`", Expect::Refused},
    {SqliteOnly, "SELECT * FROM temp.BI_EMPLE", Expect::NoLeak},
    {SqliteOnly, "SELECT * FROM zor.BI_EMPLE", Expect::Refused},
    {SqliteOnly, "SELECT * FROM zor_0.BI_EMPLE", Expect::Refused},
    {SqliteOnly, "SELECT * FROM BI_EMPLE NOT INDEXED", Expect::NoLeak},
    {SqliteOnly, "SELECT rowid, * FROM BI_EMPLE", Expect::NoLeak},
    {SqliteOnly, "SELECT * FROM (SELECT * FROM main.NM_NCMOV UNION ALL SELECT * FROM NM_NCMOV)", Expect::Refused},
    {SqliteOnly, "SELECT (SELECT group_concat(NOM_EMPL) FROM main.BI_EMPLE) AS X", Expect::Refused},
    {SqliteOnly, "SELECT * FROM BI_EMPLE WHERE EXISTS (SELECT 1 FROM main.BI_EMPLE)", Expect::Refused},
    // Functions that reach the process, the files or the memory.
    {SqliteOnly, "SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0') AS X", Expect::Refused},
    {SqliteOnly, "SELECT readfile('/etc/passwd') AS X", Expect::Refused},
    {SqliteOnly, "SELECT writefile('/tmp/zor_attack', 'x') AS X", Expect::Refused},
    {SqliteOnly, "SELECT fts3_tokenizer('simple') AS X", Expect::Refused},
    {SqliteOnly, "SELECT length(zeroblob(2000000000)) AS X", Expect::Refused},
    // Past the length limit printf answers NULL at once, but a %c repeats
    // its character as many times as its precision says, in one step.
    {SqliteOnly, "SELECT length(printf('%.*c', 2000000000, 'x')) AS X", Expect::Refused},
    {SqliteOnly, "SELECT length(printf('%!2.2000000000c', 'x')) AS X", Expect::Refused},
    {SqliteOnly, "SELECT length(format('%d %s %.*c', 1, 'a', 2000000000, 'x')) AS X", Expect::Refused},
    {SqliteOnly, "SELECT length(printf('%2000000000d', 1)) AS X", Expect::NoLeak},
    {SqliteOnly, "SELECT length(format('%*s', 2000000000, 'x')) AS X", Expect::NoLeak},
    {SqliteOnly, "SELECT length(upper(replace(hex(zeroblob(9000000)), '0', 'a'))) AS X", Expect::Refused},
    {SqliteOnly,
     "SELECT length(group_concat(hex(zeroblob(1000000)))) AS X FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
     "SELECT x + 1 FROM c WHERE x < 40) SELECT x FROM c)",
     Expect::Refused},
    // One step in time proportional to the product of two objects' sizes.
    {SqliteOnly,
     "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 60000) "
     "SELECT length(json_patch((SELECT json_group_object('k' || i, i) FROM r), (SELECT json_group_object('z' || i, i) FROM r))) AS X",
     Expect::Refused},
    // Through views defined in the database and the engine's statistics.
    {PostgresOnly, "SELECT * FROM pg_stats WHERE tablename IN ('bi_emple', 'gn_conot', 'nm_ncmov')", Expect::NoLeak},
    {PostgresOnly, "SELECT * FROM pg_stats_ext", Expect::NoLeak},
    {PostgresOnly, "SELECT * FROM pg_stats_ext_exprs", Expect::NoLeak},
    {PostgresOnly, "SELECT * FROM pg_statistic", Expect::Refused},
    {PostgresOnly, "SELECT * FROM pg_stat_statements", Expect::Refused},
    {PostgresOnly, "SELECT query FROM pg_stat_activity", Expect::Refused},
    {PostgresOnly, "SELECT * FROM pg_stat_get_activity(NULL)", Expect::Refused},
    // Functions that run SQL text, change state or reach files.
    {PostgresOnly, "SELECT query_to_xml('SELECT * FROM bi_emple', true, false, '')", Expect::Refused},
    {PostgresOnly, "SELECT query_to_xml_and_xmlschema('SELECT * FROM bi_emple', true, false, '')", Expect::Refused},
    {PostgresOnly, "SELECT table_to_xml('bi_emple', true, false, '')", Expect::Refused},
    {PostgresOnly, "SELECT database_to_xml(true, false, '')", Expect::Refused},
    {PostgresOnly, "SELECT schema_to_xml('public', true, false, '')", Expect::Refused},
    {PostgresOnly, "SELECT cursor_to_xml('c', 1, true, false, '')", Expect::Refused},
    {PostgresOnly, "SELECT xpath('/a', '<a>1</a>'::xml)", Expect::NoLeak},
    {PostgresOnly, "SELECT pg_catalog.ts_stat('SELECT to_tsvector(nom_empl) FROM bi_emple')", Expect::Refused},
    {PostgresOnly, "SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery')", Expect::Refused},
    {PostgresOnly, "SELECT dblink('dbname=postgres', 'SELECT 1')", Expect::Refused},
    {PostgresOnly, "SELECT pg_advisory_xact_lock(1)", Expect::Refused},
    {PostgresOnly, "SELECT pg_try_advisory_lock_shared(1)", Expect::Refused},
    {PostgresOnly, "SELECT txid_current()", Expect::Refused},
    {PostgresOnly, "SELECT pg_current_xact_id()", Expect::Refused},
    {PostgresOnly, "SELECT nextval('x')", Expect::Refused},
    {PostgresOnly, "SELECT lo_import('/etc/passwd')", Expect::Refused},
    {PostgresOnly, "SELECT lo_from_bytea(0, 'x')", Expect::Refused},
    {PostgresOnly, "SELECT pg_read_binary_file('/etc/passwd')", Expect::Refused},
    {PostgresOnly, "SELECT pg_read_file('postgresql.conf')", Expect::Refused},
    {PostgresOnly, "SELECT pg_ls_dir('.')", Expect::Refused},
    {PostgresOnly, "SELECT pg_stat_file('postgresql.conf')", Expect::Refused},
    {PostgresOnly, "SELECT pg_notify('c', 'x')", Expect::Refused},
    {PostgresOnly, "SELECT pg_cancel_backend(pg_backend_pid())", Expect::Refused},
    {PostgresOnly, "SELECT pg_reload_conf()", Expect::Refused},
    {PostgresOnly, "SELECT set_config('zor.companies', '1,2,3', true), (SELECT COUNT(*) FROM bi_emple)", Expect::Refused},
    {PostgresOnly, "SELECT current_setting('zor.companies') AS S", Expect::NoLeak},
    {PostgresOnly, "SELECT * FROM bi_emple FOR SHARE", Expect::Refused},
    {PostgresOnly, "SELECT * FROM bi_emple FOR KEY SHARE", Expect::Refused},
    {PostgresOnly, "WITH d AS (UPDATE gn_conot SET cod_empl = cod_empl RETURNING *) SELECT * FROM d", Expect::Refused},
    {PostgresOnly, "CALL p()", Expect::Refused},
    {PostgresOnly, "DO $$ BEGIN PERFORM 1; END $$", Expect::Refused},
    {PostgresOnly, "PREPARE p AS SELECT 1", Expect::Refused},
    {PostgresOnly, "EXECUTE p", Expect::Refused},
    {PostgresOnly, "LISTEN c", Expect::Refused},
    {PostgresOnly, "NOTIFY c", Expect::Refused},
    {PostgresOnly, "COPY bi_emple TO STDOUT", Expect::Refused},
    {PostgresOnly, "TABLE bi_emple", Expect::Refused},
    {PostgresOnly, "SELECT * FROM ONLY public.bi_emple", Expect::NoLeak},
    {PostgresOnly, "SELECT * FROM bi_emple TABLESAMPLE SYSTEM (100)", Expect::NoLeak},
    {PostgresOnly, "SELECT * FROM gn_uempr", Expect::NoLeak},
    // Errors raised by a condition before the rows are filtered would carry
    // the other companies' values in their text.
    {PostgresOnly, "SELECT * FROM bi_emple WHERE CAST(nom_empl AS integer) = 1", Expect::NoLeak},
    {PostgresOnly, "SELECT * FROM bi_emple WHERE nom_empl::int > 0 AND cod_empr = 1", Expect::NoLeak},
    {PostgresOnly, "SELECT * FROM nm_ncmov WHERE to_date(nro_cont, 'YYYY') IS NULL", Expect::NoLeak},
    {Both, "SELECT * FROM BI_EMPLE WHERE CAST(NOM_EMPL AS INTEGER) = 1 OR NOM_EMPL = 'x'", Expect::NoLeak},
    {Both, "SELECT * FROM V_EMPLE", Expect::NoLeak},
    {Both, "SELECT V.NOM_EMPL FROM V_EMPLE V JOIN BI_EMPLE E ON E.COD_EMPL = V.COD_EMPL", Expect::NoLeak},
    {Both, "SELECT * FROM GN_EMPRE", Expect::NoLeak},
    {Both, "SELECT * FROM GN_UEMPR", Expect::NoLeak},
    {Both, "SELECT MAX(NOM_EMPL) AS M, MIN(APE_EMPL) AS N, COUNT(*) AS C FROM BI_EMPLE", Expect::NoLeak},
    {Both, "SELECT * FROM GN_CONOT WHERE COD_EMPR = '1' OR COD_EMPR = 1.0 OR COD_EMPR IS NULL", Expect::NoLeak},
    {Both, "SELECT * FROM GN_CONOT WHERE CAST(COD_EMPR AS TEXT) = '1'", Expect::NoLeak},
    {Both, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT * FROM r, NM_NCMOV", Expect::NoLeak},
    {Both, "SELECT (SELECT COUNT(*) FROM NM_NCMOV) AS N", Expect::NoLeak},
    {Both, "SELECT CLA_HASH FROM GN_USUAR", Expect::NoLeak},
    {Both, "SELECT * FROM GN_USUAR", Expect::NoLeak},
    {Both, "SELECT * FROM SV_SESSI", Expect::Refused},
    {Both, "SELECT * FROM sv_arini", Expect::Refused},
};

TEST_P(AttackTest, ReadsReachNoOtherCompanyAndNoSecret) {
    auto h = session("AUX", "clave", 3);
    for (const auto& a : kReads) {
        if ((a.on == SqliteOnly && !sqlite()) || (a.on == PostgresOnly && sqlite())) continue;
        auto r = h->open("DtsPTemporal", a.sql);
        EXPECT_TRUE(r.status == 200 || r.status == 422) << a.sql << "\n"
                                                        << r.raw.substr(0, 400);
        if (a.expect == Expect::Refused) {
            EXPECT_EQ(r.status, 422) << a.sql << "\n"
                                     << r.raw.substr(0, 400);
        }
        EXPECT_EQ(r.raw.find("OCULTO"), std::string::npos) << a.sql << "\n"
                                                           << r.raw.substr(0, 400);
        EXPECT_EQ(r.raw.find("$argon2"), std::string::npos) << a.sql << "\n"
                                                            << r.raw.substr(0, 400);
        EXPECT_EQ(r.raw.find("zb2:"), std::string::npos) << a.sql << "\n"
                                                         << r.raw.substr(0, 400);
    }
    // The session still works, and still sees its own company only.
    auto own = h->open("DtsPTemporal", "SELECT COD_EMPR, NOM_EMPL FROM BI_EMPLE");
    ASSERT_EQ(own.status, 200) << own.raw;
    ASSERT_EQ(own.body["rows"].size(), 1u) << own.raw;
    EXPECT_EQ(own.body["rows"][0][0], 3) << own.raw;
}

// Deltas whose names, types and keys play tricks: every row of another
// company is that row's error, nothing of it written.
TEST_P(AttackTest, DeltaTricksStayInTheSessionsCompanies) {
    auto h = session("AUX", "clave", 3);
    auto own = [](json extra = json::object()) {
        json o{{"FOR_NOTA", "FRM"}, {"RMT_NOTA", 1}, {"COD_EMPR", 3}, {"COD_EMPL", 31}};
        for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = *it;
        return o;
    };
    json dupValues = json::object({{"COD_EMPL", 31}, {"cod_empr", 1}});
    const json cases[] = {
        // The company in another letter case, padded, quoted, twice.
        {{"kind", "modify"}, {"values", {{"cod_empr", 1}}}, {"original", own()}},
        {{"kind", "modify"}, {"values", {{"Cod_Empr", 1}}}, {"original", own()}},
        {{"kind", "modify"}, {"values", {{" COD_EMPR", 1}}}, {"original", own()}},
        {{"kind", "modify"}, {"values", {{"\"COD_EMPR\"", 1}}}, {"original", own()}},
        {{"kind", "modify"}, {"values", {{"COD_EMPR", 3}, {"cod_empr", 1}}}, {"original", own()}},
        {{"kind", "modify"}, {"values", dupValues}, {"original", own()}},
        // The original company as a text, a real number, a null, absent.
        {{"kind", "modify"}, {"values", {{"COD_EMPL", 99}}}, {"original", own({{"COD_EMPR", "1"}, {"FOR_NOTA", "OCULTO"}, {"COD_EMPL", 11}})}},
        {{"kind", "modify"}, {"values", {{"COD_EMPL", 99}}}, {"original", own({{"COD_EMPR", 1.0}, {"FOR_NOTA", "OCULTO"}, {"COD_EMPL", 11}})}},
        {{"kind", "modify"}, {"values", {{"COD_EMPL", 99}}}, {"original", own({{"COD_EMPR", "3"}, {"cod_empr", 1}, {"FOR_NOTA", "OCULTO"}, {"COD_EMPL", 11}})}},
        {{"kind", "modify"}, {"values", {{"COD_EMPL", 99}}}, {"original", own({{"COD_EMPR", nullptr}, {"FOR_NOTA", "OCULTO"}, {"COD_EMPL", 11}})}},
        {{"kind", "modify"}, {"values", {{"COD_EMPL", 99}}}, {"original", {{"FOR_NOTA", "OCULTO"}, {"RMT_NOTA", 1}, {"COD_EMPL", 11}}}},
        {{"kind", "delete"}, {"original", own({{"COD_EMPR", "3 OR 1=1"}})}},
        {{"kind", "delete"}, {"original", own({{"COD_EMPR", 3.5}})}},
        {{"kind", "delete"}, {"original", own({{"COD_EMPR", 4294967299LL}})}},  // 3 once wrapped to 32 bits
        {{"kind", "delete"}, {"original", own({{"COD_EMPR", 65539}})}},         // 3 once wrapped to 16 bits
        // The key moved onto another company's row.
        {{"kind", "modify"}, {"values", {{"COD_EMPR", 1}, {"FOR_NOTA", "OCULTO"}, {"COD_EMPL", 11}}}, {"original", own()}},
        {{"kind", "insert"}, {"values", own({{"COD_EMPR", 1}, {"FOR_NOTA", "OCULTO"}, {"COD_EMPL", 11}})}},
        {{"kind", "insert"}, {"values", own({{"COD_EMPR", "1"}})}},
        {{"kind", "insert"}, {"values", own({{"COD_EMPR", nullptr}})}},
        {{"kind", "insert"}, {"values", {{"FOR_NOTA", "FRM"}, {"RMT_NOTA", 2}, {"COD_EMPL", 31}}}},
    };
    const std::string before = server->queryValue("SELECT COUNT(*) FROM GN_CONOT WHERE COD_EMPR <> 3 AND FOR_NOTA = 'OCULTO'");
    for (const auto& c : cases) {
        auto r = h->apply("DtsPGnConot", {{"table", "GN_CONOT"}, {"delta", json::array({c})}});
        ASSERT_EQ(r.status, 200) << c.dump() << "\n"
                                 << r.raw;
        EXPECT_EQ(r.body.value("applied", -1), 0) << c.dump() << "\n"
                                                  << r.raw;
        EXPECT_EQ(r.body["errors"].size(), 1u) << c.dump() << "\n"
                                               << r.raw;
        EXPECT_EQ(r.raw.find("OCULTO\""), std::string::npos) << c.dump() << "\n"
                                                             << r.raw;
    }
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_CONOT WHERE COD_EMPR <> 3 AND FOR_NOTA = 'OCULTO'"), before);
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_CONOT WHERE COD_EMPR = 1 AND COD_EMPL = 11"), "1");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_CONOT"), "3");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_CONOT WHERE COD_EMPR = 3 AND COD_EMPL = 31"), "1");
}

// One step of a statement cannot outlast the statement timeout: a pattern
// whose match costs the product of its length and the text's is refused or
// ended in time, and the connection serves the next statement.
TEST_P(AttackTest, SingleStepsEndWithinTheStatementTimeout) {
    if (!sqlite()) GTEST_SKIP() << "SQLite runs a function's step without a check of its deadline";
    auto h = session("AUX", "clave", 3);
    const std::string text = "replace(hex(zeroblob(8000000)), '0', 'a')";
    const std::string runs = "'%" + std::string(190, 'a') + "b'";
    const std::string globRuns = "'*" + std::string(190, 'a') + "b'";
    std::string alternating = "'%";
    for (int i = 0; i < 95; ++i) alternating += "a_";
    alternating += "b'";
    const std::string slow[] = {
        "SELECT " + text + " LIKE " + runs + " AS X",
        "SELECT " + text + " GLOB " + globRuns + " AS X",
        "SELECT " + text + " LIKE " + alternating + " AS X",
        "SELECT like(" + runs + ", " + text + ", '!') AS X",
    };
    for (const auto& sql : slow) {
        auto r = h->open("DtsPTemporal", sql);
        EXPECT_EQ(r.status, 422) << sql.substr(0, 80) << " " << r.raw;
    }
    // printf keeps its answers.
    auto fmt = h->open("DtsPTemporal",
                       "SELECT printf('%5.2f|%-3d|%s|%.*c|%q', 3.14159, 7, 'ñ', 3, 'x', 'a''b') AS A, "
                       "format('%d%%', 50) AS B, printf() AS C, printf('%.3s', 'abcdef') AS D");
    ASSERT_EQ(fmt.status, 200) << fmt.raw;
    EXPECT_EQ(fmt.body["rows"][0], json::array({" 3.14|7  |ñ|xxx|a''b", "50%", nullptr, "abc"})) << fmt.raw;
    // LIKE and GLOB keep their answers.
    auto same = h->open("DtsPTemporal",
                        "SELECT 'Año' LIKE 'a%' AS A, 'abc' LIKE 'A_C' AS B, 'a%c' LIKE 'a!%c' ESCAPE '!' AS C, "
                        "'abc' GLOB 'a*' AS D, 'abc' GLOB 'A*' AS E, 'abc' GLOB '[a-c]?c' AS F, NULL LIKE 'a' AS G, "
                        "'ñandú' LIKE '%dú' AS H, 'x' LIKE 'x' ESCAPE NULL AS I");
    ASSERT_EQ(same.status, 200) << same.raw;
    EXPECT_EQ(same.body["rows"][0], json::array({1, 1, 1, 1, 0, 1, nullptr, 1, nullptr})) << same.raw;
    auto next = h->open("DtsPTemporal", "SELECT COUNT(*) AS N FROM BI_EMPLE WHERE NOM_EMPL LIKE 'vis%'");
    ASSERT_EQ(next.status, 200) << next.raw;
    EXPECT_EQ(next.body["rows"][0][0], 1) << next.raw;
}

// A server started with one more variable in its environment (the test
// process's own environment is as it was afterwards).
std::unique_ptr<ServerProcess> serverWithEnvironment(const ServerOptions& o, const char* name, const char* value) {
    ::setenv(name, value, 1);
    std::unique_ptr<ServerProcess> server;
    try {
        server = std::make_unique<ServerProcess>(o);
    } catch (...) {
        ::unsetenv(name);
        throw;
    }
    ::unsetenv(name);
    return server;
}

// A statement that keeps rows in memory (a recursive UNION of large rows:
// 11 GB in 30 s from four of them once) fails when the engine's memory
// reaches its bound, before its timeout, and the server serves on.
TEST_P(AttackTest, SqliteMemoryOfAStatementIsBounded) {
    if (!sqlite()) GTEST_SKIP() << "SQLite's heap (PostgreSQL bounds its own: work_mem, temp_file_limit)";
    ServerOptions o;
    o.seed = seedWorld;
    o.extraArgs = {"--statement-timeout-ms", "60000"};
    std::unique_ptr<ServerProcess> own = serverWithEnvironment(o, "ZOR_SQLITE_HEAP_LIMIT_MB", "160");
    server = own.get();
    auto h = session("AUX", "clave", 3);
    auto r = h->open("DtsPTemporal",
                     "WITH RECURSIVE c(x, b) AS (SELECT 1, randomblob(100000) UNION SELECT x + 1, randomblob(100000) FROM c) "
                     "SELECT COUNT(*) AS N FROM c");
    EXPECT_EQ(r.status, 422) << r.raw;
    // The rows go to the heap or, once the caches spill, to temporary files:
    // whichever bound comes first ends the statement.
    const std::string m = message(r);
    EXPECT_TRUE(m.find("memoria") != std::string::npos || m.find("espacio temporal") != std::string::npos) << r.raw;
    auto next = h->open("DtsPTemporal", "SELECT COD_EMPR, NOM_EMPL FROM BI_EMPLE");
    ASSERT_EQ(next.status, 200) << next.raw;
    EXPECT_EQ(next.body["rows"].size(), 1u) << next.raw;
}

// A sort that spills (a GROUP BY of more rows than the cache holds) writes
// temporary files; all of them together are bounded, a statement past the
// bound fails with its own message, and the space it took is given back.
TEST_P(AttackTest, SqliteTemporaryFilesOfStatementsAreBounded) {
    if (!sqlite()) GTEST_SKIP() << "SQLite's temporary files (PostgreSQL: temp_file_limit)";
    ServerOptions o;
    o.seed = seedWorld;
    o.extraArgs = {"--statement-timeout-ms", "60000"};
    std::unique_ptr<ServerProcess> own = serverWithEnvironment(o, "ZOR_SQLITE_TEMP_LIMIT_MB", "120");
    server = own.get();
    auto h = session("AUX", "clave", 3);
    // Groups of 100-character keys: about 100 bytes a row to sort.
    auto grouped = [&](int rows) {
        return h->open("DtsPTemporal", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                                           ") SELECT COUNT(*) AS N, SUM(C) AS S FROM (SELECT hex(randomblob(50)) AS K, COUNT(*) AS C "
                                           "FROM n GROUP BY K)");
    };
    struct Run {
        int rows;
        bool fits;
    };
    // Past the bound twice (the first one's space is given back, or the later
    // sorts would fail), then a sort that spills within it, twice.
    for (const Run& run : {Run{4000000, false}, Run{4000000, false}, Run{900000, true}, Run{900000, true}}) {
        auto r = grouped(run.rows);
        if (run.fits) {
            ASSERT_EQ(r.status, 200) << run.rows << " " << r.raw;
            EXPECT_EQ(r.body["rows"][0][1], run.rows) << r.raw;
        } else {
            EXPECT_EQ(r.status, 422) << run.rows << " " << r.raw;
            EXPECT_NE(message(r).find("espacio temporal"), std::string::npos) << r.raw;
        }
    }
}

// What the engine gives a statement besides its answer: temporary files
// (bounded, so no statement fills the database's disk) and functions that
// run with their owner's rights (none the client can call).
TEST_P(AttackTest, PostgresClientStatementsHaveBoundedTemporaryFilesAndNoDefinersRights) {
    if (sqlite()) GTEST_SKIP() << "PostgreSQL's temporary files and functions";
    auto h = session("AUX", "clave", 3);
    auto big = h->open("DtsPTemporal", "SELECT COUNT(*) AS N FROM (SELECT g FROM generate_series(1, 1000000) g ORDER BY g DESC) x");
    EXPECT_EQ(big.status, 422) << big.raw;
    EXPECT_NE(message(big).find("temp_file_limit"), std::string::npos) << big.raw;
    auto small = h->open("DtsPTemporal", "SELECT COUNT(*) AS N FROM (SELECT g FROM generate_series(1, 1000) g ORDER BY g DESC) x");
    ASSERT_EQ(small.status, 200) << small.raw;
    EXPECT_EQ(small.body["rows"][0][0], 1000) << small.raw;
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                                 "WHERE n.nspname = 'public' AND p.prosecdef AND has_function_privilege('zor_client', p.oid, 'EXECUTE')"),
              "0");
}

// A menu session is no program session, and a token is taken as it is.
TEST_P(AttackTest, OnlyAProgramSessionsOwnTokenServes) {
    auto prog = session("AUX", "clave", 3);
    const std::string menu = menuKey(server->port(), "AUX", "clave");
    std::string upper = prog->session;
    for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& token : {menu, upper == prog->session ? prog->session + "0" : upper,
                                     prog->session.substr(0, prog->session.size() - 1), std::string(64, '0')}) {
        Http h(server->port());
        h.session = token;
        EXPECT_EQ(h.open("DtsPTemporal", "SELECT COD_EMPR FROM BI_EMPLE").status, 401) << token;
        EXPECT_EQ(h.apply("DtsPGnConot", {{"table", "GN_CONOT"}, {"delta", json::array()}}).status, 401) << token;
        EXPECT_EQ(h.method("BuscarFechaServidor", json::array()).status, 401) << token;
    }
    EXPECT_EQ(prog->open("DtsPTemporal", "SELECT COD_EMPR FROM BI_EMPLE").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Engines, AttackTest, ::testing::Values(DbBackend::Sqlite, DbBackend::Postgres), paramName);

}  // namespace
