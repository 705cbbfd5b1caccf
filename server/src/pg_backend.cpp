// The PostgreSQL engine of the application server, through libpq.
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
#include <poll.h>

#include <QDateTime>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace zorsrv {

namespace {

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

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The database's own message, without the "ERROR:" prefix and the trailing newline.
std::string messageOf(const PGresult* r, PGconn* c) {
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string m = primary ? primary : PQerrorMessage(c);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
}
std::string sqlState(const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
}

// Declared type text of a result column, in the words the server's type
// mapping reads (typeFromDecl); "" lets the server type it from its values.
std::string declTypeOf(Oid type, int typmod, bool fromTable) {
    switch (type) {
        case kBool: return "BOOLEAN";
        case kInt2: return "SMALLINT";
        case kInt4: return "INTEGER";
        case kInt8: return "BIGINT";
        case kFloat4:
        case kFloat8: return "DOUBLE PRECISION";
        case kNumeric:
            if (typmod >= 4) {
                const int tm = typmod - 4;
                return "NUMERIC(" + std::to_string((tm >> 16) & 0xffff) + "," + std::to_string(tm & 0xffff) + ")";
            }
            return "NUMERIC";
        case kBpchar: return typmod >= 4 ? "CHAR(" + std::to_string(typmod - 4) + ")" : "CHAR(1)";
        case kVarchar:
            if (typmod >= 4) return "VARCHAR(" + std::to_string(typmod - 4) + ")";
            return fromTable ? "TEXT" : "";
        case kText: return fromTable ? "TEXT" : "";  // an expression's text: sized by its values
        case kUnknown: return "";
        case kTimestamp:
        case kTimestamptz: return "TIMESTAMP";
        case kDate: return "DATE";
        case kTime: return "TIME";
        case kBytea: return "BYTEA";
        default: return "";
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Text form of a value read in text format, as a cell.
Cell cellOf(const char* v, int len, Oid type) {
    Cell c;
    switch (type) {
        case kInt2:
        case kInt4:
        case kInt8:
            c.kind = Cell::Kind::Integer;
            c.i = std::strtoll(v, nullptr, 10);
            return c;
        case kFloat4:
        case kFloat8:
            c.kind = Cell::Kind::Real;
            c.r = std::strtod(v, nullptr);  // also "NaN", "Infinity"
            return c;
        case kBool:
            c.kind = Cell::Kind::Integer;
            c.i = v[0] == 't' ? 1 : 0;
            return c;
        case kBytea: {
            c.kind = Cell::Kind::Blob;
            if (len >= 2 && v[0] == '\\' && v[1] == 'x')
                for (int k = 2; k + 1 < len; k += 2) c.s.push_back(char(hexValue(v[k]) * 16 + hexValue(v[k + 1])));
            return c;
        }
        case kTimestamp:
        case kTimestamptz:
        case kDate: {
            // ISO DateStyle: "2024-02-29 13:45:00[.fff][+zz]"; the wire form has a 'T'.
            c.kind = Cell::Kind::Text;
            c.s.assign(v, std::size_t(len));
            if (c.s.size() > 10 && c.s[10] == ' ') c.s[10] = 'T';
            if (type == kTimestamptz) {
                const auto z = c.s.find_first_of("+-", 19);
                if (z != std::string::npos) c.s.resize(z);
            }
            return c;
        }
        case kBpchar:
            // CHAR(n) comes padded with blanks, which are not part of the value
            // (they do not count in comparisons either): read as stored on SQLite.
            c.kind = Cell::Kind::Text;
            c.s.assign(v, std::size_t(len));
            while (!c.s.empty() && c.s.back() == ' ') c.s.pop_back();
            return c;
        default:  // numeric stays decimal text (exact); text types as they are
            c.kind = Cell::Kind::Text;
            c.s.assign(v, std::size_t(len));
            return c;
    }
}

std::string isoTimestamp(rtl::TDateTime t) {
    return rtl::fromTDateTime(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
}

std::string currencyText(rtl::Currency cur) {
    const std::int64_t s = cur.scaled;
    const std::uint64_t a = s < 0 ? std::uint64_t(-(s + 1)) + 1 : std::uint64_t(s);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", s < 0 ? "-" : "", static_cast<unsigned long long>(a / 10000),
                  static_cast<unsigned long long>(a % 10000));
    return buf;
}

// Quotes an identifier for server-built statements.
std::string quoteIdent(const std::string& s) {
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

// Settings every link starts with, sent in its start-up packet: they are the
// values the session returns to on RESET ALL / DISCARD ALL, so nothing run on
// a link outlives the next reset. The client's link also opens every
// transaction READ ONLY by default.
std::string startupOptions(const PgOptions& o, const std::string& extra, bool client) {
    std::string s = extra;
    if (!s.empty()) s += ' ';
    s += "-c DateStyle=ISO,YMD -c search_path=public -c statement_timeout=" + std::to_string(o.statementTimeoutMs);
    if (client) s += " -c default_transaction_read_only=on";
    return s;
}

// Opens one link: the connection string, with the role given (the client's
// pool) and the fixed settings. Raises ConnectionLost when it cannot.
PGconn* openLink(const PgOptions& o, const std::string& userOptions, const std::string& role) {
    const std::string options = startupOptions(o, userOptions, !role.empty());
    std::vector<const char*> keys{"dbname", "client_encoding", "options"};
    std::vector<const char*> values{o.conninfo.c_str(), "UTF8", options.c_str()};
    if (!role.empty()) {
        keys.push_back("user");
        values.push_back(role.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!c || PQstatus(c) != CONNECTION_OK) {
        std::string msg = c ? PQerrorMessage(c) : "sin memoria";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        PQfinish(c);
        if (!role.empty())
            throw ConnectionLost("No se pudo conectar con PostgreSQL como " + role + " (el rol de las sentencias de los clientes): " + msg);
        throw ConnectionLost("No se pudo conectar con PostgreSQL: " + msg);
    }
    return c;
}

// Whether an idle link is still connected: a link whose server restarted has
// its socket closed (after a FATAL message); reading what is there, without
// waiting, turns the status bad.
bool linkAlive(PGconn* c) {
    if (!c || PQstatus(c) != CONNECTION_OK) return false;
    // The message and the end of the stream may come in separate reads.
    for (int i = 0; i < 8; ++i) {
        pollfd p{PQsocket(c), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;  // nothing waiting: still connected
        if (PQconsumeInput(c) == 0 || PQstatus(c) != CONNECTION_OK) return false;
        PQisBusy(c);  // parses what came in
    }
    return PQstatus(c) == CONNECTION_OK;
}

// One message of a pipeline: a command without parameters, the statement
// whose result is wanted, or a sync point (the end of an implicit transaction).
struct PipeItem {
    enum class Kind { Command,
                      Statement,
                      Sync } kind = Kind::Command;
    std::string text;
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

    std::unique_ptr<Statement> prepare(const std::string& sql, bool client) override {
        if (client) {
            const std::string why = sqltext::refusal(sql, Dialect::Postgres);
            if (!why.empty()) throw Refused("Sentencia no permitida: " + why);
            return std::make_unique<PgStatement>(this, sql, true, !inTransaction_);
        }
        return std::make_unique<PgStatement>(this, sqltext::rewritePositional(sql, Dialect::Postgres, "$"), false, false);
    }

    // Server-side text only; the simple protocol, so it may hold several
    // statements. It runs as the server's role.
    void exec(const std::string& sql) override {
        reconnectIfLost();
        if (inTransaction_ && deltaRole_) {
            execRaw("SET LOCAL ROLE NONE; " + sql);
            deltaRole_ = false;
            return;
        }
        execRaw(sql);
    }
    // Server text as it is, after the commands waiting, in one message.
    void execRaw(const std::string& sql) {
        std::string text;
        for (const auto& p : pending_) text += p + "; ";
        pending_.clear();
        text += sql;
        Result r(PQexec(conn_, text.c_str()));
        const auto st = PQresultStatus(r.get());
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) failed(conn_, r.get());
    }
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

    std::vector<TableColumn> tableColumns(const std::string& table) override {
        static const char* q =
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
            "COALESCE((SELECT array_position(i.indkey::int2[], a.attnum) FROM pg_index i "
            "WHERE i.indrelid = c.oid AND i.indisprimary), 0) "
            "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "JOIN pg_attribute a ON a.attrelid = c.oid "
            "WHERE n.nspname = current_schema() AND c.relname = $1 AND c.relkind IN ('r', 'p') "
            "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
        const std::string name = lower(table);
        Result r = run(q, {name});
        std::vector<TableColumn> cols;
        for (int k = 0; k < PQntuples(r.get()); ++k) {
            TableColumn c;
            c.name = PQgetvalue(r.get(), k, 0);
            c.declType = PQgetvalue(r.get(), k, 1);
            c.notNull = PQgetvalue(r.get(), k, 2)[0] == 't';
            c.pkOrder = std::atoi(PQgetvalue(r.get(), k, 3));
            cols.push_back(std::move(c));
        }
        return cols;
    }
    std::string tableIdentifier(const std::string& table) override { return lower(table); }

    // Catalog facts of a result's source table (names, NOT NULL, primary key),
    // cached; read on the server's link.
    const TableMeta& tableMeta(Oid table) {
        auto it = meta_.find(table);
        if (it != meta_.end()) return it->second;
        static const char* q =
            "SELECT a.attnum, a.attname, a.attnotnull, c.relname, "
            "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary "
            "AND a.attnum = ANY (i.indkey)) "
            "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
            "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped";
        Result r = run(q, {std::to_string(table)});
        TableMeta m;
        for (int k = 0; k < PQntuples(r.get()); ++k) {
            m.name = PQgetvalue(r.get(), k, 3);
            m.columns[std::atoi(PQgetvalue(r.get(), k, 0))] = {PQgetvalue(r.get(), k, 1), PQgetvalue(r.get(), k, 2)[0] == 't',
                                                               PQgetvalue(r.get(), k, 4)[0] == 't'};
        }
        return meta_.emplace(table, std::move(m)).first->second;
    }

    // Runs a statement where it belongs. A client statement outside a
    // transaction goes to the client's link (runClient). Inside the server's
    // transaction a client statement is a delta statement: it runs as the
    // delta role, switched with SET LOCAL ROLE in the same pipeline, and the
    // server's own statements switch back (SET LOCAL ROLE NONE); both end
    // with the transaction. Outside a transaction the server's link never
    // changes role.
    Result runStatement(const char* sql, bool client, int n, const Oid* types, const char* const* values, const int* lengths,
                        const int* formats, PGconn** on) {
        if (client && !inTransaction_) {
            *on = ensureClient();
            return runClient(sql, n, types, values, lengths, formats);
        }
        reconnectIfLost();
        *on = conn_;
        if (inTransaction_ && client != deltaRole_) {
            pending_.push_back(client ? "SET LOCAL ROLE " + quoteIdent(opt_.deltaRole) : std::string("SET LOCAL ROLE NONE"));
            deltaRole_ = client;
        }
        std::vector<PipeItem> items;
        for (auto& p : pending_) items.push_back({PipeItem::Kind::Command, std::move(p)});
        pending_.clear();
        items.push_back({PipeItem::Kind::Statement, sql});
        return pipeline(conn_, items, n, types, values, lengths, formats);
    }
    PGconn* raw() const { return conn_; }

    // Whether the server is still at the other end. A broken client link is
    // closed here and opened again on its next use.
    bool alive() override {
        if (!conn_ || broken_ || PQstatus(conn_) != CONNECTION_OK) return false;
        if (client_ && (clientBroken_ || !linkAlive(client_))) {
            PQfinish(client_);
            client_ = nullptr;
            clientBroken_ = false;
        }
        if (inTransaction_) return true;
        return linkAlive(conn_);
    }

    // A failed result on a link: the database's error, or the lost link.
    [[noreturn]] void failed(PGconn* link, PGresult* r) {
        const std::string msg = messageOf(r, link);
        if (PQstatus(link) != CONNECTION_OK) {
            if (link == conn_) inTransaction_ = false;
            else
                clientBroken_ = true;
            throw ConnectionLost("Se perdió la conexión con la base de datos (" + msg + "); intente de nuevo");
        }
        throw DbError(msg);
    }

private:
    std::string scopeCommand() const { return "SET LOCAL zor.companies = '" + scope_ + "'"; }

    void reconnectIfLost() {
        if (PQstatus(conn_) == CONNECTION_OK || inTransaction_) return;
        PQreset(conn_);  // the same parameters, the same fixed settings
        if (PQstatus(conn_) != CONNECTION_OK) throw ConnectionLost("Se perdió la conexión con PostgreSQL: " + messageOf(nullptr, conn_));
        pending_.clear();
        broken_ = false;
        meta_.clear();
    }
    PGconn* ensureClient() {
        if (client_ && (clientBroken_ || PQstatus(client_) != CONNECTION_OK)) {
            PQfinish(client_);
            client_ = nullptr;
        }
        if (!client_) {
            checkClientRole();
            client_ = openLink(opt_, userOptions_, opt_.clientRole);
            clientBroken_ = false;
            clientDirty_ = false;
        }
        return client_;
    }

    // Before the first client statement of the process: the client role
    // must be unable to change a setting or to use another role's rights
    // (schema/roles.sql applied by a superuser); else no client statement
    // runs at all.
    void checkClientRole() {
        if (!guardChecked_ || guardChecked_->load()) return;
        static const char* q =
            "SELECT has_function_privilege($1, 'pg_catalog.set_config(text,text,boolean)', 'EXECUTE') "
            "OR EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = $1) "
            "OR EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1 AND (rolsuper OR rolbypassrls))";
        Result r = run(q, {opt_.clientRole});
        if (PQntuples(r.get()) != 1 || PQgetvalue(r.get(), 0, 0)[0] != 'f')
            throw DbError("El rol " + opt_.clientRole +
                          " de las sentencias de los clientes puede cambiar parámetros o usar los derechos de otro rol: "
                          "aplique los roles como superusuario (--apply-roles)");
        guardChecked_->store(true);
    }

    // A client statement: one transaction of its own, READ ONLY from its
    // first command, with the session's companies, in one round trip. When
    // the previous one on this link was not a query (it could only have
    // changed the session: SET, PREPARE, DECLARE, LISTEN ...), DISCARD ALL
    // first, alone before its sync, puts the link back to its fixed settings.
    Result runClient(const char* sql, int n, const Oid* types, const char* const* values, const int* lengths, const int* formats) {
        std::vector<PipeItem> items;
        if (clientDirty_) {
            items.push_back({PipeItem::Kind::Command, "DISCARD ALL"});
            items.push_back({PipeItem::Kind::Sync, {}});
        }
        items.push_back({PipeItem::Kind::Command, "BEGIN TRANSACTION READ ONLY"});
        items.push_back({PipeItem::Kind::Command, scopeCommand()});
        items.push_back({PipeItem::Kind::Statement, sql});
        items.push_back({PipeItem::Kind::Command, "COMMIT"});
        Result r = pipeline(client_, items, n, types, values, lengths, formats);
        const auto st = PQresultStatus(r.get());
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
            clientDirty_ = std::strncmp(PQcmdStatus(r.get()), "SELECT", 6) != 0;
        } else {
            if (clientDirty_) clientBroken_ = true;  // the reset itself may have failed: open the link afresh next time
            // A failure inside BEGIN ... COMMIT leaves the transaction open
            // and aborted (a sync ends only an implicit one): end it now.
            if (!clientBroken_ && PQstatus(client_) == CONNECTION_OK && PQtransactionStatus(client_) != PQTRANS_IDLE) {
                Result back(PQexec(client_, "ROLLBACK"));
                if (PQresultStatus(back.get()) != PGRES_COMMAND_OK) clientBroken_ = true;
            }
        }
        return r;
    }

    // A server statement with text parameters.
    Result run(const char* sql, const std::vector<std::string>& params) {
        std::vector<const char*> v;
        for (const auto& p : params) v.push_back(p.c_str());
        PGconn* on = nullptr;
        Result r = runStatement(sql, false, int(v.size()), nullptr, v.data(), nullptr, nullptr, &on);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) failed(on, r.get());
        return r;
    }

    // The items in one round trip (libpq's pipeline), closed by a sync.
    // Returns the statement's result, or the first failure; a failure aborts
    // what follows up to the next sync, as the database does.
    Result pipeline(PGconn* link, const std::vector<PipeItem>& items, int n, const Oid* types, const char* const* values,
                    const int* lengths, const int* formats) {
        if (items.size() == 1) return Result(PQexecParams(link, items[0].text.c_str(), n, types, values, lengths, formats, 0));
        bool sent = PQenterPipelineMode(link) == 1;
        for (const auto& it : items) {
            if (!sent) break;
            if (it.kind == PipeItem::Kind::Sync) sent = PQpipelineSync(link) == 1;
            else if (it.kind == PipeItem::Kind::Command)
                sent = PQsendQueryParams(link, it.text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
            else
                sent = PQsendQueryParams(link, it.text.c_str(), n, types, values, lengths, formats, 0) == 1;
        }
        sent = sent && PQpipelineSync(link) == 1;
        if (!sent) abandonPipeline(link);
        // Results in order of sending: each command's end with a null, each
        // sync with its own result.
        Result mine, error;
        std::size_t syncs = 1;
        for (const auto& it : items) syncs += it.kind == PipeItem::Kind::Sync ? 1 : 0;
        for (std::size_t k = 0; k <= items.size() && PQstatus(link) == CONNECTION_OK;) {
            const bool sync = k == items.size() || items[k].kind == PipeItem::Kind::Sync;
            PGresult* raw = PQgetResult(link);
            if (!raw) {
                if (sync) break;  // only on a broken link: a sync always answers
                ++k;
                continue;
            }
            Result r(raw);
            const auto st = PQresultStatus(raw);
            if (st == PGRES_PIPELINE_SYNC) {
                --syncs;
                ++k;
                if (syncs == 0) break;
                continue;
            }
            if (st == PGRES_PIPELINE_ABORTED) continue;
            if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
                if (!error) error = std::move(r);
            } else if (k < items.size() && items[k].kind == PipeItem::Kind::Statement) {
                mine = std::move(r);
            }
        }
        if (PQstatus(link) != CONNECTION_OK) {
            if (link == conn_) {
                inTransaction_ = false;
                broken_ = true;
            } else {
                clientBroken_ = true;
            }
            if (error) failed(link, error.get());
            throw ConnectionLost("Se perdió la conexión con la base de datos; intente de nuevo");
        }
        if (PQexitPipelineMode(link) != 1) abandonPipeline(link);
        if (error) return error;
        if (!mine) abandonPipeline(link);
        return mine;
    }
    // A pipeline that could not be sent or ended: the link's state is
    // unknown, so it is closed for good after this call.
    [[noreturn]] void abandonPipeline(PGconn* link) {
        const std::string msg = messageOf(nullptr, link);
        if (link == conn_) {
            broken_ = true;
            inTransaction_ = false;
        } else {
            clientBroken_ = true;
        }
        throw ConnectionLost("Se perdió la conexión con la base de datos (" + msg + "); intente de nuevo");
    }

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
    std::string scope_;                 // companies of the client statements and deltas, "1,3"
    std::vector<std::string> pending_;  // commands that leave with the next statement
    std::map<std::string, bool> roleAt_;
    std::map<Oid, TableMeta> meta_;
};

void PgStatement::bind(int index, const rtl::Variant& v) {
    if (index < 1) throw DbError("Índice de parámetro inválido");
    if (std::size_t(index) > params_.size()) params_.resize(std::size_t(index));
    Param& p = params_[std::size_t(index) - 1];
    p = Param{};
    p.null = false;
    switch (v.type()) {
        case rtl::VarType::Empty:
        case rtl::VarType::Null: {
            p.null = true;
            const std::string name = std::size_t(index) <= names_.size() ? names_[std::size_t(index) - 1] : std::string();
            if (name.rfind("PSM_", 0) == 0) p.type = kInt2;
            else if (name.rfind("PIN_", 0) == 0)
                p.type = kInt4;
            else if (name.rfind("PST_", 0) == 0)
                p.type = kText;
            else
                p.type = 0;  // typed by the statement
            break;
        }
        case rtl::VarType::Boolean:
            p.type = kBool;
            p.value = v.toBool() ? "t" : "f";
            break;
        case rtl::VarType::SmallInt:
            p.type = kInt2;
            p.value = std::to_string(v.toInt64());
            break;
        case rtl::VarType::Integer:
            p.type = kInt4;
            p.value = std::to_string(v.toInt64());
            break;
        case rtl::VarType::Int64:
            p.type = kInt8;
            p.value = std::to_string(v.toInt64());
            break;
        case rtl::VarType::Double: {
            const double d = v.toDouble();
            p.type = kFloat8;
            if (std::isnan(d)) p.value = "NaN";
            else if (std::isinf(d))
                p.value = d > 0 ? "Infinity" : "-Infinity";
            else {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", d);
                p.value = buf;
            }
            break;
        }
        case rtl::VarType::Currency:
            p.type = kNumeric;
            p.value = currencyText(v.toCurrency());
            break;
        case rtl::VarType::String:
            p.type = kText;
            p.value = v.toString().toUtf8().toStdString();
            break;
        case rtl::VarType::DateTime:
            p.type = kTimestamp;
            p.value = isoTimestamp(v.toDateTime());
            break;
        case rtl::VarType::Bytes: {
            const QByteArray b = v.toBytes();
            p.type = kBytea;
            p.binary = true;
            p.value.assign(b.constData(), std::size_t(b.size()));
            break;
        }
        case rtl::VarType::Array: throw Refused("un parámetro no puede ser una lista de valores");
    }
}

void PgStatement::execute() {
    if (res_) return;
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const auto& p : params_) {
        types.push_back(p.type);
        values.push_back(p.null ? nullptr : p.value.data());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    PGconn* on = nullptr;
    Result r = conn_->runStatement(sql_.c_str(), client_, int(params_.size()), types.data(), values.data(), lengths.data(),
                                   formats.data(), &on);
    const auto st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        const std::string msg = messageOf(r.get(), on);
        const std::string state = sqlState(r.get());
        if (PQstatus(on) != CONNECTION_OK) conn_->failed(on, r.get());
        // Lack of rights (a grant, a revoked function, a row outside the
        // company scope) is the role doing its work: a refusal, like the
        // lexer's; so is a write in the client's read-only transaction.
        if (state == "42501") throw Refused("Sentencia no permitida: " + msg);
        if (state == "25006") throw Refused("Sentencia no permitida: las consultas de los clientes solo leen (" + msg + ")");
        if (state == "57014") throw DbError("La sentencia excedió el tiempo máximo de ejecución (" + msg + ")");
        throw DbError(msg);
    }
    res_ = std::move(r);
}

ColumnInfo PgStatement::column(int i) const {
    const_cast<PgStatement*>(this)->execute();
    PGresult* r = res_.get();
    ColumnInfo c;
    c.name = PQfname(r, i);
    // Unquoted names come back folded to lower case; the suite's are upper case.
    if (lower(c.name) == c.name) c.name = upper(c.name);
    const Oid table = PQftable(r, i);
    const int col = PQftablecol(r, i);
    c.declType = declTypeOf(PQftype(r, i), PQfmod(r, i), table != InvalidOid && col > 0);
    if (table != InvalidOid && col > 0) {
        const TableMeta& m = conn_->tableMeta(table);
        auto it = m.columns.find(col);
        if (it != m.columns.end()) {
            c.table = upper(m.name);
            c.origin = upper(it->second.name);
            c.notNull = it->second.notNull;
            c.primaryKey = it->second.primaryKey;
        }
    }
    return c;
}

// Number-preserving UPPER: the suite compares UPPER(COD_EMPR) with a numeric
// parameter. PostgreSQL has upper(text) only, and an integer column does not
// convert to text by itself, so the call would fail; these overloads return
// the number unchanged, so the comparison stays numeric (as on SQLite, whose
// UPPER the server replaces for the same reason). Text keeps the built-in.
const char* kUpperFunctions =
    "CREATE OR REPLACE FUNCTION upper(smallint) RETURNS smallint LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT $1';\n"
    "CREATE OR REPLACE FUNCTION upper(integer) RETURNS integer LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT $1';\n"
    "CREATE OR REPLACE FUNCTION upper(bigint) RETURNS bigint LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT $1';\n"
    "CREATE OR REPLACE FUNCTION upper(numeric) RETURNS numeric LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT $1';\n"
    "CREATE OR REPLACE FUNCTION upper(double precision) RETURNS double precision LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE "
    "AS 'SELECT $1';\n";

class PgBackend final : public Backend {
public:
    explicit PgBackend(PgOptions o) : opt_(std::move(o)) {
        PQconninfoOption* parsed = nullptr;
        char* err = nullptr;
        parsed = PQconninfoParse(opt_.conninfo.c_str(), &err);
        if (!parsed) {
            std::string msg = err ? err : "texto inválido";
            PQfreemem(err);
            throw DbError("Conexión de PostgreSQL inválida: " + msg);
        }
        bool hasPassword = false;
        for (auto* p = parsed; p->keyword; ++p) {
            if (std::strcmp(p->keyword, "password") == 0 && p->val && *p->val) hasPassword = true;
            if (std::strcmp(p->keyword, "dbname") == 0 && p->val) dbName_ = p->val;
            if (std::strcmp(p->keyword, "options") == 0 && p->val) userOptions_ = p->val;
        }
        PQconninfoFree(parsed);
        if (hasPassword)
            throw DbError("La clave de PostgreSQL no va en la conexión: use PGPASSWORD o el archivo de claves (PGPASSFILE)");
        if (opt_.clientRole.empty() || opt_.deltaRole.empty())
            throw DbError("Faltan los roles de PostgreSQL de las sentencias de los clientes y de los cambios (--pg-client-role)");
        PgConnection probe(opt_, userOptions_);  // fails early on an unreachable server or a refused log-in
        dbName_ = PQdb(probe.raw());
    }
    std::unique_ptr<Connection> connect() override { return std::make_unique<PgConnection>(opt_, userOptions_, guardChecked_); }
    std::string engineCode() const override { return "PG"; }
    std::string databaseName() const override { return dbName_; }
    std::string placeholder(int i) const override { return "$" + std::to_string(i); }
    std::string typedPlaceholder(int i, const std::string& declType) const override {
        // declType is the catalog's format_type text, never client text.
        return declType.empty() ? placeholder(i) : "CAST(" + placeholder(i) + " AS " + declType + ")";
    }
    std::string nullSafeEquals(const std::string& col, const std::string& ph) const override {
        return col + " IS NOT DISTINCT FROM " + ph;
    }
    // One script in one implicit transaction (the simple protocol); BLOB is BYTEA here.
    void runScript(const std::string& text) override {
        PgConnection c(opt_, userOptions_);
        c.exec(sqltext::replaceWord(text, Dialect::Postgres, "BLOB", "BYTEA"));
    }
    void initDialect() override {
        PgConnection c(opt_, userOptions_);
        c.exec(kUpperFunctions);
    }

private:
    PgOptions opt_;
    std::string dbName_;
    std::string userOptions_;  // start-up options of the connection string, kept before the fixed ones
    std::shared_ptr<std::atomic<bool>> guardChecked_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

std::unique_ptr<Backend> openPostgres(const PgOptions& options) { return std::make_unique<PgBackend>(options); }

}  // namespace zorsrv
