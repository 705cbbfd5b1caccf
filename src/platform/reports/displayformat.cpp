#include "displayformat.h"

#include <cmath>

namespace reports {

using rtl::VarType;

bool isNumeric(const rtl::Variant& v) {
    switch (v.type()) {
    case VarType::SmallInt: case VarType::Integer: case VarType::Int64: case VarType::Double: case VarType::Currency: return true;
    default: return false;
    }
}

bool isZeroValue(const rtl::Variant& v) { return isNumeric(v) && v.toDouble() == 0.0; }

QString formatNumber(double v, int decimals, bool thousands, const rtl::FormatSettings& fs) {
    if (!std::isfinite(v)) return QString::number(v);
    double r = rtl::roundTo(v, decimals);
    bool neg = r < 0;
    QString digits = QString::number(std::fabs(r), 'f', decimals);  // C locale: '.' decimal
    if (neg && digits.count('0') + (decimals > 0 ? 1 : 0) == digits.size()) neg = false;  // no "-0.00"
    QString intPart = digits, frac;
    int dot = digits.indexOf('.');
    if (dot >= 0) { intPart = digits.left(dot); frac = digits.mid(dot + 1); }
    if (thousands && !fs.thousandSeparator.isNull()) {
        for (int i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, fs.thousandSeparator);
    }
    QString out = intPart;
    if (decimals > 0) out += fs.decimalSeparator + frac;
    return neg ? "-" + out : out;
}

namespace {

QString currencyText(double v, int decimals, const rtl::FormatSettings& fs) {
    QString n = formatNumber(std::fabs(v), decimals, true, fs);
    const QString& c = fs.currencyString;
    bool neg = v < 0 && formatNumber(v, decimals, false, fs).startsWith('-');
    if (!neg) {
        switch (fs.currencyFormat) {
        case 1: return n + c;
        case 2: return c + " " + n;
        case 3: return n + " " + c;
        default: return c + n;
        }
    }
    switch (fs.negCurrFormat) {
    case 0: return "(" + c + n + ")";
    case 2: return c + "-" + n;
    case 3: return c + n + "-";
    case 4: return "(" + n + c + ")";
    case 5: return "-" + n + c;
    case 8: return "-" + n + " " + c;
    case 9: return "-" + c + " " + n;
    default: return "-" + c + n;
    }
}

struct PercentFormat {
    bool ok = false;
    bool leftJustify = false;
    int width = 0;
    int precision = -1;
    QChar type;
};

PercentFormat parsePercent(const QString& f) {
    PercentFormat p;
    if (!f.startsWith('%')) return p;
    int i = 1;
    if (i < f.size() && f[i] == '-') { p.leftJustify = true; ++i; }
    while (i < f.size() && f[i].isDigit()) p.width = p.width * 10 + f[i++].digitValue();
    if (i < f.size() && f[i] == '.') {
        ++i;
        p.precision = 0;
        while (i < f.size() && f[i].isDigit()) p.precision = p.precision * 10 + f[i++].digitValue();
    }
    if (i + 1 != f.size()) return p;
    p.type = f[i].toLower();
    p.ok = QString("mnfdse").contains(p.type);
    return p;
}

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
    p.decimals = dot < 0 ? 0 : int(f.size() - dot - 1);
    return p;
}

}  // namespace

QString formatDateTime(const QString& pattern, rtl::TDateTime dt, const rtl::FormatSettings& fs) {
    QDateTime q = rtl::fromTDateTime(dt);
    QDate d = q.date();
    QTime t = q.time();
    QString out;
    const QString p = pattern;
    bool lastWasHour = false;
    auto month = [&](int i, bool longName) {
        const QStringList& l = longName ? fs.longMonthNames : fs.shortMonthNames;
        return l.size() == 12 ? l[i - 1] : QLocale::c().monthName(i, longName ? QLocale::LongFormat : QLocale::ShortFormat);
    };
    auto day = [&](int dow, bool longName) {
        const QStringList& l = longName ? fs.longDayNames : fs.shortDayNames;
        int idx = dow % 7;  // Qt: Monday 1 .. Sunday 7; the lists start on Sunday
        return l.size() == 7 ? l[idx] : QLocale::c().dayName(dow, longName ? QLocale::LongFormat : QLocale::ShortFormat);
    };
    for (int i = 0; i < p.size();) {
        QChar c = p[i].toLower();
        int run = 1;
        while (i + run < p.size() && p[i + run].toLower() == c) ++run;
        if (p[i] == '"' || p[i] == '\'') {
            int end = p.indexOf(p[i], i + 1);
            if (end < 0) end = p.size();
            out += p.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (c == 'y') {
            out += run <= 2 ? QString::number(d.year() % 100).rightJustified(2, '0') : QString::number(d.year()).rightJustified(4, '0');
        } else if (c == 'm') {
            if (lastWasHour && run <= 2) out += QString::number(t.minute()).rightJustified(run, '0');
            else if (run >= 4) out += month(d.month(), true);
            else if (run == 3) out += month(d.month(), false);
            else out += QString::number(d.month()).rightJustified(run, '0');
        } else if (c == 'd') {
            if (run >= 4) out += day(d.dayOfWeek(), true);
            else if (run == 3) out += day(d.dayOfWeek(), false);
            else out += QString::number(d.day()).rightJustified(run, '0');
        } else if (c == 'h') {
            out += QString::number(t.hour()).rightJustified(std::min(run, 2), '0');
        } else if (c == 'n') {
            out += QString::number(t.minute()).rightJustified(std::min(run, 2), '0');
        } else if (c == 's') {
            out += QString::number(t.second()).rightJustified(std::min(run, 2), '0');
        } else if (c == '/') {
            out += QString(run, fs.dateSeparator);
        } else if (c == ':') {
            out += QString(run, fs.timeSeparator);
        } else {
            out += p.mid(i, run);
        }
        if (c == 'h') lastWasHour = true;
        else if (c.isLetter()) lastWasHour = false;
        i += run;
    }
    return out;
}

QString plainText(const rtl::Variant& v, const rtl::FormatSettings& fs) {
    switch (v.type()) {
    case VarType::Empty: case VarType::Null: return {};
    case VarType::DateTime: {
        double t = v.toDateTime();
        if (t == std::floor(t)) return reports::formatDateTime(fs.shortDateFormat, t, fs);
        if (t > -1 && t < 1) return reports::formatDateTime(fs.longTimeFormat, t, fs);
        return reports::formatDateTime(fs.shortDateFormat + " " + fs.longTimeFormat, t, fs);
    }
    case VarType::Double: case VarType::Currency: {
        QString s = rtl::floatToStr(v.toDouble());
        if (fs.decimalSeparator != '.') s.replace('.', fs.decimalSeparator);
        return s;
    }
    case VarType::Bytes: return {};
    default: return v.toString();
    }
}

QString formatValue(const rtl::Variant& v, const QString& format, const rtl::FormatSettings& fs) {
    if (format.isEmpty() || v.isEmptyOrNull()) return plainText(v, fs);
    PercentFormat p = parsePercent(format);
    QString out;
    if (p.ok) {
        if (p.type == 's' || !isNumeric(v)) {
            out = plainText(v, fs);
            if (p.type == 's' && p.precision >= 0) out = out.left(p.precision);
        } else {
            double x = v.toDouble();
            switch (p.type.unicode()) {
            case 'm': out = currencyText(x, p.precision < 0 ? fs.currencyDecimals : p.precision, fs); break;
            case 'n': out = formatNumber(x, p.precision < 0 ? 2 : p.precision, true, fs); break;
            case 'f': out = formatNumber(x, p.precision < 0 ? 2 : p.precision, false, fs); break;
            case 'e': out = QString::number(x, 'e', p.precision < 0 ? 15 : p.precision).replace('.', fs.decimalSeparator); break;
            default: out = formatNumber(x, 0, false, fs); break;
            }
        }
        if (p.width > out.size()) out = p.leftJustify ? out.leftJustified(p.width) : out.rightJustified(p.width);
        return out;
    }
    if (v.type() == VarType::DateTime) return reports::formatDateTime(format, v.toDateTime(), fs);
    FloatPattern fp = parseFloatPattern(format);
    if (fp.ok && isNumeric(v)) return formatNumber(v.toDouble(), fp.decimals, fp.thousands, fs);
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
