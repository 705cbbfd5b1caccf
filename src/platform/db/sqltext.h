#pragma once
// Lexing of SQL text: named parameters, the end of the first statement, the
// kind of statement and the main table of a query. One lexer for both sides:
// the data sets of the client find their :NAME parameters with it, and the
// application server finds, binds and checks the same text with it (its
// header server/src/sqltext.h names this namespace zorsrv::sqltext). Text is
// UTF-8; offsets are in bytes. Standard library only (target zor_sqltext).
//
// The lexer knows two dialects. Both: string literals ('...' with '' doubled),
// quoted identifiers ("..." with "" doubled), line comments (-- ...), block
// comments (/* ... */), "::" (a type cast, never a parameter).
// SQLite: `...` and [...] are quoted identifiers; block comments do not nest.
// PostgreSQL: E'...' literals take backslash escapes, $tag$...$tag$ is a
// dollar-quoted literal, U&'...' and U&"..." take Unicode escapes (and an
// optional UESCAPE 'c' clause, part of the same token), block comments nest,
// '$' may continue an identifier and '[' is an array subscript.
#include <string>
#include <vector>

namespace db::sqltext {

enum class Dialect { Sqlite,
                     Postgres };

struct Token {
    enum class Kind {
        Space,
        Comment,
        Word,
        QuotedIdent,
        String,
        Param,
        Positional,
        Semicolon,
        Punct
    } kind = Kind::Punct;
    std::size_t offset = 0;
    std::size_t length = 0;
    // Word: upper-cased. QuotedIdent: the name without quotes (doubled
    // quotes undone), upper-cased; a PostgreSQL U&"..." identifier is decoded
    // first (its \XXXX, \+XXXXXX escapes, or those of its UESCAPE 'c'), so
    // U&"\0073et_config" reads SET_CONFIG. String: the literal's value
    // ('' undone; E'...' backslash escapes and U&'...' escapes decoded; the
    // body of $tag$...$tag$). Param: the upper-cased NAME of ":NAME".
    // Positional: the digits of "?N".
    std::string text;
};

// The tokens of a text, in order, covering it whole. An unterminated literal,
// identifier or comment runs to the end.
std::vector<Token> tokenize(const std::string& sql, Dialect d = Dialect::Sqlite);

struct ParamRef {
    std::size_t offset = 0;  // byte offset of the ':'
    std::size_t length = 0;  // bytes of ":NAME"
    std::string name;        // upper-cased NAME
};

// The :NAME references of a text, in order (names upper-cased).
std::vector<ParamRef> findParams(const std::string& sql, Dialect d = Dialect::Sqlite);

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

// The server's own statements write positional parameters as ?N; this turns
// them into the engine's form ($N on PostgreSQL), outside literals and comments.
std::string rewritePositional(const std::string& sql, Dialect d, const std::string& prefix);

// Each unquoted word `from` (case-insensitive, outside literals and comments)
// replaced by `to`: the schema loader's BLOB -> BYTEA.
std::string replaceWord(const std::string& sql, Dialect d, const std::string& from, const std::string& to);

// True when the text holds nothing but blanks, comments and at most one ';'
// (what may follow the first statement).
bool isBlankTail(const std::string& tail, Dialect d = Dialect::Sqlite);

// Why client SQL is refused before it reaches the database, or "" when it may
// run. The rules: exactly one statement; it starts with SELECT, WITH, INSERT,
// UPDATE, DELETE or VALUES (so no settings or roles, no transaction control,
// no schema or permission changes, no COPY/LISTEN/NOTIFY/DO/CALL ...); a
// SELECT does not create a table (SELECT ... INTO); no server table (SV_*) is
// named; none of the functions that change settings, hold session locks,
// reach files or run SQL text of their own is called.
std::string refusal(const std::string& sql, Dialect d);

// The first table named after FROM outside literals and comments, upper-cased
// and unquoted; empty when there is none.
std::string firstTableAfterFrom(const std::string& sql);

// A plain identifier: a letter or '_' then letters, digits or '_'.
bool isIdentifier(const std::string& s);

}  // namespace db::sqltext
