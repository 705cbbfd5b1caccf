// The application server against the real process on a loopback port, the
// same cases on every database engine: SQLite always, PostgreSQL when its
// server programs are installed (a cluster of the test's own; without them the
// PostgreSQL cases skip, or fail under CI=true).
#include "support/require_backend.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zortest;

namespace {

const char* kTables =
    "CREATE TABLE T_TIPOS (ID SMALLINT NOT NULL, N4 INTEGER, R8 DOUBLE PRECISION, NOM VARCHAR(30) NOT NULL, "
    "COD CHAR(4), FEC TIMESTAMP, VAL NUMERIC(18,2), PRIMARY KEY (ID));"
    "CREATE TABLE T_MOVIM (COD_EMPR SMALLINT NOT NULL, NUM_MOVI INTEGER NOT NULL, VAL_MOVI NUMERIC(18,2), "
    "DES_MOVI VARCHAR(40), PRIMARY KEY (COD_EMPR, NUM_MOVI));";

void seedSuite(ServerProcess& s) {
    s.execSql(kTables);
    s.addCompany(1, "Empresa Uno");
    s.addCompany(2, "Comercial, S.A.");
    s.addUser("ANA", "clave-ana", 'C');
    s.grant("ANA", 1, "0000S");
    s.grant("ANA", 2, "0000N");
    s.addUser("LUIS", "clave-luis", 'D', false);
    s.grant("LUIS", 1, "0000S");
    s.addUser("PEDRO", "clave-pedro", 'A');
    s.addProgram("KNMNCCON", "/suite/bin/KNmNccon");
    s.addProgram("KBIEMPLE", "/suite/bin/KBiEmple");
}

json loginItems(const std::string& menuKey, const std::string& user, const std::string& pw, int company) {
    return json::array({vArr({vStr(menuKey), vStr(user), vStr(pw), vStr("C"), vI4(company), vStr("KDULVAR"),
                              vStr("127.0.0.1"), vStr("HTTP")})});
}

std::string menuKey(Http& h, const std::string& user, const std::string& pw) {
    auto r = h.post("/v1/menu/login", {{"user", user}, {"password", pw}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("session", "");
}

std::string lowerText(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// What differs between the engines, in one place.
struct Engine {
    const char* code;         // login item 0
    const char* tableExists;  // query counting a table by name ('%s' replaced)
};
Engine engineOf(DbBackend b) {
    if (b == DbBackend::Postgres) return {"PG", "SELECT COUNT(*) FROM pg_class WHERE relname = lower('%s')"};
    return {"SQLITE", "SELECT COUNT(*) FROM sqlite_master WHERE name = '%s'"};
}
std::string tableCount(ServerProcess& s, const std::string& table) {
    std::string q = engineOf(s.backend()).tableExists;
    q.replace(q.find("%s"), 2, table);
    return s.queryValue(q);
}

ServerOptions optionsFor(DbBackend b, std::vector<std::string> extraArgs = {},
                         std::function<void(ServerProcess&)> seed = seedSuite) {
    ServerOptions o;
    o.extraArgs = std::move(extraArgs);
    // The test's own tables take deltas besides the notes' tables.
    o.extraArgs.insert(o.extraArgs.end(), {"--delta-tables", "GN_NOTAS, GN_NFILE, GN_CONOT, T_TIPOS, T_MOVIM"});
    o.seed = std::move(seed);
    o.backend = b;
    return o;
}


std::string paramName(const ::testing::TestParamInfo<DbBackend>& i) { return backendName(i.param); }

class ServerTest : public ::testing::TestWithParam<DbBackend> {
protected:
    static void TearDownTestSuite() { servers.clear(); }

    // A client logged in as ANA from the menu (status 0), on the suite's
    // server of this engine (started once per engine).
    void SetUp() override {
        ZOR_REQUIRE_BACKEND(GetParam());
        auto& slot = servers[GetParam()];
        if (!slot) slot = std::make_unique<ServerProcess>(optionsFor(GetParam()));
        server = slot.get();
        http = std::make_unique<Http>(server->port());
        const std::string key = menuKey(*http, "ANA", "clave-ana");
        auto r = http->method("ProgramLogin", loginItems(key, "ANA", "clave-ana", 1));
        ASSERT_EQ(r.status, 200) << r.raw;
        ASSERT_EQ(r.body["result"]["v"], 0);
        http->session = r.body["session"];
    }

    static std::map<DbBackend, std::unique_ptr<ServerProcess>> servers;
    ServerProcess* server = nullptr;
    std::unique_ptr<Http> http;
};
std::map<DbBackend, std::unique_ptr<ServerProcess>> ServerTest::servers;

TEST_P(ServerTest, ProgramLoginResults) {
    Http h(server->port());
    const std::string key = menuKey(h, "ANA", "clave-ana");
    // From the menu: 0; without a live menu session: 2; both log in.
    auto r0 = h.method("ProgramLogin", loginItems(key, "ana", "clave-ana", 2));
    ASSERT_EQ(r0.status, 200) << r0.raw;
    EXPECT_EQ(r0.body["result"], vI4(0));
    EXPECT_TRUE(r0.body["session"].is_string());
    const json& a = r0.body["out"][0]["v"];
    ASSERT_EQ(a.size(), 16u);
    EXPECT_EQ(a[0], vStr(engineOf(GetParam()).code));
    EXPECT_EQ(a[1], vStr(server->databaseName()));
    EXPECT_EQ(a[4], (json{{"t", "bool"}, {"v", false}}));
    EXPECT_EQ(a[6], (json{{"t", "bool"}, {"v", true}}));
    EXPECT_EQ(a[7], vStr("1,2"));
    EXPECT_EQ(a[8], vStr("Empresa Uno,\"Comercial, S.A.\""));
    EXPECT_EQ(a[11], vStr("2C0000N"));  // the requested company
    EXPECT_EQ(a[13], vStr("dd/mm/yyyy"));
    EXPECT_EQ(a[14]["t"], "i2");

    auto r2 = h.method("ProgramLogin", loginItems("no-es-una-sesion", "ANA", "clave-ana", 9));
    EXPECT_EQ(r2.body["result"], vI4(2));
    EXPECT_TRUE(r2.body["session"].is_string());
    EXPECT_EQ(r2.body["out"][0]["v"][11], vStr("1C0000S"));  // not granted: the first company

    // Another user's menu session does not count.
    const std::string pedroKey = menuKey(h, "PEDRO", "clave-pedro");
    EXPECT_EQ(h.method("ProgramLogin", loginItems(pedroKey, "ANA", "clave-ana", 1)).body["result"], vI4(2));

    // Failures: 1, the same text for an unknown user and a wrong password.
    auto wrong = h.method("ProgramLogin", loginItems(key, "ANA", "otra", 1));
    auto unknown = h.method("ProgramLogin", loginItems(key, "NADIE", "otra", 1));
    auto empty = h.method("ProgramLogin", loginItems(key, "ANA", "", 1));
    for (const auto* r : {&wrong, &unknown, &empty}) {
        EXPECT_EQ(r->body["result"], vI4(1)) << r->raw;
        EXPECT_FALSE(r->body.contains("session"));
        EXPECT_FALSE(r->body["out"][1]["v"].get<std::string>().empty());
    }
    EXPECT_EQ(wrong.body["out"][1], unknown.body["out"][1]);
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM SV_SESSI WHERE TOK_HASH = '" + key + "'"), "0");  // kept hashed
}

TEST_P(ServerTest, DeniedUsersGetTheTextAndNoSession) {
    Http h(server->port());
    auto inactive = h.method("ProgramLogin", loginItems("", "LUIS", "clave-luis", 1));
    EXPECT_EQ(inactive.body["out"][0]["v"][4], (json{{"t", "bool"}, {"v", true}}));
    EXPECT_NE(inactive.body["out"][0]["v"][3]["v"], "");
    EXPECT_FALSE(inactive.body.contains("session"));
    auto noCompany = h.method("ProgramLogin", loginItems("", "PEDRO", "clave-pedro", 1));
    EXPECT_EQ(noCompany.body["out"][0]["v"][6], (json{{"t", "bool"}, {"v", false}}));
    EXPECT_EQ(noCompany.body["out"][0]["v"][4], (json{{"t", "bool"}, {"v", true}}));
}

TEST_P(ServerTest, CallsWithoutALiveSessionAreRefused) {
    Http h(server->port());
    for (const std::string token : {"", "0123456789abcdef"}) {
        h.session = token;
        auto m = h.method("BuscarFechaServidor", json::array());
        EXPECT_EQ(m.status, 401);
        EXPECT_EQ(m.body["error"]["message"], "Sesión no válida o vencida");
        EXPECT_EQ(h.open("DtsPTemporal", "SELECT 1").status, 401);
    }
    EXPECT_EQ(h.get("/v1/health").status, 200);
}

TEST_P(ServerTest, Methods) {
    auto date = http->method("BuscarFechaServidor", json::array());
    EXPECT_EQ(date.body["result"]["t"], "dt");

    EXPECT_EQ(http->method("AsignaEmpresa", json::array({vArr({vI4(1)})})).status, 200);
    // A company not held, and one held whose access flag denies the program.
    for (int company : {3, 2}) {
        auto refused = http->method("AsignaEmpresa", json::array({vArr({vI4(company)})}));
        EXPECT_EQ(refused.status, 403);
        EXPECT_NE(refused.body["error"]["message"].get<std::string>().find("empresa " + std::to_string(company)), std::string::npos);
    }

    EXPECT_EQ(http->method("ActualizarSalidas", json::array({vStr("KDULVAR")})).status, 200);
    EXPECT_NE(server->queryValue("SELECT COUNT(*) FROM SV_SALID WHERE COD_PROG = 'KDULVAR'"), "0");

    auto paths = http->method("BuscarPathProgramaArreglo",
                              json::array({vArr({vStr("\"KNmNccon\",\"KNoExiste\",\"KBiEmple")}), vStr("ANA x 1C"), vStr("C"),
                                           vStr("ANA")}));
    ASSERT_EQ(paths.status, 200) << paths.raw;
    EXPECT_EQ(paths.body["out"][0]["v"][0], vStr("/suite/bin/KNmNccon,,/suite/bin/KBiEmple"));

    auto save = http->method("Generic", json::array({vArr({vStr("GuardarArchivoIni"), vI4(1), vStr("[PARAMETROS]\nTitReport=Hola")})}));
    EXPECT_EQ(save.body["result"], vI4(0)) << save.raw;
    auto read = http->method("Generic", json::array({vArr({vStr("LeerArchivoIni"), vI4(1)})}));
    EXPECT_EQ(read.body["out"][0], vArr({vStr(""), vStr("[PARAMETROS]\nTitReport=Hola")}));
    auto denied = http->method("Generic", json::array({vArr({vStr("LeerArchivoIni"), vI4(2)})}));
    EXPECT_EQ(denied.body["result"], vI4(1));  // the access flag of company 2 denies ANA
    auto notMine = http->method("Generic", json::array({vArr({vStr("LeerArchivoIni"), vI4(7)})}));
    EXPECT_EQ(notMine.body["result"], vI4(1));
    auto unknown = http->method("Generic", json::array({vArr({vStr("NoExiste")})}));
    EXPECT_EQ(unknown.body["result"], vI4(1));
    EXPECT_EQ(unknown.body["out"][0]["v"][0], vStr("Función remota desconocida: NoExiste"));
    EXPECT_EQ(http->method("Inventado", json::array()).status, 404);
}

TEST_P(ServerTest, TypedParametersRoundTrip) {
    json req = {{"sql", "SELECT * FROM T_TIPOS"}, {"table", "T_TIPOS"}, {"delta", json::array({{{"kind", "insert"}, {"values", {{"ID", 7}, {"N4", 70000}, {"R8", 2.5}, {"NOM", "Ñandú"}, {"COD", "AB"}, {"FEC", "2024-02-29T13:45:00.000"}, {"VAL", 1234500}}}}})}, {"fields", json::array({{{"name", "FEC"}, {"type", "datetime"}}, {{"name", "VAL"}, {"type", "currency"}}})}};
    auto ap = http->apply("DtsPTemporal", req);
    ASSERT_EQ(ap.status, 200) << ap.raw;
    ASSERT_EQ(ap.body["applied"], 1) << ap.raw;

    auto r = http->open("DtsPTemporal",
                        "SELECT ID, N4, R8, NOM, COD, FEC, VAL, :PNULO AS NADA FROM T_TIPOS "
                        "WHERE ID = :PSM_ID AND N4 = :PIN_N4 AND R8 = :P_R8 AND UPPER(NOM) = :PST_NOM AND FEC = :P_FEC "
                        "AND ID = :psm_id",
                        json::array({param("PSM_ID", vI2(7)), param("PIN_N4", vI4(70000)), param("P_R8", vR8(2.5)),
                                     param("PST_NOM", vStr("ÑANDÚ")), param("P_FEC", vDt("2024-02-29T13:45:00.000")),
                                     param("PNULO", vNull())}),
                        "T_TIPOS");
    ASSERT_EQ(r.status, 200) << r.raw;
    const json& f = r.body["fields"];
    ASSERT_EQ(f.size(), 8u);
    const std::vector<std::string> types = {"smallint", "integer", "float", "string", "fixedchar", "datetime", "currency", "string"};
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(f[i]["type"], types[i]) << f[i];
    EXPECT_EQ(f[0].value("key", false), true);
    EXPECT_EQ(f[0].value("required", false), true);
    EXPECT_EQ(f[3].value("size", 0), 30);
    EXPECT_EQ(f[3].value("required", false), true);
    EXPECT_EQ(f[4].value("size", 0), 4);
    EXPECT_EQ(f[1].value("key", false), false);
    ASSERT_EQ(r.body["rows"].size(), 1u);
    EXPECT_EQ(r.body["rows"][0], json::array({7, 70000, 2.5, "Ñandú", "AB", "2024-02-29T13:45:00.000", 1234500, nullptr}));
    // The upper-casing of numbers keeps them numbers (UPPER(COD_EMPR) = :PSM_COD_EMPR).
    auto up = http->open("DtsGnEmpre", "SELECT NOM_EMPR FROM GN_EMPRE WHERE UPPER(COD_EMPR) = :PSM_COD_EMPR",
                         json::array({param("PSM_COD_EMPR", vI2(1))}));
    ASSERT_EQ(up.body["rows"].size(), 1u) << up.raw;
    EXPECT_EQ(up.body["rows"][0][0], "Empresa Uno");
}

TEST_P(ServerTest, ParameterMismatchesAreClearErrors) {
    auto missing = http->open("DtsPTemporal", "SELECT * FROM GN_EMPRE WHERE COD_EMPR = :P_COD_EMPR");
    EXPECT_EQ(missing.status, 422);
    EXPECT_EQ(missing.body["error"]["message"], "Falta el valor del parámetro P_COD_EMPR");
    auto extra = http->open("DtsPTemporal", "SELECT * FROM GN_EMPRE", json::array({param("P_X", vI4(1))}));
    EXPECT_EQ(extra.status, 422);
    EXPECT_EQ(extra.body["error"]["message"], "El parámetro P_X no aparece en la sentencia");
    auto literal = http->open("DtsPTemporal", "SELECT ':P_X' AS A", json::array());
    EXPECT_EQ(literal.status, 200);
    EXPECT_EQ(literal.body["rows"][0][0], ":P_X");
}

TEST_P(ServerTest, DeltaInsertModifyDeleteConflictAndMaxErrors) {
    auto ins = [](int n, double v) {
        return json{{"kind", "insert"}, {"values", {{"COD_EMPR", 1}, {"NUM_MOVI", n}, {"VAL_MOVI", v}, {"DES_MOVI", "m"}}}};
    };
    auto apply = [&](json delta, json maxErrors) {
        return http->apply("DtsPTemporal", {{"sql", "SELECT * FROM T_MOVIM WHERE COD_EMPR = :P_COD_EMPR"},
                                            {"params", json::array({param("P_COD_EMPR", vI2(1))})},
                                            {"maxErrors", maxErrors},
                                            {"delta", delta}});
    };
    auto r = apply(json::array({ins(1, 10.5), ins(2, 20), ins(3, 30)}), -1);
    ASSERT_EQ(r.body["applied"], 3) << r.raw;

    // Row 1 changed by someone else since it was read: a conflict, the rest kept.
    server->execSql("UPDATE T_MOVIM SET VAL_MOVI = 99 WHERE NUM_MOVI = 1");
    r = apply(json::array({
                  {{"kind", "modify"}, {"values", {{"VAL_MOVI", 11}}}, {"original", {{"COD_EMPR", 1}, {"NUM_MOVI", 1}, {"VAL_MOVI", 10.5}}}},
                  {{"kind", "modify"}, {"values", {{"DES_MOVI", "nuevo"}}}, {"original", {{"COD_EMPR", 1}, {"NUM_MOVI", 2}, {"DES_MOVI", "m"}}}},
                  ins(2, 1),  // duplicate key: the database's message
                  {{"kind", "delete"}, {"original", {{"COD_EMPR", 1}, {"NUM_MOVI", 3}}}},
              }),
              -1);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["applied"], 2);
    ASSERT_EQ(r.body["errors"].size(), 2u);
    EXPECT_EQ(r.body["errors"][0]["index"], 0);
    EXPECT_NE(r.body["errors"][0]["message"].get<std::string>().find("modificado"), std::string::npos);
    EXPECT_EQ(r.body["errors"][1]["index"], 2);
    EXPECT_NE(lowerText(r.body["errors"][1]["message"].get<std::string>()).find("unique"), std::string::npos) << r.raw;
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM T_MOVIM WHERE NUM_MOVI = 1 AND VAL_MOVI = 99"), "1");
    EXPECT_EQ(server->queryValue("SELECT DES_MOVI FROM T_MOVIM WHERE NUM_MOVI = 2"), "nuevo");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM T_MOVIM WHERE NUM_MOVI = 3"), "0");

    // More failures than maxErrors allows: nothing of the delta stays.
    r = apply(json::array({ins(10, 1), ins(1, 1), ins(11, 1)}), 0);
    EXPECT_EQ(r.body["applied"], 0);
    EXPECT_EQ(r.body["errors"].size(), 1u);
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM T_MOVIM WHERE NUM_MOVI IN (10, 11)"), "0");
    // Within the limit the good rows stay.
    r = apply(json::array({ins(10, 1), ins(1, 1), ins(11, 1)}), 1);
    EXPECT_EQ(r.body["applied"], 2);
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM T_MOVIM WHERE NUM_MOVI IN (10, 11)"), "2");
    // A limit past 32 bits is a large limit, not the 0 it would wrap to; an
    // integer past 64 bits is the row's error, not a wrapped value.
    json huge = ins(13, 1);
    huge["values"]["NUM_MOVI"] = json::parse("18446744073709551615");
    r = apply(json::array({ins(12, 1), ins(1, 1), huge}), json::parse("4294967296"));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["applied"], 1) << r.raw;
    ASSERT_EQ(r.body["errors"].size(), 2u) << r.raw;
    EXPECT_NE(r.body["errors"][1]["message"].get<std::string>().find("fuera de rango"), std::string::npos) << r.raw;
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM T_MOVIM WHERE NUM_MOVI = 12"), "1");
}

namespace {
// Each case's statement, opened on DtsPTemporal, is answered 422 "Sentencia
// no permitida: ..." with its `why` in the text.
template <class Cases>
void expectRefused(Http& http, const Cases& cases) {
    for (const auto& c : cases) {
        auto r = http.open("DtsPTemporal", c.sql);
        EXPECT_EQ(r.status, 422) << c.sql << " " << r.raw;
        const std::string msg = r.body["error"].value("message", "");
        EXPECT_EQ(msg.rfind("Sentencia no permitida: ", 0), 0u) << c.sql << " " << msg;
        EXPECT_NE(msg.find(c.why), std::string::npos) << c.sql << " " << msg;
    }
}
}  // namespace

TEST_P(ServerTest, RefusedStatements) {
    struct Case {
        const char* sql;
        const char* why;
    };
    const Case cases[] = {
        {"SELECT 1; SELECT 2", "una sentencia"},
        {"SELECT 1; DELETE FROM GN_EMPRE", "una sentencia"},
        {"CREATE TABLE X (A INT)", "CREATE"},
        {"DROP TABLE T_TIPOS", "DROP"},
        {"ALTER TABLE T_TIPOS ADD COLUMN Z INT", "ALTER"},
        {"ATTACH DATABASE '/tmp/x.db' AS X", "ATTACH"},
        {"PRAGMA table_info(GN_EMPRE)", "PRAGMA"},
        {"SELECT * FROM SV_SESSI", "SV_SESSI"},
        {"SELECT COUNT(*) FROM GN_EMPRE WHERE EXISTS (SELECT 1 FROM SV_PROGR)", "SV_PROGR"},
        {"DELETE FROM SV_ARINI", "SV_ARINI"},
        {"BEGIN", "transacciones"},
        {"SELECT load_extension('x')", "load_extension"},
    };
    expectRefused(*http, cases);
    EXPECT_EQ(tableCount(*server, "X"), "0");
    auto ap = http->apply("DtsPTemporal", {{"table", "SV_PROGR"}, {"delta", json::array({{{"kind", "delete"}, {"original", {{"COD_PROG", "KBIEMPLE"}}}}})}});
    EXPECT_EQ(ap.status, 422);
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM SV_PROGR"), "2");
    // Password hashes never leave the server: NULL on SQLite (its authorizer),
    // refused on PostgreSQL (the client role has no right on the column).
    auto h = http->open("DtsPGnUsuar", "SELECT COD_USUA, CLA_HASH FROM GN_USUAR WHERE COD_USUA = 'ANA'");
    if (GetParam() == DbBackend::Sqlite) {
        ASSERT_EQ(h.status, 200) << h.raw;
        EXPECT_EQ(h.body["rows"][0][1], nullptr);
    } else {
        EXPECT_EQ(h.status, 422) << h.raw;
        EXPECT_EQ(h.body["error"].value("message", "").rfind("Sentencia no permitida: ", 0), 0u) << h.raw;
    }
    auto names = http->open("DtsPGnUsuar", "select cod_usua,nom_usua from gn_usuar where cod_usua = 'ANA'");
    ASSERT_EQ(names.status, 200) << names.raw;
    EXPECT_EQ(names.body["fields"][0]["name"], "COD_USUA");
}

// Settings, roles, transactions and the statements that are neither queries
// nor changes of rows: refused by the server before they reach the database.
TEST_P(ServerTest, RefusedSessionTransactionAndServerControl) {
    struct Case {
        const char* sql;
        const char* why;
    };
    const Case cases[] = {
        {"SET statement_timeout = 0", "parámetros de la sesión"},
        {"  set search_path = evil", "parámetros de la sesión"},
        {"RESET ALL", "parámetros de la sesión"},
        {"SET ROLE zor_app", "cambio de rol"},
        {"RESET ROLE", "cambio de rol"},
        {"SET SESSION AUTHORIZATION postgres", "cambio de rol"},
        {"/* x */ COMMIT", "transacciones"},
        {"ROLLBACK", "transacciones"},
        {"SAVEPOINT a", "transacciones"},
        {"START TRANSACTION", "transacciones"},
        {"COPY GN_EMPRE TO STDOUT", "COPY"},
        {"LISTEN canal", "LISTEN"},
        {"NOTIFY canal", "NOTIFY"},
        {"DO $$ BEGIN END $$", "DO"},
        {"CALL proc()", "CALL"},
        {"GRANT ALL ON GN_EMPRE TO PUBLIC", "permisos"},
        {"TRUNCATE GN_EMPRE", "TRUNCATE"},
        {"SELECT set_config('role', 'zor_app', false)", "set_config"},
        {"SELECT pg_advisory_lock(1)", "pg_advisory_lock"},
        {"SELECT * FROM query_to_xml('SELECT 1', true, true, '')", "query_to_xml"},
        {"SELECT * INTO T_NUEVA FROM GN_EMPRE", "SELECT ... INTO"},
        {"SELECT 1; SET ROLE zor_app", "una sentencia"},
        {"SELECT 1 /* ; */ ; -- fin\n SET ROLE zor_app", "una sentencia"},
        {"   ", "ninguna sentencia"},
    };
    expectRefused(*http, cases);
    EXPECT_EQ(tableCount(*server, "T_NUEVA"), "0");
    // A trailing ';' and comments are one statement.
    EXPECT_EQ(http->open("DtsPTemporal", "SELECT 1 AS UNO; -- fin").status, 200);
}

// What passes the server's lexer still meets the engine's own guard: neither
// a catalog of roles nor a table created by a query is within reach.
TEST_P(ServerTest, TheEngineGuardsWhatTheLexerLetsThrough) {
    const char* cases[] = {
        "SELECT COUNT(*) FROM pg_authid",
        "WITH q AS (SELECT 1 AS A) SELECT * INTO T_ROLE FROM q",
        "INSERT INTO \"sv_sessi\" (TOK_HASH) SELECT 'x'",
    };
    for (const char* sql : cases) {
        auto r = http->open("DtsPTemporal", sql);
        EXPECT_EQ(r.status, 422) << sql << " " << r.raw;
    }
    EXPECT_EQ(tableCount(*server, "T_ROLE"), "0");
    EXPECT_EQ(server->queryValue("SELECT COUNT(*) FROM SV_SESSI WHERE TOK_HASH = 'x'"), "0");
}

TEST_P(ServerTest, MalformedRequestsAreAnsweredAndTheServerKeepsServing) {
    struct Case {
        std::string path, body;
        int status;
    };
    const std::vector<Case> cases = {
        {"/v1/provider/DtsPTemporal/open", "{not json", 400},
        {"/v1/provider/DtsPTemporal/open", "[1,2]", 400},
        {"/v1/provider/DtsPTemporal/open", R"({"params":[]})", 400},
        {"/v1/provider/DtsPTemporal/open", R"({"sql":"SELECT :A","params":[{"name":"A","value":{"t":"i2","v":70000}}]})", 400},
        {"/v1/provider/DtsPTemporal/open", R"({"sql":"SELECT :A","params":[{"name":"A","value":{"t":"dt","v":"ayer"}}]})", 400},
        {"/v1/provider/DtsPTemporal/open", R"({"sql":"SELECT :A","params":[{"name":"A","value":{"t":"zz","v":1}}]})", 400},
        {"/v1/method/AsignaEmpresa", R"({"args":[{"t":"i4"}]})", 400},
        {"/v1/provider/DtsNoExiste/open", R"({"sql":"SELECT 1"})", 404},
    };
    for (const auto& c : cases) {
        auto r = http->postRaw(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.raw;
        EXPECT_TRUE(r.body["error"]["message"].is_string()) << r.raw;
    }
    EXPECT_EQ(http->postRaw("/v1/provider/DtsNoExiste/open", R"({"sql":"SELECT 1"})").body["error"]["message"],
              "Proveedor desconocido: DtsNoExiste");
    auto ok = http->open("dtsnmacumu1", "SELECT 1 AS UNO");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body["rows"][0][0], 1);
}

// Cases that start servers of their own, on each engine.
class ServerEngineTest : public ::testing::TestWithParam<DbBackend> {
protected:
    void SetUp() override { ZOR_REQUIRE_BACKEND(GetParam()); }
};

TEST_P(ServerEngineTest, OversizedRequestIs413AndLoginIsRateLimited) {
    ServerProcess srv(optionsFor(GetParam(), {"--max-body", "4096", "--login-max-failures", "2", "--login-lock-seconds", "600"},
                                 [](ServerProcess& s) { s.addUser("ANA", "clave-ana", 'C'); }));
    {
        Http h(srv.port());
        auto big = h.postRaw("/v1/menu/login", std::string(20000, ' '));
        EXPECT_EQ(big.status, 413);
        EXPECT_TRUE(big.body["error"]["message"].is_string()) << big.raw;
    }
    {
        Http h2(srv.port());
        EXPECT_EQ(h2.get("/v1/health").status, 200);
        EXPECT_EQ(h2.post("/v1/menu/login", {{"user", "ANA"}, {"password", "mal"}}).status, 401);
        EXPECT_EQ(h2.post("/v1/menu/login", {{"user", "ANA"}, {"password", "mal"}}).status, 401);
        auto locked = h2.post("/v1/menu/login", {{"user", "ANA"}, {"password", "clave-ana"}});
        EXPECT_EQ(locked.status, 401);
        EXPECT_NE(locked.body["error"]["message"].get<std::string>().find("bloqueado"), std::string::npos);
    }
    EXPECT_EQ(srv.stop(), 0);  // clean exit on SIGTERM once the clients are gone  // clean exit on SIGTERM
}

TEST_P(ServerEngineTest, BridgeForwardsToTheNamedServer409And502) {
    ServerProcess srv(optionsFor(GetParam()));
    // The default allow-list: loopback on the upstream port only.
    BridgeProcess bridge({"--upstream-port", std::to_string(srv.port())});
    Http h(bridge.port());
    h.clientId = "cliente-1";
    EXPECT_EQ(h.method("BuscarFechaServidor", json::array()).status, 409);
    auto set = h.method("Set_Appserver", json::array({vStr("HTTP"), vStr("127.0.0.1:" + std::to_string(srv.port()))}));
    ASSERT_EQ(set.status, 200) << set.raw;
    auto login = h.method("ProgramLogin", loginItems("", "ANA", "clave-ana", 1));
    ASSERT_EQ(login.status, 200) << login.raw;
    EXPECT_EQ(login.body["result"], vI4(2));
    EXPECT_EQ(login.body["out"][0]["v"][2], vStr("127.0.0.1:" + std::to_string(srv.port())));
    h.session = login.body["session"];
    auto rows = h.open("DtsGnEmpre", "SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1");
    EXPECT_EQ(rows.status, 200);
    EXPECT_EQ(rows.body["rows"], json::parse("[[1]]"));
    EXPECT_EQ(h.open("DtsGnEmpre", "DROP TABLE GN_EMPRE").status, 422);  // answered as the server answered

    Http other(bridge.port());
    other.clientId = "cliente-2";
    EXPECT_EQ(other.method("BuscarFechaServidor", json::array()).status, 409);
    {
        Http bad(bridge.port());
        bad.clientId = "cliente-malo";
        EXPECT_EQ(bad.method("Set_Appserver", json::array({vStr("HTTP"), vStr("127.0.0.1:99999")})).status, 400);
        EXPECT_EQ(bad.method("Set_Appserver", json::array({vStr("HTTP"), vStr("servidor/../x")})).status, 400);
    }
    // Only the servers the bridge's settings name are reached; any other (a
    // port that listens included) answers exactly as a port that does not:
    // no oracle of which ports are open.
    const ClosedLoopbackPort closed;
    const int closedPort = closed.port();
    struct Named {
        std::string host, shown;
    };
    const std::vector<Named> outside = {
        {"10.20.30.40:8211", "10.20.30.40:8211"},
        {"servidor.ejemplo", "servidor.ejemplo:" + std::to_string(srv.port())},
        {"127.0.0.2", "127.0.0.2:" + std::to_string(srv.port())},
        {"127.0.0.1:" + std::to_string(bridge.port()), "127.0.0.1:" + std::to_string(bridge.port())},  // listens
        {"localhost:" + std::to_string(closedPort), "localhost:" + std::to_string(closedPort)},        // closed
    };
    for (const auto& n : outside) {
        SCOPED_TRACE(n.host);
        ASSERT_EQ(other.method("Set_Appserver", json::array({vStr("HTTP"), vStr(n.host)})).status, 200);
        auto r = other.method("BuscarFechaServidor", json::array());
        EXPECT_EQ(r.status, 502) << r.raw;
        EXPECT_EQ(r.body["error"]["message"], "No se pudo comunicar con el servidor de aplicaciones " + n.shown) << r.raw;
    }
    {
        // A closed port the list names answers the same.
        BridgeProcess strict({"--upstream-allow", "localhost:" + std::to_string(closedPort) + ", 127.0.0.1:" + std::to_string(srv.port())});
        Http s(strict.port());
        s.clientId = "cliente-3";
        for (const std::string& host : {"127.0.0.1:" + std::to_string(srv.port() + 1), "localhost:" + std::to_string(closedPort)}) {
            ASSERT_EQ(s.method("Set_Appserver", json::array({vStr("HTTP"), vStr(host)})).status, 200);
            auto r = s.method("BuscarFechaServidor", json::array());
            EXPECT_EQ(r.status, 502) << host << " " << r.raw;
            EXPECT_EQ(r.body["error"]["message"], "No se pudo comunicar con el servidor de aplicaciones " + host) << r.raw;
        }
        EXPECT_EQ(s.method("Set_Appserver", json::array({vStr("HTTP"), vStr("127.0.0.1:" + std::to_string(srv.port()))})).status, 200);
        EXPECT_EQ(s.method("BuscarFechaServidor", json::array()).status, 401);  // reached the server: no session yet
    }

    const int deadPort = srv.port();
    srv.stop();
    auto dead = h.method("BuscarFechaServidor", json::array());
    EXPECT_EQ(dead.status, 502);
    EXPECT_EQ(dead.body["error"]["message"], "No se pudo comunicar con el servidor de aplicaciones 127.0.0.1:" + std::to_string(deadPort));
}

TEST_P(ServerEngineTest, KilledMidApplyLeavesNothingHalfApplied) {
    ServerProcess srv(optionsFor(GetParam()));
    Http h(srv.port());
    const std::string key = menuKey(h, "ANA", "clave-ana");
    const std::string token = h.method("ProgramLogin", loginItems(key, "ANA", "clave-ana", 1)).body["session"];
    const int n = 20000;
    json delta = json::array();
    for (int i = 0; i < n; ++i)
        delta.push_back({{"kind", "insert"}, {"values", {{"COD_EMPR", 1}, {"NUM_MOVI", i}, {"VAL_MOVI", i * 1.5}, {"DES_MOVI", "x"}}}});
    const std::string body = json{{"table", "T_MOVIM"}, {"delta", delta}}.dump();
    const std::string request =
        "POST /v1/provider/DtsPTemporal/apply HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "X-Zor-Session: " +
        token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(srv.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t w = write(fd, request.data() + sent, request.size() - sent);
        ASSERT_GT(w, 0);
        sent += std::size_t(w);
    }
    srv.kill();
    close(fd);
    const std::string count = srv.queryValue("SELECT COUNT(*) FROM T_MOVIM");
    EXPECT_TRUE(count == "0" || count == std::to_string(n)) << count;
}

// Every client statement runs under the statement timeout; the server goes on.
TEST_P(ServerEngineTest, StatementTimeoutEndsARunawayQuery) {
    ServerProcess srv(optionsFor(GetParam(), {"--statement-timeout-ms", "300"}));
    Http h(srv.port());
    const std::string key = menuKey(h, "ANA", "clave-ana");
    h.session = h.method("ProgramLogin", loginItems(key, "ANA", "clave-ana", 1)).body["session"];
    auto r = h.open("DtsPTemporal", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c");
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_NE(r.body["error"].value("message", "").find("tiempo máximo"), std::string::npos) << r.raw;
    auto ok = h.open("DtsPTemporal", "SELECT COUNT(*) AS N FROM GN_EMPRE WHERE COD_EMPR = 1");
    ASSERT_EQ(ok.status, 200) << ok.raw;
    EXPECT_EQ(ok.body["rows"][0][0], 1);
}

// A stop leaves the SQLite file whole and alone: its write-ahead log is
// folded back and removed, also after client statements (which read through
// a second, read-only attachment of the same file).
TEST_P(ServerEngineTest, AStopLeavesNoWriteAheadLogBesideTheFile) {
    if (GetParam() != DbBackend::Sqlite) GTEST_SKIP() << "a file of SQLite's own";
    ServerProcess srv(optionsFor(GetParam()));
    {
        Http h(srv.port());
        const std::string key = menuKey(h, "ANA", "clave-ana");
        h.session = h.method("ProgramLogin", loginItems(key, "ANA", "clave-ana", 1)).body["session"];
        auto ok = h.open("DtsPTemporal", "SELECT COUNT(*) AS N FROM GN_EMPRE WHERE COD_EMPR = 1");
        ASSERT_EQ(ok.status, 200) << ok.raw;
    }
    const std::string wal = srv.dbPath() + "-wal";
    ASSERT_EQ(srv.stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(wal)) << wal << " was left with " << std::filesystem::file_size(wal) << " bytes";
}

// Sessions live in the database: a log-in on one instance is good on another
// instance serving the same database, and so is what it changes.
TEST_P(ServerEngineTest, TwoInstancesShareSessions) {
    ServerProcess a(optionsFor(GetParam(), {}, [](ServerProcess& s) {
        seedSuite(s);
        s.grant("ANA", 2, "0000S");
    }));
    ServerOptions ob;
    ob.shareDatabaseOf = &a;
    ServerProcess b(ob);
    Http ha(a.port()), hb(b.port());
    const std::string key = menuKey(ha, "ANA", "clave-ana");
    auto login = hb.method("ProgramLogin", loginItems(key, "ANA", "clave-ana", 1));  // the menu session of A, on B
    ASSERT_EQ(login.status, 200) << login.raw;
    EXPECT_EQ(login.body["result"], vI4(0));
    ha.session = hb.session = login.body["session"];
    EXPECT_EQ(ha.method("AsignaEmpresa", json::array({vArr({vI4(2)})})).status, 200);
    EXPECT_EQ(hb.method("Generic", json::array({vArr({vStr("GuardarArchivoIni"), vI4(1), vStr("[PARAMETROS]")})})).body["result"],
              vI4(0));
    EXPECT_EQ(ha.method("Generic", json::array({vArr({vStr("LeerArchivoIni"), vI4(1)})})).body["out"][0],
              vArr({vStr(""), vStr("[PARAMETROS]")}));
    EXPECT_EQ(a.queryValue("SELECT COD_EMPR FROM SV_SESSI WHERE TIP_SESI = 'P'"), "2");
    b.stop();
    EXPECT_EQ(ha.open("DtsGnEmpre", "SELECT COD_EMPR FROM GN_EMPRE ORDER BY COD_EMPR").status, 200);
}

// A name inside a literal is text, by the rules of the engine that runs it.
TEST_P(ServerTest, NamesInsideLiteralsAreNotParameters) {
    std::vector<std::pair<std::string, std::string>> cases = {{"SELECT ':X' AS T", ":X"}, {"SELECT 'a'':X' AS T", "a':X"}};
    if (GetParam() == DbBackend::Postgres) {
        cases.push_back({"SELECT $$b:X$$ AS T", "b:X"});
        cases.push_back({"SELECT $q$ ':X $q$ AS T", " ':X "});
        cases.push_back({"SELECT E'c\\':X' AS T", "c':X"});
    }
    for (const auto& [sql, text] : cases) {
        auto r = http->open("DtsPTemporal", sql);
        ASSERT_EQ(r.status, 200) << sql << " " << r.raw;
        EXPECT_EQ(r.body["rows"][0][0], text) << sql;
    }
}

// One database connection serves every call in turn: client statements run
// with the client's rights and the server's own statements with the server's,
// whatever ran or failed on the connection before.
TEST_P(ServerEngineTest, OneConnectionKeepsEveryStatementInItsRole) {
    ServerProcess srv(optionsFor(GetParam(), {"--db-connections", "1", "--session-cache-seconds", "0"}));
    Http h(srv.port());
    const std::string key = menuKey(h, "ANA", "clave-ana");
    h.session = h.method("ProgramLogin", loginItems(key, "ANA", "clave-ana", 1)).body["session"];
    auto serverCall = [&](const char* after) {
        auto r = h.method("AsignaEmpresa", json::array({vArr({vI4(1)})}));  // reads GN_UEMPR, writes SV_SESSI
        EXPECT_EQ(r.status, 200) << "after " << after << ": " << r.raw;
        r = h.method("ActualizarSalidas", json::array({vStr("KDULVAR")}));
        EXPECT_EQ(r.status, 200) << "after " << after << ": " << r.raw;
    };
    auto guarded = [&](const char* after) {  // the server's table stays out of the client's reach
        auto r = h.open("DtsPTemporal", "INSERT INTO \"sv_sessi\" (TOK_HASH) SELECT 'x'");
        EXPECT_EQ(r.status, 422) << "after " << after << ": " << r.raw;
    };
    auto ins = [](int n) {
        return json{{"kind", "insert"}, {"values", {{"COD_EMPR", 1}, {"NUM_MOVI", n}, {"VAL_MOVI", 1}, {"DES_MOVI", "r"}}}};
    };
    for (int round = 0; round < 2; ++round) {
        auto r = h.open("DtsPTemporal", "SELECT COUNT(*) AS N FROM GN_EMPRE");
        ASSERT_EQ(r.status, 200) << r.raw;
        serverCall("a client statement");
        guarded("a server statement");
        r = h.open("DtsPTemporal", "SELECT * FROM T_NO_EXISTE");
        EXPECT_EQ(r.status, 422) << r.raw;
        serverCall("a failed client statement");
        guarded("a failed client statement");
        // A delta whose second row fails (duplicate key), the others applied.
        r = h.apply("DtsPTemporal", {{"sql", "SELECT * FROM T_MOVIM"},
                                     {"delta", json::array({ins(100 + round * 2), ins(100 + round * 2), ins(101 + round * 2)})}});
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(r.body["applied"], 2) << r.raw;
        serverCall("a delta");
        guarded("a delta");
    }
    EXPECT_EQ(srv.queryValue("SELECT COUNT(*) FROM T_MOVIM WHERE NUM_MOVI BETWEEN 100 AND 103"), "4");
    EXPECT_EQ(srv.queryValue("SELECT COUNT(*) FROM SV_SESSI WHERE TOK_HASH = 'x'"), "0");
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerTest, ::testing::Values(DbBackend::Sqlite, DbBackend::Postgres), paramName);
INSTANTIATE_TEST_SUITE_P(Engines, ServerEngineTest, ::testing::Values(DbBackend::Sqlite, DbBackend::Postgres), paramName);

}  // namespace
