/*
 * Turns variants, field descriptions and row cells into JSON values and back, and writes pieces of
 * JSON text directly into buffers. A typed variant carries its own tag, while a cell carries none,
 * so encodeCell and decodeCell need the column's FieldType and a reader must know the fields
 * before the rows. Decoders report malformed input through bad(), turning JSON library exceptions
 * into EConvertError. Dates go through IsoParts by way of day arithmetic, with Qt taking the forms
 * the fast path declines. The pointer writers do no bounds checks and add no terminator, so
 * callers must reserve the stated room first.
 */
#include "wire.h"

#include <QByteArray>
#include <QDateTime>

#include <charconv>
#include <cmath>
#include <cstring>

namespace wire {

using rtl::EConvertError;
using rtl::Variant;
using rtl::VarType;

namespace {
// Being noreturn, it can end a function that must return a value, as in decodeAt and
// fieldTypeFromName.
[[noreturn]] void bad(const QString& what) { throw EConvertError(QStringLiteral("Paquete de datos inválido: %1").arg(what)); }

std::string base64(const QByteArray& b) { return b.toBase64().toStdString(); }
// The abort option matters: by default Qt skips characters outside the alphabet and would return
// altered bytes instead of an error.
QByteArray unbase64(const std::string& s) {
    auto r = QByteArray::fromBase64Encoding(QByteArray::fromStdString(s), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) bad(QStringLiteral("base64"));
    return *r;
}
// The integer a JSON number stands for. A number beyond the 64-bit range is
// refused: converting it would be undefined (a float) or wrap (an unsigned).
std::int64_t int64Of(const nlohmann::json& v) {
    // The JSON parser stores non-negative integers as unsigned, so ordinary values such as 5 pass
    // through this test too; 9223372036854775808 is the first one refused.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        bad(QStringLiteral("entero de 64 bits fuera de rango"));
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The upper bound is exclusive because 2^63 is exact as a double while INT64_MAX is not.
        // Writing the test as a negated range also refuses NaN. An accepted fraction is cut toward
        // zero, so 5.9 gives 5.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) bad(QStringLiteral("entero de 64 bits fuera de rango"));
        return std::int64_t(d);
    }
    // A value that is not a number makes get() throw a json::exception, so callers keep this call
    // inside their try block.
    return v.get<std::int64_t>();
}
}  // namespace

namespace {
constexpr std::int64_t kMsPerDay = 86400000;

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must already be 1 to 12, since it indexes the table unchecked.
int daysInMonth(int y, int m) {
    static constexpr int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : d[m - 1];
}
// Days from 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(int y, int m, int d) {
    // Years are counted from March, which puts the leap day last and makes January and February
    // part of the previous year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get the floor; yoe
    // then stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days gathered so far, so that dividing by 365 gives the year within the
    // 400-year era. Day 135080 gives (135080 - 92 + 3 - 0) / 365 = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0: doy 306 gives mp 10, which becomes January, and the year then
    // gains the one that daysFromCivil took off.
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(std::int64_t(yoe) + era * 400 + (m <= 2));
}
// 1899-12-30, day zero of a TDateTime.
const std::int64_t kEpochDays = daysFromCivil(1899, 12, 30);

// Accepts digits alone, with no sign or blank, and leaves `out` untouched on failure. The caller
// guarantees n readable characters.
bool digits(const char* p, int n, int& out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    out = v;
    return true;
}
// Fills from the right, padding with zeros to exactly n characters: 7 in width 3 gives "007".
// Digits beyond the width are dropped, so v must fit and must not be negative.
void put(char* p, int n, int v) {
    for (int i = n - 1; i >= 0; --i) {
        p[i] = char('0' + v % 10);
        v /= 10;
    }
}
}  // namespace

bool parseIsoFast(std::string_view s, IsoParts& t) {
    // yyyy-MM-dd, then optionally 'T' or ' ' and HH:mm:ss, then optionally .zzz
    if (s.size() != 10 && s.size() != 19 && s.size() != 23) return false;
    const char* p = s.data();
    if (!digits(p, 4, t.year) || p[4] != '-' || !digits(p + 5, 2, t.month) || p[7] != '-' || !digits(p + 8, 2, t.day)) return false;
    // The month is tested before daysInMonth uses it as an index; keep that order. A false result
    // can leave `t` partly filled, so its contents count only on true.
    if (t.year < 1000 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month)) return false;
    t.hour = t.minute = t.second = t.msec = 0;
    if (s.size() == 10) return true;
    if ((p[10] != 'T' && p[10] != ' ') || !digits(p + 11, 2, t.hour) || p[13] != ':' || !digits(p + 14, 2, t.minute) ||
        p[16] != ':' || !digits(p + 17, 2, t.second))
        return false;
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
    if (s.size() == 19) return true;
    return p[19] == '.' && digits(p + 20, 3, t.msec);
}

char* writeIso(char* p, const IsoParts& t) {
    static constexpr char form[23] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', 'T', '0',
                                      '0', ':', '0', '0', ':', '0', '0', '.', '0', '0', '0'};
    // Lays down the separators along with the zeros; each put() below then overwrites only its own
    // digits.
    std::memcpy(p, form, sizeof form);
    put(p, 4, t.year);
    put(p + 5, 2, t.month);
    put(p + 8, 2, t.day);
    put(p + 11, 2, t.hour);
    put(p + 14, 2, t.minute);
    put(p + 17, 2, t.second);
    put(p + 20, 3, t.msec);
    return p + sizeof form;
}

void appendIso(std::string& out, const IsoParts& t) {
    char b[kIsoLength];
    out.append(b, writeIso(b, t));
}

rtl::TDateTime toDateTime(const IsoParts& t) {
    // Rebases from 1970 to day zero of TDateTime, which is day -25569 on the 1970 scale.
    const std::int64_t days = daysFromCivil(t.year, t.month, t.day) - kEpochDays;
    // 06:00 is 21600000 ms, hence 0.25. On 1899-12-29, day -1, the result is therefore -1.25 and
    // not -0.75.
    const double frac = double(((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.msec) / double(kMsPerDay);
    // Before the epoch the fraction is still added as a positive time of day.
    return days < 0 ? double(days) - frac : double(days) + frac;
}

std::string isoFromDateTime(rtl::TDateTime dt) {
    // The limit lies beyond year 9999 (day 2958465) and keeps the conversion to an integer
    // defined. NaN, infinities and larger values go to Qt at the end.
    if (std::isfinite(dt) && std::fabs(dt) <= 3.0e6) {
        // Truncation, not floor, mirrors toDateTime: -1.25 splits into day -1 and 06:00, whereas
        // floor would give day -2 and 18:00.
        double whole = std::trunc(dt);
        // Rounds to the nearest millisecond because most day fractions are inexact in a double;
        // cutting could lose one millisecond on a round trip.
        std::int64_t ms = std::llround(std::fabs(dt - whole) * double(kMsPerDay));
        // A time that rounds up to midnight is the start of the next day.
        if (ms >= kMsPerDay) {
            ms -= kMsPerDay;
            whole += 1;
        }
        IsoParts t;
        civilFromDays(std::int64_t(whole) + kEpochDays, t.year, t.month, t.day);
        // Only four-digit years fit the fixed form that parseIsoFast reads back.
        if (t.year >= 1000 && t.year <= 9999) {
            t.msec = int(ms % 1000);
            ms /= 1000;
            t.second = int(ms % 60);
            ms /= 60;
            t.minute = int(ms % 60);
            t.hour = int(ms / 60);
            std::string out;
            out.reserve(23);
            appendIso(out, t);
            return out;
        }
    }
    return rtl::fromTDateTime(dt).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

rtl::TDateTime dateTimeFromIso(const std::string& s) {
    IsoParts t;
    if (parseIsoFast(s, t)) return toDateTime(t);
    const QString q = QString::fromStdString(s);
    QDateTime dt = QDateTime::fromString(q, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(q, Qt::ISODate);
    if (!dt.isValid()) {
        // Last attempt, for a bare date. The length test keeps a valid date followed by unreadable
        // text from being accepted as midnight.
        const QDate d = QDate::fromString(q.left(10), Qt::ISODate);
        if (d.isValid() && q.size() == 10) dt = QDateTime(d, QTime(0, 0));
    }
    if (!dt.isValid()) bad(QStringLiteral("fecha '%1'").arg(q));
    return rtl::toTDateTime(dt);
}

int keepAliveTimeoutMs(std::string_view value) {
    // "timeout=5, max=100" gives 5000: reading starts after the 8 characters of "timeout=" and
    // stops at the comma. The name is matched in lower case only.
    const auto p = value.find("timeout=");
    if (p == std::string_view::npos) return 0;
    double seconds = 0;
    const char* b = value.data() + p + 8;
    const auto r = std::from_chars(b, value.data() + value.size(), seconds);
    // The one-day ceiling also keeps the product well inside an int. An empty or non-numeric value
    // sets an error code and gives 0.
    return r.ec == std::errc() && seconds > 0 && seconds < 86400 ? int(seconds * 1000) : 0;
}

int utf8SequenceLength(const unsigned char* p, std::size_t n) {
    const unsigned char c = p[0];
    int len = 0;
    std::uint32_t cp = 0;
    // 0xC0 and 0xC1 are left out since they could only start overlong forms, and lead bytes above
    // 0xF4 would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    }
    // The length is checked before the continuation bytes are read, so a sequence cut off by the
    // end of the buffer is never read past n.
    if (len == 0 || std::size_t(len) > n) return 0;
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    // Catches what the lead byte alone can't show. E2 82 AC yields 0x20AC and passes; E0 80 80
    // yields 0 and is refused as overlong.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    return len;
}

char* writeJsonString(char* o, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    *o++ = '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of plain ASCII go in one piece.
        std::size_t j = i;
        while (j < n && p[j] >= 0x20 && p[j] < 0x80 && p[j] != '"' && p[j] != '\\') ++j;
        if (j > i) std::memcpy(o, s.data() + i, j - i);
        o += j - i;
        // Must come before p[i] is read below, as the run may have reached the end of the text.
        if (j == n) break;
        i = j;
        const unsigned char c = p[i];
        if (c < 0x80) {
            *o++ = '\\';
            switch (c) {
                case '"': *o++ = '"'; break;
                case '\\': *o++ = '\\'; break;
                case '\n': *o++ = 'n'; break;
                case '\r': *o++ = 'r'; break;
                case '\t': *o++ = 't'; break;
                case '\b': *o++ = 'b'; break;
                case '\f': *o++ = 'f'; break;
                default:
                    *o++ = 'u';
                    *o++ = '0';
                    *o++ = '0';
                    *o++ = hex[c >> 4];
                    *o++ = hex[c & 15];
            }
            ++i;
            continue;
        }
        // A multi-byte sequence passes when it is valid UTF-8; anything else
        // becomes U+FFFD, one replacement per invalid byte.
        const int len = utf8SequenceLength(p + i, n - i);
        if (len > 0) {
            std::memcpy(o, s.data() + i, std::size_t(len));
            o += len;
            i += std::size_t(len);
        } else {
            // Advancing one byte lets the next be tried as a fresh start: E2 82 41 becomes two
            // replacements followed by "A".
            std::memcpy(o, "\xEF\xBF\xBD", 3);
            o += 3;
            ++i;
        }
    }
    *o++ = '"';
    return o;
}

char* writeJsonNumber(char* p, std::int64_t v) { return std::to_chars(p, p + kJsonNumberBound, v).ptr; }

char* writeJsonNumber(char* p, double v) {
    if (!std::isfinite(v)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    // Writes the shortest text that reads back as the same double, whatever the locale. 2.0 comes
    // out as "2", so a reader may meet an integer where a float was written.
    return std::to_chars(p, p + kJsonNumberBound, v).ptr;
}

void appendJsonString(std::string& out, std::string_view s) {
    const std::size_t at = out.size();
    // Grows to the worst case, then trims to what was written: "a" plus a newline reserves 14
    // bytes and keeps 5. Growing may move the buffer, so `s` must not point into `out`.
    out.resize(at + jsonStringBound(s.size()));
    out.resize(std::size_t(writeJsonString(out.data() + at, s) - out.data()));
}

void appendJsonNumber(std::string& out, std::int64_t v) {
    char b[kJsonNumberBound];
    out.append(b, writeJsonNumber(b, v));
}

void appendJsonNumber(std::string& out, double v) {
    char b[kJsonNumberBound];
    out.append(b, writeJsonNumber(b, v));
}

json encodeVariant(const Variant& v) {
    switch (v.type()) {
        case VarType::Empty: return {{"t", "empty"}};
        case VarType::Null: return {{"t", "null"}};
        case VarType::Boolean: return {{"t", "bool"}, {"v", v.toBool()}};
        case VarType::SmallInt: return {{"t", "i2"}, {"v", v.toInt()}};
        case VarType::Integer: return {{"t", "i4"}, {"v", v.toInt()}};
        case VarType::Int64: return {{"t", "i8"}, {"v", v.toInt64()}};
        case VarType::Double: return {{"t", "r8"}, {"v", v.toDouble()}};
        // The scaled integer travels as it is, so no amount passes through a double: 12.5 goes as
        // 125000.
        case VarType::Currency: return {{"t", "cy"}, {"v", v.toCurrency().scaled}};
        case VarType::String: return {{"t", "str"}, {"v", v.toString().toStdString()}};
        case VarType::DateTime: return {{"t", "dt"}, {"v", isoFromDateTime(v.toDateTime())}};
        case VarType::Bytes: return {{"t", "bytes"}, {"v", base64(v.toBytes())}};
        case VarType::Array: return {{"t", "arr"}, {"v", encodeArray(v.toArray())}};
    }
    return {{"t", "empty"}};
}

namespace {
Variant decodeAt(const json& j, int depth);
rtl::VariantArray decodeArrayAt(const json& j, int depth) {
    if (!j.is_array()) bad(QStringLiteral("se esperaba una lista"));
    // Depth counts JSON containers, and each variant array uses two, its object and its list. With
    // a limit of 64, 32 nested arrays pass and the next is refused, before any memory is reserved
    // for it.
    if (depth > kMaxNesting) bad(QString::fromStdString(nestingRefusal()));
    rtl::VariantArray out;
    out.reserve(j.size());
    for (const auto& e : j) out.push_back(decodeAt(e, depth + 1));
    return out;
}
}  // namespace

std::string nestingRefusal(int maxDepth) {
    return "la solicitud anida valores a más de " + std::to_string(maxDepth) + " niveles";
}

bool nestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        // Brackets inside strings don't count. After a backslash one character is skipped, so an
        // escaped quote doesn't end the string.
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // Stops at the first opening beyond the limit: with maxDepth 2, "[[[" fails at its
                // third character.
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}':
                // Stray closers can't push the depth below zero and so earn room for deeper
                // nesting later.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

Variant decodeVariant(const json& j) { return decodeAt(j, 1); }

namespace {
Variant decodeAt(const json& j, int depth) {
    // The order matters: contains() comes before the lookup because operator[] on a const JSON
    // object requires the key to exist.
    if (!j.is_object() || !j.contains("t") || !j["t"].is_string()) bad(QStringLiteral("variante sin tipo"));
    const std::string t = j["t"].get<std::string>();
    if (t == "empty") return Variant();
    if (t == "null") return Variant::null();
    // Tested after "empty" and "null", which carry no value.
    if (!j.contains("v")) bad(QStringLiteral("variante '%1' sin valor").arg(QString::fromStdString(t)));
    const json& v = j["v"];
    try {
        if (t == "bool") return Variant(v.get<bool>());
        if (t == "i2") {
            const auto i = int64Of(v);
            // Refused here because the cast would wrap: 40000 would turn into -25536.
            if (i < INT16_MIN || i > INT16_MAX) bad(QStringLiteral("entero de 16 bits fuera de rango"));
            return Variant(std::int16_t(i));
        }
        if (t == "i4") {
            const auto i = int64Of(v);
            if (i < INT32_MIN || i > INT32_MAX) bad(QStringLiteral("entero de 32 bits fuera de rango"));
            return Variant(std::int32_t(i));
        }
        if (t == "i8") return Variant(int64Of(v));
        if (t == "r8") return Variant(v.get<double>());
        if (t == "cy") return Variant(rtl::Currency{int64Of(v)});
        if (t == "str") return Variant(QString::fromStdString(v.get<std::string>()));
        if (t == "dt") return Variant::dateTime(dateTimeFromIso(v.get<std::string>()));
        if (t == "bytes") return Variant(unbase64(v.get<std::string>()));
        if (t == "arr") return Variant(decodeArrayAt(v, depth + 1));
    } catch (const json::exception& e) {
        bad(QStringLiteral("valor de tipo '%1': %2").arg(QString::fromStdString(t), QString::fromUtf8(e.what())));
    }
    bad(QStringLiteral("tipo desconocido '%1'").arg(QString::fromStdString(t)));
}
}  // namespace

json encodeArray(const rtl::VariantArray& a) {
    json out = json::array();
    for (const auto& v : a) out.push_back(encodeVariant(v));
    return out;
}

rtl::VariantArray decodeArray(const json& j) { return decodeArrayAt(j, 1); }

namespace {
struct TypeName {
    FieldType t;
    const char* n;
};
// Serves both directions, so a new FieldType needs a row here: without one, fieldTypeName would
// send it as "string" and the reader would take the column for text.
constexpr TypeName kTypeNames[] = {
    {FieldType::String, "string"},
    {FieldType::FixedChar, "fixedchar"},
    {FieldType::Memo, "memo"},
    {FieldType::SmallInt, "smallint"},
    {FieldType::Integer, "integer"},
    {FieldType::LargeInt, "largeint"},
    {FieldType::Float, "float"},
    {FieldType::Currency, "currency"},
    {FieldType::Boolean, "boolean"},
    {FieldType::DateTime, "datetime"},
    {FieldType::Date, "date"},
    {FieldType::Blob, "blob"},
};
}  // namespace

const char* fieldTypeName(FieldType t) {
    for (const auto& e : kTypeNames)
        if (e.t == t) return e.n;
    return "string";
}

FieldType fieldTypeFromName(const std::string& name) {
    for (const auto& e : kTypeNames)
        if (name == e.n) return e.t;
    bad(QStringLiteral("tipo de campo desconocido '%1'").arg(QString::fromStdString(name)));
}

json encodeFieldDesc(const FieldDesc& f) {
    json j = {{"name", f.name.toStdString()}, {"type", fieldTypeName(f.type)}};
    // Zero and false are left out; decodeFieldDesc restores the same defaults for absent members.
    if (f.size) j["size"] = f.size;
    if (f.required) j["required"] = true;
    if (f.key) j["key"] = true;
    return j;
}

FieldDesc decodeFieldDesc(const json& j) {
    if (!j.is_object() || !j.contains("name") || !j.contains("type")) bad(QStringLiteral("descripción de campo"));
    FieldDesc f;
    try {
        f.name = QString::fromStdString(j["name"].get<std::string>());
        f.type = fieldTypeFromName(j["type"].get<std::string>());
        if (j.contains("size")) {
            const std::int64_t size = int64Of(j["size"]);
            // Checked as 64 bits before narrowing, so an oversized value can't wrap into a
            // plausible size.
            if (size < 0 || size > INT32_MAX) bad(QStringLiteral("descripción de campo: tamaño fuera de rango"));
            f.size = int(size);
        }
        // An absent member gives false, but one of another type throws and is reported by the
        // catch below.
        f.required = j.value("required", false);
        f.key = j.value("key", false);
    } catch (const json::exception& e) {
        bad(QStringLiteral("descripción de campo: %1").arg(QString::fromUtf8(e.what())));
    }
    return f;
}

json encodeCell(const Variant& v, FieldType t) {
    // Empty and Null both become JSON null, and decodeCell answers Null for it, so the difference
    // between them doesn't survive the trip.
    if (v.isEmptyOrNull()) return nullptr;
    // The column's type picks the conversion, not the variant's own: a SmallInt variant in a Float
    // column is sent as a double.
    switch (t) {
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Memo: return v.toString().toStdString();
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt: return v.toInt64();
        case FieldType::Float: return v.toDouble();
        case FieldType::Currency: return v.toCurrency().scaled;
        case FieldType::Boolean: return v.toBool();
        case FieldType::DateTime:
        case FieldType::Date: return isoFromDateTime(v.toDateTime());
        case FieldType::Blob: return base64(v.toBytes());
    }
    return nullptr;
}

Variant decodeCell(const json& j, FieldType t) {
    // Handled before the switch, since null is valid for every column type and the typed get()
    // calls would throw on it.
    if (j.is_null()) return Variant::null();
    try {
        switch (t) {
            case FieldType::String:
            case FieldType::FixedChar:
            case FieldType::Memo:
                return Variant(QString::fromStdString(j.get<std::string>()));
            case FieldType::SmallInt: {
                const auto i = int64Of(j);
                if (i < INT16_MIN || i > INT16_MAX) bad(QStringLiteral("entero de 16 bits fuera de rango"));
                return Variant(std::int16_t(i));
            }
            case FieldType::Integer: {
                const auto i = int64Of(j);
                if (i < INT32_MIN || i > INT32_MAX) bad(QStringLiteral("entero de 32 bits fuera de rango"));
                return Variant(std::int32_t(i));
            }
            case FieldType::LargeInt: return Variant(int64Of(j));
            case FieldType::Float: return Variant(j.get<double>());
            case FieldType::Currency: return Variant(rtl::Currency{int64Of(j)});
            case FieldType::Boolean: return Variant(j.get<bool>());
            case FieldType::DateTime:
            case FieldType::Date: return Variant::dateTime(dateTimeFromIso(j.get<std::string>()));
            case FieldType::Blob: return Variant(unbase64(j.get<std::string>()));
        }
    } catch (const json::exception& e) {
        // Reached when the JSON kind doesn't suit the column, such as text in an Integer one.
        bad(QStringLiteral("celda de tipo '%1': %2").arg(QString::fromLatin1(fieldTypeName(t)), QString::fromUtf8(e.what())));
    }
    return Variant::null();
}

}  // namespace wire
