// The answer of a provider open decoded as it is read: the field
// descriptions are small and become a JSON tree; the rows, which can be
// hundreds of thousands, go straight from the text into typed cells, with no
// tree in between. A large list of rows is read in pieces on several threads:
// the server ends each row but the last with ",\n", and a raw line break can
// stand nowhere else in the packet's JSON (inside a text it is escaped), so
// the pieces start where a line does.
#include "wire.h"

#include "platform/rtl/exceptions.h"

#include <QThread>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>

namespace wire {

namespace {

[[noreturn]] void bad(const QString& what) { throw rtl::EConvertError(QStringLiteral("Paquete de datos inválido: %1").arg(what)); }

// A reader of the answer's text for the rows: the packet is written by the
// server in one known shape, and reading it directly is several times faster
// than a general parser's events. Anything unexpected raises.
class Reader {
public:
    // Reads [from, to); positions in messages count from `begin`.
    Reader(const char* begin, const char* from, const char* to) : p_(from), end_(to), begin_(begin) {}

    void ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool at(char c) {
        ws();
        return p_ < end_ && *p_ == c;
    }
    void expect(char c) {
        if (!at(c)) bad(QStringLiteral("se esperaba '%1' en la posición %2").arg(QLatin1Char(c)).arg(pos()));
        ++p_;
    }
    bool eat(char c) {
        if (at(c)) {
            ++p_;
            return true;
        }
        return false;
    }
    std::size_t pos() const { return std::size_t(p_ - begin_); }
    const char* here() const { return p_; }
    bool done() {
        ws();
        return p_ == end_;
    }

    // A string, its escapes decoded, into `out`.
    void string(std::string& out) {
        const std::string_view v = text(out);
        if (v.data() != out.data()) out.assign(v);
    }

    // A string's text: a view of the packet itself when the string has no
    // escapes (the common case), else decoded into `scratch`.
    std::string_view text(std::string& scratch) {
        expect('"');
        const char* q = p_;
        while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
        if (q < end_ && *q == '"') {
            const std::string_view v(p_, std::size_t(q - p_));
            p_ = q + 1;
            return v;
        }
        scratch.assign(p_, std::size_t(q - p_));
        p_ = q;
        for (;;) {
            q = p_;
            while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
            scratch.append(p_, std::size_t(q - p_));
            p_ = q;
            if (p_ >= end_) bad(QStringLiteral("texto sin cerrar"));
            if (*p_ == '"') {
                ++p_;
                return scratch;
            }
            if (*p_ != '\\') bad(QStringLiteral("carácter de control en un texto"));
            if (++p_ >= end_) bad(QStringLiteral("texto sin cerrar"));
            const char e = *p_++;
            switch (e) {
                case '"': scratch.push_back('"'); break;
                case '\\': scratch.push_back('\\'); break;
                case '/': scratch.push_back('/'); break;
                case 'b': scratch.push_back('\b'); break;
                case 'f': scratch.push_back('\f'); break;
                case 'n': scratch.push_back('\n'); break;
                case 'r': scratch.push_back('\r'); break;
                case 't': scratch.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') bad(QStringLiteral("sustituto UTF-16 sin pareja"));
                        p_ += 2;
                        const std::uint32_t lo = hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) bad(QStringLiteral("sustituto UTF-16 sin pareja"));
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        bad(QStringLiteral("sustituto UTF-16 sin pareja"));
                    }
                    utf8(scratch, cp);
                    break;
                }
                default: bad(QStringLiteral("escape desconocido en un texto"));
            }
        }
    }

    // A JSON value of any kind skipped; its text returned (the field list).
    std::string_view skipValue(int depth = 0) {
        if (depth > 64) bad(QStringLiteral("anidamiento excesivo"));
        ws();
        const char* b = p_;
        if (p_ >= end_) bad(QStringLiteral("fin inesperado"));
        if (*p_ == '"') {
            std::string tmp;
            text(tmp);
        } else if (*p_ == '[' || *p_ == '{') {
            const char close = *p_ == '[' ? ']' : '}';
            const bool obj = *p_ == '{';
            ++p_;
            if (!eat(close)) {
                do {
                    if (obj) {
                        std::string k;
                        text(k);
                        expect(':');
                    }
                    skipValue(depth + 1);
                } while (eat(','));
                expect(close);
            }
        } else {
            while (p_ < end_ && *p_ != ',' && *p_ != ']' && *p_ != '}' && *p_ != ' ' && *p_ != '\n' && *p_ != '\r' && *p_ != '\t') ++p_;
            if (p_ == b) bad(QStringLiteral("valor vacío"));
        }
        return {b, std::size_t(p_ - b)};
    }

    // One scalar cell: its kind and value (a string's text in `s`, which may
    // point into the packet or into `scratch`).
    enum class Kind { Null,
                      Bool,
                      Int,
                      Float,
                      String };
    Kind scalar(std::int64_t& i, double& r, bool& b, std::string_view& s, std::string& scratch) {
        ws();
        if (p_ >= end_) bad(QStringLiteral("fin inesperado"));
        const char c = *p_;
        if (c == '"') {
            s = text(scratch);
            return Kind::String;
        }
        if (c == 'n') {
            word("null");
            return Kind::Null;
        }
        if (c == 't') {
            word("true");
            b = true;
            return Kind::Bool;
        }
        if (c == 'f') {
            word("false");
            b = false;
            return Kind::Bool;
        }
        const char* q = p_;
        if (q < end_ && *q == '-') ++q;
        bool isFloat = false;
        while (q < end_ && ((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E' || *q == '+' || *q == '-')) {
            if (*q == '.' || *q == 'e' || *q == 'E') isFloat = true;
            ++q;
        }
        if (!isFloat) {
            const auto res = std::from_chars(p_, q, i);
            if (res.ec == std::errc() && res.ptr == q) {
                p_ = q;
                return Kind::Int;
            }
            if (res.ec != std::errc::result_out_of_range) bad(QStringLiteral("número inválido en la posición %1").arg(pos()));
        }
        const auto res = std::from_chars(p_, q, r);
        if (res.ec != std::errc() || res.ptr != q) bad(QStringLiteral("número inválido en la posición %1").arg(pos()));
        p_ = q;
        return Kind::Float;
    }

private:
    void word(const char* w) {
        const std::size_t n = std::strlen(w);
        if (std::size_t(end_ - p_) < n || std::memcmp(p_, w, n) != 0) bad(QStringLiteral("valor inválido en la posición %1").arg(pos()));
        p_ += n;
    }
    std::uint32_t hex4() {
        if (end_ - p_ < 4) bad(QStringLiteral("escape \\u incompleto"));
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= std::uint32_t(c - 'A' + 10);
            else
                bad(QStringLiteral("escape \\u inválido"));
        }
        return v;
    }
    static void utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) out.push_back(char(cp));
        else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    const char* p_;
    const char* end_;
    const char* begin_;
};

rtl::Variant typedCell(Reader::Kind kind, std::int64_t i, double r, bool b, std::string_view s, FieldType t) {
    using K = Reader::Kind;
    if (kind == K::Null) return rtl::Variant::null();
    const bool isNum = kind == K::Int || kind == K::Float;
    auto wrong = [&]() -> rtl::Variant {
        bad(QStringLiteral("celda de tipo '%1' con un valor de otro tipo").arg(QString::fromLatin1(fieldTypeName(t))));
    };
    auto integer = [&]() -> std::int64_t {
        if (kind == K::Int) return i;
        if (!(r >= -9.2e18 && r <= 9.2e18)) bad(QStringLiteral("entero fuera de rango"));
        return std::int64_t(r);
    };
    switch (t) {
        case FieldType::String:
        case FieldType::FixedChar:
        case FieldType::Memo:
            if (kind != K::String) return wrong();
            return rtl::Variant(QString::fromUtf8(s.data(), qsizetype(s.size())));
        case FieldType::SmallInt: {
            if (!isNum) return wrong();
            const auto v = integer();
            if (v < INT16_MIN || v > INT16_MAX) bad(QStringLiteral("entero de 16 bits fuera de rango"));
            return rtl::Variant(std::int16_t(v));
        }
        case FieldType::Integer: {
            if (!isNum) return wrong();
            const auto v = integer();
            if (v < INT32_MIN || v > INT32_MAX) bad(QStringLiteral("entero de 32 bits fuera de rango"));
            return rtl::Variant(std::int32_t(v));
        }
        case FieldType::LargeInt:
            if (!isNum) return wrong();
            return rtl::Variant(integer());
        case FieldType::Float:
            if (!isNum) return wrong();
            return rtl::Variant(kind == K::Float ? r : double(i));
        case FieldType::Currency:
            if (!isNum) return wrong();
            return rtl::Variant(rtl::Currency{integer()});
        case FieldType::Boolean:
            if (kind != K::Bool) return wrong();
            return rtl::Variant(b);
        case FieldType::DateTime:
        case FieldType::Date: {
            if (kind != K::String) return wrong();
            IsoParts parts;
            if (parseIsoFast(s, parts)) return rtl::Variant::dateTime(toDateTime(parts));
            return rtl::Variant::dateTime(dateTimeFromIso(std::string(s)));
        }
        case FieldType::Blob:
            if (kind != K::String) return wrong();
            return decodeCell(json(std::string(s)), t);
    }
    return wrong();
}

using Rows = std::vector<std::vector<rtl::Variant>>;

bool isTextType(FieldType t) { return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::Memo; }

// Rows of the list from the reader's position on, each followed by ',' but
// the last: to the end of the reader's range when it is a piece that another
// piece follows, else to the list's end, whose ']' is left to the caller.
void readRows(Reader& in, const std::vector<FieldDesc>& fields, Rows& rows, bool followed) {
    const std::size_t n = fields.size();
    std::string scratch;
    // Per column, the text of the cell above as it stands in the packet (none
    // when it was decoded from escapes): a text equal to it shares the cell's
    // characters instead of being converted again (names and codes repeat
    // down a column sorted by them).
    std::vector<std::string_view> above(n);
    for (;;) {
        in.expect('[');
        std::vector<rtl::Variant> row;
        row.reserve(n);
        const std::vector<rtl::Variant>* prev = rows.empty() ? nullptr : &rows.back();
        if (!in.eat(']')) {
            do {
                const std::size_t c = row.size();
                if (c >= n) bad(QStringLiteral("fila con un número de celdas distinto al de campos"));
                std::int64_t i = 0;
                double r = 0;
                bool b = false;
                std::string_view s;
                const auto kind = in.scalar(i, r, b, s, scratch);
                const bool text = kind == Reader::Kind::String && isTextType(fields[c].type);
                if (text && prev && above[c].data() && s == above[c] && (*prev)[c].type() == rtl::VarType::String) {
                    row.push_back((*prev)[c]);
                    continue;
                }
                row.push_back(typedCell(kind, i, r, b, s, fields[c].type));
                above[c] = text && !scratch.empty() && s.data() == scratch.data() ? std::string_view() : (text ? s : std::string_view());
            } while (in.eat(','));
            in.expect(']');
        }
        if (row.size() != n) bad(QStringLiteral("fila con un número de celdas distinto al de campos"));
        rows.push_back(std::move(row));
        if (followed) {
            in.expect(',');
            if (in.done()) return;  // the next piece begins here
        } else if (!in.eat(',')) {
            return;
        }
    }
}

// The least text a piece holds: a smaller list is read on the calling thread
// alone. (Pieces of 1 MiB read the detail answers of a batch a little faster,
// but the texts the reading threads allocate stay in their own memory arenas:
// the size-200 batch then peaked 18 MB higher.)
constexpr std::size_t kPieceBytes = std::size_t(4) << 20;

// The list's rows from `in` (after its '['), in pieces on several threads when
// the rest of the packet is large and line breaks mark where rows begin. The
// error raised is that of the first piece that failed, the one a reading from
// the start would meet first.
void readRowList(Reader& in, const char* begin, const char* end, const std::vector<FieldDesc>& fields, Rows& rows) {
    const char* from = in.here();
    const std::size_t size = std::size_t(end - from);
    // The processors this process may run on (its affinity), not all the machine's.
    const std::size_t cores = std::size_t(std::max(1, QThread::idealThreadCount()));
    const std::size_t wanted = std::min<std::size_t>({cores, 8, size / kPieceBytes});
    std::vector<const char*> starts{from};
    for (std::size_t k = 1; k < wanted; ++k) {
        const char* target = from + size / wanted * k;
        if (target <= starts.back()) continue;
        const auto* nl = static_cast<const char*>(std::memchr(target, '\n', std::size_t(end - target)));
        if (!nl) break;
        // A row starts after ",\n"; anything else leaves the rest to the previous piece.
        if (nl[-1] != ',' || nl + 1 >= end || nl[1] != '[') continue;
        starts.push_back(nl + 1);
    }
    if (starts.size() == 1) {
        readRows(in, fields, rows, false);
        return;
    }
    const std::size_t pieces = starts.size();
    std::vector<Rows> parts(pieces);
    std::vector<std::exception_ptr> errors(pieces);
    std::vector<const char*> ends(pieces, nullptr);
    auto read = [&](std::size_t k) {
        try {
            const bool last = k + 1 == pieces;
            Reader r(begin, starts[k], last ? end : starts[k + 1]);
            parts[k].reserve(std::size_t((last ? end - starts[k] : starts[k + 1] - starts[k]) / 100));
            readRows(r, fields, parts[k], !last);
            ends[k] = r.here();
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(pieces - 1);
    try {
        for (std::size_t k = 1; k < pieces; ++k) threads.emplace_back(read, k);
    } catch (const std::system_error&) {
        // No more threads to be had: the pieces left are read here.
    }
    read(0);
    for (std::size_t k = threads.size() + 1; k < pieces; ++k) read(k);
    for (auto& t : threads) t.join();
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
    std::size_t total = 0;
    for (const auto& p : parts) total += p.size();
    rows.reserve(total);
    for (auto& p : parts) std::move(p.begin(), p.end(), std::back_inserter(rows));
    in = Reader(begin, ends.back(), end);
}

}  // namespace

void decodeOpenAnswer(std::string_view body, std::vector<FieldDesc>& fields, std::vector<std::vector<rtl::Variant>>& rows) {
    fields.clear();
    rows.clear();
    const char* begin = body.data();
    const char* end = begin + body.size();
    Reader in(begin, begin, end);
    bool haveFields = false, haveRows = false;
    std::string key;
    in.expect('{');
    if (!in.eat('}')) {
        do {
            in.string(key);
            in.expect(':');
            if (key == "fields") {
                const json j = json::parse(in.skipValue(), nullptr, false);
                if (!j.is_array()) bad(QStringLiteral("paquete de datos sin campos o filas"));
                fields.reserve(j.size());
                for (const auto& f : j) fields.push_back(decodeFieldDesc(f));
                haveFields = true;
            } else if (key == "rows") {
                if (!haveFields) bad(QStringLiteral("las filas llegan antes que los campos"));
                in.expect('[');
                if (!in.eat(']')) {
                    readRowList(in, begin, end, fields, rows);
                    in.expect(']');
                }
                haveRows = true;
            } else {
                in.skipValue();  // members the client does not know are skipped
            }
        } while (in.eat(','));
    }
    in.expect('}');
    if (!in.done() || !haveFields || !haveRows) bad(QStringLiteral("paquete de datos sin campos o filas"));
}

}  // namespace wire
