/*
 * Reads integers and floating point numbers from text, writes integers as decimal or hexadecimal,
 * and holds the one settings object of the process. The integer readers go through parseInt64,
 * which checks the syntax and then the range its caller passes. The try functions report a failure
 * by returning false and leave the output as it was, while strToInt, strToInt64 and strToFloat
 * raise an EConvertError naming the text. The float reader takes its decimal separator from the
 * shared settings, so a change made through formatSettings affects later calls.
 */
#include "format.h"

#include <cmath>

namespace rtl {

namespace {
// Only the name lists are filled here; the other fields keep the initializers written in
// FormatSettings.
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
    // The user's regional settings; the C locale gives the defaults.
    static FormatSettings s = processFormatSettings();
    return s;
}

bool parseInt64(const QString& s, std::int64_t& out, std::int64_t lo, std::int64_t hi) {
    // Leading blanks are skipped as the runtime's Val does; anything after the
    // digits (trailing blanks included) makes the text invalid.
    int i = 0;
    while (i < s.size() && s[i].unicode() <= ' ') ++i;
    if (i >= s.size()) return false;
    bool neg = false;
    if (s[i] == '-' || s[i] == '+') {
        neg = s[i] == '-';
        ++i;
    }
    // The sign is read before the prefix, so "-$10" gives -16, while "$-10" fails at the minus.
    unsigned base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A lone sign or prefix, such as "-" or "0x", has no digits and is refused.
    if (i >= s.size()) return false;
    // The magnitude may reach 2^63, one more than INT64_MAX, because INT64_MIN needs it; the sign
    // is taken into account after the loop.
    const unsigned long long limit = (unsigned long long)INT64_MAX + 1;
    unsigned long long acc = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        unsigned d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (d >= base) return false;
        // Testing by division before multiplying keeps acc from wrapping. In base 10 with acc at
        // 922337203685477580, a next digit 8 passes and gives exactly 2^63, while 9 is refused.
        if (acc > (limit - d) / base) return false;  // acc * base + d would pass 2^63
        acc = acc * base + d;
    }
    if (!neg && acc > (unsigned long long)INT64_MAX) return false;
    const std::int64_t v = neg ? (acc == limit ? INT64_MIN : -(std::int64_t)acc) : (std::int64_t)acc;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}
}  // namespace

FormatSettings& formatSettings() { return settingsStorage(); }
void resetFormatSettings() { settingsStorage() = makeDefaults(); }

FormatSettings defaultFormatSettings() { return makeDefaults(); }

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

bool tryStrToInt64(const QString& s, std::int64_t& out) { return parseInt64(s, out, INT64_MIN, INT64_MAX); }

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
    QString s = trim(text);
    if (s.isEmpty()) return false;
    const QChar dec = formatSettings().decimalSeparator;
    // With a separator other than the point, a point is refused: under "," the text "1,5" reads as
    // 1.5 but "1.5" fails.
    if (dec != '.') {
        if (s.contains('.')) return false;
        s.replace(dec, '.');
    }
    for (QChar c : s) {
        // Only the plain decimal form with an optional exponent; no "inf", "nan", hex.
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return false;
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

QString floatToStr(double v) { return floatToStr(v, formatSettings()); }

QString intToHex(std::int64_t v, int digits) {
    // The cast keeps the two's complement bits, so -1 with 4 digits still gives sixteen F; the
    // count only pads, as 255 with 4 digits gives "00FF".
    QString s = QString::number(static_cast<unsigned long long>(v), 16).toUpper();
    if (s.size() < digits) s = QString(digits - s.size(), QLatin1Char('0')) + s;
    return s;
}

}  // namespace rtl
