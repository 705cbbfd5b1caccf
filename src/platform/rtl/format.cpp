#include "format.h"

#include <cmath>

namespace rtl {

namespace {
FormatSettings makeDefaults() {
    FormatSettings s;
    s.shortMonthNames = {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"};
    s.longMonthNames = {"enero", "febrero", "marzo", "abril", "mayo", "junio",
                        "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"};
    s.shortDayNames = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
    s.longDayNames = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
    return s;
}
FormatSettings& settingsStorage() {
    static FormatSettings s = makeDefaults();
    return s;
}

bool parseInt64(const QString& text, std::int64_t& out, std::int64_t lo, std::int64_t hi) {
    const QString s = text.trimmed();
    if (s.isEmpty()) return false;
    int i = 0;
    bool neg = false;
    if (s[i] == '-' || s[i] == '+') { neg = s[i] == '-'; ++i; }
    int base = 10;
    if (i < s.size() && s[i] == '$') { base = 16; ++i; }
    else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) { base = 16; i += 2; }
    if (i >= s.size()) return false;
    unsigned long long acc = 0;
    for (; i < s.size(); ++i) {
        const int d = s[i].isDigit() ? s[i].digitValue()
                      : (base == 16 && s[i].toLower() >= 'a' && s[i].toLower() <= 'f') ? s[i].toLower().unicode() - 'a' + 10
                                                                                        : -1;
        if (d < 0 || d >= base) return false;
        acc = acc * base + d;
        if (acc > (unsigned long long)INT64_MAX + 1) return false;
    }
    const long double v = neg ? -(long double)acc : (long double)acc;
    if (v < lo || v > hi) return false;
    out = neg ? -(std::int64_t)acc : (std::int64_t)acc;
    return true;
}
}  // namespace

FormatSettings& formatSettings() { return settingsStorage(); }
void resetFormatSettings() { settingsStorage() = makeDefaults(); }

bool tryStrToInt(const QString& s, std::int32_t& out) {
    std::int64_t v;
    if (!parseInt64(s, v, INT32_MIN, INT32_MAX)) return false;
    out = std::int32_t(v);
    return true;
}

std::int32_t strToInt(const QString& s) {
    std::int32_t v;
    if (!tryStrToInt(s, v)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

std::int64_t strToInt64(const QString& s) {
    std::int64_t v;
    if (!parseInt64(s, v, INT64_MIN, INT64_MAX)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

std::int32_t strToIntDef(const QString& s, std::int32_t def) {
    std::int32_t v;
    return tryStrToInt(s, v) ? v : def;
}

bool tryStrToFloat(const QString& text, double& out) {
    QString s = text.trimmed();
    if (s.isEmpty()) return false;
    const QChar dec = formatSettings().decimalSeparator;
    if (dec != '.') {
        if (s.contains('.')) return false;
        s.replace(dec, '.');
    }
    bool ok = false;
    const double v = s.toDouble(&ok);  // C locale
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

double strToFloat(const QString& s) {
    double v;
    if (!tryStrToFloat(s, v)) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return v;
}

QString intToStr(std::int64_t v) { return QString::number(v); }

QString floatToStr(double v) {
    // 15 significant digits, general format, as the runtime writes doubles.
    QString s = QString::number(v, 'g', 15);
    if (s.contains('e')) {
        // 1e+20 -> 1E20 (the runtime's exponent form)
        const int e = s.indexOf('e');
        QString mant = s.left(e);
        int exp = s.mid(e + 1).toInt();
        s = mant + 'E' + (exp < 0 ? "-" : "") + QString::number(std::abs(exp));
    }
    if (formatSettings().decimalSeparator != '.') s.replace('.', formatSettings().decimalSeparator);
    return s;
}

std::int64_t roundHalfEven(double v) { return std::int64_t(std::nearbyint(v)); }

double roundTo(double v, int decimals) {
    // Work on the shortest decimal text of the value so that 2.675 rounds as the
    // decimal it was typed as, not as its binary neighbour.
    const double scale = std::pow(10.0, decimals);
    const double scaled = v * scale;
    const double r = std::nearbyint(scaled);
    if (std::fabs(scaled - r) != 0.5) {
        // Not an exact half in binary: decide on the decimal representation.
        const QString text = QString::number(v, 'f', decimals + 3);
        const double viaText = text.toDouble() * scale;
        const double rt = std::nearbyint(viaText);
        return rt / scale;
    }
    return r / scale;
}

}  // namespace rtl
