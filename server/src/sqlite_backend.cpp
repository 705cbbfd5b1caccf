// The embedded SQLite engine of the application server.
#include "backend.h"
#include "sqltext.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include <string.h>  // memmem
#include <unistd.h>  // sysconf

namespace zorsrv {

namespace {

bool startsWithNoCase(const char* s, const char* prefix) {
    if (!s) return false;
    for (; *prefix; ++s, ++prefix)
        if (!*s || std::toupper(static_cast<unsigned char>(*s)) != *prefix) return false;
    return true;
}
bool equalsNoCase(const char* a, const char* b) { return a && b && sqlite3_stricmp(a, b) == 0; }

std::string isoText(rtl::TDateTime t) {
    const QDateTime dt = rtl::fromTDateTime(t);
    const QString f = dt.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz") : QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    return dt.toString(f).toStdString();
}

// UPPER that leaves numbers as numbers: the suite's SQL compares
// UPPER(COD_EMPR) with a numeric parameter, which the commercial engines
// accept by converting back; SQLite would compare a text with a number.
// Text is upper-cased with Unicode rules, so "ñ" becomes "Ñ".
void upperFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    switch (sqlite3_value_type(argv[0])) {
        case SQLITE_NULL: sqlite3_result_null(ctx); return;
        case SQLITE_INTEGER: sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0])); return;
        case SQLITE_FLOAT: sqlite3_result_double(ctx, sqlite3_value_double(argv[0])); return;
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            const QByteArray u = QString::fromUtf8(p, sqlite3_value_bytes(argv[0])).toUpper().toUtf8();
            sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
    }
}

// Text functions whose built-in forms take time proportional to the product
// of their arguments' lengths (one step of the statement, which neither the
// progress handler nor an interrupt can end): these run in time proportional
// to their sum. Same results as the built-ins.
std::size_t utf8Chars(const unsigned char* p, std::size_t n) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) k += (p[i] & 0xC0) != 0x80;
    return k;
}

void instrFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    const bool blobs = sqlite3_value_type(argv[0]) == SQLITE_BLOB && sqlite3_value_type(argv[1]) == SQLITE_BLOB;
    const void* h = blobs ? sqlite3_value_blob(argv[0]) : static_cast<const void*>(sqlite3_value_text(argv[0]));
    const std::size_t hn = std::size_t(sqlite3_value_bytes(argv[0]));
    const void* n = blobs ? sqlite3_value_blob(argv[1]) : static_cast<const void*>(sqlite3_value_text(argv[1]));
    const std::size_t nn = std::size_t(sqlite3_value_bytes(argv[1]));
    if ((!h && hn) || (!n && nn)) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (nn == 0) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    const void* at = hn ? ::memmem(h, hn, n, nn) : nullptr;  // two-way search: linear
    if (!at) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const std::size_t off = std::size_t(static_cast<const unsigned char*>(at) - static_cast<const unsigned char*>(h));
    sqlite3_result_int64(ctx, sqlite3_int64(blobs ? off : utf8Chars(static_cast<const unsigned char*>(h), off)) + 1);
}

void replaceFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    for (int i = 0; i < 3; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;
    const auto* x = sqlite3_value_text(argv[0]);
    const std::size_t xn = std::size_t(sqlite3_value_bytes(argv[0]));
    const auto* y = sqlite3_value_text(argv[1]);
    const std::size_t yn = std::size_t(sqlite3_value_bytes(argv[1]));
    if (!x || !y) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (yn == 0) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const auto* z = sqlite3_value_text(argv[2]);
    const std::size_t zn = std::size_t(sqlite3_value_bytes(argv[2]));
    if (!z && zn) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const std::size_t limit = std::size_t(sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1));
    std::string out;
    std::size_t pos = 0;
    while (pos < xn) {
        const void* at = ::memmem(x + pos, xn - pos, y, yn);
        const std::size_t next = at ? std::size_t(static_cast<const unsigned char*>(at) - x) : xn;
        out.append(reinterpret_cast<const char*>(x) + pos, next - pos);
        if (!at) break;
        out.append(reinterpret_cast<const char*>(z), zn);
        if (out.size() > limit) {
            sqlite3_result_error_toobig(ctx);
            return;
        }
        pos = next + yn;
    }
    if (out.size() > limit) {
        sqlite3_result_error_toobig(ctx);
        return;
    }
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// trim(X, Y), ltrim(X, Y), rtrim(X, Y): the characters of Y looked up in a
// sorted list instead of compared one by one.
std::vector<std::pair<std::size_t, std::size_t>> utf8Runs(const unsigned char* p, std::size_t n) {
    std::vector<std::pair<std::size_t, std::size_t>> out;  // (offset, length) of each character
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && (p[j] & 0xC0) == 0x80) ++j;
        out.push_back({i, j - i});
        i = j;
    }
    return out;
}
template <int Sides>
void trimFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    const auto* x = sqlite3_value_text(argv[0]);
    const std::size_t xn = std::size_t(sqlite3_value_bytes(argv[0]));
    const auto* y = sqlite3_value_text(argv[1]);
    const std::size_t yn = std::size_t(sqlite3_value_bytes(argv[1]));
    if (!x || !y) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    std::vector<std::string_view> set;
    for (auto [o, l] : utf8Runs(y, yn)) set.emplace_back(reinterpret_cast<const char*>(y) + o, l);
    std::sort(set.begin(), set.end());
    auto inSet = [&](std::size_t o, std::size_t l) {
        return std::binary_search(set.begin(), set.end(), std::string_view(reinterpret_cast<const char*>(x) + o, l));
    };
    const auto chars = utf8Runs(x, xn);
    std::size_t b = 0, e = chars.size();
    if (Sides & 1)
        while (b < e && inSet(chars[b].first, chars[b].second)) ++b;
    if (Sides & 2)
        while (e > b && inSet(chars[e - 1].first, chars[e - 1].second)) --e;
    const std::size_t from = b < chars.size() ? chars[b].first : xn;
    const std::size_t to = e > 0 && e > b ? chars[e - 1].first + chars[e - 1].second : from;
    sqlite3_result_text64(ctx, reinterpret_cast<const char*>(x) + from, to - from, SQLITE_TRANSIENT, SQLITE_UTF8);
}

// LIKE and GLOB match with the engine's own code (sqlite3_strlike and
// sqlite3_strglob: the same answers as the built-ins), but a match whose
// backtracking could cost the product of the text's and the pattern's
// lengths (a literal run after a wildcard, on a long text) is refused when
// that product passes kMaxPatternWork: one call of the built-in is a single
// step, which neither the progress handler nor an interrupt can end.
constexpr double kMaxPatternWork = 4e8;  // about a second of matching

bool isMatchAll(unsigned char c, bool glob) { return glob ? c == '*' : c == '%'; }

template <bool Glob>
void patternFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // like(P, X) is X LIKE P; blobs never match (as the library was built).
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB || sqlite3_value_type(argv[1]) == SQLITE_BLOB) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto* pattern = sqlite3_value_text(argv[0]);
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    const auto* text = sqlite3_value_text(argv[1]);
    const int textBytes = sqlite3_value_bytes(argv[1]);
    if (!pattern || !text) return;
    if (patternBytes > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    unsigned int escape = 0;
    if (argc == 3) {
        const auto* e = sqlite3_value_text(argv[2]);
        if (!e) return;
        const int en = sqlite3_value_bytes(argv[2]);
        if (en == 0 || utf8Chars(e, std::size_t(en)) != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        // The escape's code point (UTF-8 of one character).
        escape = e[0] < 0x80 ? e[0] : e[0] < 0xE0 ? e[0] & 0x1F
                                  : e[0] < 0xF0   ? e[0] & 0x0F
                                                  : e[0] & 0x07;
        for (int i = 1; i < en; ++i) escape = (escape << 6) | (e[i] & 0x3F);
    }
    int firstWild = -1;
    for (int i = 0; i < patternBytes; ++i)
        if (isMatchAll(pattern[i], Glob)) {
            firstWild = i;
            break;
        }
    if (firstWild >= 0) {
        const double work = double(textBytes) * double(patternBytes - firstWild);
        if (work > kMaxPatternWork) {
            const std::string m = std::string("el patrón de ") + (Glob ? "GLOB" : "LIKE") + " es demasiado costoso para un texto de " +
                                  std::to_string(textBytes) + " bytes";
            sqlite3_result_error(ctx, m.c_str(), -1);
            return;
        }
    }
    const char* p = reinterpret_cast<const char*>(pattern);
    const char* x = reinterpret_cast<const char*>(text);
    sqlite3_result_int(ctx, (Glob ? sqlite3_strglob(p, x) : sqlite3_strlike(p, x, escape)) == 0);
}

class SqliteConnection;

class SqliteStatement final : public Statement {
public:
    SqliteStatement(SqliteConnection* c, sqlite3_stmt* s, bool client) : conn_(c), stmt_(s), client_(client) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    void bind(int index, const rtl::Variant& v) override;
    int parameterCount() const override { return sqlite3_bind_parameter_count(stmt_); }
    bool step() override;
    int columnCount() const override { return sqlite3_column_count(stmt_); }
    ColumnInfo column(int i) const override;
    Cell cell(int i) const override {
        Cell c;
        readCell(i, c);
        return c;
    }
    void readCell(int i, Cell& c) const override {
        // The column's value is taken once and read through its own
        // accessors (a third of the calls of sqlite3_column_*): safe here,
        // where a connection serves one thread at a time and has no mutex.
        sqlite3_value* v = sqlite3_column_value(stmt_, i);
        switch (sqlite3_value_type(v)) {
            // A number leaves no text behind (the cell's storage is kept).
            case SQLITE_INTEGER:
                c.kind = Cell::Kind::Integer;
                c.i = sqlite3_value_int64(v);
                c.s.clear();
                break;
            case SQLITE_FLOAT:
                c.kind = Cell::Kind::Real;
                c.r = sqlite3_value_double(v);
                c.s.clear();
                break;
            case SQLITE_TEXT: {
                // The text first, then its length: the length is of the text as read.
                const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
                if (!p) throw std::bad_alloc();  // a text has a pointer unless memory ran out
                c.kind = Cell::Kind::Text;
                c.s.assign(p, std::size_t(sqlite3_value_bytes(v)));
                break;
            }
            case SQLITE_BLOB: {
                const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
                c.kind = Cell::Kind::Blob;
                c.s.assign(p ? p : "", p ? std::size_t(sqlite3_value_bytes(v)) : 0);
                break;
            }
            default:
                c.kind = Cell::Kind::Null;
                c.s.clear();
                break;
        }
    }
    std::int64_t changes() const override;
    bool readOnly() const override { return sqlite3_stmt_readonly(stmt_) != 0; }

private:
    SqliteConnection* conn_;
    sqlite3_stmt* stmt_;
    bool client_;
    bool started_ = false;
};

// Limits of every value and pattern a statement may build: any one step of a
// statement (a function over its arguments) stays well inside the statement
// timeout, and no statement can build a value the size of the memory.
constexpr int kMaxValueBytes = 16 * 1024 * 1024;
constexpr int kMaxLikePattern = 200;

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& path, int timeoutMs = 0) : timeoutMs_(timeoutMs), path_(path) {
        const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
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
        exec("PRAGMA temp_store=MEMORY");
        // Reads of large packets come from the mapped file and a cache of
        // 64 MiB per connection instead of a read call per page.
        exec("PRAGMA mmap_size=1073741824");
        exec("PRAGMA cache_size=-65536");
        const int fn = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
        sqlite3_create_function_v2(db_, "upper", 1, fn, nullptr, upperFunction, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "instr", 2, fn, nullptr, instrFunction, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "replace", 3, fn, nullptr, replaceFunction, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "trim", 2, fn, nullptr, trimFunction<3>, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "ltrim", 2, fn, nullptr, trimFunction<1>, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "rtrim", 2, fn, nullptr, trimFunction<2>, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "like", 2, fn, nullptr, patternFunction<false>, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "like", 3, fn, nullptr, patternFunction<false>, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "glob", 2, fn, nullptr, patternFunction<true>, nullptr, nullptr, nullptr);
        for (const char* name : {"printf", "format"})
            sqlite3_create_function_v2(db_, name, -1, fn, this, &SqliteConnection::printfFunction, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, kScopeFunction, 1, fn, this, &SqliteConnection::scopeFunction, nullptr, nullptr, nullptr);
        sqlite3_set_authorizer(db_, &SqliteConnection::authorize, this);
        if (timeoutMs_ > 0) sqlite3_progress_handler(db_, 1000, &SqliteConnection::progress, this);
    }
    ~SqliteConnection() override {
        for (auto& [n, st] : printfStatements_) sqlite3_finalize(st);
        sqlite3_close_v2(printfDb_);
        sqlite3_close_v2(db_);
    }

    std::unique_ptr<Statement> prepare(const std::string& sql, bool client) override {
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

    void exec(const std::string& sql) override {
        Restrict guard(this, false);
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw DbError(msg);
        }
    }
    void begin() override {
        exec("BEGIN IMMEDIATE");
        inDelta_ = true;
    }
    void commit() override {
        exec("COMMIT");
        inDelta_ = false;
    }
    void rollback() override {
        inDelta_ = false;
        if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    }
    void savepoint(const std::string& name) override { exec("SAVEPOINT " + name); }
    void rollbackTo(const std::string& name) override { exec("ROLLBACK TO " + name); }
    void release(const std::string& name) override { exec("RELEASE " + name); }
    std::string lastError() const override { return sqlite3_errmsg(db_); }

    std::vector<TableColumn> tableColumns(const std::string& table) override {
        // The stored table, never a view of the same name.
        std::string q = "PRAGMA main.table_info(\"";
        for (char c : table) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        q += "\")";
        auto st = prepare(q, false);
        std::vector<TableColumn> cols;
        while (st->step()) {
            TableColumn c;
            c.name = st->cell(1).s;
            c.declType = st->cell(2).s;
            c.notNull = st->cell(3).i != 0;
            c.pkOrder = int(st->cell(5).i);
            cols.push_back(std::move(c));
        }
        return cols;
    }
    std::string deltaTable(const std::string& table) override { return "main.\"" + table + "\""; }

    void setClientScope(const ClientScope& scope) override {
        scope_ = scope.companies;
        std::sort(scope_.begin(), scope_.end());
        scopeSet_ = true;
        if (!inDelta_ && (!scoped_ || schemaVersion() != schemaVersion_)) shadowCompanyTables();
    }

    sqlite3* db() const { return db_; }

    // Marks the statements prepared or stepped inside a scope as client SQL.
    struct Restrict {
        Restrict(SqliteConnection* c, bool on) : c_(c), old_(c->restricted_) { c->restricted_ = on; }
        ~Restrict() { c_->restricted_ = old_; }
        SqliteConnection* c_;
        bool old_;
    };
    std::string denied_;
    int timeoutMs_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
    bool timedOut_ = false;

private:
    static constexpr const char* kScopeFunction = "zor_en_alcance";

    // The company guard. Every table of the suite with a COD_EMPR column is
    // shadowed, on this connection, by a temporary view of the same name
    // (unqualified names find the temporary schema first) that keeps the
    // rows whose company is in the scope. The views read the tables through
    // a second, read-only attachment of the same file under a random schema
    // name that no client statement can know; the authorizer refuses every
    // read of a shadowed table through `main` (a schema-qualified name, or a
    // WITH of the same name that reads the table itself) and every catalog a
    // client could learn that name from.
    std::int64_t schemaVersion() {
        auto st = prepare("PRAGMA main.schema_version", false);
        return st->step() ? st->cell(0).i : -1;
    }

    void shadowCompanyTables() {
        // A table added since (the administrator's change) is shadowed too:
        // the views are made again from the schema as it is now.
        if (scoped_) {
            std::string drop = "BEGIN;";
            for (const auto& t : shadowedNames_) drop += "DROP VIEW IF EXISTS temp.\"" + t + "\";";
            drop += "COMMIT;";
            exec(drop);
            exec("DETACH DATABASE \"" + base_ + "\"");
            scoped_ = false;
        }
        schemaVersion_ = schemaVersion();
        std::vector<std::string> tables;
        {
            auto st = prepare("SELECT name FROM main.sqlite_master WHERE type = 'table'", false);
            while (st->step()) tables.push_back(st->cell(0).s);
        }
        std::set<std::string> company;
        for (const auto& t : tables) {
            const std::string u = upperAscii(t);
            if (u.rfind("SV_", 0) == 0 || u.rfind("SQLITE_", 0) == 0) continue;  // never within a client's reach
            for (const auto& col : tableColumns(t))
                if (upperAscii(col.name) == "COD_EMPR") company.insert(t);
        }
        unsigned char raw[16];
        sqlite3_randomness(int(sizeof raw), raw);
        static const char* hex = "0123456789abcdef";
        base_ = "zor_";
        for (unsigned char b : raw) {
            base_ += hex[b >> 4];
            base_ += hex[b & 15];
        }
        std::string uri = "file:";
        for (unsigned char ch : path_) {
            if (std::isalnum(ch) || ch == '/' || ch == '.' || ch == '-' || ch == '_') uri += char(ch);
            else {
                uri += '%';
                uri += hex[ch >> 4];
                uri += hex[ch & 15];
            }
        }
        uri += "?mode=ro";
        exec("ATTACH DATABASE '" + uri + "' AS \"" + base_ + "\"");
        exec("PRAGMA \"" + base_ + "\".mmap_size=1073741824");
        exec("PRAGMA \"" + base_ + "\".cache_size=-65536");
        std::string views = "BEGIN;";
        for (const auto& t : company)
            views += "CREATE TEMP VIEW \"" + t + "\" AS SELECT * FROM \"" + base_ + "\".\"" + t + "\" WHERE " + kScopeFunction +
                     "(\"COD_EMPR\");";
        views += "COMMIT;";
        exec(views);
        shadowed_.clear();
        shadowedNames_.assign(company.begin(), company.end());
        for (const auto& t : company) shadowed_.insert(upperAscii(t));
        scoped_ = true;
    }

    static bool containsNoCase(const std::string& text, const std::string& word) {
        return !word.empty() && std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
                                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                                }) != text.end();
    }

    static std::string upperAscii(std::string s) {
        for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    // 1 when the company is in the scope of the client statement being run;
    // always 1 for the server's own statements.
    static void scopeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
        auto* c = static_cast<SqliteConnection*>(sqlite3_user_data(ctx));
        if (!c->restricted_) {
            sqlite3_result_int(ctx, 1);
            return;
        }
        if (!c->scopeSet_) {
            sqlite3_result_int(ctx, 0);
            return;
        }
        sqlite3_int64 v = 0;
        switch (sqlite3_value_numeric_type(argv[0])) {
            case SQLITE_INTEGER: v = sqlite3_value_int64(argv[0]); break;
            case SQLITE_FLOAT: {
                const double d = sqlite3_value_double(argv[0]);
                if (d != double(sqlite3_int64(d))) {
                    sqlite3_result_int(ctx, 0);
                    return;
                }
                v = sqlite3_int64(d);
                break;
            }
            default: sqlite3_result_int(ctx, 0); return;
        }
        sqlite3_result_int(ctx, std::binary_search(c->scope_.begin(), c->scope_.end(), int(v)) && v == int(v));
    }

    // printf and format: the built-in (run on a private in-memory database,
    // same answers), after a look at the format: a %c whose precision passes
    // the length limit repeats its character that many times in one step
    // (2,000,000,000 took 10 s) before it answers NULL, so it is refused.
    static void printfFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
        auto* c = static_cast<SqliteConnection*>(sqlite3_user_data(ctx));
        if (argc < 1) return;  // printf() is NULL
        const auto* f = sqlite3_value_text(argv[0]);
        const std::int64_t limit = sqlite3_limit(c->db_, SQLITE_LIMIT_LENGTH, -1);
        int next = 1;  // the argument the next '*' or conversion takes
        auto argValue = [&]() -> std::int64_t { return next < argc ? sqlite3_value_int64(argv[next++]) : 0; };
        for (const unsigned char* p = f; p && *p; ++p) {
            if (*p != '%') continue;
            ++p;
            while (*p && std::strchr("-+ #0!,", *p)) ++p;
            if (*p == '*') {
                argValue();
                ++p;
            } else
                while (std::isdigit(*p)) ++p;
            std::int64_t precision = -1;
            if (*p == '.') {
                ++p;
                if (*p == '*') {
                    precision = argValue();
                    ++p;
                } else {
                    precision = 0;
                    while (std::isdigit(*p)) {
                        precision = std::min<std::int64_t>(precision * 10 + (*p - '0'), INT32_MAX);
                        ++p;
                    }
                }
            }
            while (*p == 'l') ++p;
            if (!*p) break;
            if (*p == 'c' && precision > limit) {
                sqlite3_result_error(ctx, "la precisión de %c excede el largo máximo de un valor", -1);
                return;
            }
            if (*p != '%' && *p != 'n') ++next;
        }
        if (!c->printfDb_) {
            if (sqlite3_open_v2(":memory:", &c->printfDb_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
                sqlite3_result_error_nomem(ctx);
                return;
            }
            sqlite3_limit(c->printfDb_, SQLITE_LIMIT_LENGTH, int(limit));
        }
        sqlite3_stmt*& st = c->printfStatements_[argc];
        if (!st) {
            std::string q = "SELECT printf(?1";
            for (int i = 2; i <= argc; ++i) q += ", ?" + std::to_string(i);
            q += ")";
            if (sqlite3_prepare_v2(c->printfDb_, q.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                sqlite3_result_error(ctx, sqlite3_errmsg(c->printfDb_), -1);
                return;
            }
        }
        for (int i = 0; i < argc; ++i) sqlite3_bind_value(st, i + 1, argv[i]);
        if (sqlite3_step(st) == SQLITE_ROW) sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
        else
            sqlite3_result_error(ctx, sqlite3_errmsg(c->printfDb_), -1);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }

    // Interrupts a client statement that runs past its deadline.
    static int progress(void* self) {
        auto* c = static_cast<SqliteConnection*>(self);
        if (!c->restricted_ || std::chrono::steady_clock::now() < c->deadline_) return 0;
        c->timedOut_ = true;
        return 1;
    }

    static int authorize(void* self, int action, const char* a1, const char* a2, const char* dbName, const char* inner) {
        auto* c = static_cast<SqliteConnection*>(self);
        if (!c->restricted_) return SQLITE_OK;
        auto deny = [&](std::string why) {
            if (c->denied_.empty()) c->denied_ = std::move(why);  // the first reason is the one the user wrote
            return SQLITE_DENY;
        };
        switch (action) {
            case SQLITE_SELECT:
            case SQLITE_RECURSIVE:
                return SQLITE_OK;
            case SQLITE_FUNCTION:
                if (equalsNoCase(a2, "load_extension")) return deny("función no disponible (load_extension)");
                // Functions that hand out addresses of the process or take them.
                if (equalsNoCase(a2, "fts3_tokenizer") || equalsNoCase(a2, "fts5") || equalsNoCase(a2, "fts5_source_id"))
                    return deny(std::string("función no disponible (") + a2 + ")");
                // Merges two objects in time proportional to the product of
                // their member counts, in one step that no deadline ends.
                if (equalsNoCase(a2, "json_patch")) return deny("función no disponible (json_patch)");
                return SQLITE_OK;
            case SQLITE_READ:
                if (startsWithNoCase(a1, "SV_")) return deny(std::string("acceso a la tabla del servidor ") + a1);
                // The engine's catalogs: the schema is not the client's to read.
                // (Table-valued functions read the row id of the catalog to
                // register themselves; nothing else of it is read.)
                if (startsWithNoCase(a1, "SQLITE_")) {
                    if (equalsNoCase(a1, "sqlite_master") && equalsNoCase(a2, "ROWID")) return SQLITE_OK;
                    return deny(std::string("acceso al catálogo del motor (") + a1 + ")");
                }
                if (startsWithNoCase(a1, "PRAGMA_") || equalsNoCase(a1, "dbstat")) return deny("PRAGMA");
                // Password hashes never leave the server: the column reads as NULL.
                // So does the mailbox password, which only the server's own statement reads.
                if (equalsNoCase(a1, "GN_USUAR") && (equalsNoCase(a2, "CLA_HASH") || equalsNoCase(a2, "PAS_MBOX")))
                    return SQLITE_IGNORE;
                // A company table is read through its view (the temporary
                // schema), which reads it through the private schema; the
                // table itself in `main` only by a delta's own statement.
                // The private schema only through the view of the same name.
                if (!c->base_.empty() && equalsNoCase(dbName, c->base_.c_str()) && !equalsNoCase(inner, a1))
                    return deny("esquema reservado del servidor");
                if (!c->inDelta_ && equalsNoCase(dbName, "main") && c->shadowed_.count(upperAscii(a1 ? a1 : "")))
                    return deny(std::string("la tabla ") + a1 + " se consulta por su nombre, sin esquema ni otra definición con ese nombre");
                return SQLITE_OK;
            case SQLITE_INSERT:
            case SQLITE_UPDATE:
            case SQLITE_DELETE:
                if (startsWithNoCase(a1, "SV_")) return deny(std::string("acceso a la tabla del servidor ") + a1);
                if (!c->inDelta_) {
                    // Registering a table-valued function touches the catalog
                    // in memory; the read-only check judges the statement.
                    if (action == SQLITE_UPDATE && equalsNoCase(a1, "sqlite_master")) return SQLITE_OK;
                    return deny("solo se admiten consultas (los cambios se envían como delta)");
                }
                // Writes to sqlite_master come with CREATE/DROP/ALTER, which are refused by their
                // own codes; direct writes are refused by the defensive mode.
                if (equalsNoCase(a1, "GN_USUAR") && action == SQLITE_UPDATE && equalsNoCase(a2, "CLA_HASH"))
                    return deny("la clave de los usuarios solo se cambia en el servidor");
                if (equalsNoCase(a1, "GN_USUAR") && action == SQLITE_UPDATE && equalsNoCase(a2, "PAS_MBOX"))
                    return deny("la clave del buzón solo se cambia en la administración del servidor");
                return SQLITE_OK;
            case SQLITE_ATTACH:
            case SQLITE_DETACH: return deny("ATTACH/DETACH");
            case SQLITE_PRAGMA: return deny("PRAGMA");
            case SQLITE_TRANSACTION:
            case SQLITE_SAVEPOINT: return deny("control de transacciones");
            case SQLITE_ALTER_TABLE: return deny("cambio de esquema (ALTER)");
            case SQLITE_CREATE_INDEX:
            case SQLITE_CREATE_TABLE:
            case SQLITE_CREATE_TEMP_INDEX:
            case SQLITE_CREATE_TEMP_TABLE:
            case SQLITE_CREATE_TEMP_TRIGGER:
            case SQLITE_CREATE_TEMP_VIEW:
            case SQLITE_CREATE_TRIGGER:
            case SQLITE_CREATE_VIEW:
            case SQLITE_CREATE_VTABLE:
                return deny("cambio de esquema (CREATE)");
            case SQLITE_DROP_INDEX:
            case SQLITE_DROP_TABLE:
            case SQLITE_DROP_TEMP_INDEX:
            case SQLITE_DROP_TEMP_TABLE:
            case SQLITE_DROP_TEMP_TRIGGER:
            case SQLITE_DROP_TEMP_VIEW:
            case SQLITE_DROP_TRIGGER:
            case SQLITE_DROP_VIEW:
            case SQLITE_DROP_VTABLE:
                return deny("cambio de esquema (DROP)");
            default:
                return deny("operación no admitida");
        }
    }

    friend class SqliteStatement;
    sqlite3* db_ = nullptr;
    std::string path_;
    bool restricted_ = false;
    bool inDelta_ = false;
    bool scoped_ = false;    // the company tables are shadowed on this connection
    bool scopeSet_ = false;  // a scope was given (none: no company row is seen)
    std::vector<int> scope_;
    std::set<std::string> shadowed_;                 // upper-case names of the shadowed tables
    std::vector<std::string> shadowedNames_;         // as stored
    std::int64_t schemaVersion_ = -1;                // of `main` when the views were made
    std::string base_;                               // the private schema the views read
    sqlite3* printfDb_ = nullptr;                    // where printf's built-in runs
    std::map<int, sqlite3_stmt*> printfStatements_;  // by argument count
};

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
    std::string nullSafeEquals(const std::string& col, const std::string& ph) const override { return col + " IS " + ph; }
    void runScript(const std::string& text) override {
        SqliteConnection c(path_);
        c.exec(text);
    }

private:
    std::string path_;
    int timeoutMs_;
};

}  // namespace

std::unique_ptr<Backend> openSqlite(const std::string& path, int statementTimeoutMs) {
    return std::make_unique<SqliteBackend>(path, statementTimeoutMs);
}

}  // namespace zorsrv
