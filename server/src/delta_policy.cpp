/*
 * Decides what a delta may write: which tables, which columns of them and which values fit a
 * column's declared type. parse turns the setting into a map from upper-case table name to its
 * permitted columns, and tableRefusal and columnRefusal answer from that map. The refusal
 * functions return an empty string for "allowed" and otherwise the Spanish message for the client.
 * providerApply asks about the table first, then about each cell before its statement is built,
 * and uses companyOf to compare a row's company with the session's scope.
 */
#include "delta_policy.h"

#include <QDateTime>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace zorsrv {

namespace {

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
bool isName(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// Never written by a delta, whatever the setting.
bool neverTable(const std::string& u) {
    // rfind(x, 0) == 0 is a prefix test, so every name starting with SV_ is refused. The name must
    // already be in upper case.
    return u == "GN_USUAR" || u == "GN_UEMPR" || u.rfind("SV_", 0) == 0 || u.rfind("SQLITE_", 0) == 0 ||
           u.rfind("PG_", 0) == 0;
}
bool secretColumn(const std::string& u) { return u == "CLA_HASH" || u == "PAS_MBOX" || u == "TOK_HASH"; }

enum class Kind { Integer,
                  Number,
                  DateTime,
                  Text,
                  Blob,
                  Any };
struct Declared {
    Kind kind = Kind::Any;
    int length = 0;  // characters of CHAR(n)/VARCHAR(n); 0 = no limit
};
// Reduces a declared type to a kind by looking for words in the part before the parenthesis.
// VARCHAR(40) gives Text with length 40; NUMERIC(10,2) gives Number, and its 10 is dropped. An
// empty or unrecognised declaration stays Any, which cellRefusal accepts unchecked.
Declared declared(const std::string& declIn) {
    const std::string d = upper(declIn);
    Declared t;
    if (d.empty()) return t;
    const auto open = d.find('(');
    const std::string base = trim(d.substr(0, open));
    int a = 0;
    if (open != std::string::npos) a = std::atoi(d.c_str() + open + 1);
    auto has = [&](const char* w) { return base.find(w) != std::string::npos; };
    // Tested before the other kinds, so a declaration containing one of these words is text
    // whatever else it contains.
    if (has("CHAR") || has("TEXT") || has("CLOB") || has("STRING")) {
        t.kind = Kind::Text;
        t.length = has("CHAR") ? a : 0;
    } else if (has("INT"))
        t.kind = Kind::Integer;
    else if (has("NUMERIC") || has("DECIMAL") || has("DOUBLE") || has("REAL") || has("FLOAT") || has("MONEY") || has("NUMBER"))
        t.kind = Kind::Number;
    else if (has("TIMESTAMP") || has("DATE") || has("TIME"))
        t.kind = Kind::DateTime;
    else if (has("BLOB") || has("BYTEA") || has("BINARY"))
        t.kind = Kind::Blob;
    return t;
}

bool wholeText(const std::string& s) {
    std::int64_t v = 0;
    // from_chars skips no blanks and takes no plus sign, so callers trim first. Requiring ptr at
    // the end refuses "12a", and a number beyond 64 bits fails through ec.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}
bool numberText(const std::string& s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also reads "inf" and "nan", which isfinite turns away. "1,5" is refused because
    // reading stops at the comma.
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}
// ISO 8601 date or date-time as the wire and the suite store them.
bool isoText(const std::string& s) {
    static const QRegularExpression re(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?)?$)"));
    const QString q = QString::fromStdString(s);
    if (!re.match(q).hasMatch()) return false;
    // The pattern only checks digits and separators; 2024-02-30 matches it and is refused here as
    // no real day.
    const QDate day = QDate::fromString(q.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) return false;
    if (q.size() > 10) {
        // Fixed positions are sound because the pattern matched: in 2024-05-01T10:30:15 the hour
        // starts at 11, the minute at 14 and the second at 17. A text without seconds has 16
        // characters, hence the size test.
        const int h = q.mid(11, 2).toInt(), m = q.mid(14, 2).toInt(), sec = q.size() >= 19 ? q.mid(17, 2).toInt() : 0;
        if (h > 23 || m > 59 || sec > 59) return false;
    }
    return true;
}

std::string shown(const rtl::Variant& v) {
    std::string s = v.toString().toStdString();
    if (s.size() > 40) s = s.substr(0, 40) + "...";
    return s;
}

}  // namespace

// Reads entries separated by blanks or commas, each with an optional column list. "T_A(X|Y), T_B"
// gives T_A the columns X and Y, and T_B an empty set, meaning every column except the secret
// ones. A blank setting takes the default, and the first bad entry throws.
DeltaPolicy DeltaPolicy::parse(const std::string& settingIn) {
    const std::string setting = trim(settingIn).empty() ? std::string(defaultSetting()) : settingIn;
    DeltaPolicy p;
    std::size_t i = 0;
    // Always throws, so the code after a call to it can rely on the condition that was checked.
    auto bad = [&](const std::string& why) {
        throw std::runtime_error("Valor inválido para 'delta-tables' (" + why + "): '" + settingIn + "'");
    };
    while (i < setting.size()) {
        while (i < setting.size() && (std::isspace(static_cast<unsigned char>(setting[i])) || setting[i] == ',')) ++i;
        if (i >= setting.size()) break;
        std::size_t j = i;
        while (j < setting.size() && setting[j] != ',' && setting[j] != '(' && !std::isspace(static_cast<unsigned char>(setting[j]))) ++j;
        const std::string table = upper(setting.substr(i, j - i));
        // Also keeps the loop moving: an entry starting with "(" yields an empty name and stops
        // here.
        if (!isName(table)) bad("tabla '" + table + "'");
        if (neverTable(table)) bad("la tabla " + table + " nunca se modifica por un delta");
        std::set<std::string> columns;
        while (j < setting.size() && std::isspace(static_cast<unsigned char>(setting[j]))) ++j;
        if (j < setting.size() && setting[j] == '(') {
            const auto close = setting.find(')', j);
            if (close == std::string::npos) bad("falta ')'");
            std::string list = setting.substr(j + 1, close - j - 1);
            for (auto& ch : list)
                if (ch == ',' || ch == '|') ch = ' ';
            std::size_t k = 0;
            while (k < list.size()) {
                while (k < list.size() && std::isspace(static_cast<unsigned char>(list[k]))) ++k;
                std::size_t e = k;
                while (e < list.size() && !std::isspace(static_cast<unsigned char>(list[e]))) ++e;
                if (e > k) {
                    const std::string col = upper(list.substr(k, e - k));
                    if (!isName(col)) bad("columna '" + col + "'");
                    columns.insert(col);
                }
                k = e;
            }
            // "T_A()" must not pass, because an empty set stands for all columns and would open
            // the whole table.
            if (columns.empty()) bad("lista de columnas vacía de " + table);
            j = close + 1;
        }
        // A table named twice keeps only its last entry; the column lists are not merged.
        p.tables_[table] = std::move(columns);
        i = j;
    }
    return p;
}

std::string DeltaPolicy::tableRefusal(const std::string& table) const {
    const std::string u = upper(trim(table));
    if (neverTable(u) || !tables_.count(u))
        return "Sentencia no permitida: la tabla " + u + " no se modifica desde el programa";
    return {};
}

std::string DeltaPolicy::columnRefusal(const std::string& table, const std::string& column) const {
    const std::string t = upper(trim(table)), u = upper(trim(column));
    // Comes before the lookup, so naming a secret column in the setting does not open it.
    if (secretColumn(u)) return "Sentencia no permitida: " + u + " solo se cambia en la administración del servidor";
    const auto it = tables_.find(t);
    if (it == tables_.end()) return tableRefusal(table);
    if (!it->second.empty() && !it->second.count(u))
        return "Sentencia no permitida: el campo " + u + " de la tabla " + t + " no se modifica desde el programa";
    return {};
}

// Checks a value against its column's declared type. Null passes whatever the type; whether the
// column admits it is not decided here.
std::string cellRefusal(const std::string& column, const std::string& declType, const rtl::Variant& v) {
    using T = rtl::VarType;
    if (v.isEmptyOrNull()) return {};
    const Declared d = declared(declType);
    auto refuse = [&](const char* what) {
        return "El valor del campo " + column + " no es " + what + ": \"" + shown(v) + "\"";
    };
    const T t = v.type();
    switch (d.kind) {
        case Kind::Any: return {};
        case Kind::Integer:
            if (t == T::SmallInt || t == T::Integer || t == T::Int64) return {};
            // A floating value is accepted for an integer column when it has no fraction: 3.0
            // passes, 3.5 does not.
            if ((t == T::Double || t == T::Currency) && std::trunc(v.toDouble()) == v.toDouble()) return {};
            if (t == T::String && wholeText(trim(v.toString().toStdString()))) return {};
            return refuse("un número entero");
        case Kind::Number:
            if (t == T::SmallInt || t == T::Integer || t == T::Int64 || t == T::Currency) return {};
            if (t == T::Double && std::isfinite(v.toDouble())) return {};
            if (t == T::String && numberText(trim(v.toString().toStdString()))) return {};
            return refuse("un número");
        case Kind::DateTime:
            if (t == T::DateTime) return {};
            if (t == T::String && isoText(trim(v.toString().toStdString()))) return {};
            return refuse("una fecha (AAAA-MM-DDTHH:MM:SS)");
        case Kind::Text:
            if (t == T::Bytes || t == T::Array || t == T::DateTime || t == T::Boolean) return refuse("un texto");
            // Counted on the QString, before conversion to UTF-8, so an accented letter stored as
            // one character counts once, not as two bytes.
            if (d.length > 0 && v.toString().size() > d.length)
                return "El valor del campo " + column + " excede su longitud de " + std::to_string(d.length) + " caracteres";
            return {};
        case Kind::Blob:
            if (t == T::Bytes || t == T::String) return {};
            return refuse("un dato binario");
    }
    return {};
}

// Returns false, leaving company untouched, when the value is not a whole number that fits an int.
// providerApply then refuses the row.
bool companyOf(const rtl::Variant& v, int& company) {
    using T = rtl::VarType;
    std::int64_t n = 0;
    switch (v.type()) {
        case T::SmallInt:
        case T::Integer:
        case T::Int64: n = v.toInt64(); break;
        case T::Double:
        case T::Currency: {
            const double d = v.toDouble();
            // The bound keeps the cast below defined, since converting a double outside the 64-bit
            // range is not. NaN fails the first comparison and infinity the second.
            if (std::trunc(d) != d || std::fabs(d) > 1e9) return false;
            n = std::int64_t(d);
            break;
        }
        case T::String: {
            const std::string s = trim(v.toString().toStdString());
            if (!wholeText(s)) return false;
            std::from_chars(s.data(), s.data() + s.size(), n);
            break;
        }
        default: return false;
    }
    // Checked before narrowing: 4294967297 could otherwise wrap to company 1 and be matched
    // against the wrong scope.
    if (n < INT32_MIN || n > INT32_MAX) return false;
    company = int(n);
    return true;
}

}  // namespace zorsrv
