#pragma once
// Lexing of the SQL text that clients send: named parameters, the statement
// tail after the first statement and the main table of a query. The lexer
// skips string literals ('...' with '' doubled), quoted identifiers ("..." and
// [...]), line comments (-- ...) and block comments (/* ... */); "::" (a type
// cast) is not a parameter.
#include <string>
#include <vector>

namespace zorsrv::sqltext {

struct ParamRef {
    std::size_t offset = 0;  // byte offset of the ':'
    std::size_t length = 0;  // bytes of ":NAME"
    std::string name;        // upper-cased NAME
};

// The :NAME references of a text, in order (names upper-cased).
std::vector<ParamRef> findParams(const std::string& sql);

// The distinct parameter names, in order of first use.
std::vector<std::string> distinctNames(const std::vector<ParamRef>& refs);

// The text with each :NAME replaced by placeholder(k), k being the 1-based
// index of NAME in distinctNames (so the same name twice binds one value).
template <class Placeholder>
std::string rewrite(const std::string& sql, const std::vector<ParamRef>& refs, Placeholder placeholder) {
    const auto names = distinctNames(refs);
    std::string out;
    std::size_t at = 0;
    for (const auto& r : refs) {
        out.append(sql, at, r.offset - at);
        int k = 0;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == r.name) k = int(i) + 1;
        out += placeholder(k);
        at = r.offset + r.length;
    }
    out.append(sql, at, std::string::npos);
    return out;
}

// True when the text holds nothing but blanks, comments and at most one ';'
// (what may follow the first statement).
bool isBlankTail(const std::string& tail);

// The first table named after FROM outside literals and comments, upper-cased
// and unquoted; empty when there is none.
std::string firstTableAfterFrom(const std::string& sql);

// A plain identifier: a letter or '_' then letters, digits or '_'.
bool isIdentifier(const std::string& s);

}  // namespace zorsrv::sqltext
