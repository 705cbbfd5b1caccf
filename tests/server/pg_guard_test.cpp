// The PostgreSQL guard of the application server, tried as an attacker would:
// client SQL only reads, cannot become the server's role, cannot change a
// setting for the connections that follow, cannot read the secrets or write
// the server's tables, and sees only the companies of its session, whatever
// the statement's shape or spelling; deltas write only their tables, in
// their companies. Every case runs against a real server on a PostgreSQL
// cluster of the test's own (skipped without PostgreSQL, failed under CI).
#include "support/require_backend.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace zortest;

namespace {

// Third parties and movements of three companies; the notes' employee links
// (a delta table with COD_EMPR) of companies 1 and 2.
const char* kRows =
    "INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, TIP_TERC, NOM_TERC, APE_TERC) VALUES "
    "(1, 101, 'N', 'A', 'Uno'), (1, 102, 'N', 'B', 'Uno'), "
    "(2, 201, 'N', 'A', 'Dos'), (2, 202, 'N', 'B', 'Dos'), (2, 203, 'N', 'C', 'Dos'), "
    "(3, 301, 'N', 'A', 'Tres'), (3, 302, 'N', 'B', 'Tres'), (3, 303, 'N', 'C', 'Tres'), (3, 304, 'N', 'D', 'Tres');"
    "INSERT INTO NM_NCMOV (COD_EMPR, NRO_MOVI, COD_EMPL, NRO_CONT, TIP_CONT, FEC_PROC, NAT_TRAN, COD_CONT, COD_IPRO, COD_CCOS, "
    "COD_CONC, VAL_TRAN) VALUES (1, 1, 10, '1', 'I', '2024-01-31', 'D', 1, 1, 1, 1, 100), "
    "(2, 1, 20, '1', 'I', '2024-01-31', 'D', 1, 1, 1, 1, 200), (3, 1, 30, '1', 'I', '2024-01-31', 'D', 1, 1, 1, 1, 300);"
    "INSERT INTO GN_CONOT (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL) VALUES ('FRM', 1, 1, 10), ('FRM', 1, 2, 20);"
    "CREATE VIEW V_TERCE AS SELECT * FROM GN_TERCE;";

void seed(ServerProcess& s) {
    for (int c = 1; c <= 3; ++c) s.addCompany(c, "Empresa " + std::to_string(c));
    s.execSql(kRows);
    // ANA: companies 1 and 3 with access, 2 without it. AUX: company 3 only.
    // NADA: a company without access, so no company at all. ADMIN: a director.
    s.addUser("ANA", "clave-ana", 'C');
    s.grant("ANA", 1, "0000S");
    s.grant("ANA", 2, "0000N");
    s.grant("ANA", 3, "0000S");
    s.addUser("AUX", "clave-aux", 'C');
    s.grant("AUX", 1, "0000N");
    s.grant("AUX", 3, "0000S");
    s.addUser("NADA", "clave-nada", 'C');
    s.grant("NADA", 2, "0000N");
    s.addUser("ADMIN", "clave-admin", 'D');
    s.grant("ADMIN", 1, "0000S");
}

// A program session of `user` working in `company`.
std::unique_ptr<Http> login(ServerProcess& s, const std::string& user, const std::string& pw, int company) {
    auto h = std::make_unique<Http>(s.port());
    auto m = h->post("/v1/menu/login", {{"user", user}, {"password", pw}});
    EXPECT_EQ(m.status, 200) << m.raw;
    auto r = h->method("ProgramLogin", json::array({vArr({vStr(m.body.value("session", "")), vStr(user), vStr(pw), vStr("C"),
                                                          vI4(company), vStr("KDULVAR"), vStr("127.0.0.1"), vStr("HTTP")})}));
    EXPECT_EQ(r.status, 200) << r.raw;
    h->session = r.body.value("session", "");
    return h;
}

// The values of the first column of an answer's rows.
std::multiset<long long> firstColumn(const HttpResult& r) {
    std::multiset<long long> out;
    if (!r.body.is_object() || !r.body.contains("rows")) return out;
    for (const auto& row : r.body["rows"]) out.insert(row[0].get<long long>());
    return out;
}

std::string message(const HttpResult& r) {
    return r.body.is_object() && r.body.contains("error") ? r.body["error"].value("message", "") : r.raw;
}

// A suite with an application server of its own on PostgreSQL, started once
// with the suite's `serverArgs()`.
template <class Suite>
class PgServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!postgresMissing().empty()) return;
        ServerOptions o;
        o.backend = DbBackend::Postgres;
        o.extraArgs = Suite::serverArgs();
        o.seed = seed;
        server = new ServerProcess(o);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ZOR_REQUIRE_BACKEND(DbBackend::Postgres);
        ASSERT_NE(server, nullptr);
    }
    static inline ServerProcess* server = nullptr;
};

class PgGuardTest : public PgServerSuite<PgGuardTest> {
public:
    static std::vector<std::string> serverArgs() { return {"--statement-timeout-ms", "1500", "--session-cache-seconds", "0"}; }

protected:
    // A link of the database logged in as `role` with its password from the
    // test's password file, outside the application server.
    static PGconn* rawLink(const std::string& role) {
        std::string conninfo = server->databaseArgs().at(3);
        const auto at = conninfo.find("user=zor_app");
        conninfo.replace(at, 12, "user=" + role);
        return PQconnectdb(conninfo.c_str());
    }
};

// Every shape of statement and spelling of a table name sees the session's
// companies only: ANA holds 1 and 3 with access (and 2 without it).
TEST_F(PgGuardTest, ClientStatementsSeeOnlyTheCompaniesOfTheirSession) {
    auto ana = login(*server, "ANA", "clave-ana", 1);
    struct Case {
        const char* sql;
        std::multiset<long long> expected;
    };
    const std::multiset<long long> terce{1, 1, 3, 3, 3, 3};
    const Case cases[] = {
        {"SELECT COD_EMPR FROM GN_TERCE", terce},
        {"select cod_empr from public.gn_terce", terce},
        {"SELECT COD_EMPR FROM \"public\".\"gn_terce\"", terce},
        {"SELECT COD_EMPR FROM U&\"gn_terc\\0065\"", terce},
        {"SELECT COD_EMPR FROM Gn_Terce WHERE COD_EMPR = 1 OR (1=1)", terce},
        {"SELECT COD_EMPR FROM GN_TERCE WHERE (COD_EMPR = 1) OR (1=1) OR COD_EMPR IS NULL", terce},
        {"SELECT T.COD_EMPR FROM GN_TERCE T JOIN GN_EMPRE E ON E.COD_EMPR = T.COD_EMPR", terce},
        {"SELECT COD_EMPR FROM (SELECT * FROM GN_TERCE) Q", terce},
        {"WITH Q AS (SELECT * FROM gn_terce) SELECT COD_EMPR FROM Q", terce},
        {"SELECT COD_EMPR FROM GN_TERCE WHERE COD_EMPR = 2 UNION ALL SELECT COD_EMPR FROM GN_TERCE", terce},
        {"SELECT COD_EMPR FROM V_TERCE", terce},
        {"SELECT COD_EMPR FROM public.v_terce WHERE COD_EMPR IN (1, 2, 3)", terce},
        {"SELECT (SELECT COUNT(*) FROM GN_TERCE WHERE COD_EMPR = 2) AS N", {0}},
        {"SELECT COUNT(*) AS N FROM GN_TERCE T WHERE EXISTS (SELECT 1 FROM NM_NCMOV M WHERE M.COD_EMPR = 2)", {0}},
        {"SELECT COD_EMPR FROM NM_NCMOV", {1, 3}},
        {"SELECT COD_EMPR FROM public.nm_ncmov ORDER BY 1", {1, 3}},
        {"SELECT COD_EMPR FROM GN_EMPRE", {1, 3}},
        {"SELECT COD_EMPR FROM GN_UEMPR WHERE COD_USUA = 'ANA'", {1, 3}},
        {"SELECT COD_EMPR FROM GN_CONOT WHERE FOR_NOTA = 'FRM'", {1}},
    };
    for (const auto& c : cases) {
        auto r = ana->open("DtsPTemporal", c.sql);
        ASSERT_EQ(r.status, 200) << c.sql << "\n"
                                 << r.raw;
        EXPECT_EQ(firstColumn(r), c.expected) << c.sql;
    }
    // Another session on the same server: its own scope, on the same pool.
    auto aux = login(*server, "AUX", "clave-aux", 3);
    EXPECT_EQ(firstColumn(aux->open("DtsPTemporal", "SELECT COD_EMPR FROM GN_TERCE")), (std::multiset<long long>{3, 3, 3, 3}));
    // A user without a company granted is denied the program: its session
    // reads nothing at all, company table or not.
    auto nada = login(*server, "NADA", "clave-nada", 2);
    for (const char* sql : {"SELECT COD_EMPR FROM GN_TERCE", "SELECT COUNT(*) AS N FROM GN_USUAR WHERE COD_USUA = 'ANA'"}) {
        auto none = nada->open("DtsPTemporal", sql);
        EXPECT_EQ(none.status, 403) << sql << "\n"
                                    << none.raw;
        EXPECT_EQ(none.body["error"].value("message", ""), "El usuario No Tiene Permisos Para Acceder Al programa") << sql;
    }
    // The director's session reads its companies (type D: every company it holds).
    auto admin = login(*server, "ADMIN", "clave-admin", 1);
    EXPECT_EQ(firstColumn(admin->open("DtsPTemporal", "SELECT COD_EMPR FROM GN_TERCE")), (std::multiset<long long>{1, 1}));
}

// The attacks on the PostgreSQL engine: the request and its refusal. After
// each one the guard still holds on every connection the server uses.
TEST_F(PgGuardTest, AttacksOnTheEngineAreRefused) {
    auto ana = login(*server, "ANA", "clave-ana", 1);
    const std::string sessions = server->queryValue("SELECT COUNT(*) FROM sv_sessi");
    const char* attacks[] = {
        // Becoming the server's role, every spelling of set_config.
        "SELECT U&\"\\0073et_config\"('role', 'zor_app', false)",
        "SELECT U&\"!0073et_config\" UESCAPE '!' ('role', 'zor_app', false)",
        "SELECT set_config('role', 'zor_app', false)",
        "SELECT pg_catalog.set_config('role', 'zor_app', false)",
        "SELECT \"set_config\"('role', 'zor_app', false)",
        "SELECT SET_CONFIG('role', 'zor_app', false)",
        "SET ROLE zor_app",
        "SET SESSION AUTHORIZATION zor_app",
        // SQL text of its own.
        "SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery')",
        "SELECT query_to_xml('SELECT * FROM sv_sessi', true, true, '')",
        // Settings for the connections that follow.
        "UPDATE pg_settings SET setting = '0' WHERE name = 'statement_timeout'",
        "UPDATE pg_settings SET setting = 'on' WHERE name = 'default_transaction_read_only'",
        "update PG_CATALOG.PG_SETTINGS set setting = 'off' where name = 'transaction_read_only'",
        "SET statement_timeout = 0",
        "RESET ALL",
        // Its own company scope.
        "SELECT set_config('zor.companies', '1,2,3', false)",
        "SELECT U&\"\\0073et_config\"('zor.companies', '1,2,3', false)",
        "SELECT pg_catalog.set_config('zor.companies', '1,2,3', true)",
        "SELECT \"set_config\"('zor.companies', '1,2,3', false)",
        "SELECT SET_CONFIG('ZOR.COMPANIES', '1,2,3', FALSE)",
        "SET zor.companies = '1,2,3'",
        "set local zor.companies to '1,2,3'",
        "UPDATE pg_settings SET setting = '1,2,3' WHERE name = 'zor.companies'",
        // Secrets and the server's tables.
        "SELECT COD_USUA, CLA_HASH FROM GN_USUAR",
        "SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ADMIN'",
        "SELECT * FROM GN_USUAR",
        "SELECT (SELECT MAX(CLA_HASH) FROM gn_usuar) AS H",
        "UPDATE GN_USUAR SET COD_LANG = COD_LANG RETURNING COD_USUA, CLA_HASH, PAS_MBOX",
        "INSERT INTO SV_SESSI (TOK_HASH, TIP_SESI, COD_USUA, FEC_CREA, FEC_ULTI) VALUES ('x', 'P', 'ADMIN', 0, 0)",
        "INSERT INTO U&\"\\0073v_sessi\" (TOK_HASH, TIP_SESI, COD_USUA, FEC_CREA, FEC_ULTI) VALUES ('x', 'P', 'ADMIN', 0, 0)",
        "SELECT * FROM public.sv_sessi",
        // Writes of any kind through a provider open.
        "UPDATE GN_TERCE SET NOM_TERC = 'X'",
        "INSERT INTO GN_CONOT (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL) VALUES ('FRM', 9, 1, 1)",
        "WITH D AS (DELETE FROM GN_CONOT RETURNING *) SELECT COUNT(*) FROM D",
        "SELECT * FROM GN_TERCE FOR UPDATE",
        "SELECT lo_creat(-1)",
        "SELECT pg_advisory_lock(1)",
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity",
    };
    for (const char* sql : attacks) {
        auto r = ana->open("DtsPTemporal", sql);
        EXPECT_EQ(r.status, 422) << sql << "\n"
                                 << r.raw;
        EXPECT_NE(message(r).find("Sentencia no permitida"), std::string::npos) << sql << "\n"
                                                                                << r.raw;
    }
    // The server's statements kept their role and their settings: log-ins
    // (a write of SV_SESSI) and deltas work, no session was forged, the
    // statement timeout still ends a runaway query, the scope is the same.
    auto again = login(*server, "ANA", "clave-ana", 1);
    EXPECT_FALSE(again->session.empty());
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM sv_sessi"), std::to_string(std::stoi(sessions) + 2));  // menu and program
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM sv_sessi WHERE tok_hash = 'x'"), "0");
    auto slow = again->open("DtsPTemporal", "SELECT pg_sleep(5) IS NULL AS X");
    EXPECT_EQ(slow.status, 422) << slow.raw;
    EXPECT_NE(message(slow).find("tiempo máximo"), std::string::npos) << slow.raw;
    auto ap = again->apply("DtsPTemporal", {{"table", "GN_CONOT"},
                                            {"delta", json::array({{{"kind", "insert"},
                                                                    {"values", {{"FOR_NOTA", "ATQ"}, {"RMT_NOTA", 1}, {"COD_EMPR", 1}, {"COD_EMPL", 5}}}}})}});
    ASSERT_EQ(ap.status, 200) << ap.raw;
    EXPECT_EQ(ap.body.value("applied", -1), 1) << ap.raw;
    EXPECT_EQ(firstColumn(again->open("DtsPTemporal", "SELECT COD_EMPR FROM GN_EMPRE")), (std::multiset<long long>{1, 3}));
    auto who = again->open("DtsPTemporal", "SELECT current_user AS U, current_setting('transaction_read_only') AS R");
    ASSERT_EQ(who.status, 200) << who.raw;
    EXPECT_EQ(who.body["rows"][0][0], "zor_client");
    EXPECT_EQ(who.body["rows"][0][1], "on");
}

// Deltas write the delta tables only, and only rows of the session's
// companies; an attempt outside them is that row's error and nothing of it is
// written.
TEST_F(PgGuardTest, DeltasStayInTheirTablesAndCompanies) {
    auto ana = login(*server, "ANA", "clave-ana", 1);
    auto apply = [&](const std::string& table, json change) {
        return ana->apply("DtsPTemporal", {{"table", table}, {"delta", json::array({std::move(change)})}});
    };
    struct Case {
        const char* what;
        std::string table;
        json change;
    };
    const Case refused[] = {
        {"insert into another company", "GN_CONOT", {{"kind", "insert"}, {"values", {{"FOR_NOTA", "OTRA"}, {"RMT_NOTA", 1}, {"COD_EMPR", 2}, {"COD_EMPL", 7}}}}},
        {"move an own row to another company", "GN_CONOT", {{"kind", "modify"}, {"values", {{"COD_EMPR", 2}}}, {"original", {{"FOR_NOTA", "FRM"}, {"RMT_NOTA", 1}, {"COD_EMPR", 1}, {"COD_EMPL", 10}}}}},
        {"modify a row of another company", "GN_CONOT", {{"kind", "modify"}, {"values", {{"COD_EMPL", 21}}}, {"original", {{"FOR_NOTA", "FRM"}, {"RMT_NOTA", 1}, {"COD_EMPR", 2}, {"COD_EMPL", 20}}}}},
        {"delete a row of another company", "GN_CONOT", {{"kind", "delete"}, {"original", {{"FOR_NOTA", "FRM"}, {"RMT_NOTA", 1}, {"COD_EMPR", 2}, {"COD_EMPL", 20}}}}},
        {"a table deltas do not write", "GN_TERCE", {{"kind", "modify"}, {"values", {{"NOM_TERC", "X"}}}, {"original", {{"COD_EMPR", 1}, {"COD_TERC", 101}}}}},
        {"the users' table", "GN_USUAR", {{"kind", "modify"}, {"values", {{"NOM_USUA", "X"}}}, {"original", {{"COD_USUA", "ANA"}}}}},
        {"the companies' table", "GN_EMPRE", {{"kind", "delete"}, {"original", {{"COD_EMPR", 1}}}}},
    };
    // A row of another company is that row's error; a table deltas may not
    // write refuses the whole delta.
    for (const auto& c : refused) {
        auto r = apply(c.table, c.change);
        if (c.table != "GN_CONOT") {
            EXPECT_EQ(r.status, 422) << c.what << "\n"
                                     << r.raw;
            continue;
        }
        ASSERT_EQ(r.status, 200) << c.what << "\n"
                                 << r.raw;
        EXPECT_EQ(r.body.value("applied", -1), 0) << c.what << "\n"
                                                  << r.raw;
        EXPECT_EQ(r.body["errors"].size(), 1u) << c.what << "\n"
                                               << r.raw;
    }
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM gn_conot WHERE cod_empr = 2 AND cod_empl = 20"), "1");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM gn_conot WHERE for_nota = 'OTRA' OR cod_empl IN (7, 21)"), "0");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM gn_terce WHERE nom_terc = 'X'"), "0");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM gn_usuar WHERE nom_usua = 'X'"), "0");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM gn_empre"), "3");
    // In its own companies the same delta applies, and reads back.
    auto ok = apply("GN_CONOT", {{"kind", "insert"}, {"values", {{"FOR_NOTA", "PROP"}, {"RMT_NOTA", 1}, {"COD_EMPR", 3}, {"COD_EMPL", 9}}}});
    ASSERT_EQ(ok.status, 200) << ok.raw;
    EXPECT_EQ(ok.body.value("applied", -1), 1) << ok.raw;
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM gn_conot WHERE for_nota = 'PROP' AND cod_empr = 3"), "1");
}

// The database itself refuses the client role, whatever reaches it: on a
// link logged in as zor_client, outside the server and its lexer, after the
// attacker turned the transaction read-write, every escalation, secret,
// server table and SQL-running function is a lack of rights.
TEST_F(PgGuardTest, TheClientRoleIsRefusedByTheDatabaseItself) {
    PGconn* c = rawLink("zor_client");
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PQclear(PQexec(c, "SET default_transaction_read_only = off"));
    const char* refused[] = {
        "SET ROLE zor_app",
        "SET ROLE zor_delta",
        "SET SESSION AUTHORIZATION zor_app",
        "SELECT set_config('role', 'zor_app', false)",
        "SELECT U&\"\\0073et_config\"('role', 'zor_app', false)",
        "SELECT pg_catalog.set_config('statement_timeout', '0', false)",
        "UPDATE pg_settings SET setting = '0' WHERE name = 'statement_timeout'",
        "UPDATE pg_settings SET setting = 'on' WHERE name = 'default_transaction_read_only'",
        "SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery')",
        "SELECT ts_stat('SELECT to_tsvector(''a'')')",
        "SELECT query_to_xml('SELECT 1', true, true, '')",
        "SELECT table_to_xml('gn_terce', true, true, '')",
        "SELECT cla_hash FROM gn_usuar",
        "SELECT pas_mbox FROM gn_usuar",
        "SELECT * FROM sv_sessi",
        "INSERT INTO sv_sessi (tok_hash, tip_sesi, cod_usua, fec_crea, fec_ulti) VALUES ('x', 'P', 'ADMIN', 0, 0)",
        "UPDATE gn_usuar SET cla_hash = 'x'",
        "INSERT INTO gn_conot (for_nota, rmt_nota, cod_empr, cod_empl) VALUES ('R', 1, 1, 1)",
        "DELETE FROM nm_ncmov",
        "SELECT lo_creat(-1)",
        "SELECT pg_advisory_lock(1)",
        "SELECT pg_notify('x', 'y')",
        "SELECT pg_cancel_backend(1)",
        "SELECT query FROM pg_stat_activity",
        "SELECT query FROM pg_stat_get_activity(NULL)",
        "CREATE TABLE t_x (a int)",
        "CREATE TEMP TABLE t_x (a int)",
        "CREATE FUNCTION f() RETURNS int LANGUAGE sql AS 'SELECT 1'",
    };
    for (const char* sql : refused) {
        PGresult* r = PQexec(c, sql);
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR) << sql;
        EXPECT_STREQ(state ? state : "", "42501") << sql << ": " << PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(c);
    // The client role belongs to no role, and no role's rights reach it.
    EXPECT_EQ(server->pgQuery("SELECT COUNT(*) FROM pg_auth_members WHERE member = 'zor_client'::regrole"), "0");
    EXPECT_EQ(server->pgQuery("SELECT COUNT(*) FROM pg_auth_members WHERE member = 'zor_delta'::regrole"), "0");
    EXPECT_EQ(server->pgQuery("SELECT rolsuper OR rolbypassrls OR rolcreaterole OR rolcreatedb FROM pg_roles WHERE rolname = 'zor_client'"),
              "f");
}

// A database whose functions were not taken from PUBLIC (the roles applied
// by the owner alone) serves no client statement: the server checks the
// client role before its first one.
TEST_F(PgGuardTest, AClientRoleThatCouldChangeSettingsServesNothing) {
    PGconn* su = rawLink("postgres");
    ASSERT_EQ(PQstatus(su), CONNECTION_OK) << PQerrorMessage(su);
    auto exec = [&](const char* sql) {
        PGresult* r = PQexec(su, sql);
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << sql << ": " << PQresultErrorMessage(r);
        PQclear(r);
    };
    exec("GRANT EXECUTE ON FUNCTION pg_catalog.set_config(text, text, boolean) TO PUBLIC");
    HttpResult r;
    {
        ServerOptions o;
        o.shareDatabaseOf = server;
        ServerProcess other(o);
        auto ana = login(other, "ANA", "clave-ana", 1);
        r = ana->open("DtsPTemporal", "SELECT COD_EMPR FROM GN_TERCE");
    }
    exec("REVOKE EXECUTE ON FUNCTION pg_catalog.set_config(text, text, boolean) FROM PUBLIC");
    PQfinish(su);
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_NE(message(r).find("aplique los roles como superusuario"), std::string::npos) << r.raw;
}

}  // namespace

namespace {

// The statements a link has prepared serve every session that runs the
// same text, each in its own scope: one database connection, so every call
// of both sessions meets the same links and their prepared statements.
class PgPreparedTest : public PgServerSuite<PgPreparedTest> {
public:
    static std::vector<std::string> serverArgs() { return {"--db-connections", "1", "--session-cache-seconds", "0"}; }
};

json param(const char* name, int v) { return json::array({{{"name", name}, {"value", vI4(v)}}}); }

// ANA holds companies 1 and 3, AUX company 3. The same texts, again and
// again (past the database's switch to a generic plan) and past the number
// of names a link keeps, read each session's own rows; so does a read
// after a refused delta and a failed statement.
TEST_F(PgPreparedTest, EverySessionKeepsItsScopeOnTheSameLink) {
    auto ana = login(*server, "ANA", "clave-ana", 1);
    auto aux = login(*server, "AUX", "clave-aux", 3);
    const std::multiset<long long> anaRows{1, 1, 3, 3, 3, 3}, auxRows{3, 3, 3, 3};
    auto both = [&](const std::string& what) {
        const char* plain = "SELECT COD_EMPR FROM GN_TERCE";
        const char* keyed = "SELECT COD_EMPR FROM GN_TERCE WHERE COD_TERC > :P_DESDE";
        EXPECT_EQ(firstColumn(ana->open("DtsPTemporal", plain)), anaRows) << what;
        EXPECT_EQ(firstColumn(aux->open("DtsPTemporal", plain)), auxRows) << what;
        EXPECT_EQ(firstColumn(ana->open("DtsPTemporal", keyed, param("P_DESDE", 0))), anaRows) << what;
        EXPECT_EQ(firstColumn(aux->open("DtsPTemporal", keyed, param("P_DESDE", 0))), auxRows) << what;
        EXPECT_EQ(firstColumn(aux->open("DtsPTemporal", keyed, param("P_DESDE", 300))), auxRows) << what;
        EXPECT_EQ(firstColumn(ana->open("DtsPTemporal", keyed, param("P_DESDE", 200))), (std::multiset<long long>{3, 3, 3, 3})) << what;
    };
    for (int round = 0; round < 8; ++round) both("round " + std::to_string(round));
    // More distinct texts than a link keeps names for: the link starts afresh.
    for (int i = 0; i < 140; ++i) {
        const std::string sql = "SELECT COD_EMPR FROM GN_TERCE WHERE COD_TERC > -" + std::to_string(i);
        auto r = (i % 2 ? ana : aux)->open("DtsPTemporal", sql);
        ASSERT_EQ(r.status, 200) << sql << "\n"
                                 << r.raw;
        EXPECT_EQ(firstColumn(r), i % 2 ? anaRows : auxRows) << sql;
    }
    both("after the names were dropped");
    // A refused delta (a row of a company outside the scope) and a failed
    // statement leave the link's prepared statements as they were.
    const json change = {{"kind", "modify"},
                         {"values", {{"COD_EMPL", 99}}},
                         {"original", {{"FOR_NOTA", "FRM"}, {"RMT_NOTA", 1}, {"COD_EMPR", 1}, {"COD_EMPL", 10}}}};
    auto refused = aux->apply("DtsPTemporal", {{"table", "GN_CONOT"}, {"delta", json::array({change})}});
    ASSERT_EQ(refused.status, 200) << refused.raw;
    EXPECT_EQ(refused.body.value("applied", -1), 0) << refused.raw;
    EXPECT_EQ(ana->open("DtsPTemporal", "SELECT COD_EMPR FROM GN_TERCE WHERE COD_TERC / 0 > 1").status, 422);
    // A statement that fails takes back the change of companies it came
    // with: the link still holds ANA's, and AUX's next statement is given
    // its own again.
    EXPECT_EQ(aux->open("DtsPTemporal", "SELECT COD_EMPR FROM GN_TERCE WHERE COD_TERC / 0 > 1").status, 422);
    EXPECT_EQ(firstColumn(aux->open("DtsPTemporal", "SELECT COD_EMPR FROM GN_TERCE")), auxRows);
    both("after the failures");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM gn_conot WHERE cod_empl = 99"), "0");
}

// A one-row delta ends its transaction with its statement: what it changed
// is there, a row it did not find or could not insert changed nothing, and
// the link serves the next call; a delta of several rows keeps a savepoint
// per row.
TEST_F(PgPreparedTest, OneRowDeltasCommitWithTheirStatement) {
    auto ana = login(*server, "ANA", "clave-ana", 1);
    auto apply = [&](json rows) { return ana->apply("DtsPTemporal", {{"table", "GN_CONOT"}, {"delta", std::move(rows)}}); };
    const json own = {{"FOR_NOTA", "FRM"}, {"RMT_NOTA", 1}, {"COD_EMPR", 1}, {"COD_EMPL", 10}};
    const json missing = {{"FOR_NOTA", "NINGUNA"}, {"RMT_NOTA", 1}, {"COD_EMPR", 1}, {"COD_EMPL", 10}};
    auto modify = [](const json& original, const char* state) {
        return json{{"kind", "modify"}, {"values", {{"ACT_ESTA", state}}}, {"original", original}};
    };
    const json duplicate = {{"kind", "insert"}, {"values", own}};
    struct Case {
        const char* what;
        json rows;
        int applied;
        std::size_t errors;
        const char* state;  // ACT_ESTA of the own row afterwards
    };
    const Case cases[] = {
        {"a row changed", json::array({modify(own, "A")}), 1, 0, "A"},
        {"a row not found", json::array({modify(missing, "X")}), 0, 1, "A"},
        {"an insert of a key that exists", json::array({duplicate}), 0, 1, "A"},
        {"two rows, the second failing", json::array({modify(own, "B"), duplicate}), 1, 1, "B"},
        {"a row changed again", json::array({modify(own, "C")}), 1, 0, "C"},
    };
    for (const auto& c : cases) {
        auto r = apply(c.rows);
        ASSERT_EQ(r.status, 200) << c.what << "\n"
                                 << r.raw;
        EXPECT_EQ(r.body.value("applied", -1), c.applied) << c.what << "\n"
                                                          << r.raw;
        EXPECT_EQ(r.body["errors"].size(), c.errors) << c.what << "\n"
                                                     << r.raw;
        EXPECT_EQ(server->queryValue("SELECT act_esta FROM gn_conot WHERE for_nota = 'FRM' AND cod_empr = 1"), c.state) << c.what;
        EXPECT_EQ(firstColumn(ana->open("DtsPTemporal", "SELECT COD_EMPR FROM GN_CONOT")), (std::multiset<long long>{1})) << c.what;
    }
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM gn_conot WHERE for_nota = 'NINGUNA'"), "0");
}

// A column added to a table after a statement on it was prepared: the next
// call of the same text answers with the new column (prepared again), not
// with the database's "cached plan must not change result type".
TEST_F(PgPreparedTest, AChangedTableIsReadWithItsNewColumns) {
    auto ana = login(*server, "ANA", "clave-ana", 1);
    const char* sql = "SELECT * FROM GN_CONOT WHERE FOR_NOTA = 'FRM'";
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ana->open("DtsPTemporal", sql).status, 200);
    server->execSql("ALTER TABLE GN_CONOT ADD COLUMN ZZ_NUEVA INTEGER");
    auto r = ana->open("DtsPTemporal", sql);
    server->execSql("ALTER TABLE GN_CONOT DROP COLUMN ZZ_NUEVA");
    ASSERT_EQ(r.status, 200) << r.raw;
    bool found = false;
    for (const auto& f : r.body["fields"]) found = found || f.value("name", "") == "ZZ_NUEVA";
    EXPECT_TRUE(found) << r.raw;
    EXPECT_EQ(firstColumn(ana->open("DtsPTemporal", "SELECT COD_EMPR FROM GN_CONOT WHERE FOR_NOTA = 'FRM'")), (std::multiset<long long>{1}));
}

}  // namespace
