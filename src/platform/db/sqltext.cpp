#include "platform/db/sqltext.h"

#include <algorithm>
#include <cctype>

namespace db::sqltext {

namespace {
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool identChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

std::string upper(std::string s) {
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
                if (j + 1 < s.size() && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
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
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool hexDigits(const std::string& s, std::size_t at, std::size_t count, unsigned long& value) {
    if (at + count > s.size()) return false;
    value = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (!std::isxdigit(static_cast<unsigned char>(s[k]))) return false;
        value = value * 16 + unsigned(std::isdigit(static_cast<unsigned char>(s[k])) ? s[k] - '0' : (std::tolower(s[k]) - 'a' + 10));
    }
    return true;
}

// The body of a quoted literal or identifier with the doubled quote q undone.
std::string undouble(const std::string& body, char q) {
    std::string out;
    for (std::size_t k = 0; k < body.size(); ++k) {
        out += body[k];
        if (body[k] == q && k + 1 < body.size() && body[k + 1] == q) ++k;
    }
    return out;
}

// The body of a U&'...' / U&"..." (quotes already undoubled) with its escapes
// decoded as PostgreSQL does: esc esc is esc itself, esc XXXX and esc +XXXXXX
// are code points (surrogate pairs joined). An escape the engine would reject
// stays as written.
std::string decodeUnicodeEscapes(const std::string& body, char esc) {
    std::string out;
    unsigned long high = 0;  // a pending high surrogate
    for (std::size_t k = 0; k < body.size(); ++k) {
        if (body[k] != esc) {
            out += body[k];
            continue;
        }
        if (k + 1 < body.size() && body[k + 1] == esc) {
            out += esc;
            ++k;
            continue;
        }
        unsigned long cp = 0;
        std::size_t used = 0;
        if (k + 1 < body.size() && body[k + 1] == '+' && hexDigits(body, k + 2, 6, cp)) used = 8;
        else if (hexDigits(body, k + 1, 4, cp))
            used = 5;
        if (!used || cp > 0x10FFFF) {
            out += body[k];
            continue;
        }
        k += used - 1;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            high = cp;
            continue;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF && high) {
            cp = 0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00);
            high = 0;
        }
        appendUtf8(out, cp);
    }
    return out;
}

// The value of an E'...' body: backslash escapes (\n, \t, octal, \xHH,
// \uXXXX, \UXXXXXXXX, any other character as itself) and '' as one quote.
std::string decodeBackslashEscapes(const std::string& body) {
    std::string out;
    for (std::size_t k = 0; k < body.size(); ++k) {
        const char c = body[k];
        if (c == '\'' && k + 1 < body.size() && body[k + 1] == '\'') {
            out += c;
            ++k;
            continue;
        }
        if (c != '\\' || k + 1 >= body.size()) {
            out += c;
            continue;
        }
        const char e = body[++k];
        unsigned long cp = 0;
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x': {
                std::size_t n = 0;
                while (n < 2 && k + 1 + n < body.size() && std::isxdigit(static_cast<unsigned char>(body[k + 1 + n]))) ++n;
                if (n && hexDigits(body, k + 1, n, cp)) {
                    out += char(cp);
                    k += n;
                } else
                    out += e;
                break;
            }
            case 'u':
                if (hexDigits(body, k + 1, 4, cp)) {
                    appendUtf8(out, cp);
                    k += 4;
                } else
                    out += e;
                break;
            case 'U':
                if (hexDigits(body, k + 1, 8, cp) && cp <= 0x10FFFF) {
                    appendUtf8(out, cp);
                    k += 8;
                } else
                    out += e;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    cp = unsigned(e - '0');
                    for (int n = 0; n < 2 && k + 1 < body.size() && body[k + 1] >= '0' && body[k + 1] <= '7'; ++n) cp = cp * 8 + unsigned(body[++k] - '0');
                    out += char(cp & 0xFF);
                } else {
                    out += e;
                }
        }
    }
    return out;
}
}  // namespace

std::vector<Token> tokenize(const std::string& s, Dialect d) {
    const bool pg = d == Dialect::Postgres;
    std::vector<Token> out;
    const std::size_t n = s.size();
    auto at = [&](std::size_t i) { return i < n ? s[i] : '\0'; };
    auto wordChar = [&](unsigned char c) { return identChar(c) || c >= 0x80 || (pg && c == '$'); };
    // Index past a literal or identifier quoted by q, with q doubled inside;
    // `backslash` also lets a backslash escape the next character.
    auto quoted = [&](std::size_t i, char q, bool backslash) {
        std::size_t j = i;
        while (j < n) {
            if (backslash && s[j] == '\\') {
                j += 2;
                continue;
            }
            if (s[j] == q) {
                if (at(j + 1) == q) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    };
    std::size_t i = 0;
    while (i < n) {
        Token t;
        t.offset = i;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t j = i + 1;
        if (std::isspace(c)) {
            t.kind = Token::Kind::Space;
            while (j < n && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        } else if (c == '-' && at(i + 1) == '-') {
            t.kind = Token::Kind::Comment;
            const auto e = s.find('\n', i + 2);
            j = e == std::string::npos ? n : e + 1;
        } else if (c == '/' && at(i + 1) == '*') {
            t.kind = Token::Kind::Comment;
            int depth = 1;
            j = i + 2;
            while (j < n && depth > 0) {
                if (pg && s[j] == '/' && at(j + 1) == '*') {
                    ++depth;
                    j += 2;
                } else if (s[j] == '*' && at(j + 1) == '/') {
                    --depth;
                    j += 2;
                } else
                    ++j;
            }
            if (depth > 0) j = n;
        } else if (c == '\'') {
            t.kind = Token::Kind::String;
            j = quoted(i + 1, '\'', false);
            t.text = undouble(s.substr(i + 1, (j > i + 1 && at(j - 1) == '\'' ? j - 1 : j) - i - 1), '\'');
        } else if (c == '"' || (!pg && c == '`')) {
            t.kind = Token::Kind::QuotedIdent;
            j = quoted(i + 1, char(c), false);
            t.text = upper(undouble(s.substr(i + 1, (j > i + 1 && at(j - 1) == char(c) ? j - 1 : j) - i - 1), char(c)));
        } else if (pg && (c == 'U' || c == 'u') && at(i + 1) == '&' && (at(i + 2) == '\'' || at(i + 2) == '"')) {
            // U&'...' and U&"..." with Unicode escapes, optionally followed by
            // UESCAPE 'c' (after blanks or comments): one token, whose text is
            // the decoded value, so that a name spelled with escapes is the
            // name it stands for.
            const char q = at(i + 2);
            j = quoted(i + 3, q, false);
            std::string body = undouble(s.substr(i + 3, (j > i + 3 && at(j - 1) == q ? j - 1 : j) - i - 3), q);
            char esc = '\\';
            std::size_t k = j;
            auto skipBlank = [&](std::size_t p) {
                for (;;) {
                    while (p < n && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
                    if (p + 1 < n && s[p] == '-' && s[p + 1] == '-') {
                        const auto e = s.find('\n', p + 2);
                        p = e == std::string::npos ? n : e + 1;
                    } else if (p + 1 < n && s[p] == '/' && s[p + 1] == '*') {
                        int depth = 1;
                        p += 2;
                        while (p < n && depth > 0) {
                            if (s[p] == '/' && at(p + 1) == '*') {
                                ++depth;
                                p += 2;
                            } else if (s[p] == '*' && at(p + 1) == '/') {
                                --depth;
                                p += 2;
                            } else
                                ++p;
                        }
                    } else {
                        return p;
                    }
                }
            };
            k = skipBlank(k);
            if (k + 7 <= n && upper(s.substr(k, 7)) == "UESCAPE" && !wordChar(static_cast<unsigned char>(at(k + 7)))) {
                const std::size_t lit = skipBlank(k + 7);
                if (at(lit) == '\'' && lit + 2 < n && s[lit + 2] == '\'' && s[lit + 1] != '\'') {
                    esc = s[lit + 1];
                    j = lit + 3;
                }
            }
            const std::string value = decodeUnicodeEscapes(body, esc);
            if (q == '"') {
                t.kind = Token::Kind::QuotedIdent;
                t.text = upper(value);
            } else {
                t.kind = Token::Kind::String;
                t.text = value;
            }
        } else if (!pg && c == '[') {
            t.kind = Token::Kind::QuotedIdent;
            const auto e = s.find(']', i + 1);
            j = e == std::string::npos ? n : e + 1;
            t.text = upper(s.substr(i + 1, (e == std::string::npos ? n : e) - i - 1));
        } else if (pg && c == '$' && (at(i + 1) == '$' || identStart(static_cast<unsigned char>(at(i + 1))))) {
            // $tag$ ... $tag$ when a tag (possibly empty) closes with '$'.
            std::size_t k = i + 1;
            while (k < n && identChar(static_cast<unsigned char>(s[k]))) ++k;
            if (at(k) == '$') {
                const std::string tag = s.substr(i, k - i + 1);
                const auto e = s.find(tag, k + 1);
                t.kind = Token::Kind::String;
                j = e == std::string::npos ? n : e + tag.size();
                t.text = s.substr(k + 1, (e == std::string::npos ? n : e) - k - 1);
            } else {
                t.kind = Token::Kind::Punct;
            }
        } else if (c == ':' && at(i + 1) == ':') {
            t.kind = Token::Kind::Punct;  // a cast
            j = i + 2;
        } else if (c == ':' && identStart(static_cast<unsigned char>(at(i + 1)))) {
            t.kind = Token::Kind::Param;
            j = i + 2;
            while (j < n && identChar(static_cast<unsigned char>(s[j]))) ++j;
            t.text = upper(s.substr(i + 1, j - i - 1));
        } else if (c == '?' && std::isdigit(static_cast<unsigned char>(at(i + 1)))) {
            t.kind = Token::Kind::Positional;
            j = i + 1;
            while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            t.text = s.substr(i + 1, j - i - 1);
        } else if (c == ';') {
            t.kind = Token::Kind::Semicolon;
        } else if (wordChar(c) && c != '$') {
            // An identifier, keyword or number, whole, so "A:B" inside a word stays text.
            while (j < n && wordChar(static_cast<unsigned char>(s[j]))) ++j;
            t.text = upper(s.substr(i, j - i));
            if (pg && t.text == "E" && at(j) == '\'') {  // E'...' with backslash escapes
                t.kind = Token::Kind::String;
                const std::size_t start = j + 1;
                j = quoted(start, '\'', true);
                t.text = decodeBackslashEscapes(s.substr(start, (j > start && at(j - 1) == '\'' ? j - 1 : j) - start));
            } else {
                t.kind = Token::Kind::Word;
            }
        } else {
            t.kind = Token::Kind::Punct;
        }
        t.length = std::min(j, n) - i;
        i += t.length;
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<ParamRef> findParams(const std::string& sql, Dialect d) {
    std::vector<ParamRef> out;
    for (const auto& t : tokenize(sql, d))
        if (t.kind == Token::Kind::Param) out.push_back({t.offset, t.length, t.text});
    return out;
}

std::vector<std::string> distinctNames(const std::vector<ParamRef>& refs) {
    std::vector<std::string> names;
    for (const auto& r : refs) {
        bool seen = false;
        for (const auto& n : names) seen = seen || n == r.name;
        if (!seen) names.push_back(r.name);
    }
    return names;
}

std::string rewritePositional(const std::string& sql, Dialect d, const std::string& prefix) {
    std::string out;
    for (const auto& t : tokenize(sql, d)) {
        if (t.kind == Token::Kind::Positional) out += prefix + t.text;
        else
            out.append(sql, t.offset, t.length);
    }
    return out;
}

std::string replaceWord(const std::string& sql, Dialect d, const std::string& from, const std::string& to) {
    const std::string key = upper(from);
    std::string out;
    for (const auto& t : tokenize(sql, d)) {
        if (t.kind == Token::Kind::Word && t.text == key) out += to;
        else
            out.append(sql, t.offset, t.length);
    }
    return out;
}

bool isBlankTail(const std::string& tail, Dialect d) {
    int semicolons = 0;
    for (const auto& t : tokenize(tail, d)) {
        if (t.kind == Token::Kind::Space || t.kind == Token::Kind::Comment) continue;
        if (t.kind == Token::Kind::Semicolon && ++semicolons == 1) continue;
        return false;
    }
    return true;
}

namespace {
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Functions client SQL may not call. The database role is the real guard;
// these are refused by name because a role cannot be kept from them: they
// change settings (even the role) for the rest of the pooled session, hold
// locks beyond the call, signal other sessions, reach the server's files or
// run SQL text of their own, outside these rules.
bool deniedFunction(const std::string& name) {
    static const char* exact[] = {"SET_CONFIG", "PG_TERMINATE_BACKEND", "PG_CANCEL_BACKEND", "PG_RELOAD_CONF",
                                  "PG_ROTATE_LOGFILE", "PG_NOTIFY", "PG_STAT_FILE", "TS_STAT", "TS_REWRITE", "LOAD_EXTENSION",
                                  "PG_CREATE_RESTORE_POINT", "PG_SWITCH_WAL", "PG_PROMOTE"};
    static const char* prefixes[] = {"PG_ADVISORY", "PG_TRY_ADVISORY", "LO_", "DBLINK", "PG_READ_", "PG_LS_",
                                     "QUERY_TO_XML", "CURSOR_TO_XML", "TABLE_TO_XML", "SCHEMA_TO_XML",
                                     "DATABASE_TO_XML", "PG_FILE_", "PG_LOGICAL_", "PG_REPLICATION_"};
    for (const char* e : exact)
        if (name == e) return true;
    for (const char* p : prefixes)
        if (startsWith(name, p)) return true;
    return false;
}
}  // namespace

std::string refusal(const std::string& sql, Dialect d) {
    std::vector<Token> toks;
    for (auto& t : tokenize(sql, d))
        if (t.kind != Token::Kind::Space && t.kind != Token::Kind::Comment) toks.push_back(std::move(t));
    // One statement, optionally closed by one ';'.
    std::size_t end = toks.size();
    for (std::size_t i = 0; i < toks.size(); ++i)
        if (toks[i].kind == Token::Kind::Semicolon) {
            end = i;
            break;
        }
    if (end + 1 < toks.size()) return "solo se admite una sentencia por llamada";
    toks.resize(end);
    if (toks.empty()) return "el texto no contiene ninguna sentencia";

    std::size_t first = 0;
    while (first < toks.size() && toks[first].kind == Token::Kind::Punct && sql[toks[first].offset] == '(') ++first;
    if (first == toks.size() || toks[first].kind != Token::Kind::Word) return "orden no admitida";
    const std::string& w = toks[first].text;
    const std::string next = first + 1 < toks.size() && toks[first + 1].kind == Token::Kind::Word ? toks[first + 1].text : "";
    static const char* allowed[] = {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "VALUES"};
    bool ok = d == Dialect::Sqlite && w == "REPLACE";
    for (const char* a : allowed) ok = ok || w == a;
    if (!ok) {
        static const char* txn[] = {"BEGIN", "START", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "ABORT"};
        for (const char* k : txn)
            if (w == k) return "control de transacciones (" + w + ")";
        if (w == "PREPARE" && next == "TRANSACTION") return "control de transacciones (PREPARE TRANSACTION)";
        if ((w == "SET" || w == "RESET") && next == "ROLE") return "cambio de rol (" + w + " ROLE)";
        if (w == "SET" && next == "SESSION") return "cambio de rol (SET SESSION AUTHORIZATION)";
        if (w == "RESET" && next == "SESSION") return "cambio de rol (RESET SESSION AUTHORIZATION)";
        if (w == "SET" || w == "RESET") return "cambio de parámetros de la sesión (" + w + ")";
        if (w == "GRANT" || w == "REVOKE") return "cambio de permisos (" + w + ")";
        static const char* ddl[] = {"CREATE", "DROP", "ALTER", "TRUNCATE", "COMMENT", "REINDEX", "CLUSTER", "VACUUM",
                                    "ANALYZE", "REFRESH", "SECURITY", "IMPORT"};
        for (const char* k : ddl)
            if (w == k) return "cambio de esquema (" + w + ")";
        return "orden no admitida (" + w + ")";
    }
    int depth = 0;
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.kind == Token::Kind::Punct) {
            const char ch = sql[t.offset];
            if (ch == '(') ++depth;
            else if (ch == ')')
                --depth;
            continue;
        }
        if (t.kind != Token::Kind::Word && t.kind != Token::Kind::QuotedIdent) continue;
        // The name without a schema: "main.SV_X", "public"."sv_x".
        if (startsWith(t.text, "SV_")) return "acceso a la tabla del servidor " + t.text;
        if (t.kind == Token::Kind::Word && t.text == "INTO" && depth == 0 && w == "SELECT")
            return "cambio de esquema (SELECT ... INTO)";
        if (i + 1 < toks.size() && toks[i + 1].kind == Token::Kind::Punct && sql[toks[i + 1].offset] == '(' &&
            deniedFunction(t.text)) {
            std::string name = sql.substr(t.offset, t.length);
            if (t.kind == Token::Kind::QuotedIdent) {
                // "name" as written; U&"..." as the name its escapes stand for.
                if (name[0] == '"') name = name.substr(1, name.size() >= 2 ? name.size() - 2 : 0);
                else {
                    name = t.text;
                    for (auto& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                }
            }
            return "función no disponible (" + name + ")";
        }
    }
    return {};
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
    return {};
}

bool isIdentifier(const std::string& s) {
    if (s.empty() || !identStart(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s)
        if (!identChar(c)) return false;
    return true;
}

}  // namespace db::sqltext
