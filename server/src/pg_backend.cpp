// The PostgreSQL engine of the application server, through libpq: the
// connection's two links, its transactions and the backend.
#include "pg_connection.h"

#include <poll.h>

namespace zorsrv {

namespace pg {

namespace {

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
}  // namespace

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

namespace {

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

}  // namespace

std::unique_ptr<Statement> PgConnection::prepare(const std::string& sql, bool client) {
    if (client) {
        const std::string why = sqltext::refusal(sql, Dialect::Postgres);
        if (!why.empty()) throw Refused("Sentencia no permitida: " + why);
        return std::make_unique<PgStatement>(this, sql, true, !inTransaction_);
    }
    return std::make_unique<PgStatement>(this, sqltext::rewritePositional(sql, Dialect::Postgres, "$"), false, false);
}

void PgConnection::exec(const std::string& sql) {
    reconnectIfLost();
    if (inTransaction_ && deltaRole_) {
        execRaw("SET LOCAL ROLE NONE; " + sql);
        deltaRole_ = false;
        return;
    }
    execRaw(sql);
}

bool PgConnection::alive() {
    if (!conn_ || broken_ || PQstatus(conn_) != CONNECTION_OK) return false;
    if (client_ && (clientBroken_ || !linkAlive(client_))) {
        PQfinish(client_);
        client_ = nullptr;
        clientBroken_ = false;
    }
    if (inTransaction_) return true;
    return linkAlive(conn_);
}

PGconn* PgConnection::ensureClient() {
    if (client_ && (clientBroken_ || PQstatus(client_) != CONNECTION_OK)) {
        PQfinish(client_);
        client_ = nullptr;
    }
    if (!client_) {
        checkClientRole();
        client_ = openLink(opt_, userOptions_, opt_.clientRole);
        clientBroken_ = false;
        clientDirty_ = false;
        clientScope_.reset();
        clientCache_.clear();
    }
    return client_;
}

void PgConnection::checkClientRole() {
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

namespace {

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

}  // namespace pg

std::unique_ptr<Backend> openPostgres(const PgOptions& options) { return std::make_unique<pg::PgBackend>(options); }

}  // namespace zorsrv
