#pragma once
// The SQLite engine's connection and statement, shared by its source files:
// sqlite_backend.cpp (connection, statements, the backend), sqlite_guard.cpp
// (the company guard: scope views, authorizer, statement deadline) and
// sqlite_functions.cpp (the server's own text functions, printf).
#include "backend.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace zorsrv::sqlite {

inline bool startsWithNoCase(const char* s, const char* prefix) {
    if (!s) return false;
    for (; *prefix; ++s, ++prefix)
        if (!*s || std::toupper(static_cast<unsigned char>(*s)) != *prefix) return false;
    return true;
}
inline bool equalsNoCase(const char* a, const char* b) { return a && b && sqlite3_stricmp(a, b) == 0; }

// Registers upper, instr, replace, the two-argument trims, like and glob:
// the server's own forms of the built-ins (sqlite_functions.cpp).
void registerTextFunctions(sqlite3* db);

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
    explicit SqliteConnection(const std::string& path, int timeoutMs = 0);
    ~SqliteConnection() override {
        for (auto& [n, st] : printfStatements_) sqlite3_finalize(st);
        sqlite3_close_v2(printfDb_);
        // The read-only attachment of the same file goes first: a read-only
        // handle that closes last cannot fold the write-ahead log back, and
        // would leave it beside the file.
        if (scoped_) sqlite3_exec(db_, ("DETACH DATABASE \"" + base_ + "\"").c_str(), nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }

    std::unique_ptr<Statement> prepare(const std::string& sql, bool client) override;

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
    std::int64_t schemaVersion();

    void shadowCompanyTables();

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
    static void scopeFunction(sqlite3_context* ctx, int, sqlite3_value** argv);

    // printf and format: the built-in (run on a private in-memory database,
    // same answers), after a look at the format: a %c whose precision passes
    // the length limit repeats its character that many times in one step
    // (2,000,000,000 took 10 s) before it answers NULL, so it is refused.
    static void printfFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv);

    // Interrupts a client statement that runs past its deadline.
    static int progress(void* self);

    static int authorize(void* self, int action, const char* a1, const char* a2, const char* dbName, const char* inner);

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

}  // namespace zorsrv::sqlite
