#pragma once
// The PostgreSQL engine's connection and statement, shared by its source
// files: pg_backend.cpp (the connection's links and transactions, the
// backend), pg_pipeline.cpp (running statements: the pipelines of one round
// trip, the client's link, errors) and pg_values.cpp (parameters and result
// values, column types and the catalog's facts).
//
// Every statement goes through the extended protocol, which runs exactly one
// statement, with typed parameters sent apart from the text. Each connection
// of the pool holds two links: one logged in as the server's role, for the
// server's own statements and the deltas (as the delta role, inside the
// server's transaction), and one logged in as the client role, for client
// statements, each in a READ ONLY transaction of its own with the session's
// company scope. Whatever a statement needs before it (BEGIN, the scope, a
// role switch inside a delta, SAVEPOINT, RELEASE) leaves with it in one
// pipeline: a lookup costs one round trip, a one-row delta two. Every
// statement runs under the session's timeout.
#include "backend.h"
#include "sqltext.h"

#include <libpq-fe.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorsrv::pg {

using sqltext::Dialect;

// Type OIDs of the built-in types (pg_type.oid; fixed across versions).
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kFloat4 = 700,
    kFloat8 = 701,
    kUnknown = 705,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestamptz = 1184,
    kNumeric = 1700
};

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

inline std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
inline std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The database's own message, without the "ERROR:" prefix and the trailing newline.
inline std::string messageOf(const PGresult* r, PGconn* c) {
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string m = primary ? primary : PQerrorMessage(c);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
}
inline std::string sqlState(const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
}

// A result value as a cell, from its text form and type (pg_values.cpp).
Cell cellOf(const char* v, int len, Oid type);

// Quotes an identifier for server-built statements.
inline std::string quoteIdent(const std::string& s) {
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

struct ColumnMeta {
    std::string name;
    bool notNull = false;
    bool primaryKey = false;
};
struct TableMeta {
    std::string name;
    std::map<int, ColumnMeta> columns;  // by attnum
};

class PgConnection;

class PgStatement final : public Statement {
public:
    PgStatement(PgConnection* c, std::string sql, bool client, bool readOnly)
        : conn_(c), sql_(std::move(sql)), client_(client), readOnly_(readOnly) {}

    void bind(int index, const rtl::Variant& v) override;
    int parameterCount() const override { return int(params_.size()); }
    bool step() override {
        execute();
        return ++row_ < PQntuples(res_.get());
    }
    int columnCount() const override {
        const_cast<PgStatement*>(this)->execute();
        return PQnfields(res_.get());
    }
    ColumnInfo column(int i) const override;
    Cell cell(int i) const override {
        PGresult* r = res_.get();
        if (PQgetisnull(r, row_, i)) return {};
        return cellOf(PQgetvalue(r, row_, i), PQgetlength(r, row_, i), PQftype(r, i));
    }
    std::int64_t changes() const override {
        const char* n = res_ ? PQcmdTuples(res_.get()) : "";
        return *n ? std::strtoll(n, nullptr, 10) : 0;
    }
    // A client statement outside a transaction runs in a READ ONLY one on the
    // client's link: the engine refuses any write it would make.
    bool readOnly() const override { return client_ && readOnly_; }
    void setParameterNames(const std::vector<std::string>& names) override { names_ = names; }
    // The whole result arrives at once; the column facts are read from the
    // catalog (column()) before the connection is given back.
    bool rowsInMemory() const override { return res_ != nullptr; }

private:
    struct Param {
        Oid type = 0;
        std::string value;
        bool null = true;
        bool binary = false;
    };
    void execute();

    PgConnection* conn_;
    std::string sql_;
    bool client_;
    bool readOnly_;
    std::vector<Param> params_;
    std::vector<std::string> names_;
    Result res_;
    int row_ = -1;
};

// Opens one link with the fixed settings, as the role given ("" = the
// connection string's user); raises ConnectionLost (pg_backend.cpp).
PGconn* openLink(const PgOptions& o, const std::string& userOptions, const std::string& role);

// One message of a pipeline: a command without parameters, the statement
// whose result is wanted, or a sync point (the end of an implicit transaction).
struct PipeItem {
    enum class Kind { Command,
                      Statement,
                      Sync } kind = Kind::Command;
    std::string text;
};

// The named statements a link has prepared, by text (and parameter types):
// a statement or command met again runs without being parsed and planned
// again. Names are never reused on a link, so a name whose preparation may
// have failed (its pipeline failed) is only forgotten. A link holds at most
// kLimit names; past it, the next time the link is outside a transaction,
// DEALLOCATE ALL starts afresh. The client's SQL cannot reach them: it runs
// no PREPARE, EXECUTE or DEALLOCATE (the first word is a query's), and a
// statement that is not a query makes the link's next use start with
// DISCARD ALL, which drops them all (the cache with it).
struct StatementCache {
    static constexpr std::size_t kLimit = 128;
    std::map<std::string, std::string> names;  // key -> prepared name
    std::uint64_t counter = 0;                 // names given on this link
    std::size_t held = 0;                      // names that may exist on the link now
    void clear() {
        names.clear();
        held = 0;
    }
};

// A connection of the pool: two links to the database.
//
//   server link  logged in as the server's role (the connection string's
//                user): the server's own statements, and deltas, which run
//                inside the server's transaction as the delta role (SET LOCAL
//                ROLE), with the scope set for that transaction
//   client link  logged in as the client role (--pg-client-role), opened on
//                first use: client statements, each in a transaction of its
//                own, READ ONLY, with the scope of the session
//
// The client role is a member of no role, so nothing sent on the client link
// can take the server's rights; the server's link never runs client text.
class PgConnection final : public Connection {
public:
    PgConnection(const PgOptions& o, std::string userOptions, std::shared_ptr<std::atomic<bool>> guardChecked = {})
        : opt_(o), userOptions_(std::move(userOptions)), guardChecked_(std::move(guardChecked)) {
        conn_ = openLink(opt_, userOptions_, {});
    }
    ~PgConnection() override {
        PQfinish(client_);
        PQfinish(conn_);
    }

    std::unique_ptr<Statement> prepare(const std::string& sql, bool client) override;

    // Server-side text only; the simple protocol, so it may hold several
    // statements. It runs as the server's role.
    void exec(const std::string& sql) override;
    // Server text as it is, after the commands waiting, in one message.
    void execRaw(const std::string& sql);
    // BEGIN, SAVEPOINT, RELEASE and a role switch inside a transaction need no
    // answer of their own: they wait and leave with the next statement, in one
    // round trip (their errors are that statement's).
    void begin() override {
        reconnectIfLost();
        pending_.push_back("BEGIN");
        pending_.push_back("SET LOCAL statement_timeout = " + std::to_string(opt_.statementTimeoutMs));
        pending_.push_back(scopeCommand());
        inTransaction_ = true;
        deltaRole_ = false;
    }
    void commit() override {
        inTransaction_ = false;
        deltaRole_ = false;
        execRaw("COMMIT");
    }
    void rollback() override {
        commitNext_ = false;
        if (!inTransaction_) return;
        inTransaction_ = false;
        deltaRole_ = false;
        if (!pending_.empty() && pending_.front() == "BEGIN") {  // nothing of it reached the database
            pending_.clear();
            return;
        }
        pending_.clear();
        execRaw("ROLLBACK");
    }
    // A rolled-back savepoint also takes back a SET LOCAL ROLE made after it.
    void savepoint(const std::string& name) override {
        pending_.push_back("SAVEPOINT " + quoteIdent(name));
        roleAt_[name] = deltaRole_;
    }
    void rollbackTo(const std::string& name) override {
        pending_.push_back("ROLLBACK TO SAVEPOINT " + quoteIdent(name));
        deltaRole_ = roleAt_[name];
    }
    void release(const std::string& name) override { pending_.push_back("RELEASE SAVEPOINT " + quoteIdent(name)); }
    bool commitWithNextStatement() override {
        commitNext_ = inTransaction_;
        return commitNext_;
    }
    std::string lastError() const override { return PQerrorMessage(conn_); }

    // The companies of the client statements and deltas that follow. Inside
    // a transaction the new scope takes effect with the next statement.
    void setClientScope(const ClientScope& scope) override {
        std::string s;
        for (int c : scope.companies) {
            if (!s.empty()) s += ',';
            s += std::to_string(c);
        }
        scope_ = s;
        if (inTransaction_) pending_.push_back(scopeCommand());
    }

    std::vector<TableColumn> tableColumns(const std::string& table) override;
    std::string tableIdentifier(const std::string& table) override { return lower(table); }

    // Catalog facts of a result's source table (names, NOT NULL, primary key),
    // cached; read on the server's link.
    const TableMeta& tableMeta(Oid table);

    // Runs a statement where it belongs. A client statement outside a
    // transaction goes to the client's link (runClient). Inside the server's
    // transaction a client statement is a delta statement: it runs as the
    // delta role, switched with SET LOCAL ROLE in the same pipeline, and the
    // server's own statements switch back (SET LOCAL ROLE NONE); both end
    // with the transaction. Outside a transaction the server's link never
    // changes role.
    Result runStatement(const char* sql, bool client, int n, const Oid* types, const char* const* values, const int* lengths, const int* formats, PGconn** on);
    PGconn* raw() const { return conn_; }

    // Whether the server is still at the other end. A broken client link is
    // closed here and opened again on its next use.
    bool alive() override;

    // A failed result on a link: the database's error, or the lost link.
    [[noreturn]] void failed(PGconn* link, PGresult* r);

private:
    // The session's companies for the transaction (a delta's), or for the
    // link (the client's, local = false).
    std::string scopeCommand(bool local = true) const {
        return std::string(local ? "SET LOCAL" : "SET") + " zor.companies = '" + scope_ + "'";
    }

    void reconnectIfLost() {
        if (PQstatus(conn_) == CONNECTION_OK || inTransaction_) return;
        PQreset(conn_);        // the same parameters, the same fixed settings
        serverCache_.clear();  // a new session: nothing prepared
        if (PQstatus(conn_) != CONNECTION_OK) throw ConnectionLost("Se perdió la conexión con PostgreSQL: " + messageOf(nullptr, conn_));
        pending_.clear();
        broken_ = false;
        meta_.clear();
    }
    PGconn* ensureClient();

    // Before the first client statement of the process: the client role
    // must be unable to change a setting or to use another role's rights
    // (schema/roles.sql applied by a superuser); else no client statement
    // runs at all.
    void checkClientRole();

    // A client statement: one transaction of its own, READ ONLY by the
    // link's start-up setting (which the client role cannot change), with
    // the session's companies, in one round trip. The companies are set on
    // the link (SET, in the statement's transaction) only when they differ
    // from those of its last statement that went through. When
    // the previous one on this link was not a query (it could only have
    // changed the session: SET, PREPARE, DECLARE, LISTEN ...), DISCARD ALL
    // first, alone before its sync, puts the link back to its fixed settings.
    Result runClient(const char* sql, int n, const Oid* types, const char* const* values, const int* lengths, const int* formats);

    // A server statement with text parameters.
    Result run(const char* sql, const std::vector<std::string>& params);

    // The items in one round trip (libpq's pipeline), closed by a sync.
    // Returns the statement's result, or the first failure; a failure aborts
    // what follows up to the next sync, as the database does. Commands and
    // statements run as the link's named statements (StatementCache), each
    // prepared in the same pipeline the first time; `cachedFailure` tells
    // whether the failure was that of a statement prepared by an earlier
    // call (a change of the schema since can make it fail once).
    Result pipeline(PGconn* link, const std::vector<PipeItem>& items, int n, const Oid* types, const char* const* values, const int* lengths, const int* formats,
                    bool* cachedFailure = nullptr);
    // A pipeline that could not be sent or ended: the link's state is
    // unknown, so it is closed for good after this call.
    [[noreturn]] void abandonPipeline(PGconn* link);

    PgOptions opt_;
    std::string userOptions_;                          // the connection string's own start-up options
    std::shared_ptr<std::atomic<bool>> guardChecked_;  // the client role was found guarded (per backend)
    PGconn* conn_ = nullptr;                           // the server's link
    PGconn* client_ = nullptr;                         // the client's link, opened on first use
    bool inTransaction_ = false;
    bool broken_ = false;               // the server's link failed half-way: closed when given back
    bool clientBroken_ = false;         // the client's link: opened again on its next use
    bool clientDirty_ = false;          // the last client statement was not a query: reset first
    bool deltaRole_ = false;            // in a transaction: it runs as the delta role now
    bool commitNext_ = false;           // COMMIT follows the next statement in its pipeline
    std::string scope_;                 // companies of the client statements and deltas, "1,3"
    std::vector<std::string> pending_;  // commands that leave with the next statement
    std::map<std::string, bool> roleAt_;
    // The companies the client's link holds (zor.companies), when known.
    std::optional<std::string> clientScope_;
    std::map<Oid, TableMeta> meta_;
    StatementCache serverCache_;  // of the server's link
    StatementCache clientCache_;  // of the client's link
};

}  // namespace zorsrv::pg
