#pragma once
// The application server: sessions, the named methods and the data providers
// of docs/wire.md, independent of the HTTP library (the HTTP front end,
// http_front.cpp, hands each request here). Its rooms: dispatch.cpp routes a
// call, sessions.cpp checks its session, methods.cpp, provider_open.cpp and
// delta_apply.cpp serve it, login.cpp logs in.
#include "backend.h"
#include "config.h"
#include "connection_pool.h"
#include "delta_policy.h"
#include "http_limits.h"
#include "login.h"
#include "mailbox.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zorsrv {

using json = nlohmann::json;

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
    // The session of a data call from the cache of recent checks, without
    // the database; nothing when it must be read.
    std::optional<Session> cachedSession(const std::string& token);
    void forgetSession(const std::string& hash);
    // The columns of a table, kept for a while (deltas name a few tables often).
    std::vector<TableColumn> tableColumns(Connection& c, const std::string& table);

    // login.cpp: the log-ins take database connections themselves, never
    // holding one while a password hash is verified.
    Response menuLogin(const json& req, const std::string& address);
    Response programLogin(const rtl::VariantArray& args, const std::string& address);
    // methods.cpp: the named methods and the functions of Generic, tables of
    // name -> handler.
    struct Methods;
    static bool isMethod(const std::string& name);
    Response method(Connection& c, const std::string& name, const rtl::VariantArray& args, const Session& s);
    // `release` gives the connection back once the rows are in memory (the
    // engine read them all): the packet is written without holding it.
    Response providerOpen(Connection& c, const json& req, const Session& s, const std::function<void()>& release);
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
        std::shared_ptr<const Session> session;  // copied outside the lock
        std::chrono::steady_clock::time_point until;
    };
    struct CachedColumns {
        std::vector<TableColumn> columns;
        std::chrono::steady_clock::time_point until;
    };
    // Held for a look-up or an insertion only (entries are copied outside it).
    std::mutex cacheMutex_;
    std::unordered_map<std::string, CachedSession> sessions_;  // by token hash
    std::map<std::string, CachedColumns> columns_;             // by upper-case table name
};

// Hex BLAKE2b-256 of a token (what the session table keeps).
std::string tokenHash(const std::string& token);
// A crypto_pwhash_str hash of a password (interactive limits).
std::string hashPassword(const std::string& password);

}  // namespace zorsrv
