// The server's own SQLite functions: upper that leaves numbers as numbers,
// and text functions (instr, replace, trim, like, glob, printf) whose
// built-in forms could outlive the statement timeout in one step.
#include "sqlite_connection.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <string_view>

#include <string.h>  // memmem

namespace zorsrv::sqlite {

namespace {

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

// The texts of the first two arguments and their lengths in bytes; false
// (the result set to "out of memory") when one could not be made.
bool firstTwoTexts(sqlite3_context* ctx, sqlite3_value** argv, const unsigned char*& x, std::size_t& xn, const unsigned char*& y,
                   std::size_t& yn) {
    x = sqlite3_value_text(argv[0]);
    xn = std::size_t(sqlite3_value_bytes(argv[0]));
    y = sqlite3_value_text(argv[1]);
    yn = std::size_t(sqlite3_value_bytes(argv[1]));
    if (x && y) return true;
    sqlite3_result_error_nomem(ctx);
    return false;
}

void replaceFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    for (int i = 0; i < 3; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;
    const unsigned char *x = nullptr, *y = nullptr;
    std::size_t xn = 0, yn = 0;
    if (!firstTwoTexts(ctx, argv, x, xn, y, yn)) return;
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
    const unsigned char *x = nullptr, *y = nullptr;
    std::size_t xn = 0, yn = 0;
    if (!firstTwoTexts(ctx, argv, x, xn, y, yn)) return;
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

}  // namespace

void registerTextFunctions(sqlite3* db) {
    const int fn = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(db, "upper", 1, fn, nullptr, upperFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "instr", 2, fn, nullptr, instrFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "replace", 3, fn, nullptr, replaceFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "trim", 2, fn, nullptr, trimFunction<3>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ltrim", 2, fn, nullptr, trimFunction<1>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "rtrim", 2, fn, nullptr, trimFunction<2>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "like", 2, fn, nullptr, patternFunction<false>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "like", 3, fn, nullptr, patternFunction<false>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "glob", 2, fn, nullptr, patternFunction<true>, nullptr, nullptr, nullptr);
}

void SqliteConnection::printfFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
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

}  // namespace zorsrv::sqlite
