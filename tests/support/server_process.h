#pragma once
// Test support: a real zorappserver process on a free loopback port with a
// fresh SQLite database, and a small HTTP/JSON client for the tests.
//
//   zortest::ServerProcess srv;                       // --init-serve, empty suite schema
//   srv.addCompany(1, "Empresa Uno");
//   srv.addUser("ANA", "secreta", 'C');               // hashed by the server itself
//   srv.grant("ANA", 1, "0000S");
//   zortest::Http http(srv.port());
//   auto r = http.post("/v1/menu/login", {{"user","ANA"},{"password","secreta"}});
//
// The server is started with `$ZOR_BIN_DIR/zorappserver --init-serve --db <tmp>/zor.db
// --port 0 [extraArgs]`; the constructor returns once it printed its LISTENING
// line (bounded wait, raises std::runtime_error on failure or timeout). The
// destructor sends SIGTERM and, if the process has not ended after a bounded
// wait, SIGKILL; then it removes the temporary folder.
//
// Seeding goes through the server's own admin commands (the same code the demo
// uses), run against the same database file while the server runs (SQLite in
// WAL mode allows it), or through SQL text executed directly on the file.
//
// PostgreSQL mode (ServerOptions::backend = DbBackend::Postgres): the test
// process starts one PostgreSQL cluster of its own on first use (initdb in a
// temporary folder, as the `postgres` user when running as root, on a free
// loopback port, password authentication; stopped when the process ends).
// Each server gets a fresh database owned by the role `zor_owner`; the server
// is initialised as that owner (`--init`), its roles applied as the cluster's
// superuser (`--apply-roles`), and then serves as `zor_app`, with client
// statements on links logged in as `zor_client` (server/schema/roles.sql).
// Deltas may write the notes tables and the tests' own T_* tables. Passwords
// reach every process through a password file (PGPASSFILE), never a command
// line. execSql/queryValue run as the owner.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace zortest {

using json = nlohmann::json;

enum class DbBackend { Sqlite,
                       Postgres };
const char* backendName(DbBackend b);  // "sqlite", "postgres"
// Parameterised cases over the engines read "sqlite" / "postgres".
inline void PrintTo(DbBackend b, std::ostream* os) { *os << backendName(b); }

// Why PostgreSQL tests cannot run here ("" when they can): no libpq at build
// time, no server binaries (/usr/lib/postgresql/15/bin, or $ZOR_PG_BINDIR), or
// running as root without a `postgres` user.
std::string postgresMissing();

// Restarts the test process's PostgreSQL cluster (fast shutdown: every open
// connection is ended) and returns once it accepts connections again.
void restartPostgres();

struct ServerOptions {
    std::vector<std::string> extraArgs;  // appended to the command line
    bool bridge = false;                 // start `--bridge` (no database)
    // Runs after the server listens, before the constructor returns.
    std::function<void(class ServerProcess&)> seed;
    std::vector<std::string> sqlFiles;  // executed on the database after start, before `seed`
    int startTimeoutMs = 20000;
    DbBackend backend = DbBackend::Sqlite;
    // Serve the database of another running server (sessions shared through it)
    // instead of a fresh one; its backend wins.
    const class ServerProcess* shareDatabaseOf = nullptr;
};

class ServerProcess {
public:
    explicit ServerProcess(ServerOptions options = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string& dbPath() const { return db_; }  // empty for a bridge and on PostgreSQL
    DbBackend backend() const { return backend_; }
    // The database name the server reports (login item 1): the file name or
    // the PostgreSQL database.
    std::string databaseName() const;
    // The command-line arguments that select this server's database.
    std::vector<std::string> databaseArgs() const;
    const std::string& dir() const { return dir_; }  // the temporary folder
    int pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // SIGTERM and wait (bounded); returns the exit status (-1 when it had to be killed).
    int stop();
    // SIGKILL and reap: the process gets no chance to clean up.
    void kill();

    // Seeding through `zorappserver --db <db> ...` admin commands.
    void addUser(const std::string& code, const std::string& password, char type = 'C', bool active = true,
                 const std::string& name = {});
    void addCompany(int code, const std::string& name);
    void grant(const std::string& user, int company, const std::string& flags);
    void addProgram(const std::string& code, const std::string& path);
    // Runs SQL text (several statements allowed) directly on the database file.
    // PostgreSQL: as the owner; text that creates a table or a view is
    // followed by applyRoles().
    void execSql(const std::string& sql);
    // PostgreSQL: `--apply-roles` as the cluster's superuser (rights, row
    // security and revoked functions of server/schema/roles.sql).
    void applyRoles();
    void execSqlFile(const std::string& path);
    // First column of the first row of a query on the database file, as text
    // ("" when there is no row, "NULL" for null).
    std::string queryValue(const std::string& sql);
    // PostgreSQL: first column of the first row of a query run as the
    // cluster's superuser (pg_stat_activity of every database).
    std::string pgQuery(const std::string& sql) const;

    // binDir()/zorappserver.
    static std::string binary();
    // Runs the binary with `args`, feeding `stdinText`; returns the exit code
    // and fills `stderrText`.
    static int runBinary(const std::vector<std::string>& args, const std::string& stdinText, std::string* stderrText = nullptr);

private:
    void start(const ServerOptions& o);
    void admin(const std::vector<std::string>& args, const std::string& stdinText = {});

    std::string dir_, db_;
    DbBackend backend_ = DbBackend::Sqlite;
    std::string pgDatabase_;  // PostgreSQL: database name
    int pid_ = -1;
    int port_ = 0;
    int stdoutFd_ = -1;
};

// A bridge: a ServerProcess started with --bridge.
class BridgeProcess : public ServerProcess {
public:
    explicit BridgeProcess(std::vector<std::string> extraArgs = {})
        : ServerProcess(ServerOptions{std::move(extraArgs), true, {}, {}, 20000, DbBackend::Sqlite, nullptr}) {}
};

// Answer of an HTTP call: status, the body as JSON (null when it is not JSON)
// and as raw text.
struct HttpResult {
    int status = 0;  // 0 when the connection failed
    json body;
    std::string raw;
};

// Blocking HTTP client on 127.0.0.1:<port>, keep-alive, with optional session
// and client-id headers.
class Http {
public:
    explicit Http(int port);
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    std::string session;   // sent as X-Zor-Session when not empty
    std::string clientId;  // sent as X-Zor-Client when not empty

    HttpResult post(const std::string& path, const json& body);
    HttpResult postRaw(const std::string& path, const std::string& body, const std::string& contentType = "application/json");
    HttpResult get(const std::string& path);

    // Helpers of the protocol: POST /v1/method/<name> with typed args (already
    // encoded), provider open/apply.
    HttpResult method(const std::string& name, const json& encodedArgs);
    HttpResult open(const std::string& provider, const std::string& sql, const json& params = json::array(),
                    const std::string& table = {});
    HttpResult apply(const std::string& provider, const json& request);

private:
    struct Impl;
    Impl* impl_;
};

// The build's folder of programs: $ZOR_BIN_DIR, else the build tree's bin.
std::string binDir();

// A server on the demo data: `zordemo --size <size>` fills its fresh SQLite
// database before the constructor returns (users, passwords and companies of
// server/demo/README.md).
ServerOptions demoServerOptions(int size = 1);

// The session key of a menu log-in of `user` on the server at `port`; raises
// std::runtime_error when the server refuses it.
std::string menuKey(int port, const std::string& user, const std::string& password);

// A loopback port nothing listens on right now.
int freeLoopbackPort();
// A loopback port that refuses connections for as long as the object lives:
// bound and never listening, so no other process of a parallel run can take
// it (a port found free and then closed could be listening again by the
// time it is tried).
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
// Runs a program (argument vector, no shell), waits for it and returns its exit
// code; `output` receives its standard output and error when given.
int runCommand(std::vector<std::string> args, std::string* output = nullptr);

// Processor seconds (user and system) a process has used so far, from /proc
// (0 when it is gone); with `endedChildren`, also those of its children that
// have ended and been waited for.
double processCpuSeconds(int pid, bool endedChildren = false);

// Typed-variant JSON helpers ({"t":"i2","v":5}).
json vI2(int v);
json vI4(int v);
json vI8(long long v);
json vR8(double v);
json vStr(const std::string& v);
json vDt(const std::string& iso);
json vNull();
json vArr(const std::vector<json>& items);
json param(const std::string& name, const json& value);

}  // namespace zortest
