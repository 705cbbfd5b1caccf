/*
 * Scans SQL text character by character, without parsing its grammar, to find named parameters,
 * the first table a query reads, and whether anything follows a statement. The scanners share one
 * helper that jumps over literals, quoted identifiers and comments, so a colon or a FROM inside
 * those is not taken for SQL. Parameter references come out in text order with upper-cased names,
 * which can then be reduced to a list without repeats. The functions keep no state between calls.
 */
#include "sqltext.h"

#include <cctype>

namespace zorsrv::sqltext {

namespace {
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool identChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Index just past a literal, quoted identifier or comment starting at i, or i
// itself when none starts there. An unterminated one runs to the end.
std::size_t skipQuoted(const std::string& s, std::size_t i) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
        std::size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == c) {
                // A doubled quote is an escaped one, not the end: for 'it''s' from index 0, the
                // pair at 3 and 4 is stepped over and the result is 7.
                if (j + 1 < s.size() && s[j + 1] == c) { j += 2; continue; }
                return j + 1;
            }
            ++j;
        }
        return s.size();
    }
    if (c == '[') {
        const auto j = s.find(']', i + 1);
        return j == std::string::npos ? s.size() : j + 1;
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
        const auto j = s.find('\n', i + 2);
        return j == std::string::npos ? s.size() : j + 1;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        const auto j = s.find("*/", i + 2);
        return j == std::string::npos ? s.size() : j + 2;
    }
    return i;
}
}  // namespace

std::vector<ParamRef> findParams(const std::string& sql) {
    std::vector<ParamRef> out;
    std::size_t i = 0;
    while (i < sql.size()) {
        const std::size_t j = skipQuoted(sql, i);
        if (j != i) { i = j; continue; }
        if (sql[i] == ':') {
            // Both colons are consumed together; otherwise the second one in x::int would start a
            // parameter named INT.
            if (i + 1 < sql.size() && sql[i + 1] == ':') { i += 2; continue; }  // a cast
            if (i + 1 < sql.size() && identStart(static_cast<unsigned char>(sql[i + 1]))) {
                std::size_t k = i + 2;
                while (k < sql.size() && identChar(static_cast<unsigned char>(sql[k]))) ++k;
                // Position and length include the colon, the name does not: "A = :cod" gives 4, 4
                // and COD.
                out.push_back({i, k - i, upper(sql.substr(i + 1, k - i - 1))});
                i = k;
                continue;
            }
        }
        // An identifier or number: skip it whole so "A:B" inside a word stays text.
        if (identChar(static_cast<unsigned char>(sql[i]))) {
            while (i < sql.size() && identChar(static_cast<unsigned char>(sql[i]))) ++i;
            continue;
        }
        ++i;
    }
    return out;
}

std::vector<std::string> distinctNames(const std::vector<ParamRef>& refs) {
    std::vector<std::string> names;
    for (const auto& r : refs) {
        bool seen = false;
        // Names keep the order of their first appearance; the comparison is exact, so it relies on
        // findParams having upper-cased them.
        for (const auto& n : names) seen = seen || n == r.name;
        if (!seen) names.push_back(r.name);
    }
    return names;
}

// Accepts whitespace, comments and at most one semicolon, so an empty tail and "; -- end" pass
// while ";;" does not.
bool isBlankTail(const std::string& tail) {
    int semicolons = 0;
    std::size_t i = 0;
    while (i < tail.size()) {
        const char c = tail[i];
        if (c == '-' || c == '/') {
            const std::size_t j = skipQuoted(tail, i);
            if (j != i) { i = j; continue; }
            return false;
        }
        if (c == ';') {
            if (++semicolons > 1) return false;
            ++i;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
        ++i;
    }
    return true;
}

std::string firstTableAfterFrom(const std::string& sql) {
    std::size_t i = 0;
    bool afterFrom = false;
    while (i < sql.size()) {
        const std::size_t j = skipQuoted(sql, i);
        if (j != i) {
            if (afterFrom && (sql[i] == '"' || sql[i] == '[' || sql[i] == '`')) {
                const std::size_t end = sql[i] == '[' ? j - 1 : j - 1;
                return upper(sql.substr(i + 1, end - i - 1));
            }
            // A comment between FROM and the table leaves the flag set; a string literal clears
            // it.
            if (sql[i] == '\'') afterFrom = false;
            i = j;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (identStart(c)) {
            std::size_t k = i;
            while (k < sql.size() && (identChar(static_cast<unsigned char>(sql[k])) || sql[k] == '.')) ++k;
            std::string word = upper(sql.substr(i, k - i));
            if (afterFrom) {
                const auto dot = word.rfind('.');  // schema.table
                return dot == std::string::npos ? word : word.substr(dot + 1);
            }
            afterFrom = word == "FROM";
            i = k;
            continue;
        }
        if (!std::isspace(c)) afterFrom = false;  // FROM ( subquery ... ): look further
        ++i;
    }
    // Empty means that no table name was found after a FROM.
    return {};
}

bool isIdentifier(const std::string& s) {
    if (s.empty() || !identStart(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s)
        if (!identChar(c)) return false;
    return true;
}

}  // namespace zorsrv::sqltext
