/*
 * Answers the application server's calls. AppServer::handle wraps dispatch and turns what it
 * throws into an HTTP status with a JSON error body; dispatch routes a path to a log-in, a named
 * method or a provider. Apart from the log-ins and Set_Appserver, a call leases a pooled
 * connection, passes requireSession with its token, and has its body parsed after that. A provider
 * open binds the client's named parameters, derives the column types from declarations or values,
 * and writes its packet as text. Calls share the connection pool, under its own mutex, and the
 * session and column caches, both under cacheMutex_.
 */
#include "appserver.h"

#include "guard_access.h"
#include "request_util.h"
#include "sqltext.h"

#include "platform/remote/wire.h"

#include <sodium.h>

#include <QDateTime>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace zorsrv {

namespace {

using rtl::Variant;
using rtl::VariantArray;
using wire::FieldType;
using namespace request;

// Wall-clock time, because these seconds are stored in SV_SESSI and compared again by later calls;
// the in-memory caches use the steady clock, which a change of the system time does not move.
std::int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }
// Local time with milliseconds, as text, for the date columns of SV_SALID and SV_ARINI. Session
// times are kept as whole seconds instead, so that they can be subtracted.
std::string nowIso() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString(); }


// Runs server-side SQL with positional parameters, calling `row` per row.
template <class F>
void query(Connection& c, const std::string& sql, const VariantArray& params, F row) {
    // The false marks a statement of the server's own; providerOpen passes true for SQL that came
    // from a client. Placeholders count from 1 while the vector counts from 0, hence the + 1 in
    // the binding.
    auto st = c.prepare(sql, false);
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(int(i) + 1, params[i]);
    while (st->step()) row(*st);
}
// Steps until no row is left, even for a statement that returns rows, so that it has run to its
// end before the count of changed rows is read.
std::int64_t execute(Connection& c, const std::string& sql, const VariantArray& params) {
    auto st = c.prepare(sql, false);
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(int(i) + 1, params[i]);
    while (st->step()) {}
    return st->changes();
}

// Takes a plain value or a list, of which just the first element counts. An empty list, a null, a
// value that does not convert and a number outside -32768..32767 all leave through the one catch
// and give the same 400; the exceptions thrown here carry no text because the catch replaces them.
int toCompany(const Variant& v) {
    try {
        // The conditional yields a temporary, whose life the const reference extends to the end of
        // the try block.
        const Variant& x = v.isArray() ? (v.arrayLength() ? v[0] : Variant()) : v;
        if (x.isEmptyOrNull()) throw rtl::EConvertError(QString());
        const std::int64_t n = x.toInt64();
        if (n < INT16_MIN || n > INT16_MAX) throw rtl::EConvertError(QString());
        return int(n);
    } catch (const rtl::Exception&) {
        fail(400, "Código de empresa inválido");
    }
}

// ---- field types --------------------------------------------------------

struct TypeInfo {
    FieldType type = FieldType::String;
    int size = 0;
    // False when the column has no declared type, as with an expression; providerOpen then has to
    // read all rows and derive the type from the values. The size matters for String and FixedChar
    // alone.
    bool known = false;
};

// Matches by substring, so the order of the tests is part of the rule: "CHARACTER VARYING" also
// contains CHAR, SMALLINT and BIGINT contain INT, and DATETIME contains DATE. Each longer name has
// to be tested before the shorter one inside it. A declaration that matches nothing still counts
// as known and becomes a String of size 0; an empty one alone leaves `known` false.
TypeInfo typeFromDecl(const std::string& declIn) {
    const std::string d = upper(declIn);
    TypeInfo t;
    if (d.empty()) return t;
    t.known = true;
    int a = -1, b = -1;
    const auto open = d.find('(');
    // A number that is absent stays -1: "NUMERIC(10,2)" gives a = 10 and b = 2, "VARCHAR(30)"
    // gives a = 30 and b = -1. The blanks in the format match any run of blanks, or none.
    if (open != std::string::npos) std::sscanf(d.c_str() + open + 1, "%d , %d", &a, &b);
    // Without a parenthesis `open` is npos and substr takes the whole text. With one, all that
    // follows it is dropped too, so "TIMESTAMP(3) WITHOUT TIME ZONE" is judged as "TIMESTAMP".
    const std::string base = trim(d.substr(0, open));
    auto has = [&](const char* w) { return base.find(w) != std::string::npos; };
    if (has("VARCHAR") || has("VARYING") || has("STRING")) {
        t.type = FieldType::String;
        t.size = std::max(a, 0);
    } else if (has("CHAR")) {
        t.type = FieldType::FixedChar;
        // A CHAR without a length holds one character, while a VARCHAR without one is given size
        // 0.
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
        // One to four decimals fit the currency's four places. No decimals make an integer: up to
        // nine digits (999,999,999) fit in 32 bits, more digits take LargeInt. A bare NUMERIC, or
        // one with more than four decimals, becomes Float.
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

std::string base64(const std::string& bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

// Numbers of a text cell, read without the locale: the decimal point is a point.
bool parseNumber(const std::string& s, std::int64_t& v) {
    // The whole text has to be consumed: "12 ", "12abc", "+12" and a number beyond 64 bits all
    // return false, and cellJson then passes the text on as it stands.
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
                   // The two failures part ways in the callers: a cell that is NotANumber is sent
                   // as its text, while OutOfRange ends the call with an error.
                   NotANumber,
                   OutOfRange };

// The largest whole amount that fits is 922,337,203,685,477. On overflow the builtin still stores
// the wrapped product, so `out` has a meaning with Ok alone.
Money currencyOf(std::int64_t i, std::int64_t& out) {
    return __builtin_mul_overflow(i, std::int64_t(10000), &out) ? Money::OutOfRange : Money::Ok;
}

// Reads an optional sign, digits, and an optional point with digits. The amount is built without
// its sign and negated last, which makes the rounding go away from zero on both sides: "-1.23455"
// gives 10000, then 12345 after four decimals, 12346 because the fifth is a 5, and finally -12346.
// Blanks, exponents and thousands separators make it NotANumber.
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
    // Scaled here even when no decimals follow, so "12" gives 120000.
    if (__builtin_mul_overflow(v, std::int64_t(10000), &v)) return Money::OutOfRange;
    if (k < s.size() && s[k] == '.') {
        ++k;
        std::int64_t scale = 1000;
        bool up = false;
        for (int place = 0; isDigit(k); ++k, ++place, digits = true) {
            // The first four places are worth 1000, 100, 10 and 1. The fifth decides the rounding,
            // and digits after it are read, since the text must be consumed to its end, but have
            // no effect.
            if (place < 4) v += std::int64_t(s[k] - '0') * scale, scale /= 10;
            else if (place == 4)
                up = s[k] >= '5';
        }
        // The carry is added once all decimals are in, because it can run through them: "0.99995"
        // goes from 9999 to 10000.
        if (up && __builtin_add_overflow(v, std::int64_t(1), &v)) return Money::OutOfRange;
    }
    // At least one digit is required on either side of the point: "5." and ".5" are amounts, while
    // an empty text, "-" and "." are not.
    if (!digits || k != s.size()) return Money::NotANumber;
    out = negative ? -v : v;
    return Money::Ok;
}

Money currencyOf(double r, std::int64_t& out) {
    if (std::isnan(r)) return Money::NotANumber;
    // Below 2e11 the product of the nearest double and 10,000 rounds to the
    // exact amount; above, the double's shortest decimal form is the amount.
    if (std::fabs(r) < 2e11) {
        // llround takes the nearest integer, halves away from zero, so a double slightly off its
        // decimal amount still gives the exact one: 1234.56 becomes 12345600.
        out = std::llround(r * 10000.0);
        return Money::Ok;
    }
    // The negated comparison covers the infinities as well; NaN has already left. The bound is
    // coarser than the currency's range: 9.5e14 passes here and is found OutOfRange by the text
    // overload, whose product overflows.
    if (!(std::fabs(r) < 1e15)) return Money::OutOfRange;
    char b[40];
    // The fixed format matters: the text overload reads no exponent, so a form such as "3e+14"
    // would be taken for no number.
    const auto res = std::to_chars(b, b + sizeof b, r, std::chars_format::fixed);
    if (res.ec != std::errc()) return Money::OutOfRange;
    return currencyOf(std::string_view(b, std::size_t(res.ptr - b)), out);
}

// The currency of a cell; raises for an amount beyond the range.
Money currencyOf(const Cell& c, std::int64_t& out) {
    // A Null or Blob cell keeps this value, and `out` is left untouched.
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

// The full conversion of a cell to its column's type; appendCell handles the common pairs itself
// and comes here for the rest. SQLite may keep a value of another kind than the column declares,
// so each type deals with several kinds. Text that cannot be read as a number or a date goes out
// unchanged, whereas a number beyond its range, or in a date column, ends the call with a 422.
json cellJson(const Cell& c, FieldType t) {
    using K = Cell::Kind;
    if (c.kind == K::Null) return nullptr;
    switch (t) {
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Memo:
            if (c.kind == K::Integer) return std::to_string(c.i);
            // Seventeen significant digits let the client read back the very same double, at the
            // price of forms such as 0.10000000000000001 for 0.1.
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
                // The test above kept the value below 9.2e18, a little under 2^63, so the rounded
                // result fits; it also turned away NaN. Halves go away from zero: 2.5 gives 3 and
                // -2.5 gives -3.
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
            // The packet carries the scaled integer, so 12.5 travels as 125000. An amount out of
            // range does not come back from currencyOf, which raises for it.
            if (currencyOf(c, v) == Money::Ok) return v;
            return c.s;
        }
        case FieldType::Boolean:
            if (c.kind == K::Integer) return c.i != 0;
            if (c.kind == K::Real) return c.r != 0;
            {
                const std::string u = upper(c.s);
                // These spellings are the true ones, in either case; any other text, an empty one
                // included, reads as false.
                return u == "S" || u == "T" || u == "1" || u == "TRUE" || u == "Y";
            }
        case FieldType::DateTime:
        case FieldType::Date:
            if (c.kind == K::Text) {
                wire::IsoParts p;
                // Tries the quick parser first. Text it does not take goes through the general
                // conversion, and if that raises too, the cell is sent as it was stored.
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
            // A number in a blob column is sent as the bytes of its decimal text: 12 becomes "12"
            // and then "MTI=".
            if (c.kind == K::Integer) return base64(std::to_string(c.i));
            if (c.kind == K::Real) return base64(QString::number(c.r, 'g', 17).toStdString());
            return base64(c.s);
    }
    // Reached by a field type that has no case above: its cells go out as null.
    return nullptr;
}

// The length in UTF-16 code units (a field's size, as the client's strings
// count it) of a UTF-8 text, without building the string; a text that is not
// valid UTF-8 is measured as Qt decodes it.
std::size_t utf16Length(const std::string& s) {
    // Walks the bytes, decoding each sequence just far enough to validate it. A single invalid
    // sequence abandons the count and measures the whole text through QString, so the result never
    // mixes the two ways of counting.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t units = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        int len = 1;
        std::uint32_t cp = c;
        if (c < 0x80) {
            ++i;
            ++units;
            continue;
        }
        // The lead byte gives the sequence's length and its first bits. C0, C1 and F5 to FF cannot
        // start valid UTF-8 and reach the final else, as does a continuation byte standing alone.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else
            return std::size_t(QString::fromStdString(s).size());
        // Checked before the continuation bytes are read: a text cut in the middle of a character
        // would otherwise be read past its end.
        if (i + std::size_t(len) > n) return std::size_t(QString::fromStdString(s).size());
        for (int k = 1; k < len; ++k) {
            if ((p[i + std::size_t(k)] & 0xC0) != 0x80) return std::size_t(QString::fromStdString(s).size());
            cp = (cp << 6) | (p[i + std::size_t(k)] & 0x3F);
        }
        // Refuses a code point written with more bytes than it needs, the surrogates D800 to DFFF,
        // and values above 10FFFF. Two-byte sequences need no such test, since lead bytes from C2
        // up cannot encode less than 0x80.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return std::size_t(QString::fromStdString(s).size());
        // Characters beyond FFFF need a surrogate pair in UTF-16. So "ñ" (C3 B1) is two bytes and
        // one unit, while an emoji of four bytes counts two.
        units += len == 4 ? 2 : 1;
        i += std::size_t(len);
    }
    return units;
}

// The text of a data packet, written into pieces of memory of its own and put
// together once at the end: most cells are a few characters long, appending
// each to a string would cost more than writing it, and a string grown to
// tens of megabytes would be copied into new memory each time it outgrew its own.
class PacketWriter {
public:
    // A writer of secrets (decrypted passwords) wipes its memory at the end.
    explicit PacketWriter(bool secret = false) : secret_(secret) {}
    // Clears the full size of each piece and not just `used`, which is brought up to date only
    // when a piece is left behind or in appendTo. sodium_memzero is used because a plain memset
    // before a release may be optimised away.
    ~PacketWriter() {
        if (secret_)
            for (auto& piece : pieces_) sodium_memzero(piece.data.get(), piece.size);
    }
    // p_ and end_ point into this writer's own pieces; a copy would write into the memory of
    // another.
    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;

    // Room for n characters at the returned pointer; wrote() tells where they end.
    char* room(std::size_t n) {
        // When the current piece has too little space left, its end is recorded and the rest of it
        // stays unused, so one request is always contiguous. Pieces run 16 KiB, 32 KiB and so on
        // up to 1 MiB, or n if that is larger. Earlier pieces do not move when the vector grows,
        // as it holds pointers to them.
        if (std::size_t(end_ - p_) >= n) return p_;
        if (!pieces_.empty()) pieces_.back().used = std::size_t(p_ - pieces_.back().data.get());
        // Small for the first piece (most packets are a few rows), larger for each next one.
        const std::size_t size = std::max(pieces_.empty() ? kFirstPiece : std::min(kPiece, pieceSize_ * 2), n);
        pieceSize_ = size;
        // Allocated without being zeroed, as the text overwrites it; the bytes beyond `used`
        // therefore have no defined content and must not be read.
        pieces_.push_back({std::make_unique_for_overwrite<char[]>(size), size, 0});
        p_ = pieces_.back().data.get();
        end_ = p_ + size;
        return p_;
    }
    // `end` has to lie within the room just asked for. Writing less than was asked is normal:
    // callers request an upper bound, and the remainder serves the next write.
    void wrote(char* end) { p_ = end; }
    void put(char c) {
        *room(1) = c;
        ++p_;
    }
    void put(std::string_view s) {
        // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
        if (s.empty()) return;
        char* p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        p_ = p + s.size();
    }
    // Everything written, appended to `out`.
    void appendTo(std::string& out) {
        if (pieces_.empty()) return;
        // The last piece is still open, so its `used` is out of date until this line. The sizes
        // are then added up first, so that the output string grows once.
        pieces_.back().used = std::size_t(p_ - pieces_.back().data.get());
        std::size_t total = out.size();
        for (const auto& piece : pieces_) total += piece.used;
        out.reserve(total);
        for (const auto& piece : pieces_) out.append(piece.data.get(), piece.used);
    }

    // The answer: `head` (the fields and the start of the rows), the rows
    // written here, and the packet's end.
    Response finish(std::string head) {
        // Closes the list of rows and the object that writeFields opened in `head`. With no rows
        // the text becomes "rows":[]} and is still valid JSON.
        put("]}");
        appendTo(head);
        Response res;
        res.raw = std::move(head);
        return res;
    }

private:
    static constexpr std::size_t kFirstPiece = std::size_t(16) << 10, kPiece = std::size_t(1) << 20;
    struct Piece {
        std::unique_ptr<char[]> data;
        // `size` is what was allocated, `used` the part that holds text; for the piece being
        // written p_ is the current end and `used` lags behind it.
        std::size_t size, used;
    };
    bool secret_;
    std::vector<Piece> pieces_;
    // The free space of the last piece runs from p_ to end_. Both are null before the first write,
    // which makes the space zero and leads room() to allocate.
    char* p_ = nullptr;
    char* end_ = nullptr;
    std::size_t pieceSize_ = 0;
};

// Between two rows of a packet: a line break after the comma lets the client
// find where rows begin without reading the texts, and read a large packet in
// pieces at once (wire::decodeOpenAnswer).
constexpr std::string_view kRowBreak = ",\n[";

// A cell written straight into the answer's text: the same values as
// cellJson, without a JSON tree per cell.
void appendCell(PacketWriter& w, const Cell& c, FieldType t) {
    using K = Cell::Kind;
    if (c.kind == K::Null) {
        w.put("null");
        return;
    }
    // Asks for the longest a number can be, writes it in place, and moves the end back to where
    // the writing stopped.
    auto number = [&](auto v) { w.wrote(wire::writeJsonNumber(w.room(wire::kJsonNumberBound), v)); };
    switch (t) {
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Memo:
            if (c.kind == K::Text || c.kind == K::Blob) {
                w.wrote(wire::writeJsonString(w.room(wire::jsonStringBound(c.s.size())), c.s));
                return;
            }
            // A number in a text column is left to cellJson, which formats it; the other breaks of
            // this switch lead there in the same way.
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
                    // Two more characters than the date, for the quotes around it. The text can be
                    // written without escaping, as it is produced from the parsed parts and not
                    // copied from the cell.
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
    // Strings use the same writer as the quick path, so a text is escaped alike whichever way it
    // came. What remains for dump are numbers, booleans and null.
    if (j.is_string()) {
        const std::string& text = j.get_ref<const std::string&>();
        w.wrote(wire::writeJsonString(w.room(wire::jsonStringBound(text.size())), text));
    } else {
        w.put(j.dump(-1, ' ', false, json::error_handler_t::replace));
    }
}


// values[i] belongs to names[i] and is bound at position i + 1. A name used several times in the
// statement has one entry here.
struct BoundParams {
    std::string sql;  // rewritten with the backend's placeholders
    VariantArray values;
    std::vector<std::string> names;  // of the placeholders, in order
};

// Matches the client's named values with the parameters found in the statement, and insists that
// the two sets agree. For "A = :X AND B = :Y OR C = :X" the client sends X and Y once each, in any
// order, and the values come out in the order of the names found. A malformed list is a 400; a
// surplus or missing name is a 422, reported as a database error.
BoundParams bindNamed(const Backend& b, const std::string& sql, const json& params) {
    // The engine's own rules of literals: a ":X" inside $$...$$ or E'...'
    // is text on PostgreSQL, not a parameter.
    const auto refs = sqltext::findParams(sql, b.engineCode() == "PG" ? sqltext::Dialect::Postgres : sqltext::Dialect::Sqlite);
    const auto names = sqltext::distinctNames(refs);
    std::map<std::string, Variant> given;
    if (!params.is_null()) {
        if (!params.is_array()) fail(400, "Solicitud mal formada: 'params' debe ser una lista");
        for (const auto& p : params) {
            if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || !p.contains("value"))
                fail(400, "Solicitud mal formada: cada parámetro lleva 'name' y 'value'");
            // Trimmed and upper-cased before it is used as a key, so " cod" and "COD" are the same
            // parameter, and sending both is refused as a repetition.
            const std::string name = upper(trim(p["name"].get<std::string>()));
            Variant v;
            try {
                v = wire::decodeVariant(p["value"]);
            } catch (const rtl::Exception& e) { fail(400, "Valor inválido del parámetro " + name + ": " + e.message().toStdString()); }
            if (v.isArray()) fail(400, "Valor inválido del parámetro " + name + ": una lista no es un valor");
            if (given.count(name)) fail(400, "El parámetro " + name + " se indicó dos veces");
            given[name] = v;
        }
    }
    // Surplus names are looked for before missing ones, so a misspelt parameter is reported under
    // the name the client sent.
    for (const auto& [name, v] : given)
        if (std::find(names.begin(), names.end(), name) == names.end())
            fail(422, "El parámetro " + name + " no aparece en la sentencia", "EDatabaseError");
    BoundParams out;
    for (const auto& n : names) {
        auto it = given.find(n);
        if (it == given.end()) fail(422, "Falta el valor del parámetro " + n, "EDatabaseError");
        out.values.push_back(it->second);
    }
    out.names = names;
    out.sql = sqltext::rewrite(sql, refs, [&](int k) { return b.placeholder(k); });
    return out;
}


}  // namespace

// ---- configuration ------------------------------------------------------

void applyConfigKey(Config& cfg, const std::string& key, const std::string& value) {
    // stoll stops at the first character that is no digit and reports where, so "10s" is caught by
    // comparing n with the length. Its own exceptions and the one thrown here end in the same
    // catch, which names the key and the value.
    auto num = [&](long long lo, long long hi) {
        try {
            std::size_t n = 0;
            const long long v = std::stoll(value, &n);
            if (n != value.size() || v < lo || v > hi) throw std::out_of_range("");
            return v;
        } catch (...) {
            throw std::runtime_error("Valor inválido para '" + key + "': '" + value + "'");
        }
    };
    // An option given without a value counts as switched on. Text outside this list, such as "0"
    // or "NO", switches it off.
    auto flag = [&] { const std::string u = upper(value); return u.empty() || u == "1" || u == "S" || u == "TRUE" || u == "YES" || u == "SI"; };
    // Numbers are checked against their range before they are narrowed to int. A key that is not
    // in this chain is offered to http::applyKey, and if that declines it too, the call raises.
    // Keys set one by one stay set when a later one raises.
    if (key == "db") cfg.dbPath = value;
    else if (key == "backend") {
        if (value != "sqlite" && value != "postgres") throw std::runtime_error("Motor desconocido (sqlite o postgres): " + value);
        cfg.backend = value;
    } else if (key == "pg")
        cfg.pgConninfo = value;
    else if (key == "pg-client-role")
        cfg.pgClientRole = value;
    else if (key == "statement-timeout-ms")
        cfg.statementTimeoutMs = int(num(1, 24LL * 3600 * 1000));
    else if (key == "listen")
        cfg.listen = value;
    else if (key == "port")
        cfg.port = int(num(0, 65535));
    else if (key == "init")
        cfg.init = flag();
    else if (key == "max-body")
        cfg.maxBody = std::size_t(num(1024, 1LL << 34));
    else if (key == "bridge")
        cfg.bridge = flag();
    else if (key == "upstream-port")
        cfg.upstreamPort = int(num(1, 65535));
    else if (key == "upstream-allow")
        cfg.upstreamAllow = value;
    else if (key == "upstream-ca")
        cfg.upstreamCa = value;
    else if (key == "date-format")
        cfg.dateFormat = value;
    else if (key == "idle-minutes")
        cfg.idleMinutes = int(num(1, 100000));
    else if (key == "menu-session-minutes")
        cfg.menuSessionMinutes = int(num(1, 100000));
    else if (key == "threads")
        cfg.threads = int(num(1, 1024));
    else if (key == "db-connections")
        cfg.dbConnections = int(num(1, 1000));
    else if (key == "max-threads")
        cfg.maxThreads = int(num(1, 16384));
    else if (key == "session-cache-seconds")
        cfg.sessionCacheSeconds = int(num(0, 60));
    else if (key == "login-max-failures")
        cfg.loginMaxFailures = int(num(1, 1000));
    else if (key == "login-lock-seconds")
        cfg.loginLockSeconds = int(num(0, 86400));
    else if (key == "tls-cert")
        cfg.tlsCert = value;
    else if (key == "tls-key")
        cfg.tlsKey = value;
    else if (key == "instance")
        cfg.instance = value;
    else if (key == "mailbox-key-file")
        cfg.mailboxKeyFile = value;
    else if (key == "delta-tables") {
        DeltaPolicy::parse(value);  // refused here when malformed
        cfg.deltaTables = value;
    } else if (key == "init-serve")
        cfg.init = flag();
    else if (key == "route-idle-minutes")
        cfg.bridgeRouteIdleMinutes = int(num(1, 100000));
    else if (key == "trusted-proxies")
        cfg.trustedProxies = value;
    else if (!http::applyKey(cfg.http, key, value))
        throw std::runtime_error("Opción desconocida: " + key);
}

// Reads either of two formats, told apart by the first character that is not blank: "{" means a
// JSON object, anything else lines of key = value. Both end in applyConfigKey, so names, ranges
// and errors are the same.
void loadConfigFile(const std::string& path, Config& cfg) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("No se pudo leer el archivo de configuración '" + path + "'");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string textIn = ss.str();
    if (trim(textIn).rfind('{', 0) == 0) {
        json j = json::parse(textIn, nullptr, false);
        // A failed parse gives a discarded value, which is no object either, so this one test
        // covers broken JSON and JSON of another kind.
        if (!j.is_object()) throw std::runtime_error("Archivo de configuración JSON inválido: " + path);
        for (auto it = j.begin(); it != j.end(); ++it)
            applyConfigKey(cfg, it.key(), it->is_string() ? it->get<std::string>() : it->dump());
        return;
    }
    std::istringstream lines(textIn);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        ++n;
        line = trim(line);
        // Section headings are skipped like comments: a key means the same under any of them.
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) throw std::runtime_error(path + ":" + std::to_string(n) + ": se esperaba clave = valor");
        // Split at the first equals sign, so the value may hold more of them: "pg = host=db
        // dbname=x" gives the key "pg" and the value "host=db dbname=x".
        applyConfigKey(cfg, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
}

// Checks that the chosen engine has its connection data before opening it. A name other than
// "postgres" leads to SQLite; applyConfigKey lets no third name through.
std::unique_ptr<Backend> openBackend(const Config& cfg) {
    if (cfg.backend == "postgres") {
#ifndef ZOR_HAVE_POSTGRESQL
        throw std::runtime_error("Este servidor se compiló sin el motor PostgreSQL (falta libpq)");
#endif
        if (cfg.pgConninfo.empty()) throw std::runtime_error("Falta --pg: la conexión de PostgreSQL");
        PgOptions o;
        o.conninfo = cfg.pgConninfo;
        o.statementTimeoutMs = cfg.statementTimeoutMs;
        o.clientRole = cfg.pgClientRole;
        return openPostgres(o);
    }
    if (cfg.dbPath.empty()) throw std::runtime_error("Falta --db: la base de datos del servidor");
    return openSqlite(cfg.dbPath, cfg.statementTimeoutMs);
}

json errorBody(const std::string& cls, const std::string& message) {
    return {{"error", {{"class", cls}, {"message", message}}}};
}

// The names dispatch accepts in a provider's path, built once on first use. The name merely opens
// the route: providerOpen and providerApply are not given it and work from the request's body. A
// name missing here is answered with a 404.
const std::vector<std::string>& providerNames() {
    static const std::vector<std::string> names = {
        // report form base, client framework
        "DtsPGnUempr",
        "DtsGnEmpre",
        "DtsGnEmpresa",
        "DtsPTemporal",
        "DtsDulvar",
        "DtsGnEmpr",
        "DtsGnBrelf",
        // notes store
        "DtsPGnNotas",
        "DtsPGnConot",
        "DtsPGnNfile",
        "DtsPGnUsuar",
        "DtsPExiste",
        // report parameter form and deductions processing
        "DtsNmNccon",
        "DtsNmNcipr",
        "DtsNmUccos",
        "DtsNmJedes",
        "DtsNmCarel",
        "DtsNomTerc",
        "DtsNmTerce",
        "DtsNmAcum",
        "DtsNmAcumu1",
        "DtsNmAcum2",
        "DtsNmReint",
        "DtsNmProEmba",
        "DtsProApvo",
        "DtsProDAVo",
        "DtsProDApo",
        "DtsProDLib",
        "DtsProFCon",
        "DtsProRein",
        "DtsProRete",
        "DtsProavol",
        "DtsFirm",
        "DtsFirm1",
        "DtsFirm2",
        "DtsFrm",
    };
    return names;
}

bool isKnownProvider(const std::string& name) {
    const std::string u = upper(name);
    for (const auto& n : providerNames())
        if (upper(n) == u) return true;
    return false;
}

// Gives the place back however the call ended, exceptions included. A lease without a pool has
// nothing to return.
ConnectionPool::Lease::~Lease() {
    if (pool_) pool_->giveBack(std::move(conn_));
}

// Takes a connection back, or with null just the place it occupied. inUse_ counts places taken,
// not open connections, and a place handed straight to a waiter stays counted.
void ConnectionPool::giveBack(std::unique_ptr<Connection> c) {
    if (c && !c->alive()) c.reset();  // a broken connection is closed here
    std::lock_guard lock(mutex_);
    // Parked under the same lock that passes the place on, so the waiter woken below finds this
    // connection in the idle list and need not open a new one.
    if (c && idle_.size() < std::size_t(limit_)) idle_.push_back(std::move(c));
    if (waiters_.empty()) {
        --inUse_;
        return;
    }
    // The place passes to the oldest waiter (inUse_ unchanged); it is woken
    // under the lock, as its Waiter lives on its stack.
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->served = true;
    next->granted.notify_one();
}

// Works in two steps: first a place within the limit, then a connection for it, an idle one if a
// live one is found and a new one otherwise. From the moment the place is taken, each way out must
// either hand it to a Lease or give it back.
ConnectionPool::Lease ConnectionPool::acquire() {
    {
        std::unique_lock lock(mutex_);
        // A free place is not enough while others wait: a newcomer queues behind them, which keeps
        // the order of arrival.
        if (inUse_ < limit_ && waiters_.empty()) {
            ++inUse_;
        } else {
            Waiter me;
            waiters_.push_back(&me);
            // `served` is set under the lock by giveBack, so a spurious wake-up goes back to
            // waiting. inUse_ is not raised here, as the place came with its count.
            me.granted.wait(lock, [&] { return me.served; });
        }
        while (!idle_.empty()) {
            // Taken from the end where giveBack adds, so the connection used last is used again
            // first. A dead one is closed at the end of its turn, while the place is kept for the
            // next try.
            auto c = std::move(idle_.back());
            idle_.pop_back();
            if (c->alive()) return Lease(this, std::move(c));
            // The database closed it (restart): every older idle one is suspect
            // too, and each is checked the same way as it comes up.
        }
    }
    try {
        // Connecting happens after the lock is released, so a slow database does not hold up calls
        // that return or take other connections.
        return Lease(this, backend_.connect());
    } catch (...) {
        // Returns the place alone. Without this, each failed connection would lower the pool's
        // limit by one, and waiting calls would not be woken.
        giveBack(nullptr);
        throw;
    }
}

std::size_t ConnectionPool::idleCount() {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

// Unkeyed and unsalted on purpose of lookup: the same token must give the same hash, which is both
// the key of SV_SESSI and of the session cache. The token itself is a random 256-bit value, and
// the table holds its hash alone.
std::string tokenHash(const std::string& token) {
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    char hex[sizeof out * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, out, sizeof out);
    return hex;
}

// The text returned contains its own random salt and cost settings, so hashing one password twice
// gives two different strings. A check therefore needs libsodium's verify function and cannot
// compare hashes.
std::string hashPassword(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("No hay memoria suficiente para calcular el hash de la clave");
    return out;
}

// ---- the server ---------------------------------------------------------

AppServer::AppServer(Config cfg, std::unique_ptr<Backend> backend)
    : cfg_(std::move(cfg)), backend_(std::move(backend)), pool_(*backend_, cfg_.dbConnections),
      deltaPolicy_(DeltaPolicy::parse(cfg_.deltaTables)),
      logins_(cfg_.loginMaxFailures, cfg_.loginLockSeconds) {
    // Without a key file mailboxKey_ stays null, which providerOpen takes to mean that sealed
    // passwords read as NULL. With one, the stored values are processed before the constructor
    // returns, hence before this object can answer a call.
    if (!cfg_.mailboxKeyFile.empty()) {
        mailboxKey_ = std::make_unique<mailbox::Key>();
        mailbox::Key::load(cfg_.mailboxKeyFile, *mailboxKey_);
        auto lease = pool_.acquire();
        mailbox::bindLegacyValues(*lease, *mailboxKey_);
    }
}

namespace {
// The request's JSON object; its nesting is bounded before it is parsed.
json parseBody(const std::string& body) {
    if (!wire::nestingWithin(body)) fail(400, "Solicitud mal formada: " + wire::nestingRefusal());
    // The false makes a parse error a discarded value instead of an exception, so the client gets
    // the message below and not the library's.
    json req = json::parse(body, nullptr, false);
    if (req.is_discarded()) fail(400, "Solicitud mal formada: el cuerpo no es JSON válido");
    if (!req.is_object()) fail(400, "Solicitud mal formada: se esperaba un objeto JSON");
    return req;
}
// A missing "args" is an empty list; each method decides for itself whether it can work without
// arguments.
VariantArray argsOf(const json& req) { return req.contains("args") ? wire::decodeArray(req["args"]) : VariantArray{}; }
}  // namespace

Response AppServer::handle(const std::string& path, const std::string& body, const std::string& token,
                           const std::string& clientAddress) {
    // The first handler that matches wins, so the specific types stand before the general ones:
    // EConvertError is an rtl::Exception and json::exception a std::exception, and both would
    // otherwise be reported as a 500. Refused or failed statements give 422, a lost connection
    // 503, malformed requests 400.
    try {
        return dispatch(path, body, token, clientAddress);
    } catch (const HttpError& e) {
        return {e.status, errorBody(e.cls, e.message)};
    } catch (const Refused& e) {
        return {422, errorBody("EDatabaseError", e.what())};
    } catch (const ConnectionLost& e) {
        // Only this call fails: the broken connection is not reused.
        return {503, errorBody("EDatabaseError", e.what())};
    } catch (const DbError& e) {
        return {422, errorBody("EDatabaseError", e.what())};
    } catch (const rtl::EConvertError& e) {
        return {400, errorBody("EOleException", "Solicitud mal formada: " + e.message().toStdString())};
    } catch (const json::exception& e) {
        return {400, errorBody("EOleException", std::string("Solicitud mal formada: ") + e.what())};
    } catch (const rtl::Exception& e) {
        return {500, errorBody("EOleException", e.message().toStdString())};
    } catch (const std::exception& e) {
        return {500, errorBody("EOleException", std::string("Error interno del servidor: ") + e.what())};
    }
}

// Routes a call. Nothing of a body is read before its call is known and,
// when it needs one, its session checked: an unauthenticated request costs a
// look at its path and token only.
Response AppServer::dispatch(const std::string& path, const std::string& body, const std::string& token,
                             const std::string& address) {
    // The two log-ins are the routes that read a body without a session, since they are what
    // creates one.
    if (path == "/v1/menu/login") return menuLogin(parseBody(body), address);
    static const std::string methodPrefix = "/v1/method/", providerPrefix = "/v1/provider/";
    if (path.rfind(methodPrefix, 0) == 0) {
        const std::string name = path.substr(methodPrefix.size());
        if (name == "ProgramLogin") return programLogin(argsOf(parseBody(body)), address);
        // Set_Appserver is called before the log-in (bridge mode); a plain server ignores it.
        if (name == "Set_Appserver") return {200, {{"result", wire::encodeVariant(Variant())}, {"out", json::array()}}};
        static const std::set<std::string> known = {"AsignaEmpresa", "ActualizarSalidas", "BuscarFechaServidor",
                                                    "BuscarPathProgramaArreglo", "Generic"};
        if (!known.count(name)) fail(404, "Método desconocido: " + name);
        if (token.empty()) fail(401, "Sesión no válida o vencida");
        // One connection serves both the session check and the call itself. If the pool is
        // exhausted, this line waits; the lease returns the connection when the call ends, also by
        // an exception.
        auto lease = pool_.acquire();
        Connection& c = *lease;
        const Session s = requireSession(c, token);
        return method(c, name, argsOf(parseBody(body)), s);
    }
    if (path.rfind(providerPrefix, 0) == 0) {
        const std::string rest = path.substr(providerPrefix.size());
        const auto slash = rest.find('/');
        const std::string name = rest.substr(0, slash);
        // "DtsFirm/open" splits into the name and "open". Without a slash the name is the whole
        // rest and the operation is empty, which the test below refuses.
        const std::string op = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        if (!isKnownProvider(name)) fail(404, "Proveedor desconocido: " + name);
        if (op != "open" && op != "apply") fail(404, "Operación desconocida del proveedor " + name + ": " + op);
        if (token.empty()) fail(401, "Sesión no válida o vencida");
        auto lease = pool_.acquire();
        Connection& c = *lease;
        // The true accepts a recent check from the session cache. Access withdrawn directly in the
        // database can thus take until the cache entry runs out to show here.
        const Session s = requireSession(c, token, true);
        const json req = parseBody(body);
        return op == "open" ? providerOpen(c, req, s) : providerApply(c, req, s);
    }
    fail(404, "Recurso desconocido: " + path);
}

// Turns a token into the user, company, program and access scope a call works with, or raises. A
// cached answer is returned at once; otherwise the row is read, its idle time checked, the user's
// access loaded, the last use recorded, and the result cached. A caller gets a copy, so later
// changes to the cache do not reach it.
AppServer::Session AppServer::requireSession(Connection& c, const std::string& token, bool cached) {
    if (token.empty()) fail(401, "Sesión no válida o vencida");
    Session s;
    s.hash = tokenHash(token);
    const auto steadyNow = std::chrono::steady_clock::now();
    if (cached && cfg_.sessionCacheSeconds > 0) {
        std::lock_guard lock(cacheMutex_);
        auto it = sessions_.find(s.hash);
        if (it != sessions_.end() && steadyNow < it->second.until) return it->second.session;
    }
    // Stays -1 when no row is found, as the lambda then never runs; that tells an unknown token
    // from one that has been idle too long.
    std::int64_t last = -1;
    query(c, "SELECT COD_USUA, COD_EMPR, COD_PROG, FEC_ULTI FROM SV_SESSI WHERE TOK_HASH = ?1 AND TIP_SESI = 'P'",
          {text(s.hash)}, [&](Statement& st) {
              s.user = st.cell(0).s;
              s.company = int(st.cell(1).i);
              s.program = st.cell(2).s;
              last = st.cell(3).i;
          });
    const std::int64_t now = nowSeconds();
    // With idleMinutes at 30, a session last used 1800 seconds ago still passes and one second
    // more ends it.
    if (last < 0 || now - last > std::int64_t(cfg_.idleMinutes) * 60) {
        // The cached copy goes together with the row; left in place it could go on answering
        // provider calls.
        forgetSession(s.hash);
        if (last >= 0) execute(c, "DELETE FROM SV_SESSI WHERE TOK_HASH = ?1", {text(s.hash)});
        fail(401, "Sesión no válida o vencida");
    }
    // The session follows its user: it ends once the user is inactive or
    // gone, or no longer holds the company it works in; while the user is
    // denied the program in that company it serves nothing.
    const guard::UserAccess access = guard::loadUserAccess(c, s.user);
    if (!access.exists || !access.active || !access.holds(s.company)) {
        forgetSession(s.hash);
        execute(c, "DELETE FROM SV_SESSI WHERE TOK_HASH = ?1", {text(s.hash)});
        fail(401, "Sesión no válida o vencida");
    }
    if (!access.granted(s.company)) {
        // The row is kept here, unlike above: once the program is allowed again, the same token
        // works without a new log-in.
        forgetSession(s.hash);
        fail(403, guard::kProgramDenied);
    }
    s.scope = access.scope();
    // The last use is written at most every 15 seconds (it only has to bound
    // the idle time); a cached check never outlives the next write.
    constexpr std::int64_t kTouchSeconds = 15;
    // `last` is moved along with the row because the cache time below is counted from it.
    if (now - last >= kTouchSeconds) {
        execute(c, "UPDATE SV_SESSI SET FEC_ULTI = ?1 WHERE TOK_HASH = ?2", {Variant(now), text(s.hash)});
        last = now;
    }
    if (cfg_.sessionCacheSeconds > 0) {
        // With a last write 10 seconds ago and a cache of 60 seconds, keep is min(60, 10 + 5 - 10
        // seconds elapsed), that is 5; right after a write it is 15. The next uncached check then
        // comes when the last use is due to be written again.
        const std::int64_t keep = std::min<std::int64_t>(cfg_.sessionCacheSeconds, last + kTouchSeconds - now);
        std::lock_guard lock(cacheMutex_);
        if (sessions_.size() >= 100000) {  // bounded: drop what has run out, then everything
            for (auto it = sessions_.begin(); it != sessions_.end();) it = it->second.until <= steadyNow ? sessions_.erase(it) : std::next(it);
            if (sessions_.size() >= 100000) sessions_.clear();
        }
        if (keep > 0) sessions_[s.hash] = {s, steadyNow + std::chrono::seconds(keep)};
    }
    return s;
}

// Clears the memory copy alone; the row is the caller's business. Needed after a change to a
// session's row that a cached copy would hide.
void AppServer::forgetSession(const std::string& hash) {
    std::lock_guard lock(cacheMutex_);
    sessions_.erase(hash);
}

// Looks in the cache under the upper-cased name and reads from the database on a miss. The lock is
// not held during that read, so two calls may read the same table at once; the later one simply
// overwrites the entry.
std::vector<TableColumn> AppServer::tableColumns(Connection& c, const std::string& table) {
    // Clients cannot change the schema; an administrator's change is seen
    // within this time.
    constexpr auto kKeep = std::chrono::seconds(30);
    const std::string key = upper(table);
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(cacheMutex_);
        auto it = columns_.find(key);
        if (it != columns_.end() && now < it->second.until) return it->second.columns;
    }
    auto cols = c.tableColumns(table);
    // An empty result, as for a table that does not exist, is not kept, so a table created
    // afterwards is seen on the next call.
    if (!cols.empty()) {
        std::lock_guard lock(cacheMutex_);
        if (columns_.size() > 10000) columns_.clear();
        columns_[key] = {cols, now + kKeep};
    }
    return cols;
}

// Creates the token, stores its hash with the session's data, and returns the token itself. This
// is the one moment the token is at hand: it cannot be recovered from the table later.
std::string AppServer::newSession(Connection& c, char kind, const std::string& user, int company,
                                  const std::string& program, const std::string& ip) {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    // Thirty-two bytes make 64 hexadecimal digits, plus the terminating zero that sodium_bin2hex
    // writes.
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    const std::string token = hex;
    const std::int64_t now = nowSeconds();
    // A session of kind 'M' ends at a fixed time. The others have no such time, and for kind 'P'
    // the idle time decides, measured from FEC_ULTI.
    const Variant expires = kind == 'M' ? Variant(now + std::int64_t(cfg_.menuSessionMinutes) * 60) : Variant::null();
    // Sessions that have run out are removed whenever a new one is made, so the table is kept
    // small without a separate task.
    execute(c, "DELETE FROM SV_SESSI WHERE (TIP_SESI = 'M' AND FEC_VENC < ?1) OR (TIP_SESI = 'P' AND FEC_ULTI < ?2)",
            {Variant(now), Variant(now - std::int64_t(cfg_.idleMinutes) * 60)});
    execute(c,
            "INSERT INTO SV_SESSI (TOK_HASH, TIP_SESI, COD_USUA, COD_EMPR, COD_PROG, DIR_IPCL, FEC_CREA, FEC_ULTI, FEC_VENC) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8)",
            {text(tokenHash(token)), text(std::string(1, kind)), text(user), Variant(std::int32_t(company)), text(program),
             text(ip), Variant(now), expires});
    return token;
}

// Loads the user's access anew on each call and asks for `granted`, the condition requireSession
// also sets before it serves a session, and not just for holding the company.
bool AppServer::userHasCompany(Connection& c, const std::string& user, int company) {
    return guard::loadUserAccess(c, user).granted(company);
}

// Runs a named method for a session already checked. Answers have the form {"result", "out"},
// where "out" lists the values the method returns through its parameters.
Response AppServer::method(Connection& c, const std::string& name, const VariantArray& args, const Session& s) {
    auto answer = [](const Variant& result, const VariantArray& out) {
        return Response{200, {{"result", wire::encodeVariant(result)}, {"out", wire::encodeArray(out)}}};
    };
    if (name == "AsignaEmpresa") {
        if (args.empty()) fail(400, "Solicitud mal formada: AsignaEmpresa espera el código de la empresa");
        const int company = toCompany(args[0]);
        if (!userHasCompany(c, s.user, company))
            fail(403, "El usuario " + trim(s.user) + " no tiene permisos para la empresa " + std::to_string(company));
        execute(c, "UPDATE SV_SESSI SET COD_EMPR = ?1 WHERE TOK_HASH = ?2", {Variant(std::int32_t(company)), text(s.hash)});
        // After the update, not before: a call running in between could otherwise cache the old
        // company again. Without this line, provider calls could go on in the previous company
        // until the cached entry ran out.
        forgetSession(s.hash);
        return answer(Variant(), {});
    }
    if (name == "ActualizarSalidas") {
        std::string program = args.empty() ? std::string() : trim(str(args[0]));
        // A missing or blank program name means the session's own program.
        if (program.empty()) program = s.program;
        execute(c, "INSERT INTO SV_SALID (COD_USUA, COD_EMPR, COD_PROG, FEC_SALI) VALUES (?1, ?2, ?3, ?4)",
                {text(s.user), Variant(std::int32_t(s.company)), text(program), text(nowIso())});
        return answer(Variant(), {});
    }
    if (name == "BuscarFechaServidor") return answer(Variant::dateTime(QDateTime::currentDateTime()), {});
    if (name == "BuscarPathProgramaArreglo") {
        if (args.empty()) fail(400, "Solicitud mal formada: BuscarPathProgramaArreglo espera la lista de programas");
        std::string list;
        if (args[0].isArray()) {
            for (const auto& v : args[0].toArray()) list += (list.empty() ? "" : ",") + str(v);
        } else {
            list = str(args[0]);
        }
        // "A","B",..."Z  : codes in double quotes separated by commas, the last
        // one possibly without its closing quote.
        std::vector<std::string> codes;
        std::string cur;
        bool inQuote = false;
        for (char ch : list) {
            // Quotes are dropped and just switch the meaning of a comma: inside them it belongs to
            // the code. For "A","B without the last quote the result is still A and B.
            if (ch == '"') {
                inQuote = !inQuote;
                continue;
            }
            if (ch == ',' && !inQuote) {
                codes.push_back(upper(trim(cur)));
                cur.clear();
                continue;
            }
            cur += ch;
        }
        // The last code has no comma after it, so it is added once the loop is done. An empty list
        // yields one empty code here, which the next line removes.
        codes.push_back(upper(trim(cur)));
        if (codes.size() == 1 && codes[0].empty()) codes.clear();
        std::string paths;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            std::string path;
            if (!codes[i].empty())
                // The catalogue keeps codes as entered ("KNmNccon"): compared upper-cased.
                query(c, "SELECT PAT_PROG FROM SV_PROGR WHERE upper(COD_PROG) = ?1", {text(codes[i])},
                      [&](Statement& st) { path = st.cell(0).s; });
            // The paths answer the codes by position, so an unknown or empty code leaves its place
            // empty: with the second of three unknown, the text is "pathA,,pathC".
            if (i) paths += ',';
            paths += path;
        }
        return answer(Variant(std::int32_t(0)), {Variant(VariantArray{text(paths)})});
    }
    if (name == "Generic") return generic(c, args, s);
    fail(404, "Método desconocido: " + name);
}

// Runs the function named by the first element of the list. Failures inside a function are not
// HTTP errors: the answer is a 200 whose result is 1 with the message as its first text, while 0
// means success. A list that is missing or empty is a malformed request and gives a 400.
Response AppServer::generic(Connection& c, const VariantArray& args, const Session& s) {
    auto answer = [](int status, VariantArray out) {
        return Response{200, {{"result", wire::encodeVariant(Variant(std::int32_t(status)))}, {"out", json::array({wire::encodeVariant(Variant(std::move(out)))})}}};
    };
    if (args.empty() || !args[0].isArray() || args[0].arrayLength() == 0)
        fail(400, "Solicitud mal formada: Generic espera una lista con el nombre de la función");
    const auto& in = args[0].toArray();
    const std::string fn = trim(str(in[0]));
    // Turns the error toCompany raises into text, so that it can travel in an answer of status 1,
    // and adds the check that the user may work in that company.
    auto companyArg = [&](int& company, std::string& error) {
        if (in.size() < 2) {
            error = "Falta el código de la empresa";
            return false;
        }
        try {
            company = toCompany(in[1]);
        } catch (const HttpError& e) {
            error = e.message;
            return false;
        }
        if (!userHasCompany(c, s.user, company)) {
            error = "El usuario " + trim(s.user) + " no tiene permisos para la empresa " + std::to_string(company);
            return false;
        }
        return true;
    };
    // Taken from the session and not from the arguments, so a client reads and writes the
    // parameters of the program it logged in with.
    const std::string program = upper(trim(s.program));
    if (fn == "LeerArchivoIni") {
        int company = 0;
        std::string error;
        if (!companyArg(company, error)) return answer(1, {text(error)});
        std::string content;
        query(c, "SELECT TXT_ARCH FROM SV_ARINI WHERE COD_EMPR = ?1 AND COD_PROG = ?2",
              {Variant(std::int32_t(company)), text(program)}, [&](Statement& st) { content = st.cell(0).s; });
        // A company and program without a stored text give status 0 and an empty content, the same
        // as a stored empty one.
        return answer(0, {text(""), text(content)});
    }
    if (fn == "GuardarArchivoIni") {
        int company = 0;
        std::string error;
        if (!companyArg(company, error)) return answer(1, {text(error)});
        if (in.size() < 3) return answer(1, {text("Falta el texto del archivo de parámetros")});
        // Inserts or replaces in one statement, so two clients saving at once do not fail on a
        // duplicate; the last one to save wins. It relies on COD_EMPR and COD_PROG being unique
        // together.
        execute(c,
                "INSERT INTO SV_ARINI (COD_EMPR, COD_PROG, TXT_ARCH, FEC_ACTU) VALUES (?1, ?2, ?3, ?4) "
                "ON CONFLICT (COD_EMPR, COD_PROG) DO UPDATE SET TXT_ARCH = excluded.TXT_ARCH, FEC_ACTU = excluded.FEC_ACTU",
                {Variant(std::int32_t(company)), text(program), text(str(in[2])), text(nowIso())});
        return answer(0, {text("")});
    }
    return answer(1, {text("Función remota desconocida: " + fn)});
}

// Runs a client's SELECT and writes its rows as a data packet. If each column has a declared type,
// rows go out as they are read; otherwise, and for the mail sender's statement, all rows are kept
// first, because the field list stands before the rows and depends on them.
Response AppServer::providerOpen(Connection& c, const json& req, const Session& session) {
    const std::string sql = stringMember(req, "sql", true);
    const BoundParams bp = bindNamed(*backend_, sql, req.contains("params") ? req["params"] : json());
    const std::string mainTable = mainTableOf(req, sql);
    // The mailbox password (GN_USUAR.PAS_MBOX) leaves the server only through
    // the mail sender's statement, for the session's own user, decrypted.
    // Any other statement meets the engine's guard: on SQLite the column
    // reads as NULL, on PostgreSQL the client role cannot read it (refused).
    // The same statement for another user gives that user's name and address
    // and a NULL password (the notes send from another user's mailbox only
    // when it has one).
    const bool sender = mailbox::isSenderStatement(sql);
    bool ownMailbox = false;
    std::unique_ptr<Statement> st;
    if (sender) {
        const Variant& who = bp.values.at(0);
        // Compared without blanks or case. A value that is not a string counts as another user,
        // and so gets no password.
        ownMailbox = who.type() == rtl::VarType::String && upper(trim(str(who))) == upper(trim(session.user));
        st = c.prepare(mailbox::senderStatement(), false);
        // The own user: the session's code, whatever blanks the client added.
        st->bind(1, ownMailbox ? text(trim(session.user)) : who);
    } else {
        // The connection comes from the pool and may last have served another session, so its
        // scope is set before the client's statement is prepared.
        c.setClientScope(session.scope);
        st = c.prepare(bp.sql, true);
        st->setParameterNames(bp.names);
        for (std::size_t i = 0; i < bp.values.size(); ++i) st->bind(int(i) + 1, bp.values[i]);
    }

    const int n = st->columnCount();
    const std::size_t width = std::size_t(n);
    std::vector<ColumnInfo> cols;
    std::vector<TypeInfo> types;
    cols.reserve(width);
    types.reserve(width);
    bool allKnown = true;
    for (int i = 0; i < n; ++i) {
        cols.push_back(st->column(i));
        types.push_back(typeFromDecl(cols.back().declType));
        allKnown = allKnown && types.back().known;
    }
    // The packet is written as text directly: a tree of hundreds of thousands
    // of cells would cost more than reading them from the database.
    auto writeFields = [&](std::string& out) {
        out += "{\"fields\":[";
        for (int i = 0; i < n; ++i) {
            wire::FieldDesc f;
            f.name = QString::fromStdString(cols[i].name);
            f.type = types[i].type;
            f.size = (f.type == FieldType::String || f.type == FieldType::FixedChar) ? types[i].size : 0;
            f.required = cols[i].notNull;
            // A column is marked as key if it belongs to the table the statement is about; the
            // primary key of a joined table does not identify a row of the result.
            f.key = cols[i].primaryKey && !mainTable.empty() && upper(cols[i].table) == mainTable;
            if (i) out.push_back(',');
            out += wire::encodeFieldDesc(f).dump(-1, ' ', false, json::error_handler_t::replace);
        }
        out += "],\"rows\":[";
    };
    std::string out;
    if (allKnown && !sender) {
        // Every column has its declared type: each row goes into the text as
        // it is read, through one cell per column kept from row to row.
        writeFields(out);
        PacketWriter w;
        std::vector<Cell> cells(width);
        bool first = true;
        while (st->step()) {
            // The first row opens the list's first element, the later ones bring the comma and
            // line break with them, giving [1,"A"], a new line, then [2,"B"].
            w.put(first ? "[" : kRowBreak);
            first = false;
            for (int i = 0; i < n; ++i) {
                Cell& cl = cells[std::size_t(i)];
                st->readCell(i, cl);
                if (i) w.put(',');
                appendCell(w, cl, types[std::size_t(i)].type);
            }
            w.put(']');
        }
        return w.finish(std::move(out));
    }

    // Expressions, and the mail sender's statement, need every row before the
    // first is written: the rows are kept, row after row in one table of cells.
    std::vector<Cell> cells;
    std::size_t count = 0;
    while (st->step()) {
        // Growing the table may move its cells, so they are addressed by index: in a table three
        // columns wide, column 1 of row 2 is cell 7.
        cells.resize(cells.size() + width);
        for (int i = 0; i < n; ++i) st->readCell(i, cells[count * width + std::size_t(i)]);
        ++count;
    }
    auto at = [&](std::size_t row, int column) -> Cell& { return cells[row * width + std::size_t(column)]; };
    // Wipes the decrypted passwords however this call ends.
    struct Wipe {
        // A reference, so this object must be declared after `cells`: it is then destroyed first,
        // while the cells still exist. A column of -1 means there is nothing to wipe.
        std::vector<Cell>& cells;
        std::size_t width;
        int column;
        ~Wipe() {
            if (column < 0) return;
            for (std::size_t k = std::size_t(column); k < cells.size(); k += width) sodium_memzero(cells[k].s.data(), cells[k].s.size());
        }
    } wipe{cells, width, sender ? 2 : -1};
    if (sender) {
        // Column 2 is PAS_MBOX. Another user's, or a sealed one without a
        // key, reads as NULL; a value stored in clear before the key was
        // introduced is given as it is (to its own user only) until
        // --set-mailbox stores it sealed; a value that does not open under
        // the key is an error whose text says nothing of the value.
        for (std::size_t k = 0; k < count; ++k) {
            Cell& cl = at(k, 2);
            if (cl.kind == Cell::Kind::Null) continue;
            std::string plain;
            // A value stored in clear for the session's own user needs no opening and stays in its
            // cell; the wiping at the end covers it too.
            if (ownMailbox && !mailbox::isSealed(cl.s)) continue;
            if (!ownMailbox || !mailboxKey_) {
                sodium_memzero(cl.s.data(), cl.s.size());
                cl = Cell{};
                continue;
            }
            const bool ok = mailbox::open(*mailboxKey_, cl.s, trim(session.user), plain);
            // The sealed text is cleared before the outcome is looked at, so it is gone on both
            // ways out.
            sodium_memzero(cl.s.data(), cl.s.size());
            if (!ok) fail(422, "No se pudo descifrar la clave del buzón con la llave del servidor", "EDatabaseError");
            cl.kind = Cell::Kind::Text;
            cl.s = std::move(plain);
        }
    }
    // Expressions take their type from the values they produced.
    for (int i = 0; i < n; ++i) {
        // Declared columns keep their type; this pass reaches just the others. One blob makes the
        // column Blob, else one text makes it String, else one real makes it Float: values 1 and
        // 2.5 give Float, and the 1 is sent as a double. Nulls have no say.
        if (types[std::size_t(i)].known) continue;
        bool anyReal = false, anyText = false, anyBlob = false, anyInt = false, wide = false;
        std::size_t maxLen = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const Cell& cl = at(k, i);
            switch (cl.kind) {
                case Cell::Kind::Integer:
                    anyInt = true;
                    // A single value outside 32 bits, such as 3,000,000,000, makes the whole
                    // column LargeInt.
                    wide = wide || cl.i < INT32_MIN || cl.i > INT32_MAX;
                    break;
                case Cell::Kind::Real: anyReal = true; break;
                case Cell::Kind::Text:
                    anyText = true;
                    maxLen = std::max(maxLen, utf16Length(cl.s));
                    break;
                case Cell::Kind::Blob: anyBlob = true; break;
                default: break;
            }
        }
        TypeInfo& t = types[std::size_t(i)];
        if (anyBlob) t.type = FieldType::Blob;
        else if (anyText) {
            t.type = FieldType::String;
            // At least 1, so a column of empty texts does not get a size of zero; a column holding
            // nothing but nulls, or no rows, gets the same size below.
            t.size = int(std::max<std::size_t>(maxLen, 1));
        } else if (anyReal)
            t.type = FieldType::Float;
        else if (anyInt)
            t.type = wide ? FieldType::LargeInt : FieldType::Integer;
        else {
            t.type = FieldType::String;
            t.size = 1;
        }
    }
    writeFields(out);
    // Marked secret for the mail sender's statement, as its rows may hold a decrypted password and
    // the writer's pieces would otherwise be released with it.
    PacketWriter w(sender);
    for (std::size_t k = 0; k < count; ++k) {
        w.put(k ? kRowBreak : "[");
        for (int i = 0; i < n; ++i) {
            if (i) w.put(',');
            appendCell(w, at(k, i), types[std::size_t(i)].type);
        }
        w.put(']');
    }
    return w.finish(std::move(out));
}

}  // namespace zorsrv
