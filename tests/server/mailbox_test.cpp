// The users' mailbox passwords (GN_USUAR.PAS_MBOX): stored sealed under the
// server's key file, handed out decrypted only by the mail sender's statement
// to a session of that same user, on every engine. On SQLite any other read
// of the column gives NULL; on PostgreSQL the client role cannot read it, so
// such a statement is refused.
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include <sys/stat.h>

using namespace zortest;

namespace {

// The server knows the sender by its statement, so the shape of this text counts. Other blanks,
// comments and case are still taken as the same statement, but the tests below expect no password
// from one that lacks the outer parentheses or adds a condition.
const char* kSender = "SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER (:P_COD_USUA))";
// leaks() looks for these two values literally, so they must stay unlike anything an answer or
// error message may rightly contain.
const char* kAnaPassword = "buzon-Ana-7731";
const char* kPedroPassword = "buzon-Pedro-0452";

// mkdtemp writes the final name over the six X in place, hence the mutable string. Whoever calls
// this removes the directory.
std::string makeTempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "zormbox-XXXXXX").string();
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
    return t;
}

// Runs the server binary as an administration command on the database of `s` and returns its exit
// code, 0 on success. The password goes through standard input with a newline, so it never stands
// in the argument list. `keyFile` must be the file the reading server uses, or that server cannot
// open what is sealed here.
int setMailbox(const ServerProcess& s, const std::string& keyFile, const std::string& user, const std::string& address,
               const std::string& password, std::string* err = nullptr) {
    auto args = s.databaseArgs();
    for (const char* a : {"--mailbox-key-file"}) args.push_back(a);
    args.push_back(keyFile);
    args.insert(args.end(), {"--set-mailbox", user, address, "--password-stdin"});
    return ServerProcess::runBinary(args, password + "\n", err);
}

// True for either password in clear and also for either sealed prefix: an answer that hands out
// the sealed text counts as a leak too.
bool leaks(const std::string& text) {
    return text.find(kAnaPassword) != std::string::npos || text.find(kPedroPassword) != std::string::npos ||
           text.find("zb1:") != std::string::npos || text.find("zb2:") != std::string::npos;
}

std::string paramName(const ::testing::TestParamInfo<DbBackend>& i) { return backendName(i.param); }

// Builds one World per engine on first use and shares it between the tests, since starting a
// server is slow. A test that changes a row must therefore put it back before it ends. The log-in
// is not shared: each test gets a new session of ANA in `http`.
class MailboxTest : public ::testing::TestWithParam<DbBackend> {
protected:
    struct World {
        std::string dir, keyFile;
        std::unique_ptr<ServerProcess> server;
        // The server goes first, so that its process no longer uses the directory when the key
        // file is removed. The error_code form keeps remove_all from throwing out of a destructor.
        ~World() {
            server.reset();
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    };
    // Stops the servers when the suite ends instead of leaving them to the destruction of static
    // objects.
    static void TearDownTestSuite() { worlds.clear(); }

    void SetUp() override {
        if (GetParam() == DbBackend::Postgres) {
            const std::string missing = postgresMissing();
            if (!missing.empty()) {
                // Without PostgreSQL the test is skipped on a developer's machine but fails when
                // CI is "true", so that a missing engine cannot pass unnoticed there. Both macros
                // return from SetUp, and the test body does not run.
                const char* ci = std::getenv("CI");
                if (ci && std::string(ci) == "true") FAIL() << "PostgreSQL es obligatorio en CI: " << missing;
                GTEST_SKIP() << "PostgreSQL no disponible: " << missing;
            }
        }
        // operator[] adds a null pointer for an engine not seen yet, and that null is what tells
        // the first test to build the World. `w` must stay a reference, so that the new World
        // lands in the map.
        auto& w = worlds[GetParam()];
        if (!w) {
            w = std::make_unique<World>();
            w->dir = makeTempDir();
            w->keyFile = w->dir + "/buzones.key";
            ServerOptions o;
            o.backend = GetParam();
            o.extraArgs = {"--mailbox-key-file", w->keyFile};
            // Both users get company 1 because login() always enters that company.
            o.seed = [](ServerProcess& s) {
                s.addCompany(1, "Empresa Uno");
                s.addUser("ANA", "clave-ana", 'C', true, "Ana Gómez");
                s.addUser("PEDRO", "clave-pedro", 'C');
                s.grant("ANA", 1, "0000S");
                s.grant("PEDRO", 1, "0000S");
            };
            w->server = std::make_unique<ServerProcess>(o);
            std::string err;
            // The user is given in lower case on purpose: the later queries look for the value in
            // the row 'ANA', so the command has to match the code whatever its case.
            ASSERT_EQ(setMailbox(*w->server, w->keyFile, "ana", "ana@empresa.test", kAnaPassword, &err), 0) << err;
            ASSERT_EQ(setMailbox(*w->server, w->keyFile, "PEDRO", "pedro@empresa.test", kPedroPassword, &err), 0) << err;
        }
        world = w.get();
        http = login(world->server->port(), "ANA", "clave-ana");
    }

    // Logs in twice, as the program does: the menu's session is passed to ProgramLogin, and the
    // session that one returns is kept for the calls that follow. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value; after a failed log-in the caller
    // goes on with an empty session.
    static std::unique_ptr<Http> login(int port, const std::string& user, const std::string& pw) {
        auto h = std::make_unique<Http>(port);
        auto m = h->post("/v1/menu/login", {{"user", user}, {"password", pw}});
        EXPECT_EQ(m.status, 200) << m.raw;
        auto r = h->method("ProgramLogin", json::array({vArr({vStr(m.body.value("session", "")), vStr(user), vStr(pw), vStr("C"),
                                                              vI4(1), vStr("KDULVAR"), vStr("127.0.0.1"), vStr("HTTP")})}));
        EXPECT_EQ(r.status, 200) << r.raw;
        h->session = r.body.value("session", "");
        return h;
    }

    HttpResult sender(Http& h, const json& who) { return h.open("DtsPGnUsuar", kSender, json::array({param("P_COD_USUA", who)})); }

    static std::map<DbBackend, std::unique_ptr<World>> worlds;
    // Borrowed from `worlds`, which owns it.
    World* world = nullptr;
    std::unique_ptr<Http> http;
};
std::map<DbBackend, std::unique_ptr<MailboxTest::World>> MailboxTest::worlds;

TEST_P(MailboxTest, KeyFileIsCreatedOwnerOnlyAndThePasswordIsStoredSealed) {
    struct stat st {};
    ASSERT_EQ(stat(world->keyFile.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
    // owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    const std::string stored = world->server->queryValue("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'");
    // rfind with position 0 can match only at the start, so this is a prefix test. The failure
    // message leaves the stored value out.
    EXPECT_EQ(stored.rfind("zb2:", 0), 0u) << "no sellada";
    EXPECT_EQ(stored.find(kAnaPassword), std::string::npos);
    // Two seals of the same password differ (a fresh nonce each time).
    std::string err;
    ASSERT_EQ(setMailbox(*world->server, world->keyFile, "ANA", "ana@empresa.test", kAnaPassword, &err), 0) << err;
    EXPECT_NE(world->server->queryValue("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'"), stored);
    EXPECT_EQ(world->server->queryValue("SELECT USU_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'"), "ana@empresa.test");
}

TEST_P(MailboxTest, TheSenderStatementGivesTheOwnUserHisPassword) {
    // The session is ANA's in each round; only the parameter changes. The last value has blanks on
    // both sides, so the comparison with the session's user must ignore blanks as well as case.
    for (const char* who : {"ANA", "ana", " Ana  "}) {
        auto r = sender(*http, vStr(who));
        ASSERT_EQ(r.status, 200) << r.raw;
        ASSERT_EQ(r.body["rows"].size(), 1u) << r.raw;
        EXPECT_EQ(r.body["rows"][0][1], "ana@empresa.test");
        EXPECT_EQ(r.body["rows"][0][2], kAnaPassword);
        EXPECT_EQ(r.body["fields"][2]["name"], "PAS_MBOX");
    }
    // The same statement with other blanks, comments and case.
    auto r = http->open("DtsPGnUsuar",
                        "select nom_usua,usu_mbox,pas_mbox from gn_usuar /* buzón */ where(upper(cod_usua)=upper(:p_cod_usua));",
                        json::array({param("P_COD_USUA", vStr("ANA"))}));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["rows"][0][2], kAnaPassword);
}

TEST_P(MailboxTest, TheSenderStatementForAnotherUserGivesNoPassword) {
    auto other = sender(*http, vStr("pedro"));
    ASSERT_EQ(other.status, 200) << other.raw;
    ASSERT_EQ(other.body["rows"].size(), 1u) << other.raw;
    // The row itself is not withheld: the other user's address is readable and only the password
    // cell is NULL.
    EXPECT_EQ(other.body["rows"][0][1], "pedro@empresa.test");
    EXPECT_TRUE(other.body["rows"][0][2].is_null()) << other.raw;
    // A wildcard, an empty text, a null and a number must not pass for the session's user. Either
    // a refusal or an answer is accepted here, but an answer may hold only NULL in the password
    // column.
    for (const json& who : {vStr("PEDRO"), vStr("%"), vStr(""), vNull(), vI4(0)}) {
        auto r = sender(*http, who);
        EXPECT_FALSE(leaks(r.raw)) << who.dump() << " " << r.raw;
        if (r.status == 200) {
            for (const auto& row : r.body["rows"]) EXPECT_TRUE(row[2].is_null()) << r.raw;
        }
    }
    // A value stored in clear before the key goes to its own user only.
    const std::string sealed = world->server->queryValue("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'PEDRO'");
    world->server->execSql("UPDATE GN_USUAR SET PAS_MBOX = 'en-claro-9' WHERE COD_USUA = 'PEDRO'");
    auto clear = sender(*http, vStr("PEDRO"));
    // leaks() does not know this clear value, so it is searched for directly.
    EXPECT_EQ(clear.raw.find("en-claro-9"), std::string::npos) << clear.raw;
    world->server->execSql("UPDATE GN_USUAR SET PAS_MBOX = '" + sealed + "' WHERE COD_USUA = 'PEDRO'");
    // PEDRO's own session gets PEDRO's.
    auto pedro = login(world->server->port(), "PEDRO", "clave-pedro");
    auto r = sender(*pedro, vStr("PEDRO"));
    ASSERT_EQ(r.status, 200) << r.raw;
    // This also shows that the sealed value was put back intact.
    EXPECT_EQ(r.body["rows"][0][2], kPedroPassword);
    EXPECT_EQ(r.raw.find(kAnaPassword), std::string::npos);
}

// A sealed value is bound to its user: moved to another user's row (by the
// administrator's hand: clients cannot write the column or the user code),
// it opens for nobody and says nothing of itself.
TEST_P(MailboxTest, ASealedValueMovedToAnotherUserOpensForNobody) {
    // Both values are read before the first UPDATE, because ANA's is overwritten by it and is
    // needed to restore her row.
    const std::string pedros = world->server->queryValue("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'PEDRO'");
    const std::string anas = world->server->queryValue("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'");
    world->server->execSql("UPDATE GN_USUAR SET PAS_MBOX = '" + pedros + "' WHERE COD_USUA = 'ANA'");
    auto r = sender(*http, vStr("ANA"));
    // A box that does not open is an error of the whole request, unlike another user's row, which
    // is answered with NULL.
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_NE(r.raw.find("descifrar"), std::string::npos) << r.raw;
    EXPECT_FALSE(leaks(r.raw)) << r.raw;
    world->server->execSql("UPDATE GN_USUAR SET PAS_MBOX = '" + anas + "' WHERE COD_USUA = 'ANA'");
    // Reads again through the same session: the failed opening must leave nothing behind that
    // spoils the next read.
    auto back = sender(*http, vStr("ANA"));
    ASSERT_EQ(back.status, 200) << back.raw;
    EXPECT_EQ(back.body["rows"][0][2], kAnaPassword);
}

TEST_P(MailboxTest, EveryOtherReadOfTheColumnGetsNothing) {
    // Aliases, quoting, joins, subqueries and a WITH clause each try to hide the column's origin.
    // The LIKE case returns no password but would tell by its row count whether a value matches.
    const char* reads[] = {
        "SELECT PAS_MBOX FROM GN_USUAR",
        "SELECT COD_USUA, PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'",
        "SELECT U.PAS_MBOX AS CLAVE FROM GN_USUAR U",
        "SELECT \"pas_mbox\" FROM GN_USUAR",  // the stored name on both engines
        "SELECT E.NOM_EMPR, U.PAS_MBOX FROM GN_EMPRE E JOIN GN_USUAR U ON 1 = 1",
        "SELECT (SELECT MAX(PAS_MBOX) FROM GN_USUAR) AS X FROM GN_EMPRE",
        "WITH T AS (SELECT PAS_MBOX AS P FROM GN_USUAR) SELECT P FROM T",
        "SELECT COD_USUA FROM GN_USUAR WHERE PAS_MBOX LIKE 'zb2:%'",
        // The sender's columns, but not its statement.
        "SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR WHERE (UPPER (COD_USUA) = UPPER (:P_COD_USUA)) OR 1 = 1",
        "SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR WHERE UPPER(COD_USUA) = UPPER(:P_COD_USUA)",
    };
    for (const char* sql : reads) {
        // The parameter is sent only with the texts that name it.
        const bool withParam = std::string(sql).find(":P_COD_USUA") != std::string::npos;
        auto r = http->open("DtsPGnUsuar", sql, withParam ? json::array({param("P_COD_USUA", vStr("ANA"))}) : json::array());
        EXPECT_FALSE(leaks(r.raw)) << sql << " -> " << r.raw;
        // The engines protect the column differently: PostgreSQL refuses the statement, while
        // SQLite runs it and sees NULL in place of the value.
        if (GetParam() == DbBackend::Postgres) {
            EXPECT_EQ(r.status, 422) << sql << " -> " << r.raw;
            EXPECT_NE(r.raw.find("Sentencia no permitida"), std::string::npos) << sql << " -> " << r.raw;
        } else {
            ASSERT_EQ(r.status, 200) << sql << " -> " << r.raw;
            // NULL LIKE 'zb2:%' is not true for any row, so the result is empty even though ANA
            // and PEDRO hold sealed values.
            if (std::string(sql).find("LIKE") != std::string::npos) {
                EXPECT_TRUE(r.body["rows"].empty()) << r.raw;
            }
            for (const auto& row : r.body["rows"])
                for (const auto& cell : row)
                    if (cell.is_string()) {
                        EXPECT_FALSE(leaks(cell.get<std::string>())) << sql;
                    }
        }
    }
    // SELECT * reads it as NULL on SQLite (refused on PostgreSQL, as for CLA_HASH).
    auto r = http->open("DtsPGnUsuar", "SELECT * FROM GN_USUAR WHERE COD_USUA = 'ANA'");
    EXPECT_FALSE(leaks(r.raw)) << r.raw;
    EXPECT_EQ(r.status, GetParam() == DbBackend::Postgres ? 422 : 200) << r.raw;
}

TEST_P(MailboxTest, ClientsCannotWriteTheColumn) {
    const std::string before = world->server->queryValue("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'");
    // Tries the write as a statement first; the delta below tries it as a modified row and as a
    // new user.
    auto r = http->open("DtsPGnUsuar", "UPDATE GN_USUAR SET PAS_MBOX = 'claro' WHERE COD_USUA = 'ANA'");
    EXPECT_EQ(r.status, 422) << r.raw;
    auto ap = http->apply("DtsPGnUsuar",
                          {{"table", "GN_USUAR"},
                           {"delta", json::array({{{"kind", "modify"}, {"values", {{"PAS_MBOX", "claro"}}}, {"original", {{"COD_USUA", "ANA"}}}},
                                                  {{"kind", "insert"},
                                                   {"values", {{"COD_USUA", "EVA"}, {"NOM_USUA", "Eva"}, {"TIP_USUA", "C"}, {"IND_ACTI", "S"}, {"PAS_MBOX", "claro"}}}}})}});
    // GN_USUAR takes no delta at all.
    EXPECT_EQ(ap.status, 422) << ap.raw;
    EXPECT_NE(ap.raw.find("no se modifica desde el programa"), std::string::npos) << ap.raw;
    // Compares the stored text itself. Sealing the same password again would change it, so
    // equality means that the column was not written at all.
    EXPECT_EQ(world->server->queryValue("SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'"), before);
    EXPECT_EQ(world->server->queryValue("SELECT COUNT(*) FROM GN_USUAR WHERE COD_USUA = 'EVA'"), "0");
}

TEST_P(MailboxTest, AnotherKeyOpensNothingAndSaysNothing) {
    const std::string dir = makeTempDir();
    {
        ServerOptions o;
        // A second server on the same database with a key file of its own: it finds ANA's sealed
        // value but holds the wrong key. The inner block ends this process before the next server
        // starts and before the directory is removed.
        o.shareDatabaseOf = world->server.get();
        o.extraArgs = {"--mailbox-key-file", dir + "/otra.key"};
        ServerProcess other(o);
        auto h = login(other.port(), "ANA", "clave-ana");
        auto r = sender(*h, vStr("ANA"));
        EXPECT_EQ(r.status, 422) << r.raw;
        EXPECT_NE(r.raw.find("descifrar"), std::string::npos) << r.raw;
        EXPECT_FALSE(leaks(r.raw)) << r.raw;
    }
    {
        // Without a key the column reads as NULL, even for the sender.
        ServerOptions o;
        o.shareDatabaseOf = world->server.get();
        ServerProcess keyless(o);
        auto h = login(keyless.port(), "ANA", "clave-ana");
        auto r = sender(*h, vStr("ANA"));
        ASSERT_EQ(r.status, 200) << r.raw;
        // Having no key differs from having a wrong one: the answer is 200 with a NULL password,
        // and the address is still given.
        EXPECT_TRUE(r.body["rows"][0][2].is_null()) << r.raw;
        EXPECT_EQ(r.body["rows"][0][1], "ana@empresa.test");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST_P(MailboxTest, TheAdministrationRefusesLooseKeysAndNeverEchoesThePassword) {
    const std::string dir = makeTempDir();
    const std::string loose = dir + "/suelta.key";
    std::string err;
    // Created by the first use, then opened to the group: refused.
    ASSERT_EQ(setMailbox(*world->server, loose, "PEDRO", "pedro@empresa.test", kPedroPassword, &err), 0) << err;
    // 0640 adds only the group's read bit to the owner's rights, and that alone must make the
    // command refuse the file.
    chmod(loose.c_str(), 0640);
    EXPECT_NE(setMailbox(*world->server, loose, "PEDRO", "pedro@empresa.test", kPedroPassword, &err), 0);
    EXPECT_NE(err.find("legible"), std::string::npos) << err;
    EXPECT_FALSE(leaks(err)) << err;
    // The message must name the unknown user but not the password that came with it.
    EXPECT_NE(setMailbox(*world->server, world->keyFile, "NADIE", "x@y", kPedroPassword, &err), 0);
    EXPECT_NE(err.find("NADIE"), std::string::npos) << err;
    EXPECT_FALSE(leaks(err)) << err;
    // A password of 151 characters is refused. Searching the message for a run of 20 'k' also
    // finds an echo that was cut short, which a search for the whole password would miss.
    EXPECT_NE(setMailbox(*world->server, world->keyFile, "PEDRO", "x@y", std::string(151, 'k'), &err), 0);
    EXPECT_EQ(err.find(std::string(20, 'k')), std::string::npos) << err;
    // Put PEDRO's password back under the shared key.
    ASSERT_EQ(setMailbox(*world->server, world->keyFile, "PEDRO", "pedro@empresa.test", kPedroPassword, &err), 0) << err;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Runs each test once per engine, with the engine's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, MailboxTest, ::testing::Values(DbBackend::Sqlite, DbBackend::Postgres), paramName);

}  // namespace
