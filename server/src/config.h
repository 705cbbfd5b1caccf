#pragma once
// The server's options, from the command line and the configuration file.
#include "backend.h"
#include "http_limits.h"

#include <cstddef>
#include <memory>
#include <string>

namespace zorsrv {

struct Config {
    std::string backend = "sqlite";           // "sqlite" or "postgres"
    std::string dbPath;                       // SQLite: the database file
    std::string pgConninfo;                   // PostgreSQL: libpq connection string, no password in it
    std::string pgClientRole = "zor_client";  // PostgreSQL: role of client statements ("" = the connection's)
    int statementTimeoutMs = 30000;           // every client statement, both engines
    std::string listen = "127.0.0.1";
    int port = 8211;
    bool init = false;
    std::size_t maxBody = 64u * 1024 * 1024;
    bool bridge = false;
    int upstreamPort = 8211;  // bridge: port of an upstream named without one
    // Bridge: the application servers a client may name, comma-separated
    // "host", "host:port" or "https://host[:port]" (TLS, certificate and name
    // verified); any other is refused.
    std::string upstreamAllow = "127.0.0.1,localhost,::1";
    std::string upstreamCa;  // bridge: CA file for https upstreams ("" = the system's)
    std::string dateFormat = "dd/mm/yyyy";
    int idleMinutes = 30;          // program sessions end after this idle time
    int menuSessionMinutes = 720;  // menu sessions end this long after the menu log-in
    // Serving threads: `threads` always ready, more on demand up to
    // `maxThreads`. A thread serves one request at a time; ready connections
    // beyond the threads wait in turn.
    int threads = 64;
    int dbConnections = 32;  // database connections in use at once (more calls wait for one)
    // 0: automatic, see serveThreadsMost().
    int maxThreads = 0;
    // A program session checked in the database is trusted by this instance
    // for data calls during this many seconds (0: every call reads it).
    int sessionCacheSeconds = 2;
    int loginMaxFailures = 5;     // failures in a row that lock a user code ...
    int loginLockSeconds = 60;    // ... for this long
    std::string tlsCert, tlsKey;  // PEM files: serve https (both or neither)
    std::string instance;         // name answered in X-Zor-Instance (instances behind one proxy); "" = none
    std::string mailboxKeyFile;   // key of the mailbox passwords (created 0600 when missing); "" = none
    // Tables (and columns) deltas may write: "T1, T2(COL COL)"; "" = the notes' tables.
    std::string deltaTables;
    std::string description;  // host:port, set when listening
    // Init only: create the schema and exit (--init); `init` alone creates it
    // and goes on (--init-serve, the configuration key "init").
    bool initOnly = false;
    http::Limits http;                 // what the HTTP front end accepts (http_limits.h)
    int bridgeRouteIdleMinutes = 720;  // bridge: a client's route ends after this long without calls
    std::string trustedProxies;        // addresses whose X-Forwarded-For names the client (comma-separated)
};

// Reads "key = value" lines (INI; sections and ';'/'#' comments ignored) or a
// JSON object with the same keys. Raises std::runtime_error with a Spanish text.
void loadConfigFile(const std::string& path, Config& cfg);

// The most serving threads: maxThreads when set (never below threads). Else,
// for the server, the database connections and eight more (a thread beyond
// them would mostly wait for a connection, while the request it holds could
// wait as well in the ready connections' turn, without a thread); for the
// bridge, whose calls wait on the upstream, 1024.
int serveThreadsMost(const Config& cfg);
// Applies one key (command-line long option without "--", or config key).
void applyConfigKey(Config& cfg, const std::string& key, const std::string& value);
// Opens the configured database engine. Raises std::runtime_error/DbError.
std::unique_ptr<Backend> openBackend(const Config& cfg);

}  // namespace zorsrv
