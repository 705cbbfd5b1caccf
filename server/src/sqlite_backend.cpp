// The embedded SQLite engine of the application server: the connection
// (settings, preparing client and server statements, transactions), the
// statements and the backend.
#include "sqlite_connection.h"
#include "sqlite_tempfiles.h"
#include "sqltext.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdlib>

#include <unistd.h>  // sysconf

namespace zorsrv {

namespace sqlite {

namespace {

std::string isoText(rtl::TDateTime t) {
    const QDateTime dt = rtl::fromTDateTime(t);
    const QString f = dt.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz") : QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    return dt.toString(f).toStdString();
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path, int timeoutMs) : timeoutMs_(timeoutMs), path_(path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                                   boundedTempFiles());
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("No se pudo abrir la base de datos '" + path + "': " + msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxLikePattern);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 2);
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
    // Temporary data (a sort that spills, a materialized sub-query) goes to
    // files, bounded in all by boundedTempFiles(): a large GROUP BY then sorts
    // in runs the size of the cache and merges them, instead of sorting one
    // list of every row in memory, which is much slower.
    // Reads of large packets come from the mapped file and a cache of
    // 64 MiB per connection instead of a read call per page.
    exec("PRAGMA mmap_size=1073741824");
    exec("PRAGMA cache_size=-65536");
    const int fn = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    registerTextFunctions(db_);
    for (const char* name : {"printf", "format"})
        sqlite3_create_function_v2(db_, name, -1, fn, this, &SqliteConnection::printfFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, kScopeFunction, 1, fn, this, &SqliteConnection::scopeFunction, nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(db_, &SqliteConnection::authorize, this);
    if (timeoutMs_ > 0) sqlite3_progress_handler(db_, 1000, &SqliteConnection::progress, this);
}

std::unique_ptr<Statement> SqliteConnection::prepare(const std::string& sql, bool client) {
    if (client) {
        const std::string why = sqltext::refusal(sql, sqltext::Dialect::Sqlite);
        if (!why.empty()) throw Refused("Sentencia no permitida: " + why);
        // Client statements see the company tables through the scope's
        // views only: they exist before the first one is prepared.
        // (Not inside a delta, where the views are not read and the
        // attachment cannot be made: setClientScope made them before.)
        if (!inDelta_ && (!scoped_ || schemaVersion() != schemaVersion_)) shadowCompanyTables();
        // The private schema is the views' alone: a statement that names
        // it (SQLite has no escapes in names, so every spelling holds it
        // as it is, in some letter case) is refused before it is read.
        if (scoped_ && containsNoCase(sql, base_))
            throw Refused("Sentencia no permitida: esquema reservado del servidor");
    }
    Restrict guard(this, client);
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    denied_.clear();
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), 0, &st, &tail);
    if (rc != SQLITE_OK) {
        if (!denied_.empty()) throw Refused("Sentencia no permitida: " + denied_);
        throw DbError(sqlite3_errmsg(db_));
    }
    if (!st) {
        throw Refused("Sentencia no permitida: el texto no contiene ninguna sentencia");
    }
    auto stmt = std::make_unique<SqliteStatement>(this, st, client);
    if (tail && !sqltext::isBlankTail(tail))
        throw Refused("Sentencia no permitida: solo se admite una sentencia por llamada");
    if (client && sqlite3_stmt_isexplain(st)) throw Refused("Sentencia no permitida: EXPLAIN");
    // Outside a delta a client statement only reads, as the engine itself
    // judges the prepared statement (before its first step, so it takes
    // no lock for writing).
    if (client && !inDelta_ && !sqlite3_stmt_readonly(st))
        throw Refused("Sentencia no permitida: solo se admiten consultas (los cambios se envían como delta)");
    return stmt;
}

void SqliteStatement::bind(int index, const rtl::Variant& v) {
    int rc = SQLITE_OK;
    switch (v.type()) {
        case rtl::VarType::Empty:
        case rtl::VarType::Null: rc = sqlite3_bind_null(stmt_, index); break;
        case rtl::VarType::Boolean: rc = sqlite3_bind_int(stmt_, index, v.toBool() ? 1 : 0); break;
        case rtl::VarType::SmallInt:
        case rtl::VarType::Integer:
        case rtl::VarType::Int64:
            rc = sqlite3_bind_int64(stmt_, index, v.toInt64());
            break;
        case rtl::VarType::Double:
        case rtl::VarType::Currency: rc = sqlite3_bind_double(stmt_, index, v.toDouble()); break;
        case rtl::VarType::String: {
            const QByteArray u = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt_, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            break;
        }
        case rtl::VarType::DateTime: {
            const std::string t = isoText(v.toDateTime());
            rc = sqlite3_bind_text(stmt_, index, t.c_str(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case rtl::VarType::Bytes: {
            const QByteArray b = v.toBytes();
            rc = sqlite3_bind_blob(stmt_, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case rtl::VarType::Array: throw Refused("un parámetro no puede ser una lista de valores");
    }
    if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(conn_->db()));
}

bool SqliteStatement::step() {
    SqliteConnection::Restrict guard(conn_, client_);
    conn_->denied_.clear();
    if (client_ && !started_) {
        started_ = true;
        conn_->deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(conn_->timeoutMs_);
    }
    conn_->timedOut_ = false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    if (!conn_->denied_.empty()) throw Refused("Sentencia no permitida: " + conn_->denied_);
    if (conn_->timedOut_) {
        sqlite3_reset(stmt_);
        throw DbError("La sentencia excedió el tiempo máximo de ejecución (" + std::to_string(conn_->timeoutMs_) + " ms)");
    }
    if ((rc & 0xff) == SQLITE_NOMEM) {
        sqlite3_reset(stmt_);
        throw DbError("La sentencia excedió la memoria que el servidor da a las consultas; acótela con más criterios");
    }
    if ((rc & 0xff) == SQLITE_FULL && takeTemporaryLimitHit()) {
        sqlite3_reset(stmt_);
        throw DbError("La sentencia excedió el espacio temporal que el servidor da a las consultas; acótela con más criterios");
    }
    std::string msg = sqlite3_errmsg(conn_->db());
    sqlite3_reset(stmt_);
    throw DbError(msg);
}

std::int64_t SqliteStatement::changes() const { return sqlite3_changes64(conn_->db()); }

ColumnInfo SqliteStatement::column(int i) const {
    ColumnInfo c;
    if (const char* n = sqlite3_column_name(stmt_, i)) c.name = n;
    if (const char* d = sqlite3_column_decltype(stmt_, i)) c.declType = d;
    const char* table = sqlite3_column_table_name(stmt_, i);
    const char* origin = sqlite3_column_origin_name(stmt_, i);
    const char* dbName = sqlite3_column_database_name(stmt_, i);
    if (table && origin) {
        c.table = table;
        c.origin = origin;
        int notNull = 0, pk = 0, autoinc = 0;
        const char *decl = nullptr, *coll = nullptr;
        if (sqlite3_table_column_metadata(conn_->db(), dbName, table, origin, &decl, &coll, &notNull, &pk, &autoinc) == SQLITE_OK) {
            c.notNull = notNull != 0;
            c.primaryKey = pk != 0;
        }
    }
    return c;
}

namespace {

class SqliteBackend final : public Backend {
public:
    SqliteBackend(std::string path, int timeoutMs) : path_(std::move(path)), timeoutMs_(timeoutMs) {
        limitHeap();
        SqliteConnection probe(path_);  // fails early on an unusable file
    }

    // The engine's memory, all connections together, is bounded: a client
    // statement that keeps rows in memory (a recursive UNION of large rows,
    // a sort) fails with "out of memory" instead of taking the machine's
    // memory and having the process killed. Half of the physical memory, or
    // ZOR_SQLITE_HEAP_LIMIT_MB; past a quarter the page caches give way first.
    static void limitHeap() {
        std::int64_t limit = 0;
        if (const char* env = std::getenv("ZOR_SQLITE_HEAP_LIMIT_MB"); env && *env) limit = std::atoll(env) * 1024 * 1024;
        if (limit <= 0) {
            const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
            if (pages > 0 && pageSize > 0) limit = std::int64_t(pages) * pageSize / 2;
        }
        if (limit <= 0) return;
        limit = std::max<std::int64_t>(limit, 64 * 1024 * 1024);
        sqlite3_hard_heap_limit64(limit);
        sqlite3_soft_heap_limit64(limit / 2);
    }
    std::unique_ptr<Connection> connect() override { return std::make_unique<SqliteConnection>(path_, timeoutMs_); }
    std::string engineCode() const override { return "SQLITE"; }
    std::string databaseName() const override { return QFileInfo(QString::fromStdString(path_)).fileName().toStdString(); }
    std::string placeholder(int i) const override { return "?" + std::to_string(i); }
    void runScript(const std::string& text) override {
        SqliteConnection c(path_);
        c.exec(text);
    }

private:
    std::string path_;
    int timeoutMs_;
};

}  // namespace

}  // namespace sqlite

std::unique_ptr<Backend> openSqlite(const std::string& path, int statementTimeoutMs) {
    return std::make_unique<sqlite::SqliteBackend>(path, statementTimeoutMs);
}

}  // namespace zorsrv
