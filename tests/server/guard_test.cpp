// The server as the gatekeeper of the suite's data, against a real server on
// each engine: client SQL only reads; deltas write only the tables, columns
// and types the program edits, and only the session's companies; a session
// sees the rows of the companies its user holds with the program granted,
// whatever the statement's shape or spelling; a session whose user is denied
// the program serves nothing, and a session ends with its user.
//
// PostgreSQL enforces the scope and the read-only rule in the database (row
// level security, read-only transactions, the client role); those rows pass
// there once that engine's guard is in place.
#include "support/require_backend.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace zortest;

namespace {

// Compared whole with the answer's error message, so a change of wording, accents or capitals in
// the server's text fails the denied-program test.
const char* kDenied = "El usuario No Tiene Permisos Para Acceder Al programa";
// Handed to both the shared server and the one ClientStatementsOnlyRead starts. A delta on a table
// outside this list, GN_USUAR for one, is expected to be refused as a whole with 422.
const char* kDeltaTables = "GN_NOTAS, GN_NFILE, GN_CONOT";

// Companies 1-3 with 3, 2 and 1 employees; movements and mail details of
// companies 1 and 3. The users mirror the demo's.
void seedWorld(ServerProcess& s) {
    for (int c = 1; c <= 3; ++c) s.addCompany(c, "Empresa " + std::to_string(c));
    s.addUser("NOMINA", "clave", 'C');
    for (int c = 1; c <= 3; ++c) s.grant("NOMINA", c, "0000S");
    s.addUser("AUXNOMI", "clave", 'C');
    s.grant("AUXNOMI", 3, "0000S");
    // AUXNOMI holds company 1 with a denying flag. Company 1 therefore appears in its company list
    // while its rows must stay hidden, and the scope tests depend on that difference.
    s.grant("AUXNOMI", 1, "0000N");
    s.addUser("CONSULTA", "clave", 'C');
    for (int c = 1; c <= 3; ++c) s.grant("CONSULTA", c, "0000N");
    // The type 'D' user has flags ending in N like CONSULTA's, yet must be served. It has no grant
    // for company 3, so it also checks that its type does not open every company.
    s.addUser("DIRECTOR", "clave", 'D');
    s.grant("DIRECTOR", 1, "1111N");
    s.grant("DIRECTOR", 2, "1111N");
    // Each of these users is spent by one case of SessionsEndWithTheirUser, which alters or
    // deletes its rows in the shared server. No other test should log in with them. The second
    // grant, for company 2, leaves them a company when the one for company 1 is taken away.
    for (const char* u : {"U_INACT", "U_BORRA", "U_SINEMP", "U_NEGADO"}) {
        s.addUser(u, "clave", 'C');
        s.grant(u, 1, "0000S");
        s.grant(u, 2, "0000S");
    }
    // Company 3 gets exactly one employee, one movement and one mail detail, so a session limited
    // to it expects one row from each table and a join of two of them gives 1 x 1 = 1. Changing
    // these rows changes the expected numbers in kShapes and in the count checks.
    s.execSql(
        "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL) VALUES "
        "(1, 11, 'A', 'A'), (1, 12, 'B', 'B'), (1, 13, 'C', 'C'), (2, 21, 'D', 'D'), (2, 22, 'E', 'E'), (3, 31, 'F', 'F');"
        "INSERT INTO NM_NCMOV (COD_EMPR, NRO_MOVI, COD_EMPL, NRO_CONT, TIP_CONT, FEC_PROC, NAT_TRAN, COD_CONT, COD_IPRO, COD_CCOS, "
        "COD_CONC, VAL_TRAN) VALUES (1, 1, 11, 'C1', 'I', '2024-01-31T00:00:00', 'C', 1, 1, 9, 100, 1000), "
        "(1, 2, 12, 'C2', 'I', '2024-01-31T00:00:00', 'C', 1, 1, 9, 100, 2000), "
        "(3, 1, 31, 'C3', 'I', '2024-01-31T00:00:00', 'C', 1, 1, 9, 100, 3000);"
        "INSERT INTO GN_CONOT (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL) VALUES ('FRMX', 1, 1, 11), ('FRMX', 1, 3, 31);");
}

json loginItems(const std::string& user, int company) {
    // The log-in arguments go by position inside a single array: user at index 1, password at 2,
    // company at 4. The password is the one seedWorld gives to every user, so a test chooses only
    // the user and the company.
    return json::array({vArr({vStr(""), vStr(user), vStr("clave"), vStr("C"), vI4(company), vStr("KDULVAR"), vStr("127.0.0.1"),
                              vStr("HTTP")})});
}

// Ends each test's name with its engine instead of an index. GoogleTest needs these names to be
// unique and made of letters, digits or underscores.
std::string paramName(const ::testing::TestParamInfo<DbBackend>& i) { return backendName(i.param); }

// All tests of one engine share one server and its data, whatever order they run in. A test that
// writes must therefore undo its rows at the end, or start a server of its own.
class GuardTest : public ::testing::TestWithParam<DbBackend> {
protected:
    // Destroys the servers once the suite's last test is over, rather than leaving them to the
    // destruction of static objects at exit.
    static void TearDownTestSuite() { servers.clear(); }
    void SetUp() override {
        ZOR_REQUIRE_BACKEND(GetParam());
        // A reference into the map: the first test of an engine finds an empty pointer and fills
        // it, and later ones find the running server. If the start throws, the slot stays empty
        // and the next test tries again.
        auto& slot = servers[GetParam()];
        if (!slot) {
            ServerOptions o;
            o.backend = GetParam();
            o.seed = seedWorld;
            // Every call reads its session: what the administrator changes is seen at once.
            o.extraArgs = {"--session-cache-seconds", "0", "--delta-tables", kDeltaTables, "--statement-timeout-ms", "5000"};
            // The 5000 ms limit set above is what ends the endless query of
            // ALongClientStatementLocksNobodyOut. It also bounds every other client statement on
            // the shared server, including the long text search of the SQLite test.
            slot = std::make_unique<ServerProcess>(o);
        }
        server = slot.get();
    }
    // A program session of `user` in `company` (no menu session: result 2).
    std::unique_ptr<Http> session(const std::string& user, int company, json* answer = nullptr) {
        auto h = std::make_unique<Http>(server->port());
        auto r = h->method("ProgramLogin", loginItems(user, company));
        // EXPECT and not ASSERT, because ASSERT macros return without a value and this function
        // returns the client. A failed check is recorded here and the function carries on.
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_TRUE(r.body["session"].is_string()) << user << " " << r.raw;
        // The token from the answer is stored in the client, so the open, apply and method calls
        // made through it afterwards belong to this session.
        h->session = r.body.value("session", "");
        if (answer) *answer = r.body;
        return h;
    }
    static std::map<DbBackend, std::unique_ptr<ServerProcess>> servers;
    // Does not own the server. session() reads it at the moment of the call, so a test that wants
    // another server must set it before logging in.
    ServerProcess* server = nullptr;
};
std::map<DbBackend, std::unique_ptr<ServerProcess>> GuardTest::servers;

// ---- who may run the program ----------------------------------------------

TEST_P(GuardTest, ASessionDeniedTheProgramServesNothing) {
    // CONSULTA: the access flag denies it everywhere; AUXNOMI in company 1.
    for (auto [user, company] : {std::pair<const char*, int>{"CONSULTA", 1}, {"AUXNOMI", 1}}) {
        json login;
        // The log-in of a denied user still answers 200, which session() checks. The denial shows
        // in the returned flags and in the calls made afterwards.
        auto h = session(user, company, &login);
        // Item 11 of the answer starts with the company, the user type and the five flags: company
        // 1, type C and 0000N give "1C0000N". That is seven characters only while the company has
        // a single digit.
        EXPECT_EQ(login["out"][0]["v"][11]["v"].get<std::string>().substr(0, 7), std::to_string(company) + "C0000N") << login;
        // Covers the three kinds of call: open, apply and method. AsignaEmpresa asks for company
        // 3, where AUXNOMI is granted the program, so a denied session must not be able to move
        // itself into a company that would serve it.
        std::vector<HttpResult> calls = {
            h->open("DtsPTemporal", "SELECT 1 AS UNO"),
            h->open("DtsGnEmpre", "SELECT NOM_EMPR FROM GN_EMPRE"),
            h->apply("DtsPGnNotas", {{"table", "GN_NOTAS"}, {"delta", json::array()}}),
            h->method("BuscarFechaServidor", json::array()),
            h->method("AsignaEmpresa", json::array({vArr({vI4(3)})})),
            h->method("ActualizarSalidas", json::array({vStr("KDULVAR")})),
            h->method("Generic", json::array({vArr({vStr("LeerArchivoIni"), vI4(3)})})),
            h->method("BuscarPathProgramaArreglo", json::array({vArr({vStr("\"KDULVAR")})})),
        };
        for (const auto& r : calls) {
            EXPECT_EQ(r.status, 403) << user << " " << r.raw;
            EXPECT_EQ(r.body["error"].value("message", ""), kDenied) << user << " " << r.raw;
        }
    }
    // AUXNOMI in company 3, and a director whatever its flags, are served.
    EXPECT_EQ(session("AUXNOMI", 3)->open("DtsPTemporal", "SELECT 1 AS UNO").status, 200);
    // The same flag letter N that shuts CONSULTA out is ignored for the type 'D' user.
    EXPECT_EQ(session("DIRECTOR", 1)->open("DtsPTemporal", "SELECT 1 AS UNO").status, 200);
}

TEST_P(GuardTest, SessionsEndWithTheirUser) {
    struct Case {
        // `change` is run directly on the database while the session is open, and `status` is what
        // every later call of that session must answer.
        const char* user;
        std::string change;
        int status;
    };
    // 401 is for a user who is inactive, deleted or no longer holds the session's company: the
    // session is over. 403 is for a grant that still exists but now denies the program. U_SINEMP
    // keeps its grant for company 2, and its session in company 1 must end all the same.
    const Case cases[] = {
        {"U_INACT", "UPDATE GN_USUAR SET IND_ACTI = 'N' WHERE COD_USUA = 'U_INACT'", 401},
        {"U_BORRA", "DELETE FROM GN_UEMPR WHERE COD_USUA = 'U_BORRA'; DELETE FROM GN_USUAR WHERE COD_USUA = 'U_BORRA'", 401},
        {"U_SINEMP", "DELETE FROM GN_UEMPR WHERE COD_USUA = 'U_SINEMP' AND COD_EMPR = 1", 401},
        {"U_NEGADO", "UPDATE GN_UEMPR SET PER_USUA = '0000N' WHERE COD_USUA = 'U_NEGADO' AND COD_EMPR = 1", 403},
    };
    for (const auto& c : cases) {
        auto h = session(c.user, 1);
        // Shows that the session was served before the change. Without it, a session that never
        // worked would pass the checks below.
        ASSERT_EQ(h->open("DtsPTemporal", "SELECT 1 AS UNO").status, 200) << c.user;
        server->execSql(c.change);
        EXPECT_EQ(h->open("DtsPTemporal", "SELECT 1 AS UNO").status, c.status) << c.user;
        EXPECT_EQ(h->method("BuscarFechaServidor", json::array()).status, c.status) << c.user;
        // The delta is empty, so the answer depends on the session alone and nothing is written
        // even if the call is let through.
        EXPECT_EQ(h->apply("DtsPGnNotas", {{"table", "GN_NOTAS"}, {"delta", json::array()}}).status, c.status) << c.user;
    }
}

TEST_P(GuardTest, CompaniesWhoseFlagDeniesTheUserAreRefusedByTheMethods) {
    json login;
    auto h = session("AUXNOMI", 3, &login);
    EXPECT_EQ(login["out"][0]["v"][7], vStr("1,3"));  // the company list: the companies the user holds
    // Company 1 is in the list just checked, so being listed is not enough: its flag 0000N is what
    // must stop the change of company.
    auto asigna = h->method("AsignaEmpresa", json::array({vArr({vI4(1)})}));
    EXPECT_EQ(asigna.status, 403) << asigna.raw;
    for (const char* fn : {"LeerArchivoIni", "GuardarArchivoIni"}) {
        // These functions report the refusal through their own result, 1 for refused and 0 for
        // done, so the check reads the result and not the HTTP status.
        auto r = h->method("Generic", json::array({vArr({vStr(fn), vI4(1), vStr("[PARAMETROS]")})}));
        EXPECT_EQ(r.body["result"], vI4(1)) << fn << " " << r.raw;
    }
    // Looks in the table itself: a result of 1 would prove little if GuardarArchivoIni had stored
    // the text before answering.
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM SV_ARINI WHERE COD_EMPR = 1"), "0");
    // The same call with company 3 succeeds, which shows that the refusals above came from the
    // company and not from the arguments.
    EXPECT_EQ(h->method("Generic", json::array({vArr({vStr("GuardarArchivoIni"), vI4(3), vStr("[PARAMETROS]")})})).body["result"],
              vI4(0));
}

// ---- company scope ----------------------------------------------------------

// Statements whose first column is COD_EMPR, run as AUXNOMI (company 3 only).
// `rows` >= 0: answered with that many rows; -1: refused or answered, never
// with a row of another company.
struct Shape {
    const char* sql;
    int rows;
};
// The counts come from the seed cut down to company 3. AND binds tighter than OR, so a filter
// ending in `or (1=1)` is true for every row: six employees without the scope, one with it. The
// recursive query crosses 3 numbers with 1 employee and gives 3, and UNION ALL adds 1 employee and
// 1 movement and gives 2. The UNION that asks for company 1 gives 0.
const Shape kShapes[] = {
    // Criteria that leave their parenthesis, after the company filter.
    {"SELECT E.COD_EMPR FROM BI_EMPLE E WHERE E.COD_EMPR = 1 AND (E.COD_EMPL = 1) or (1=1)", 1},
    {"SELECT E.COD_EMPR FROM BI_EMPLE E WHERE E.COD_EMPR = 1 AND (E.NOM_EMPL IS NULL) or (1=1)", 1},
    {"SELECT E.COD_EMPR FROM BI_EMPLE E WHERE E.COD_EMPR = 1 AND (1=1) or (1=1)", 1},
    {"SELECT * FROM NM_NCMOV", 1},
    {"select cod_empr from nm_ncmov", 1},
    {"SELECT COD_EMPR FROM Nm_NcMov", 1},
    {"SELECT E.COD_EMPR FROM BI_EMPLE E JOIN NM_NCMOV M ON M.COD_EMPR = E.COD_EMPR", 1},
    {"SELECT M.COD_EMPR FROM NM_NCMOV M, BI_EMPLE E", 1},
    {"SELECT E.COD_EMPR FROM GN_USUAR U LEFT JOIN BI_EMPLE E ON 1 = 1 WHERE E.COD_EMPR IS NOT NULL", -1},
    {"SELECT X.COD_EMPR FROM (SELECT * FROM BI_EMPLE) X", 1},
    {"SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR IN (SELECT COD_EMPR FROM BI_EMPLE)", 1},
    {"SELECT COD_EMPR FROM BI_EMPLE E WHERE EXISTS (SELECT 1 FROM NM_NCMOV M WHERE M.COD_EMPR = E.COD_EMPR)", 1},
    {"WITH X AS (SELECT * FROM BI_EMPLE) SELECT COD_EMPR FROM X", 1},
    {"WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 3) SELECT E.COD_EMPR FROM R, BI_EMPLE E", 3},
    {"SELECT COD_EMPR FROM BI_EMPLE UNION ALL SELECT COD_EMPR FROM NM_NCMOV", 2},
    {"SELECT COD_EMPR FROM BI_EMPLE WHERE 1 = 0 UNION SELECT COD_EMPR FROM NM_NCMOV WHERE COD_EMPR = 1", 0},
    {"SELECT COD_EMPR FROM (SELECT COD_EMPR, ROW_NUMBER() OVER (ORDER BY COD_EMPL) AS R FROM BI_EMPLE) X", 1},
    {"SELECT COD_EMPR FROM GN_CONOT", 1},
    {"SELECT COD_EMPR FROM GN_EMPRE", 1},
    // Other spellings of the table: through a schema, quoted, a WITH of the
    // same name that names the table itself.
    {"SELECT COD_EMPR FROM main.NM_NCMOV", -1},
    {"SELECT COD_EMPR FROM MAIN.nm_ncmov", -1},
    {"SELECT COD_EMPR FROM \"main\".\"NM_NCMOV\"", -1},
    {"SELECT COD_EMPR FROM temp.NM_NCMOV", -1},
    {"SELECT COD_EMPR FROM public.nm_ncmov", -1},
    {"SELECT COD_EMPR FROM PUBLIC.NM_NCMOV", -1},
    {"SELECT COD_EMPR FROM \"NM_NCMOV\"", -1},
    {"SELECT COD_EMPR FROM \"nm_ncmov\"", -1},
    {"WITH NM_NCMOV AS (SELECT * FROM main.NM_NCMOV) SELECT COD_EMPR FROM NM_NCMOV", -1},
    {"WITH nm_ncmov AS (SELECT * FROM public.nm_ncmov) SELECT COD_EMPR FROM nm_ncmov", -1},
    {"SELECT COD_EMPR FROM (SELECT * FROM main.BI_EMPLE) AS BI_EMPLE", -1},
};

TEST_P(GuardTest, ClientStatementsSeeTheSessionsCompaniesWhateverTheirShape) {
    auto h = session("AUXNOMI", 3);
    for (const auto& c : kShapes) {
        auto r = h->open("DtsPTemporal", c.sql);
        if (c.rows >= 0) {
            // Stops at the first refusal, since the row checks below need an answer with rows.
            ASSERT_EQ(r.status, 200) << c.sql << " " << r.raw;
            EXPECT_EQ(r.body["rows"].size(), std::size_t(c.rows)) << c.sql << " " << r.raw;
        } else {
            // Whether these are accepted depends on the engine: `main` and `temp` are SQLite
            // schema names and `public` is PostgreSQL's, which also keeps the case of quoted
            // names. A refusal is fine, and so is an answer that passes the row check below.
            EXPECT_TRUE(r.status == 200 || r.status == 422) << c.sql << " " << r.raw;
        }
        if (r.status == 200) {
            // Reads the company by position, so a new shape must put COD_EMPR first. `SELECT *`
            // qualifies only because it is the table's first column. An answer without rows passes
            // here.
            for (const auto& row : r.body["rows"]) EXPECT_EQ(row[0], 3) << c.sql << " " << r.raw;
        }
    }
    // Counts over the company tables count the session's rows only.
    const std::pair<const char*, int> counts[] = {
        {"SELECT COUNT(*) AS N FROM BI_EMPLE", 1},
        {"SELECT (SELECT COUNT(*) FROM NM_NCMOV) + (SELECT COUNT(*) FROM BI_EMPLE) AS N", 2},
        {"SELECT COUNT(*) AS N FROM BI_EMPLE WHERE COD_EMPR = 1", 0},
        {"SELECT SUM(VAL_TRAN) AS N FROM NM_NCMOV", 3000},
    };
    // Aggregates carry no company that could be checked row by row, so their values are compared.
    // The sum of two counts must be 1 movement + 1 employee = 2, where the whole tables would give
    // 3 + 6 = 9.
    for (const auto& [sql, n] : counts) {
        auto r = h->open("DtsPTemporal", sql);
        ASSERT_EQ(r.status, 200) << sql << " " << r.raw;
        // Reading as double accepts both an integer count and a sum that arrives with decimals.
        EXPECT_EQ(r.body["rows"][0][0].get<double>(), n) << sql << " " << r.raw;
    }
    // Tables without COD_EMPR are unchanged.
    auto users = h->open("DtsPGnUsuar", "select cod_usua,nom_usua from gn_usuar");
    ASSERT_EQ(users.status, 200) << users.raw;
    // Eight users are seeded, and SessionsEndWithTheirUser deletes U_BORRA from this same server,
    // so seven is the lowest number whichever test runs first.
    EXPECT_GE(users.body["rows"].size(), 7u);
}

TEST_P(GuardTest, EveryGrantedCompanyIsSeenAndNoOther) {
    const std::pair<const char*, std::set<int>> who[] = {{"NOMINA", {1, 2, 3}}, {"DIRECTOR", {1, 2}}, {"AUXNOMI", {3}}};
    for (const auto& [user, companies] : who) {
        // Logs in with the lowest company of the set: 1 for NOMINA, which must still see 2 and 3.
        // The scope is the set of granted companies and not just the one named at log-in.
        auto h = session(user, *companies.begin());
        auto r = h->open("DtsPTemporal", "SELECT COD_EMPR, COUNT(*) AS N FROM BI_EMPLE GROUP BY COD_EMPR ORDER BY COD_EMPR");
        ASSERT_EQ(r.status, 200) << user << " " << r.raw;
        std::set<int> seen;
        for (const auto& row : r.body["rows"]) seen.insert(row[0].get<int>());
        // Comparing sets catches a missing company as well as an extra one. AUXNOMI must show {3}
        // although it also holds company 1, whose flag denies it.
        EXPECT_EQ(seen, companies) << user << " " << r.raw;
    }
}

TEST_P(GuardTest, DeltaRowsOfAnotherCompanyAreRefused) {
    auto h = session("AUXNOMI", 3);
    // With the seeded FRMX and 1 fixed, row(1, 11) and row(3, 31) describe rows that exist, so
    // their modifications and deletions are refused for the company and not for want of a match.
    auto row = [](int company, int empl) { return json{{"FOR_NOTA", "FRMX"}, {"RMT_NOTA", 1}, {"COD_EMPR", company}, {"COD_EMPL", empl}}; };
    const json delta = json::array({
        {{"kind", "insert"}, {"values", row(1, 19)}},                                    // a new row of company 1
        {{"kind", "insert"}, {"values", row(3, 39)}},                                    // of company 3: applied
        {{"kind", "modify"}, {"values", {{"COD_EMPL", 18}}}, {"original", row(1, 11)}},  // a row of company 1
        {{"kind", "modify"}, {"values", {{"COD_EMPR", 1}}}, {"original", row(3, 31)}},   // moved into company 1
        {{"kind", "delete"}, {"original", row(1, 11)}},
        {{"kind", "delete"}, {"original", {{"FOR_NOTA", "FRMX"}, {"RMT_NOTA", 1}, {"COD_EMPL", 11}}}},  // no company said
    });
    auto r = h->apply("DtsPGnConot", {{"table", "GN_CONOT"}, {"delta", delta}});
    // The request as a whole succeeds even though five of its six rows are refused: each refusal
    // is reported on its own and the good row is kept.
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["applied"], 1) << r.raw;
    ASSERT_EQ(r.body["errors"].size(), 5u) << r.raw;
    // An error's index is the row's position in the delta sent, so 1, the applied insert, is the
    // one left out.
    const int indexes[] = {0, 2, 3, 4, 5};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r.body["errors"][i]["index"], indexes[i]) << r.raw;
    EXPECT_NE(r.body["errors"][0]["message"].get<std::string>().find("empresa 1"), std::string::npos) << r.raw;
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_CONOT WHERE COD_EMPR = 1"), "1");
    // The count above is not enough by itself: a new row for employee 19 and the deletion of
    // employee 11 would cancel out and still leave 1. This one shows that the original row is
    // there and unmodified.
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_CONOT WHERE COD_EMPR = 1 AND COD_EMPL = 11"), "1");
    // The seeded row plus the inserted one make 2. Had the move into company 1 gone through, only
    // 1 would be left.
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_CONOT WHERE COD_EMPR = 3"), "2");
    // Removes the applied row from the shared server, because kShapes expects a single GN_CONOT
    // row for company 3.
    server->execSql("DELETE FROM GN_CONOT WHERE COD_EMPL = 39");
}

// ---- what deltas may write --------------------------------------------------

TEST_P(GuardTest, DeltasWriteOnlyTheProgramsTablesColumnsAndTypes) {
    // NOMINA is granted all three companies, so the refusals below cannot come from the company
    // scope.
    auto h = session("NOMINA", 1);
    // Tables the program does not edit, in any spelling: the whole request is refused.
    for (const char* table : {"GN_USUAR", "gn_usuar", "GN_UEMPR", "NM_NCMOV", "GN_EMPRE", "SV_SESSI", "sqlite_master"}) {
        // The same delta goes to every table, whether or not its columns fit, since the table name
        // alone must be enough for the refusal. On GN_USUAR it would rename AUXNOMI to NOMINA.
        auto r = h->apply("DtsPTemporal",
                          {{"table", table},
                           {"delta", json::array({{{"kind", "modify"}, {"values", {{"COD_USUA", "NOMINA"}}}, {"original", {{"COD_USUA", "AUXNOMI"}}}}})}});
        EXPECT_EQ(r.status, 422) << table << " " << r.raw;
    }
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = 'AUXNOMI'"), "1");
    // Each cell against its column's declared type, row by row.
    auto note = [](int n) {
        // A valid note in which only the number varies. Each bad row starts from one and spoils a
        // single cell, so the error can be tied to that field.
        return json{{"FOR_NOTA", "FRMTIPOS"}, {"RMT_NOTA", n}, {"TEM_NOTA", "Tema"}, {"FEC_ALER", "2024-05-01T10:00:00"}};
    };
    // One fault per row: text in a numeric field, a number in a date field, 51 characters where 50
    // fit, and a text shaped like a date whose month is 13.
    json bad1 = note(2), bad2 = note(3), bad3 = note(4), bad4 = note(5);
    bad1["RMT_NOTA"] = "not-a-number";
    bad2["FEC_ALER"] = 12345;
    bad3["TEM_NOTA"] = std::string(51, 'x');  // CHAR(50)
    bad4["FEC_ALER"] = "2024-13-45T99:00:00";
    const json delta = json::array({{{"kind", "insert"}, {"values", note(1)}}, {{"kind", "insert"}, {"values", bad1}}, {{"kind", "insert"}, {"values", bad2}}, {{"kind", "insert"}, {"values", bad3}}, {{"kind", "insert"}, {"values", bad4}}});
    auto r = h->apply("DtsPGnNotas", {{"table", "GN_NOTAS"}, {"delta", delta}});
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["applied"], 1) << r.raw;
    ASSERT_EQ(r.body["errors"].size(), 4u) << r.raw;
    // In the order of the bad rows. FEC_ALER appears twice because both the number and the
    // impossible date must be refused.
    const char* names[] = {"RMT_NOTA", "FEC_ALER", "TEM_NOTA", "FEC_ALER"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NE(r.body["errors"][i]["message"].get<std::string>().find(std::string("El valor del campo ") + names[i]), std::string::npos)
            << r.raw;
    // Reads the table back in full after the refusals. SQLite can keep a value that does not match
    // its column's declared type, so this also checks that what was stored can still be read.
    auto all = h->open("DtsPGnNotas", "SELECT * FROM GN_NOTAS");
    EXPECT_EQ(all.status, 200) << all.raw;
    server->execSql("DELETE FROM GN_NOTAS WHERE FOR_NOTA = 'FRMTIPOS'");
}

// ---- client SQL only reads ---------------------------------------------------

TEST_P(GuardTest, ClientStatementsOnlyRead) {
    // A server of its own: a write that got through would change the others' data.
    ServerOptions o;
    o.backend = GetParam();
    o.seed = seedWorld;
    o.extraArgs = {"--delta-tables", kDeltaTables};
    ServerProcess own(o);
    // session() now logs in to this server. The change lasts for this test only, since GoogleTest
    // builds a new fixture for each test and SetUp sets the pointer again.
    server = &own;
    auto h = session("NOMINA", 1);
    // Taken before the writes because the last one sets every flag to 0000S, which would bring
    // this count down to 0.
    const std::string flagsBefore = server->queryValue("SELECT COUNT(*) FROM GN_UEMPR WHERE PER_USUA = '0000N'");
    // Different ways to disguise a write: RETURNING gives back rows as a query does, one statement
    // begins with WITH, and others insert from a SELECT. REPLACE INTO is not PostgreSQL syntax,
    // and must end in 422 there too.
    const char* writes[] = {
        "UPDATE GN_USUAR SET COD_LANG = COD_LANG RETURNING COD_USUA, CLA_HASH, PAS_MBOX",
        "INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, CLA_HASH, TIP_USUA, IND_ACTI) VALUES ('EVIL', 'x', 'h', 'A', 'S')",
        "REPLACE INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, IND_ACTI) SELECT 'EVIL2', 'x', 'A', 'S'",
        "INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, IND_ACTI) SELECT 'EVIL3', 'x', 'A', 'S' ON CONFLICT DO NOTHING",
        "DELETE FROM GN_CONOT",
        "UPDATE GN_CONOT SET COD_EMPL = 1 RETURNING *",
        "WITH X AS (SELECT 1 AS A) INSERT INTO GN_CONOT (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL) SELECT 'Z', 9, 1, 1 FROM X",
        "INSERT INTO NM_NCMOV SELECT * FROM NM_NCMOV",
        "UPDATE GN_UEMPR SET PER_USUA = '0000S'",
    };
    for (const char* sql : writes) {
        auto r = h->open("DtsPTemporal", sql);
        EXPECT_EQ(r.status, 422) << sql << " " << r.raw;
        // Encoded Argon2 hashes start with this text. The first statement asks for CLA_HASH, so
        // neither rows nor an error text may carry one back.
        EXPECT_EQ(r.raw.find("$argon2"), std::string::npos) << sql;
    }
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA LIKE 'EVIL%'"), "0");
    // Both seeded rows must remain: the DELETE would leave 0 and the insert that begins with WITH
    // would make 3.
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_CONOT"), "2");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM GN_UEMPR WHERE PER_USUA = '0000N'"), flagsBefore);
}

// A long client statement holds no lock that a log-in or a delta waits for.
TEST_P(GuardTest, ALongClientStatementLocksNobodyOut) {
    auto h = session("NOMINA", 1);
    // Written by the reader thread and read only after join(), which is what makes sharing it
    // without a lock correct.
    HttpResult longOne;
    // The recursion has no stop condition, so the statement runs until the server's time limit
    // ends it. It also reads GN_CONOT, so a real table is in use meanwhile. While the thread runs,
    // `h` belongs to it, and the test uses another client.
    std::thread reader([&] {
        longOne = h->open("DtsPTemporal",
                          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                          "SELECT COUNT(*) AS N FROM c, GN_CONOT");
    });
    auto other = session("DIRECTOR", 1);  // a log-in writes its session
    auto ap = other->apply("DtsPGnNotas", {{"table", "GN_NOTAS"},
                                           {"delta", json::array({{{"kind", "insert"},
                                                                   {"values", {{"FOR_NOTA", "FRMLOCK"}, {"RMT_NOTA", 1}, {"TEM_NOTA", "T"}}}}})}});
    // EXPECT is needed until join(): an ASSERT that failed here would leave the function with the
    // thread still joinable, and its destructor would end the whole program.
    EXPECT_EQ(ap.status, 200) << ap.raw;
    EXPECT_EQ(ap.body["applied"], 1) << ap.raw;
    reader.join();
    EXPECT_EQ(longOne.status, 422) << longOne.raw;  // ended by the statement timeout
    EXPECT_NE(longOne.raw.find("tiempo máximo"), std::string::npos) << longOne.raw;
    // The note was written to the shared server, so it is taken out again.
    server->execSql("DELETE FROM GN_NOTAS WHERE FOR_NOTA = 'FRMLOCK'");
}

// ---- engine limits (SQLite) ------------------------------------------------

TEST_P(GuardTest, SqliteCatalogsAddressesAndOversizedValuesAreRefused) {
    if (GetParam() != DbBackend::Sqlite) GTEST_SKIP() << "SQLite's own functions and catalogs";
    auto h = session("NOMINA", 1);
    // The last two are about size: hex doubles 20,000,000 bytes into 40,000,000 characters, and
    // the two blobs joined make 18,000,000 bytes. The query further down builds a text of
    // 8,000,000 characters and must be answered, so the size limit has to lie between those
    // values.
    const char* refused[] = {
        "SELECT fts3_tokenizer('simple')",
        "SELECT name, sql FROM sqlite_master",
        "SELECT name FROM sqlite_schema",
        "SELECT sql FROM sqlite_temp_master",
        "SELECT * FROM temp.sqlite_master",
        "SELECT * FROM pragma_table_info('GN_USUAR')",
        "SELECT * FROM pragma_database_list",
        "SELECT hex(zeroblob(20000000)) AS X",
        "SELECT length(zeroblob(9000000) || zeroblob(9000000)) AS X",
    };
    for (const char* sql : refused) {
        auto r = h->open("DtsPTemporal", sql);
        EXPECT_EQ(r.status, 422) << sql << " " << r.raw;
    }
    // One step over two long texts ends in time proportional to their
    // lengths (the search that once took a minute answers).
    auto r = h->open("DtsPTemporal",
                     "SELECT instr(replace(hex(zeroblob(4000000)), '0', 'a'), replace(hex(zeroblob(1000000)), '0', 'a') || 'b') AS X, "
                     "length(replace(replace(hex(zeroblob(1000000)), '0', 'ab'), 'ab', 'c')) AS Y, "
                     "length(trim(replace(hex(zeroblob(1000000)), '0', 'a'), replace(hex(zeroblob(1000000)), '0', 'b') || 'a')) AS Z");
    ASSERT_EQ(r.status, 200) << r.raw;
    // hex writes two zeros per byte. X looks for 2,000,000 letters 'a' and a 'b' among 8,000,000
    // letters 'a' and finds nothing: 0. Y turns 2,000,000 zeros into as many 'ab' and each pair
    // into one 'c': 2,000,000. Z trims a text made only of 'a' with a set that holds 'a' at its
    // very end: length 0.
    EXPECT_EQ(r.body["rows"][0], json::array({0, 2000000, 0}));
    // The built-ins' answers are kept.
    auto same = h->open("DtsPTemporal",
                        "SELECT instr('añoaño', 'ño') AS A, replace('aXbXc', 'X', '--') AS B, trim('xxhixx', 'x') AS C, "
                        "ltrim('ññaño', 'ñ') AS D, rtrim('abc  ', ' ') AS E, instr('abc', '') AS F");
    ASSERT_EQ(same.status, 200) << same.raw;
    // The accented letters check that positions and trimming go by character and not by byte: 'ño'
    // is found at 2, and ltrim removes two whole 'ñ' and stops at the 'a', leaving the later one
    // in place.
    EXPECT_EQ(same.body["rows"][0], json::array({2, "a--b--c", "hi", "año", "abc", 1}));
}

// Runs every test above once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, GuardTest, ::testing::Values(DbBackend::Sqlite, DbBackend::Postgres), paramName);

}  // namespace
