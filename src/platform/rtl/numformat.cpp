// Number to text: FloatToStr, FormatFloat, Format, and the rounding helpers.
// Every conversion starts from the shortest decimal text that reads back as the
// same double, so that 0.1 or 2.675 are handled as the decimals they were typed as.
#include "format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace rtl {

namespace {

// value = (neg ? -1 : 1) * 0.d1 d2 d3 ... * 10^exp; digits empty for zero,
// never with leading or trailing zeros.
struct Decimal {
    bool neg = false;
    std::string digits;
    int exp = 0;
    // The test holds only while trailing zeros are stripped after each change to the digits, since
    // "0" would not count as zero.
    bool isZero() const { return digits.empty(); }
};

// Splits the shortest scientific text into digits and exponent: 2.675 becomes "2675" with exp 1,
// and 1500 becomes "15" with exp 4. The value must be finite, because the text of an infinity or
// NaN has no exponent to split at; callers deal with those first.
Decimal toDecimal(double v) {
    Decimal d;
    // signbit also reports -0.0, so a zero can carry neg; the callers look at isZero before they
    // write a minus.
    d.neg = std::signbit(v);
    v = std::fabs(v);
    if (v == 0) return d;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string text(buf, res.ptr);
    const auto e = text.find('e');
    std::string mant = text.substr(0, e);
    const int ex = std::atoi(text.c_str() + e + 1);
    for (char c : mant)
        if (c != '.') d.digits.push_back(c);
    // The text has one digit before the point and Decimal has none, so the exponent grows by one.
    d.exp = ex + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// roundTo uses Even; the conversions to text use AwayFromZero.
enum class Half { Even,
                  AwayFromZero };

// Keeps `keep` significant digits (keep may be <= 0).
void roundDigits(Decimal& d, int keep, Half mode) {
    // With no digit to drop the value stays as it is; missing digits are not padded here but by
    // the functions that write the text.
    if (d.isZero() || keep >= int(d.digits.size())) return;
    // The first dropped place is then a zero ahead of the stored digits, so the value is below
    // half a unit. Rounding 0.004 to one decimal gives keep = -2 + 1 = -1, hence zero.
    if (keep < 0) {
        d.digits.clear();
        d.exp = 0;
        return;
    }
    const char first = d.digits[keep];
    bool up;
    if (first > '5') up = true;
    else if (first < '5')
        up = false;
    else {
        // A 5 followed by any nonzero digit is above the half and goes up in both modes; only an
        // exact half depends on the mode.
        const bool more = d.digits.find_first_not_of('0', keep + 1) != std::string::npos;
        if (more || mode == Half::AwayFromZero) up = true;
        else {
            // With keep 0 the digit before the cut is an implied 0, which is even, so 0.5 goes to
            // 0 in Even mode. For 2.675 at two decimals the digit before the 5 is 7, odd, so the
            // result is 2.68.
            const char prev = keep > 0 ? d.digits[keep - 1] : '0';
            up = (prev - '0') % 2 == 1;
        }
    }
    d.digits.resize(keep);
    if (up) {
        // The carry runs left through the nines. For 9.99 at one decimal, "99" turns into "00", a
        // "1" goes in front and exp rises from 1 to 2; stripping the zeros leaves "1" with exp 2,
        // which is 10. With keep 0 the loop does not run and the same insertion turns 0.6 into 1.
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9') {
            d.digits[i] = '0';
            --i;
        }
        if (i >= 0) ++d.digits[i];
        else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    // An emptied number gets exp 0, so that a zero looks the same however it came about.
    if (d.digits.empty()) d.exp = 0;
}

// exp counts the digits before the point, so exp + decimals is how many digits stay: 123.456 at
// two decimals keeps 3 + 2 = 5.
void roundDecimals(Decimal& d, int decimals, Half mode) { roundDigits(d, d.exp + decimals, mode); }

// Integer part digits ("" for zero).
std::string intDigits(const Decimal& d) {
    if (d.isZero() || d.exp <= 0) return {};
    // Zeros stripped from the end of a whole number come back here: "15" with exp 4 gives "1500".
    std::string s = d.digits.substr(0, std::min<std::size_t>(d.digits.size(), d.exp));
    s.append(d.exp - s.size(), '0');
    return s;
}

// Exactly `count` fraction digits.
std::string fracDigits(const Decimal& d, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        // The decimal at position i sits at digit exp + i. For 0.05, digits "5" and exp -1,
        // position 0 maps to -1 and gives "0", and position 1 maps to 0 and gives "5". Digits past
        // `count` are cut, not rounded, so rounding has to come first.
        const int idx = d.exp + i;
        s.push_back(idx >= 0 && idx < int(d.digits.size()) ? d.digits[idx] : '0');
    }
    return s;
}

QString groupThousands(const std::string& digits, QChar sep) {
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        out += QLatin1Char(digits[i]);
        // Grouping counts from the right: "1234567" has 6 digits left after the 1 and 3 after the
        // 4, giving "1,234,567". A null separator turns grouping off.
        const int left = n - 1 - i;
        if (left > 0 && left % 3 == 0 && !sep.isNull()) out += sep;
    }
    return out;
}

[[noreturn]] void invalidOp() { throw EConvertError(QStringLiteral("Invalid floating point operation")); }

// Fixed notation without sign: "1,234.50".
QString fixedText(const Decimal& d, int decimals, bool thousands, const FormatSettings& fs) {
    // The number must already be rounded to `decimals`. Its sign is ignored, and callers add it in
    // the place their format needs.
    std::string ip = intDigits(d);
    if (ip.empty()) ip = "0";
    QString s = thousands ? groupThousands(ip, fs.thousandSeparator) : QString::fromLatin1(ip.c_str());
    if (decimals > 0) s += fs.decimalSeparator + QString::fromLatin1(fracDigits(d, decimals).c_str());
    return s;
}

// General notation with at most `precision` significant digits: the runtime's
// FloatToStr form ("0.1", "1E20", "1E-5").
QString generalText(double v, int precision, const FormatSettings& fs) {
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    Decimal d = toDecimal(v);
    roundDigits(d, precision, Half::AwayFromZero);
    // Leaving here before the sign is written makes -0.0 come out as "0".
    if (d.isZero()) return QStringLiteral("0");
    QString s = d.neg ? QStringLiteral("-") : QString();
    // This is the exponent with one digit before the point. At precision 15, 1e14 is written in
    // full and 1e15 becomes "1E15"; at the small end 0.0001 stays fixed, while 0.00001 becomes
    // "1E-5".
    const int sciExp = d.exp - 1;
    if (sciExp >= precision || sciExp < -4) {
        s += QLatin1Char(d.digits[0]);
        if (d.digits.size() > 1) s += fs.decimalSeparator + QString::fromLatin1(d.digits.c_str() + 1);
        s += QLatin1Char('E') + (sciExp < 0 ? QStringLiteral("-") : QString()) + QString::number(std::abs(sciExp));
        return s;
    }
    std::string ip = intDigits(d);
    s += ip.empty() ? QStringLiteral("0") : QString::fromLatin1(ip.c_str());
    // Only the digits that exist are written after the point: 123.45 has 5 - 3 = 2, 0.05 has 1 + 1
    // = 2 ("05"), and 1500 has 2 - 4, which means none.
    const int fracCount = int(d.digits.size()) - d.exp;
    if (fracCount > 0) s += fs.decimalSeparator + QString::fromLatin1(fracDigits(d, fracCount).c_str());
    return s;
}

// Scientific notation "-d.dddE+ddd" with `precision` significant digits.
QString scientificText(double v, int precision, const FormatSettings& fs) {
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // At least one digit is needed, because digits[0] is read below.
    precision = std::clamp(precision, 1, 18);
    Decimal d = toDecimal(v);
    roundDigits(d, precision, Half::AwayFromZero);
    const int e = d.isZero() ? 0 : d.exp - 1;
    std::string digits = d.digits;
    // Rounding has left at most `precision` digits, so this only pads, and it gives a zero its
    // digits too. For 1234.5 at precision 3 the digits are "123" and the exponent 3, written
    // "1.23E+003".
    digits.resize(precision, '0');
    QString s = (d.neg && !d.isZero()) ? QStringLiteral("-") : QString();
    s += QLatin1Char(digits[0]);
    if (precision > 1) s += fs.decimalSeparator + QString::fromLatin1(digits.c_str() + 1);
    QString ex = QString::number(std::abs(e));
    if (ex.size() < 3) ex = QString(3 - ex.size(), QLatin1Char('0')) + ex;
    return s + QLatin1Char('E') + (e < 0 ? QLatin1Char('-') : QLatin1Char('+')) + ex;
}

QString currencyText(double v, int decimals, const FormatSettings& fs) {
    Decimal d = toDecimal(v);
    roundDecimals(d, decimals, Half::AwayFromZero);
    const QString num = fixedText(d, decimals, true, fs);
    const QString& c = fs.currencyString;
    // The sign is judged after rounding, so -0.004 at two decimals takes the positive layout and
    // shows no minus or parentheses.
    if (!d.neg || d.isZero()) {
        switch (fs.currencyFormat) {
            case 1: return num + c;
            case 2: return c + ' ' + num;
            case 3: return num + ' ' + c;
            default: return c + num;
        }
    }
    // Layout 1 has no case of its own: it falls to the default, as does any value outside the
    // list.
    switch (fs.negCurrFormat) {
        case 0: return '(' + c + num + ')';
        case 2: return c + '-' + num;
        case 3: return c + num + '-';
        case 4: return '(' + num + c + ')';
        case 5: return '-' + num + c;
        case 6: return num + '-' + c;
        case 7: return num + c + '-';
        case 8: return '-' + num + ' ' + c;
        case 9: return '-' + c + ' ' + num;
        case 10: return num + ' ' + c + '-';
        case 11: return c + ' ' + num + '-';
        case 12: return c + ' ' + '-' + num;
        case 13: return num + '-' + ' ' + c;
        case 14: return '(' + c + ' ' + num + ')';
        case 15: return '(' + num + ' ' + c + ')';
        default: return '-' + c + num;
    }
}

// ---- FormatFloat -------------------------------------------------------------

QStringList splitSections(const QString& pattern) {
    // Splits at semicolons outside quotes. The quotes stay in the pieces because analyse and
    // renderSection read them again to tell literal text from placeholders. An unclosed quote runs
    // to the end of the pattern, and the list has at least one entry even for a pattern without
    // semicolons.
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

// What analyse learns from one section, needed before any output: the decimals decide the
// rounding, and the integer placeholder count decides how digits line up from the right.
struct SectionInfo {
    int intPlaceholders = 0;
    int requiredInt = 0;  // placeholders from the first "0" to the decimal point
    int maxDecimals = 0;
    int minDecimals = 0;  // up to the last "0" after the point
    bool thousands = false;
    bool scientific = false;
    bool anyPlaceholder = false;
};

// Has to skip quoted text and recognise the exponent by the same rules as renderSection, or the
// counts would not match the placeholders met while writing.
SectionInfo analyse(const QString& sec) {
    SectionInfo info;
    bool afterPoint = false;
    int firstZeroInt = -1;
    for (int i = 0; i < sec.size(); ++i) {
        const QChar c = sec[i];
        if (c == '"' || c == '\'') {
            const int close = sec.indexOf(c, i + 1);
            i = close < 0 ? sec.size() : close;
            continue;
        }
        // An E counts as an exponent only with a sign right after it; otherwise it is literal
        // text. The scan stops here so that the zeros of the exponent are not taken for decimals.
        if ((c == 'E' || c == 'e') && i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
            info.scientific = true;
            break;
        }
        if (c == '0' || c == '#') {
            info.anyPlaceholder = true;
            if (afterPoint) {
                ++info.maxDecimals;
                // Each "0" moves the minimum up to its own position: "0.0#0#" gives at most 4
                // decimals and at least 3.
                if (c == '0') info.minDecimals = info.maxDecimals;
            } else {
                // Placeholders after the first "0" are required even when written "#": "#0##" has
                // 4 placeholders, the first zero at index 1 and so 3 required digits, and 5 is
                // written "005".
                if (c == '0' && firstZeroInt < 0) firstZeroInt = info.intPlaceholders;
                ++info.intPlaceholders;
            }
        } else if (c == '.') {
            afterPoint = true;
        } else if (c == ',') {
            // One comma anywhere in the number part switches grouping on; its position does not
            // matter.
            info.thousands = true;
        }
    }
    info.requiredInt = firstZeroInt < 0 ? 0 : info.intPlaceholders - firstZeroInt;
    return info;
}

QString renderSection(const QString& sec, const SectionInfo& info, const Decimal& rounded, bool minus,
                      const FormatSettings& fs) {
    // The digits are prepared first, then the section is walked once and they are dropped into its
    // placeholders. The value must have been rounded for this same section.
    std::string digits;  // integer digits to place
    int exponent = 0;
    std::string frac;
    if (info.scientific) {
        // One digit goes before the point whatever the number of integer placeholders. With
        // "0.00E+00", 12345 arrives as "123" with exp 5 and gives "1", "23" and exponent 4,
        // written "1.23E+04".
        digits = rounded.isZero() ? "0" : std::string(1, rounded.digits[0]);
        exponent = rounded.isZero() ? 0 : rounded.exp - 1;
        std::string rest = rounded.isZero() ? std::string() : rounded.digits.substr(1);
        rest.resize(info.maxDecimals, '0');
        frac = rest;
    } else {
        digits = intDigits(rounded);
        frac = fracDigits(rounded, info.maxDecimals);
    }
    // Required zeros are added on the left, then optional zeros are dropped on the right: under
    // "0.0#", 1.5 has the fraction "50", which is cut back to "5".
    if (int(digits.size()) < info.requiredInt) digits.insert(0, info.requiredInt - digits.size(), '0');
    while (int(frac.size()) > info.minDecimals && !frac.empty() && frac.back() == '0') frac.pop_back();

    QString out;
    if (minus) out += '-';
    const int n = int(digits.size());
    const int P = info.intPlaceholders;
    // The padding zeros count in the grouping, so "0,000" writes 5 as "0,005". A mantissa is not
    // grouped.
    auto emitDigit = [&](int j) {
        out += QLatin1Char(digits[j]);
        const int left = n - 1 - j;
        if (info.thousands && !info.scientific && left > 0 && left % 3 == 0) out += fs.thousandSeparator;
    };
    int p = 0;  // integer placeholder index
    int f = 0;  // fraction placeholder index
    bool afterPoint = false;
    for (int i = 0; i < sec.size(); ++i) {
        const QChar c = sec[i];
        if (c == '"' || c == '\'') {
            const int close = sec.indexOf(c, i + 1);
            // Without a closing quote, the rest of the section is copied as literal text.
            out += sec.mid(i + 1, (close < 0 ? sec.size() : close) - i - 1);
            i = close < 0 ? sec.size() : close;
            continue;
        }
        if (info.scientific && (c == 'E' || c == 'e') && i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
            const bool plus = sec[i + 1] == '+';
            int zeros = 0;
            int k = i + 2;
            // The zeros after the sign give the least number of exponent digits, up to 4. A
            // negative exponent shows its minus under "E-" as well; the plus appears only under
            // "E+".
            while (k < sec.size() && sec[k] == '0') {
                ++zeros;
                ++k;
            }
            out += c;
            if (exponent < 0) out += '-';
            else if (plus)
                out += '+';
            QString ex = QString::number(std::abs(exponent));
            if (ex.size() < std::min(zeros, 4)) ex = QString(std::min(zeros, 4) - ex.size(), QLatin1Char('0')) + ex;
            out += ex;
            // The loop adds one, so scanning goes on at the first character after the zeros.
            i = k - 1;
            continue;
        }
        if (c == '0' || c == '#') {
            if (!afterPoint) {
                // The first placeholder also takes the digits that have no placeholder of their
                // own, so nothing is lost on the left: under "00-00", 12345 gives "123-45".
                if (p == 0)
                    for (int j = 0; j < n - P; ++j) emitDigit(j);
                // With fewer digits than placeholders the index starts negative and those places
                // write nothing: under "##0" the value 5 gives -2, -1 and 0, so only the last one
                // prints.
                const int j = n - P + p;
                if (j >= 0) emitDigit(j);
                ++p;
            } else {
                if (f < int(frac.size())) out += QLatin1Char(frac[f]);
                ++f;
            }
            continue;
        }
        if (c == '.') {
            if (!afterPoint) {
                // ".00" writes 12.5 as "12.50" and 0.5 as ".50", since no "0" before the point
                // asks for an integer digit.
                if (p == 0)  // no integer placeholder: the integer digits go here
                    for (int j = 0; j < n; ++j) emitDigit(j);
                p = std::max(p, 1);
                afterPoint = true;
                // The separator depends on the digits that are left, so "0.##" writes 3 as "3"
                // with no dangling point.
                if (!frac.empty()) out += fs.decimalSeparator;
            }
            continue;
        }
        if (c == ',') continue;
        out += c;
    }
    return out;
}

}  // namespace

// Fifteen digits hide binary noise: the sum 0.1 + 0.2, whose shortest text is 0.30000000000000004,
// comes out as "0.3".
QString floatToStr(double v, const FormatSettings& fs) { return generalText(v, 15, fs); }

std::int64_t roundHalfEven(double v) {
    // INT64_MAX has no exact double, so the upper test is against 2^63 itself, which is already
    // too large; -2^63 is still accepted.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0) invalidOp();
    const double fl = std::floor(v);
    // Comparing the distance from the floor avoids the rounding error of adding 0.5, which would
    // turn 0.49999999999999994 into 1. For -2.5 the floor is -3, odd, so the tie goes to -2.
    const double diff = v - fl;
    double r = fl;
    if (diff > 0.5) r = fl + 1;
    else if (diff == 0.5)
        r = std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
    if (r >= 9223372036854775808.0) invalidOp();
    return std::int64_t(r);
}

std::int64_t trunc(double v) {
    // The lower bound is the next double below -2^63, so -2^63 itself passes.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v <= -9223372036854777856.0) invalidOp();
    // The std:: prefix is needed: a plain trunc would find this function and call itself.
    return std::int64_t(std::trunc(v));
}

double roundTo(double v, int decimals) {
    // NaN and infinities come back unchanged, unlike in roundHalfEven, which raises.
    if (!std::isfinite(v)) return v;
    decimals = std::clamp(decimals, 0, 15);
    Decimal d = toDecimal(v);
    roundDecimals(d, decimals, Half::Even);
    // A small negative such as -0.004 at two decimals gives a plain 0.0, not -0.0.
    if (d.isZero()) return 0.0;
    // The decimal is spelled as a fraction below one: 2.675 at two decimals is read back from
    // "0.268e1".
    const std::string text = std::string(d.neg ? "-0." : "0.") + d.digits + "e" + std::to_string(d.exp);
    // Read with a point whatever the C library's locale (the application
    // takes the user's, where strtod would stop at the point: es_CO, de_DE).
    double out = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

QString formatFloat(const QString& pattern, double v, const FormatSettings& fs) {
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (pattern.isEmpty()) return floatToStr(v, fs);
    const QStringList sections = splitSections(pattern);
    // An empty section counts as absent, so under "0.00;;0" a negative value uses the first
    // section with a minus.
    auto has = [&](int i) { return i < sections.size() && !sections[i].isEmpty(); };
    const bool negative = v < 0;
    int idx = 0;
    if (negative && has(1)) idx = 1;
    else if (v == 0 && has(2))
        idx = 2;

    // The decimals belong to the section, so changing section means rounding the original value
    // again.
    auto roundFor = [&](const SectionInfo& info) {
        Decimal d = toDecimal(v);
        if (info.scientific) roundDigits(d, 1 + info.maxDecimals, Half::AwayFromZero);
        else
            roundDecimals(d, info.maxDecimals, Half::AwayFromZero);
        return d;
    };
    SectionInfo info = analyse(sections[idx]);
    Decimal d = roundFor(info);
    // A value that only rounds to zero takes the zero section too: under "0.0;(0.0);'none'", -0.04
    // first picks the negative section, rounds to zero there and is written as "none".
    if (d.isZero() && idx != 2 && has(2)) {
        idx = 2;
        info = analyse(sections[idx]);
        d = roundFor(info);
    }
    // The negative section carries its own signs; the positive one used for a
    // negative value gets a leading minus, unless the value rounded to zero.
    const bool minus = negative && idx == 0 && !d.isZero();
    return renderSection(sections[idx], info, d, minus, fs);
}

// ---- Format ------------------------------------------------------------------

QString format(const QString& fmt, const VariantArray& args, const FormatSettings& fs) {
    auto invalid = [&]() -> EConvertError {
        return EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
    };
    // One position is shared by values and "*" arguments, which are taken in the order they stand
    // in the specifier: width, precision, then value. "%*.*f" with 8, 2 and 3.14159 gives 3.14
    // padded to 8 characters.
    std::size_t next = 0;
    auto take = [&]() -> const Variant& {
        if (next >= args.size()) throw EConvertError(QStringLiteral("No argument for format '%1'").arg(fmt));
        return args[next++];
    };
    auto isInteger = [](const Variant& a) {
        return a.type() == VarType::SmallInt || a.type() == VarType::Integer || a.type() == VarType::Int64;
    };
    QString out;
    const int n = fmt.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = fmt[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (++i >= n) throw invalid();
        if (fmt[i] == '%') {
            out += '%';
            continue;
        }
        // [index:] [-] [width] [.prec] type
        auto readNumber = [&](int& value) -> bool {
            if (i < n && fmt[i] == '*') {
                const Variant& a = take();
                if (!isInteger(a)) throw invalid();
                value = a.toInt();
                ++i;
                return true;
            }
            // A false return consumes nothing and leaves the caller's value as it was.
            if (i >= n || !fmt[i].isDigit()) return false;
            long long acc = 0;
            while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
                acc = acc * 10 + (fmt[i].unicode() - '0');
                // The cap on written numbers keeps the conversion to int within range.
                if (acc > 100000) throw invalid();
                ++i;
            }
            value = int(acc);
            return true;
        };
        // The first number is an index or a width, and only a following ":" tells which. In
        // "%1:5d" it is an index, and resetting first to -1 makes the code below read 5 as the
        // width; in "%5d" it is the width itself.
        int first = -1;
        const bool hasFirst = readNumber(first);
        if (hasFirst && i < n && fmt[i] == ':') {
            if (first < 0) throw invalid();
            // An index moves the shared position, so "%1:s %s" uses arguments 1 and 2, counted
            // from 0. The range is checked when an argument is taken.
            next = std::size_t(first);
            ++i;
            first = -1;
        }
        bool left = false;
        int width = -1;
        if (!hasFirst || first < 0 || (i < n && fmt[i] == '-')) {
            if (i < n && fmt[i] == '-') {
                left = true;
                ++i;
            }
            readNumber(width);
        } else {
            width = first;
        }
        int prec = -1;
        if (i < n && fmt[i] == '.') {
            ++i;
            // A point without a number means precision 0, not the default, so "%.f" writes no
            // decimals.
            if (!readNumber(prec)) prec = 0;
        }
        if (i >= n) throw invalid();
        const QChar type = fmt[i].toLower();
        QString piece;
        // Taken before the type letter is examined, so a missing argument is reported ahead of an
        // unknown type.
        const Variant& a = take();
        switch (type.unicode()) {
            case 'd':
            case 'u': {
                if (!isInteger(a)) throw invalid();
                std::int64_t v = a.toInt64();
                QString digits;
                // Negative values are read as unsigned at 32 bits unless the argument is Int64: an
                // Integer -1 gives 4294967295, an Int64 -1 gives 18446744073709551615.
                if (type == 'u' && v < 0)
                    digits = QString::number(a.type() == VarType::Int64 ? (unsigned long long)v
                                                                        : (unsigned long long)(std::uint32_t)v);
                else
                    digits = QString::number(v < 0 ? -(unsigned long long)v : (unsigned long long)v);
                // Zeros are added before the sign, so the minus does not count: "%.5d" writes -42
                // as "-00042".
                if (prec > 0 && digits.size() < prec) digits = QString(prec - digits.size(), QLatin1Char('0')) + digits;
                piece = (v < 0 && type == 'd') ? '-' + digits : digits;
                break;
            }
            case 'x': {
                if (!isInteger(a)) throw invalid();
                const std::int64_t v = a.toInt64();
                // Narrowing to 32 bits keeps sign extension out of the text: an Integer -1 gives
                // "FFFFFFFF", not sixteen F.
                const unsigned long long u = a.type() == VarType::Int64 ? (unsigned long long)v
                                                                        : (unsigned long long)(std::uint32_t)v;
                piece = QString::number(u, 16).toUpper();
                if (prec > 0 && piece.size() < prec) piece = QString(prec - piece.size(), QLatin1Char('0')) + piece;
                break;
            }
            case 's': {
                if (a.isArray()) throw invalid();
                piece = a.toString();
                if (prec >= 0 && piece.size() > prec) piece.truncate(prec);
                break;
            }
            case 'f':
            case 'n':
            case 'm':
            case 'e':
            case 'g': {
                if (!a.isNumeric() && a.type() != VarType::DateTime) throw invalid();
                const double v = a.toDouble();
                if (type == 'e') {
                    piece = scientificText(v, prec < 0 ? 15 : prec, fs);
                } else if (type == 'g') {
                    piece = generalText(v, prec <= 0 ? 15 : std::min(prec, 18), fs);
                } else if (!std::isfinite(v)) {
                    // The types f, n and m work on a Decimal, which cannot hold an infinity or
                    // NaN, so these are written as words.
                    piece = generalText(v, 15, fs);
                } else if (type == 'm') {
                    piece = currencyText(v, prec < 0 ? fs.currencyDecimals : std::min(prec, 18), fs);
                } else {
                    const int decimals = prec < 0 ? 2 : std::min(prec, 18);
                    Decimal d = toDecimal(v);
                    roundDecimals(d, decimals, Half::AwayFromZero);
                    piece = fixedText(d, decimals, type == 'n', fs);
                    // The sign is added after rounding, so "%.1f" writes -0.04 as "0.0".
                    if (d.neg && !d.isZero()) piece.prepend('-');
                }
                break;
            }
            default: throw invalid();
        }
        // The width only pads; longer text is never cut. "%-5d" writes 42 followed by three
        // blanks, and without the minus the blanks come first.
        if (width > piece.size()) {
            const QString pad(width - piece.size(), QLatin1Char(' '));
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

}  // namespace rtl
