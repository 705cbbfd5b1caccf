// The PostgreSQL engine of the application server, through libpq.
//
// Every statement goes through the extended protocol, which runs exactly one
// statement, with typed parameters sent apart from the text. Client statements
// run as the client role, the server's own as the connection's role; the
// switch is sent with the statement that needs it (libpq's pipeline), so a
// lookup costs one round trip. Transaction commands (BEGIN, SAVEPOINT,
// RELEASE) also wait and leave with the next statement: a one-row delta costs
// two round trips. Every statement runs under the session's timeout.
#include "backend.h"
#include "sqltext.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QDateTime>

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
    kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701,
    kUnknown = 705, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
    kTimestamptz = 1184, kNumeric = 1700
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
        case kFloat4: case kFloat8: return "DOUBLE PRECISION";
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
        case kTimestamp: case kTimestamptz: return "TIMESTAMP";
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
        case kInt2: case kInt4: case kInt8:
            c.kind = Cell::Kind::Integer;
            c.i = std::strtoll(v, nullptr, 10);
            return c;
        case kFloat4: case kFloat8:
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
        case kTimestamp: case kTimestamptz: case kDate: {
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
    PgStatement(PgConnection* c, std::string sql, bool client) : conn_(c), sql_(std::move(sql)), client_(client) {}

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
    bool readOnly() const override { return false; }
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
    std::vector<Param> params_;
    std::vector<std::string> names_;
    Result res_;
    int row_ = -1;
};

class PgConnection final : public Connection {
public:
    explicit PgConnection(const PgOptions& o) : opt_(o) {
        conn_ = PQconnectdb(o.conninfo.c_str());
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            std::string msg = conn_ ? PQerrorMessage(conn_) : "sin memoria";
            while (!msg.empty() && msg.back() == '\n') msg.pop_back();
            PQfinish(conn_);
            conn_ = nullptr;
            throw ConnectionLost("No se pudo conectar con PostgreSQL: " + msg);
        }
        initSession();
    }
    ~PgConnection() override { PQfinish(conn_); }

    std::unique_ptr<Statement> prepare(const std::string& sql, bool client) override {
        if (client) {
            const std::string why = sqltext::refusal(sql, Dialect::Postgres);
            if (!why.empty()) throw Refused("Sentencia no permitida: " + why);
            return std::make_unique<PgStatement>(this, sql, true);
        }
        return std::make_unique<PgStatement>(this, sqltext::rewritePositional(sql, Dialect::Postgres, "$"), false);
    }

    // Server-side text only; the simple protocol, so it may hold several
    // statements. It runs as the server's role.
    void exec(const std::string& sql) override {
        reconnectIfLost();
        if (opt_.clientRole.empty()) return execRaw(sql);
        if (!inTransaction_ && sessionClient_) {
            execRaw("RESET ROLE; " + sql);
            sessionClient_ = false;
            return;
        }
        if (inTransaction_ && clientRole_) {
            execRaw("SET LOCAL ROLE NONE; " + sql);
            clientRole_ = false;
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
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) failed(r.get());
    }
    // BEGIN, SAVEPOINT, RELEASE and a role switch inside a transaction need no
    // answer of their own: they wait and leave with the next statement, in one
    // round trip (their errors are that statement's).
    void begin() override {
        reconnectIfLost();
        pending_.push_back("BEGIN");
        pending_.push_back("SET LOCAL statement_timeout = " + std::to_string(opt_.statementTimeoutMs));
        inTransaction_ = true;
        clientRole_ = sessionClient_;
    }
    void commit() override {
        inTransaction_ = false;
        execRaw("COMMIT");
    }
    void rollback() override {
        if (!inTransaction_) return;
        inTransaction_ = false;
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
        roleAt_[name] = clientRole_;
    }
    void rollbackTo(const std::string& name) override {
        pending_.push_back("ROLLBACK TO SAVEPOINT " + quoteIdent(name));
        clientRole_ = roleAt_[name];
    }
    void release(const std::string& name) override { pending_.push_back("RELEASE SAVEPOINT " + quoteIdent(name)); }
    std::string lastError() const override { return PQerrorMessage(conn_); }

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

    // Catalog facts of a result's source table (names, NOT NULL, primary key), cached.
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

    // Runs a statement in the role it needs: client statements as the client
    // role, the server's own as the connection's. Outside a transaction the
    // role is switched for the session, and only when the next statement
    // needs the other one (a connection serving lookups stays in the client
    // role): the switch and the statement go in one pipeline, run by the
    // database as one implicit transaction, so a failure takes the switch back
    // with it. Inside a transaction (a delta) the switch is SET LOCAL, which
    // ends with the transaction.
    Result runStatement(const char* sql, bool client, int n, const Oid* types, const char* const* values, const int* lengths,
                        const int* formats) {
        reconnectIfLost();
        if (opt_.clientRole.empty()) return send(sql, n, types, values, lengths, formats);
        if (!inTransaction_) {
            if (client == sessionClient_) return send(sql, n, types, values, lengths, formats);
            pending_.push_back(client ? "SET ROLE " + quoteIdent(opt_.clientRole) : std::string("RESET ROLE"));
            Result r = send(sql, n, types, values, lengths, formats);
            const auto st = PQresultStatus(r.get());
            if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) sessionClient_ = client;
            return r;
        }
        if (client != clientRole_) {
            pending_.push_back(client ? "SET LOCAL ROLE " + quoteIdent(opt_.clientRole) : std::string("SET LOCAL ROLE NONE"));
            clientRole_ = client;
        }
        return send(sql, n, types, values, lengths, formats);
    }
    PGconn* raw() const { return conn_; }

    // Whether the server is still at the other end. An idle connection whose
    // server restarted has its socket closed (after a FATAL message): reading
    // what is there, without waiting, turns the status bad.
    bool alive() override {
        if (!conn_ || broken_ || PQstatus(conn_) != CONNECTION_OK) return false;
        if (inTransaction_) return true;
        // An idle connection is sent nothing but the server's last words; the
        // message and the end of the stream may come in separate reads.
        for (int i = 0; i < 8; ++i) {
            pollfd p{PQsocket(conn_), POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;  // nothing waiting: still connected
            if (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK) return false;
            PQisBusy(conn_);  // parses what came in
        }
        return PQstatus(conn_) == CONNECTION_OK;
    }

    // A failed result: the database's error, or the lost link.
    [[noreturn]] void failed(PGresult* r) {
        const std::string msg = messageOf(r, conn_);
        if (PQstatus(conn_) != CONNECTION_OK) {
            inTransaction_ = false;
            throw ConnectionLost("Se perdió la conexión con la base de datos (" + msg + "); intente de nuevo");
        }
        throw DbError(msg);
    }

private:
    void initSession() {
        // Fixed session settings: ISO dates, UTF-8, the suite's schema only, and
        // a statement timeout for the server's own statements too.
        pending_.clear();
        sessionClient_ = false;
        broken_ = false;
        execRaw("SET DateStyle = ISO, YMD; SET client_encoding = 'UTF8'; SET search_path = public; "
                "SET statement_timeout = " + std::to_string(opt_.statementTimeoutMs));
        meta_.clear();
    }
    void reconnectIfLost() {
        if (PQstatus(conn_) == CONNECTION_OK || inTransaction_) return;
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) throw ConnectionLost("Se perdió la conexión con PostgreSQL: " + messageOf(nullptr, conn_));
        initSession();
    }
    // A server statement with text parameters.
    Result run(const char* sql, const std::vector<std::string>& params) {
        std::vector<const char*> v;
        for (const auto& p : params) v.push_back(p.c_str());
        Result r = runStatement(sql, false, int(v.size()), nullptr, v.data(), nullptr, nullptr);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) failed(r.get());
        return r;
    }

    // The commands waiting, then one statement, in one round trip (libpq's
    // pipeline). Returns the statement's result, or the first failure; a
    // failure aborts what follows, as the database does.
    Result send(const char* sql, int n, const Oid* types, const char* const* values, const int* lengths, const int* formats) {
        if (pending_.empty()) return Result(PQexecParams(conn_, sql, n, types, values, lengths, formats, 0));
        const std::vector<std::string> before = std::move(pending_);
        pending_.clear();
        bool sent = PQenterPipelineMode(conn_) == 1;
        for (const auto& c : before) sent = sent && PQsendQueryParams(conn_, c.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        sent = sent && PQsendQueryParams(conn_, sql, n, types, values, lengths, formats, 0) == 1;
        sent = sent && PQpipelineSync(conn_) == 1;
        if (!sent) abandonPipeline();
        // Results in order of sending; each ends with a null, the pipeline with
        // the sync.
        const std::size_t statement = before.size();
        std::size_t item = 0;
        Result mine, error;
        for (;;) {
            PGresult* raw = PQgetResult(conn_);
            if (!raw) {
                if (PQstatus(conn_) != CONNECTION_OK) break;
                ++item;
                continue;
            }
            Result r(raw);
            const auto st = PQresultStatus(raw);
            if (st == PGRES_PIPELINE_SYNC) break;
            if (st == PGRES_PIPELINE_ABORTED) continue;
            if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
                if (!error) error = std::move(r);
            } else if (item == statement) {
                mine = std::move(r);
            }
            if (PQstatus(conn_) != CONNECTION_OK) break;
        }
        if (PQstatus(conn_) != CONNECTION_OK) {
            inTransaction_ = false;
            broken_ = true;
            if (error) failed(error.get());
            throw ConnectionLost("Se perdió la conexión con la base de datos; intente de nuevo");
        }
        if (PQexitPipelineMode(conn_) != 1) abandonPipeline();
        if (error) return error;
        if (!mine) abandonPipeline();
        return mine;
    }
    // A pipeline that could not be sent or ended: the connection's state is
    // unknown, so it is closed for good after this call.
    [[noreturn]] void abandonPipeline() {
        const std::string msg = messageOf(nullptr, conn_);
        broken_ = true;
        inTransaction_ = false;
        throw ConnectionLost("Se perdió la conexión con la base de datos (" + msg + "); intente de nuevo");
    }

    PgOptions opt_;
    PGconn* conn_ = nullptr;
    bool inTransaction_ = false;
    bool broken_ = false;   // a pipeline failed half-way: closed when given back
    bool clientRole_ = false;     // in a transaction: it runs as the client role now
    bool sessionClient_ = false;  // outside one: the session is in the client role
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
        case rtl::VarType::Empty: case rtl::VarType::Null: {
            p.null = true;
            const std::string name = std::size_t(index) <= names_.size() ? names_[std::size_t(index) - 1] : std::string();
            if (name.rfind("PSM_", 0) == 0) p.type = kInt2;
            else if (name.rfind("PIN_", 0) == 0) p.type = kInt4;
            else if (name.rfind("PST_", 0) == 0) p.type = kText;
            else p.type = 0;  // typed by the statement
            break;
        }
        case rtl::VarType::Boolean: p.type = kBool; p.value = v.toBool() ? "t" : "f"; break;
        case rtl::VarType::SmallInt: p.type = kInt2; p.value = std::to_string(v.toInt64()); break;
        case rtl::VarType::Integer: p.type = kInt4; p.value = std::to_string(v.toInt64()); break;
        case rtl::VarType::Int64: p.type = kInt8; p.value = std::to_string(v.toInt64()); break;
        case rtl::VarType::Double: {
            const double d = v.toDouble();
            p.type = kFloat8;
            if (std::isnan(d)) p.value = "NaN";
            else if (std::isinf(d)) p.value = d > 0 ? "Infinity" : "-Infinity";
            else {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", d);
                p.value = buf;
            }
            break;
        }
        case rtl::VarType::Currency: p.type = kNumeric; p.value = currencyText(v.toCurrency()); break;
        case rtl::VarType::String: p.type = kText; p.value = v.toString().toUtf8().toStdString(); break;
        case rtl::VarType::DateTime: p.type = kTimestamp; p.value = isoTimestamp(v.toDateTime()); break;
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
    Result r = conn_->runStatement(sql_.c_str(), client_, int(params_.size()), types.data(), values.data(), lengths.data(),
                                   formats.data());
    const auto st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        const std::string msg = messageOf(r.get(), conn_->raw());
        const std::string state = sqlState(r.get());
        if (PQstatus(conn_->raw()) != CONNECTION_OK) conn_->failed(r.get());
        // Lack of rights is the role doing its work: a refusal, like the lexer's.
        if (state == "42501") throw Refused("Sentencia no permitida: " + msg);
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
        }
        PQconninfoFree(parsed);
        if (hasPassword)
            throw DbError("La clave de PostgreSQL no va en la conexión: use PGPASSWORD o el archivo de claves (PGPASSFILE)");
        PgConnection probe(opt_);  // fails early on an unreachable server or a refused log-in
        dbName_ = PQdb(probe.raw());
    }
    std::unique_ptr<Connection> connect() override { return std::make_unique<PgConnection>(opt_); }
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
        PgConnection c(opt_);
        c.exec(sqltext::replaceWord(text, Dialect::Postgres, "BLOB", "BYTEA"));
    }
    void initDialect() override {
        PgConnection c(opt_);
        c.exec(kUpperFunctions);
    }

private:
    PgOptions opt_;
    std::string dbName_;
};

}  // namespace

std::unique_ptr<Backend> openPostgres(const PgOptions& options) { return std::make_unique<PgBackend>(options); }

}  // namespace zorsrv
