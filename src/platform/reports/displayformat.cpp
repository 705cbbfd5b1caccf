/*
 * Turns variant values into display text under a memo's format string, and translates the same
 * format string into a spreadsheet number format. Both formatValue and spreadsheetNumberFormat try
 * the percent form first, through parsePercent, and only then look at the format as a pattern.
 * formatValue falls back to plainText when the format is empty or does not apply to the value,
 * whereas spreadsheetNumberFormat answers with an empty string for a format it cannot translate.
 * Nothing here keeps state; the currency settings come in with each call.
 */
#include "displayformat.h"

#include <cmath>

namespace reports {

using rtl::VarType;

bool isNumeric(const rtl::Variant& v) {
    switch (v.type()) {
        case VarType::SmallInt:
        case VarType::Integer:
        case VarType::Int64:
        case VarType::Double:
        case VarType::Currency: return true;
        default: return false;
    }
}

bool isZeroValue(const rtl::Variant& v) { return isNumeric(v) && v.toDouble() == 0.0; }

namespace {

struct PercentFormat {
    bool ok = false;
    bool leftJustify = false;
    int width = 0;
    // -1 means no precision was written; "%2.m" gives 0, since the dot alone sets it.
    int precision = -1;
    QChar type;
};

PercentFormat parsePercent(const QString& f) {
    PercentFormat p;
    if (!f.startsWith('%')) return p;
    int i = 1;
    if (i < f.size() && f[i] == '-') {
        p.leftJustify = true;
        ++i;
    }
    while (i < f.size() && f[i].isDigit()) p.width = p.width * 10 + f[i++].digitValue();
    if (i < f.size() && f[i] == '.') {
        ++i;
        p.precision = 0;
        while (i < f.size() && f[i].isDigit()) p.precision = p.precision * 10 + f[i++].digitValue();
    }
    // Exactly one character must be left for the type, so "%d items" and a bare "%2" both come
    // back with ok false.
    if (i + 1 != f.size()) return p;
    p.type = f[i].toLower();
    p.ok = QString("mnfdse").contains(p.type);
    return p;
}

// A float pattern for the spreadsheet: the first section's decimals and
// whether it groups thousands.
struct FloatPattern {
    bool ok = false;
    bool thousands = false;
    int decimals = 0;
};

FloatPattern parseFloatPattern(const QString& f) {
    FloatPattern p;
    if (f.isEmpty()) return p;
    for (QChar c : f)
        if (!QString("#0,.").contains(c)) return p;
    p.ok = true;
    int dot = f.indexOf('.');
    p.thousands = f.left(dot < 0 ? f.size() : dot).contains(',');
    // In "#,##0.00" the dot is at index 5 of 8 characters, which gives 8 - 5 - 1 = 2 decimals.
    p.decimals = dot < 0 ? 0 : int(f.size() - dot - 1);
    return p;
}

bool isFloatPattern(const QString& f) {
    return f.contains('0') || f.contains('#');
}

}  // namespace

QString plainText(const rtl::Variant& v, const rtl::FormatSettings& fs) {
    switch (v.type()) {
        case VarType::Empty:
        case VarType::Null:
        case VarType::Bytes: return {};
        case VarType::DateTime: {
            // A time without a date (TIME) shows the time alone.
            const double t = v.toDateTime();
            // 0.75, which is 18:00, prints as a time alone, while exactly 0 takes the date-time
            // text.
            if (t != 0 && t > -1 && t < 1) return rtl::timeToStr(t, fs);
            return rtl::dateTimeToStr(t, fs);
        }
        case VarType::Double:
        case VarType::Currency: return rtl::floatToStr(v.toDouble(), fs);
        default: return v.toString();
    }
}

QString formatValue(const rtl::Variant& v, const QString& format, const rtl::FormatSettings& fs) {
    if (format.isEmpty() || v.isEmptyOrNull()) return plainText(v, fs);
    const PercentFormat p = parsePercent(format);
    if (p.ok) {
        // A value that is not a number keeps only the width and justification of a numeric format:
        // "%-12.2m" becomes "%-12s".
        if (p.type == 's' || !isNumeric(v)) {
            // Text keeps the width and, for "%s", the precision.
            const QString textFormat = p.type == 's' ? format : QStringLiteral("%%1%2s").arg(p.leftJustify ? "-" : "").arg(p.width);
            return rtl::format(textFormat, {rtl::Variant(plainText(v, fs))}, fs);
        }
        if (p.type == 'd') {
            const rtl::VarType t = v.type();
            if (t == VarType::SmallInt || t == VarType::Integer || t == VarType::Int64) return rtl::format(format, {v}, fs);
            // A fractional value under "%d" is rounded as the text formats round.
            const double x = v.toDouble();
            // llround needs a result that fits 64 bits (about 9.22e18), so infinities, NaN and
            // larger values take the plain text. Halves go away from zero: 2.5 gives 3 and -2.5
            // gives -3.
            if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) return plainText(v, fs);
            return rtl::format(format, {rtl::Variant(std::int64_t(std::llround(v.toDouble())))}, fs);
        }
        return rtl::format(format, {v}, fs);
    }
    if (v.type() == VarType::DateTime) return rtl::formatDateTime(format, v.toDateTime(), fs);
    if (isNumeric(v) && isFloatPattern(format)) return rtl::formatFloat(format, v.toDouble(), fs);
    return plainText(v, fs);
}

QString spreadsheetNumberFormat(const QString& format, const rtl::FormatSettings& fs) {
    auto pattern = [](int decimals, bool thousands) {
        QString s = thousands ? "#,##0" : "0";
        if (decimals > 0) s += "." + QString(decimals, '0');
        return s;
    };
    PercentFormat p = parsePercent(format);
    if (p.ok) {
        switch (p.type.unicode()) {
            case 'm': {
                QString n = pattern(p.precision < 0 ? fs.currencyDecimals : p.precision, true);
                QString c = "\"" + QString(fs.currencyString).replace("\"", "\"\"") + "\"";
                // With "$" as the currency string and "%2.2m", case 1 gives #,##0.00"$", case 3
                // puts a space between, and 0 or an unlisted value puts the currency first.
                switch (fs.currencyFormat) {
                    case 1: return n + c;
                    case 2: return c + " " + n;
                    case 3: return n + " " + c;
                    default: return c + n;
                }
            }
            case 'n': return pattern(p.precision < 0 ? 2 : p.precision, true);
            case 'f': return pattern(p.precision < 0 ? 2 : p.precision, false);
            case 'd': return "0";
            default: return {};
        }
    }
    FloatPattern fp = parseFloatPattern(format);
    if (fp.ok) return pattern(fp.decimals, fp.thousands);
    if (format.isEmpty()) return "General";
    return {};
}

}  // namespace reports
