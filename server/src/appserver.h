#pragma once
// The application server: sessions, the named methods and the data providers
// of docs/wire.md, independent of the HTTP library (the HTTP front end in
// main.cpp hands each request here).
#include "backend.h"
#include "delta_policy.h"
#include "http_limits.h"
#include "login.h"
#include "mailbox.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zorsrv {

using json = nlohmann::json;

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
    // One worker serves one kept-alive connection at a time: enough workers for
    // the clients of an office (database connections are capped separately).
    int threads = 64;
    int dbConnections = 32;  // database connections in use at once (more calls wait for one)
    int maxThreads = 1024;   // workers grow on demand up to this many (one per kept-alive client)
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
// Applies one key (command-line long option without "--", or config key).
void applyConfigKey(Config& cfg, const std::string& key, const std::string& value);
// Opens the configured database engine. Raises std::runtime_error/DbError.
std::unique_ptr<Backend> openBackend(const Config& cfg);

struct Response {
    Response() = default;
    Response(int s, json b) : status(s), body(std::move(b)) {}
    int status = 200;
    json body;
    std::string raw;  // the body already written as JSON text (large data packets); wins over `body`
};

// Error answered to the client: HTTP status, exception class, message.
struct HttpError {
    int status;
    std::string cls;
    std::string message;
};

json errorBody(const std::string& cls, const std::string& message);

// The provider names the client uses, in one place. Lookup ignores case.
const std::vector<std::string>& providerNames();
bool isKnownProvider(const std::string& name);

// Pool of database connections, one per call in progress, at most `limit` at
// once: calls beyond it wait for a connection to come back, so many HTTP
// connections (one worker thread each) do not mean as many database ones.
class ConnectionPool {
public:
    explicit ConnectionPool(Backend& b, int limit = 32) : backend_(b), limit_(limit < 1 ? 1 : limit) {}
    class Lease {
    public:
        Lease(ConnectionPool* p, std::unique_ptr<Connection> c) : pool_(p), conn_(std::move(c)) {}
        Lease(Lease&& o) noexcept : pool_(std::exchange(o.pool_, nullptr)), conn_(std::move(o.conn_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() { return *conn_; }
        Connection* operator->() { return conn_.get(); }
        // The connection broke during this call: it is not given back.
        void discard() { conn_.reset(); }

    private:
        ConnectionPool* pool_;
        std::unique_ptr<Connection> conn_;
    };
    // An idle connection that still answers, else a new one. Connections
    // found broken (the database restarted) are closed, never handed out.
    Lease acquire();
    std::size_t idleCount();

private:
    void giveBack(std::unique_ptr<Connection> c);

    Backend& backend_;
    const int limit_;
    int inUse_ = 0;
    std::mutex mutex_;
    // Calls waiting for a connection, served in arrival order: a connection
    // given back passes straight to the oldest waiter.
    struct Waiter {
        std::condition_variable granted;
        bool served = false;
    };
    std::deque<Waiter*> waiters_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

class AppServer {
public:
    AppServer(Config cfg, std::unique_ptr<Backend> backend);

    // Handles POST <path> with the given body and session header, from the
    // client address given (failed log-ins count per user and address). A
    // call that needs a session is refused before its body is read. Never throws.
    Response handle(const std::string& path, const std::string& body, const std::string& sessionToken,
                    const std::string& clientAddress = {});

    Backend& backend() { return *backend_; }
    const Config& config() const { return cfg_; }
    void setDescription(std::string d) { cfg_.description = std::move(d); }

private:
    struct Session {
        std::string hash;
        std::string user;
        int company = 0;
        std::string program;
        ClientScope scope;  // the companies whose rows the session's client statements see
    };

    Response dispatch(const std::string& path, const std::string& body, const std::string& token, const std::string& address);
    // The session of a call; `cached`: a check made by this instance in the
    // last sessionCacheSeconds may serve (data calls only: the methods read
    // the session's company, which another instance may have changed).
    Session requireSession(Connection& c, const std::string& token, bool cached = false);
    void forgetSession(const std::string& hash);
    // The columns of a table, kept for a while (deltas name a few tables often).
    std::vector<TableColumn> tableColumns(Connection& c, const std::string& table);

    // login.cpp: the log-ins take database connections themselves, never
    // holding one while a password hash is verified.
    Response menuLogin(const json& req, const std::string& address);
    Response programLogin(const rtl::VariantArray& args, const std::string& address);
    Response method(Connection& c, const std::string& name, const rtl::VariantArray& args, const Session& s);
    Response generic(Connection& c, const rtl::VariantArray& args, const Session& s);
    Response providerOpen(Connection& c, const json& req, const Session& s);
    Response providerApply(Connection& c, const json& req, const Session& s);
    // A note's files, deleted with the note in the same savepoint of an apply.
    void deleteNoteFiles(Connection& c, const std::vector<std::pair<std::string, rtl::Variant>>& note);

    // Checks user + password; returns the user's type and active flag or
    // throws HttpError/returns an error text. Applies the rate limit.
    struct UserRow {
        std::string code, type, active;
    };
    bool verifyUser(const std::string& user, const std::string& password, const std::string& address, UserRow& row,
                    std::string& error);
    std::string newSession(Connection& c, char kind, const std::string& user, int company, const std::string& program,
                           const std::string& ip);
    // The user holds the company with the program granted (its access flag).
    bool userHasCompany(Connection& c, const std::string& user, int company);

    Config cfg_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<mailbox::Key> mailboxKey_;  // null: no key file configured
    ConnectionPool pool_;
    DeltaPolicy deltaPolicy_;

    LoginGuard logins_;  // failed log-ins per user and client address

    struct CachedSession {
        Session session;
        std::chrono::steady_clock::time_point until;
    };
    struct CachedColumns {
        std::vector<TableColumn> columns;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex cacheMutex_;
    std::map<std::string, CachedSession> sessions_;  // by token hash
    std::map<std::string, CachedColumns> columns_;   // by upper-case table name
};

// Hex BLAKE2b-256 of a token (what the session table keeps).
std::string tokenHash(const std::string& token);
// A crypto_pwhash_str hash of a password (interactive limits).
std::string hashPassword(const std::string& password);

}  // namespace zorsrv
