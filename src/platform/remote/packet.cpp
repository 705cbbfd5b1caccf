// The answer of a provider open decoded as it is read: the field
// descriptions are small and become a JSON tree; the rows, which can be
// hundreds of thousands, go straight from the text into typed cells, with no
// tree in between.
#include "wire.h"

#include "platform/rtl/exceptions.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace wire {

namespace {

[[noreturn]] void bad(const QString& what) { throw rtl::EConvertError(QStringLiteral("Paquete de datos inválido: %1").arg(what)); }

}  // namespace

namespace {

// A reader of the answer's text for the rows: the packet is written by the
// server in one known shape, and reading it directly is several times faster
// than a general parser's events. Anything unexpected raises.
class Reader {
public:
    explicit Reader(std::string_view t) : p_(t.data()), end_(t.data() + t.size()) {}

    void ws() { while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_; }
    bool at(char c) { ws(); return p_ < end_ && *p_ == c; }
    void expect(char c) {
        if (!at(c)) bad(QStringLiteral("se esperaba '%1' en la posición %2").arg(QLatin1Char(c)).arg(pos()));
        ++p_;
    }
    bool eat(char c) { if (at(c)) { ++p_; return true; } return false; }
    std::size_t pos() const { return std::size_t(p_ - begin_); }
    void setBegin(const char* b) { begin_ = b; }
    bool done() { ws(); return p_ == end_; }

    // A string after its opening quote is consumed; escapes decoded.
    void string(std::string& out) {
        expect('"');
        out.clear();
        for (;;) {
            const char* q = p_;
            while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
            out.append(p_, std::size_t(q - p_));
            p_ = q;
            if (p_ >= end_) bad(QStringLiteral("texto sin cerrar"));
            if (*p_ == '"') { ++p_; return; }
            if (*p_ != '\\') bad(QStringLiteral("carácter de control en un texto"));
            if (++p_ >= end_) bad(QStringLiteral("texto sin cerrar"));
            const char e = *p_++;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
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
                    utf8(out, cp);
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
        if (*p_ == '"') { std::string tmp; string(tmp); }
        else if (*p_ == '[' || *p_ == '{') {
            const char close = *p_ == '[' ? ']' : '}';
            const bool obj = *p_ == '{';
            ++p_;
            if (!eat(close)) {
                do {
                    if (obj) { std::string k; string(k); expect(':'); }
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

    // One scalar cell: its kind and value.
    enum class Kind { Null, Bool, Int, Float, String };
    Kind scalar(std::int64_t& i, double& r, bool& b, std::string& s) {
        ws();
        if (p_ >= end_) bad(QStringLiteral("fin inesperado"));
        const char c = *p_;
        if (c == '"') { string(s); return Kind::String; }
        if (c == 'n') { word("null"); return Kind::Null; }
        if (c == 't') { word("true"); b = true; return Kind::Bool; }
        if (c == 'f') { word("false"); b = false; return Kind::Bool; }
        const char* q = p_;
        if (q < end_ && *q == '-') ++q;
        bool isFloat = false;
        while (q < end_ && ((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E' || *q == '+' || *q == '-')) {
            if (*q == '.' || *q == 'e' || *q == 'E') isFloat = true;
            ++q;
        }
        if (!isFloat) {
            const auto res = std::from_chars(p_, q, i);
            if (res.ec == std::errc() && res.ptr == q) { p_ = q; return Kind::Int; }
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
            else if (c >= 'a' && c <= 'f') v |= std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= std::uint32_t(c - 'A' + 10);
            else bad(QStringLiteral("escape \\u inválido"));
        }
        return v;
    }
    static void utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) out.push_back(char(cp));
        else if (cp < 0x800) { out.push_back(char(0xC0 | (cp >> 6))); out.push_back(char(0x80 | (cp & 0x3F))); }
        else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12))); out.push_back(char(0x80 | ((cp >> 6) & 0x3F))); out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18))); out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F))); out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    const char* p_;
    const char* end_;
    const char* begin_ = nullptr;
};

rtl::Variant typedCell(Reader::Kind kind, std::int64_t i, double r, bool b, std::string& s, FieldType t) {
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
        case FieldType::String: case FieldType::FixedChar: case FieldType::Memo:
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
        case FieldType::LargeInt: if (!isNum) return wrong(); return rtl::Variant(integer());
        case FieldType::Float: if (!isNum) return wrong(); return rtl::Variant(kind == K::Float ? r : double(i));
        case FieldType::Currency: if (!isNum) return wrong(); return rtl::Variant(rtl::Currency{integer()});
        case FieldType::Boolean: if (kind != K::Bool) return wrong(); return rtl::Variant(b);
        case FieldType::DateTime: case FieldType::Date:
            if (kind != K::String) return wrong();
            return rtl::Variant::dateTime(dateTimeFromIso(s));
        case FieldType::Blob:
            if (kind != K::String) return wrong();
            return decodeCell(json(std::move(s)), t);
    }
    return wrong();
}

}  // namespace

void decodeOpenAnswer(std::string_view body, std::vector<FieldDesc>& fields, std::vector<std::vector<rtl::Variant>>& rows) {
    fields.clear();
    rows.clear();
    Reader in(body);
    in.setBegin(body.data());
    bool haveFields = false, haveRows = false;
    std::string key, s;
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
                const std::size_t n = fields.size();
                in.expect('[');
                if (!in.eat(']')) {
                    do {
                        in.expect('[');
                        std::vector<rtl::Variant> row;
                        row.reserve(n);
                        if (!in.eat(']')) {
                            do {
                                if (row.size() >= n) bad(QStringLiteral("fila con un número de celdas distinto al de campos"));
                                std::int64_t i = 0;
                                double r = 0;
                                bool b = false;
                                const auto kind = in.scalar(i, r, b, s);
                                row.push_back(typedCell(kind, i, r, b, s, fields[row.size()].type));
                            } while (in.eat(','));
                            in.expect(']');
                        }
                        if (row.size() != n) bad(QStringLiteral("fila con un número de celdas distinto al de campos"));
                        rows.push_back(std::move(row));
                    } while (in.eat(','));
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
