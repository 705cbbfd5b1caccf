/*
 * Keeps JSON documents in one SQLite table keyed by language and program, over a connection that
 * lives as long as the Store. Codes pass through normalise on writing and on reading, and keys
 * match only while both sides do so. Queries run under the mutex with a statement of their own,
 * and results are copied out before it is finalised.
 */
#include "store.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace zorvortel {
namespace {

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes; callers bind temporaries from normalise that
    // are gone before the step.
    void bind(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
};

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
}

std::string column(sqlite3_stmt* s, int i) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    // The byte count keeps embedded zeros; NULL becomes an empty string.
    return t ? std::string(t, std::size_t(sqlite3_column_bytes(s, i))) : std::string();
}

}  // namespace

std::string Store::normalise(const std::string& code) {
    // Bytes up to the space are cut at both ends, control characters included: "\t en " becomes
    // "EN".
    std::size_t b = 0, e = code.size();
    while (b < e && static_cast<unsigned char>(code[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(code[e - 1]) <= ' ') --e;
    std::string out = code.substr(b, e - b);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return out;
}

Store::Store(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // The message must be read before closing, and the handle closed here, since a throwing
        // constructor runs no destructor.
        const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("No se pudo abrir " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    check(db_, sqlite3_exec(db_,
                            "CREATE TABLE IF NOT EXISTS VT_DOCUM ("
                            " COD_LANG TEXT NOT NULL, COD_PROG TEXT NOT NULL, DOC_JSON TEXT NOT NULL,"
                            " PRIMARY KEY (COD_LANG, COD_PROG))",
                            nullptr, nullptr, nullptr));
}

Store::~Store() { sqlite3_close(db_); }

void Store::put(const std::string& lang, const std::string& program, const std::string& json) {
    // Covers the error check too, as sqlite3_errmsg describes the latest call on the shared
    // connection.
    std::lock_guard lock(mutex_);
    Stmt st(db_,
            "INSERT INTO VT_DOCUM (COD_LANG, COD_PROG, DOC_JSON) VALUES (?1, ?2, ?3)"
            " ON CONFLICT (COD_LANG, COD_PROG) DO UPDATE SET DOC_JSON = excluded.DOC_JSON");
    st.bind(1, normalise(lang));
    st.bind(2, normalise(program));
    st.bind(3, json);
    check(db_, sqlite3_step(st.s));
}

std::optional<std::string> Store::find(const std::string& lang, const std::string& program) const {
    std::lock_guard lock(mutex_);
    // The program's own row sorts as 0 and "*" as 1, so LIMIT 1 takes "*" only when no own row
    // exists.
    Stmt st(db_,
            "SELECT DOC_JSON FROM VT_DOCUM WHERE COD_LANG = ?1 AND COD_PROG IN (?2, '*')"
            " ORDER BY CASE COD_PROG WHEN '*' THEN 1 ELSE 0 END LIMIT 1");
    st.bind(1, normalise(lang));
    st.bind(2, normalise(program));
    const int rc = sqlite3_step(st.s);
    check(db_, rc);
    if (rc != SQLITE_ROW) return std::nullopt;
    return column(st.s, 0);
}

// The lock is taken inside documentsOf; taking it here as well would deadlock, as std::mutex is
// not recursive.
bool Store::hasLanguage(const std::string& lang) const { return !documentsOf(lang).empty(); }

std::vector<std::string> Store::documentsOf(const std::string& lang) const {
    std::lock_guard lock(mutex_);
    Stmt st(db_,
            "SELECT DOC_JSON FROM VT_DOCUM WHERE COD_LANG = ?1"
            " ORDER BY CASE COD_PROG WHEN '*' THEN 1 ELSE 0 END, COD_PROG");
    st.bind(1, normalise(lang));
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) out.push_back(column(st.s, 0));
    // The loop also ends on an error, which must throw rather than pass off a partial list as
    // complete.
    check(db_, rc);
    return out;
}

}  // namespace zorvortel
