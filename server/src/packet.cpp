// The cells of a data packet: field types from declared column types, and
// each cell's value written as the JSON text of docs/wire.md.
#include "packet.h"

#include "request_util.h"

#include "platform/remote/wire.h"

#include <QByteArray>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zorsrv::packet {

using namespace request;

TypeInfo typeFromDecl(const std::string& declIn) {
    const std::string d = upper(declIn);
    TypeInfo t;
    if (d.empty()) return t;
    t.known = true;
    int a = -1, b = -1;
    const auto open = d.find('(');
    if (open != std::string::npos) std::sscanf(d.c_str() + open + 1, "%d , %d", &a, &b);
    const std::string base = trim(d.substr(0, open));
    auto has = [&](const char* w) { return base.find(w) != std::string::npos; };
    if (has("VARCHAR") || has("VARYING") || has("STRING")) {
        t.type = FieldType::String;
        t.size = std::max(a, 0);
    } else if (has("CHAR")) {
        t.type = FieldType::FixedChar;
        t.size = std::max(a, 1);
    } else if (has("TEXT") || has("CLOB"))
        t.type = FieldType::Memo;
    else if (has("SMALLINT") || has("TINYINT"))
        t.type = FieldType::SmallInt;
    else if (has("BIGINT"))
        t.type = FieldType::LargeInt;
    else if (has("INT"))
        t.type = FieldType::Integer;
    else if (has("DOUBLE") || has("REAL") || has("FLOAT"))
        t.type = FieldType::Float;
    else if (has("NUMERIC") || has("DECIMAL") || has("NUMBER") || has("MONEY")) {
        if (b > 0 && b <= 4) t.type = FieldType::Currency;
        else if (b == 0 || (a > 0 && b < 0))
            t.type = a > 0 && a <= 9 ? FieldType::Integer : FieldType::LargeInt;
        else
            t.type = FieldType::Float;
    } else if (has("BOOL"))
        t.type = FieldType::Boolean;
    else if (has("TIMESTAMP") || has("DATETIME") || has("TIME"))
        t.type = FieldType::DateTime;
    else if (has("DATE"))
        t.type = FieldType::Date;
    else if (has("BLOB") || has("BYTEA") || has("BINARY"))
        t.type = FieldType::Blob;
    else
        t.type = FieldType::String;
    return t;
}

namespace {

std::string base64(const std::string& bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

// Numbers of a text cell, read without the locale: the decimal point is a point.
bool parseNumber(const std::string& s, std::int64_t& v) {
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, v);
    return r.ec == std::errc() && r.ptr == end && !s.empty();
}
bool parseNumber(const std::string& s, double& v) {
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, v);
    return r.ec == std::errc() && r.ptr == end && !s.empty();
}

// Currency values: the amount times 10,000 as an integer, exact. Amounts come
// as integers, as doubles (SQLite keeps NUMERIC with decimals as REAL) or as
// decimal text (PostgreSQL's NUMERIC); a fifth decimal rounds half away from
// zero. An amount beyond the currency's range is an error, never a wrong value.
enum class Money { Ok,
                   NotANumber,
                   OutOfRange };

Money currencyOf(std::int64_t i, std::int64_t& out) {
    return __builtin_mul_overflow(i, std::int64_t(10000), &out) ? Money::OutOfRange : Money::Ok;
}

Money currencyOf(std::string_view s, std::int64_t& out) {
    std::size_t k = 0;
    const bool negative = k < s.size() && s[k] == '-';
    if (k < s.size() && (s[k] == '-' || s[k] == '+')) ++k;
    std::int64_t v = 0;
    bool digits = false;
    auto isDigit = [&](std::size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
    for (; isDigit(k); ++k, digits = true)
        if (__builtin_mul_overflow(v, std::int64_t(10), &v) || __builtin_add_overflow(v, std::int64_t(s[k] - '0'), &v))
            return Money::OutOfRange;
    if (__builtin_mul_overflow(v, std::int64_t(10000), &v)) return Money::OutOfRange;
    if (k < s.size() && s[k] == '.') {
        ++k;
        std::int64_t scale = 1000;
        bool up = false;
        for (int place = 0; isDigit(k); ++k, ++place, digits = true) {
            if (place < 4) v += std::int64_t(s[k] - '0') * scale, scale /= 10;
            else if (place == 4)
                up = s[k] >= '5';
        }
        if (up && __builtin_add_overflow(v, std::int64_t(1), &v)) return Money::OutOfRange;
    }
    if (!digits || k != s.size()) return Money::NotANumber;
    out = negative ? -v : v;
    return Money::Ok;
}

Money currencyOf(double r, std::int64_t& out) {
    if (std::isnan(r)) return Money::NotANumber;
    // Below 2e11 the product of the nearest double and 10,000 rounds to the
    // exact amount; above, the double's shortest decimal form is the amount.
    if (std::fabs(r) < 2e11) {
        out = std::llround(r * 10000.0);
        return Money::Ok;
    }
    if (!(std::fabs(r) < 1e15)) return Money::OutOfRange;
    char b[40];
    const auto res = std::to_chars(b, b + sizeof b, r, std::chars_format::fixed);
    if (res.ec != std::errc()) return Money::OutOfRange;
    return currencyOf(std::string_view(b, std::size_t(res.ptr - b)), out);
}

// The currency of a cell; raises for an amount beyond the range.
Money currencyOf(const Cell& c, std::int64_t& out) {
    Money m = Money::NotANumber;
    switch (c.kind) {
        case Cell::Kind::Integer: m = currencyOf(c.i, out); break;
        case Cell::Kind::Real: m = currencyOf(c.r, out); break;
        case Cell::Kind::Text: m = currencyOf(std::string_view(c.s), out); break;
        default: break;
    }
    if (m == Money::OutOfRange) {
        const std::string shown = c.kind == Cell::Kind::Integer ? std::to_string(c.i)
                                  : c.kind == Cell::Kind::Real  ? QString::number(c.r, 'g', 17).toStdString()
                                                                : c.s;
        fail(422, "El valor " + shown + " excede el rango de un campo de moneda", "EDatabaseError");
    }
    return m;
}

json cellJson(const Cell& c, FieldType t) {
    using K = Cell::Kind;
    if (c.kind == K::Null) return nullptr;
    switch (t) {
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Memo:
            if (c.kind == K::Integer) return std::to_string(c.i);
            if (c.kind == K::Real) return QString::number(c.r, 'g', 17).toStdString();
            return c.s;
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt: {
            if (c.kind == K::Integer) return c.i;
            if (c.kind == K::Real) {
                // A real stored in an integer column: rounded, when it fits.
                if (!(std::fabs(c.r) < 9.2e18))
                    fail(422, "El valor " + QString::number(c.r, 'g', 17).toStdString() + " excede el rango de un campo entero",
                         "EDatabaseError");
                return std::int64_t(std::llround(c.r));
            }
            std::int64_t v = 0;
            if (parseNumber(c.s, v)) return v;
            return c.s;
        }
        case FieldType::Float: {
            if (c.kind == K::Integer) return double(c.i);
            if (c.kind == K::Real) return c.r;
            double v = 0;
            if (parseNumber(c.s, v)) return v;
            return c.s;
        }
        case FieldType::Currency: {
            std::int64_t v = 0;
            if (currencyOf(c, v) == Money::Ok) return v;
            return c.s;
        }
        case FieldType::Boolean:
            if (c.kind == K::Integer) return c.i != 0;
            if (c.kind == K::Real) return c.r != 0;
            {
                const std::string u = upper(c.s);
                return u == "S" || u == "T" || u == "1" || u == "TRUE" || u == "Y";
            }
        case FieldType::DateTime:
        case FieldType::Date:
            if (c.kind == K::Text) {
                wire::IsoParts p;
                if (wire::parseIsoFast(c.s, p)) {
                    std::string o;
                    o.reserve(23);
                    wire::appendIso(o, p);
                    return o;
                }
                try {
                    return wire::isoFromDateTime(wire::dateTimeFromIso(c.s));
                } catch (const rtl::Exception&) { return c.s; }
            }
            // A number in a date column is no date the client could read.
            fail(422, "El valor " + (c.kind == K::Integer ? std::to_string(c.i) : QString::number(c.r, 'g', 17).toStdString()) + " no es una fecha válida",
                 "EDatabaseError");
        case FieldType::Blob:
            if (c.kind == K::Integer) return base64(std::to_string(c.i));
            if (c.kind == K::Real) return base64(QString::number(c.r, 'g', 17).toStdString());
            return base64(c.s);
    }
    return nullptr;
}

}  // namespace

// The length in UTF-16 code units (a field's size, as the client's strings
// count it) of a UTF-8 text, without building the string; a text that is not
// valid UTF-8 is measured as Qt decodes it.
std::size_t utf16Length(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t units = 0;
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            ++units;
            continue;
        }
        const int len = wire::utf8SequenceLength(p + i, n - i);
        if (len == 0) return std::size_t(QString::fromStdString(s).size());
        units += len == 4 ? 2 : 1;
        i += std::size_t(len);
    }
    return units;
}

// A cell written straight into the answer's text: the same values as
// cellJson, without a JSON tree per cell.
void appendCell(PacketWriter& w, const Cell& c, FieldType t) {
    using K = Cell::Kind;
    if (c.kind == K::Null) {
        w.put("null");
        return;
    }
    auto number = [&](auto v) { w.wrote(wire::writeJsonNumber(w.room(wire::kJsonNumberBound), v)); };
    switch (t) {
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Memo:
            if (c.kind == K::Text || c.kind == K::Blob) {
                w.wrote(wire::writeJsonString(w.room(wire::jsonStringBound(c.s.size())), c.s));
                return;
            }
            break;
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
            if (c.kind == K::Integer) {
                number(c.i);
                return;
            }
            break;
        case FieldType::Float:
            if (c.kind == K::Real) {
                number(c.r);
                return;
            }
            if (c.kind == K::Integer) {
                number(double(c.i));
                return;
            }
            break;
        case FieldType::Currency: {
            std::int64_t v = 0;
            if (currencyOf(c, v) == Money::Ok) {
                number(v);
                return;
            }
            break;
        }
        case FieldType::DateTime:
        case FieldType::Date:
            if (c.kind == K::Text) {
                wire::IsoParts parts;
                if (wire::parseIsoFast(c.s, parts)) {
                    char* p = w.room(wire::kIsoLength + 2);
                    *p = '"';
                    p = wire::writeIso(p + 1, parts);
                    *p = '"';
                    w.wrote(p + 1);
                    return;
                }
            }
            break;
        default: break;
    }
    // The rare conversions go through the general path.
    const json j = cellJson(c, t);
    if (j.is_string()) {
        const std::string& text = j.get_ref<const std::string&>();
        w.wrote(wire::writeJsonString(w.room(wire::jsonStringBound(text.size())), text));
    } else {
        w.put(j.dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

}  // namespace zorsrv::packet
