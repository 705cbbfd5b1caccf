// The format settings of the user's regional settings: the process locale
// (LC_ALL, else the category's LC_NUMERIC / LC_MONETARY / LC_TIME, else
// LANG), or ZOR_LOCALE, which overrides it. The C locale is the defaults.
#include "format.h"

#include <QByteArray>

#include <clocale>
#include <climits>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace rtl {

namespace {

bool isCLocale(const QString& name) {
    const QString n = name.trimmed();
    return n.isEmpty() || n == QLatin1String("C") || n == QLatin1String("POSIX") || n.startsWith(QLatin1String("C."));
}

// The locale of one category as a glibc locale object; null for C or a
// locale the system does not have.
locale_t open(int mask, const QString& name) {
    if (isCLocale(name)) return locale_t(nullptr);
    return newlocale(mask, name.toLocal8Bit().constData(), locale_t(nullptr));
}

QChar firstChar(const char* s) {
    const QString t = QString::fromUtf8(s ? s : "");
    return t.isEmpty() ? QChar() : t.at(0);
}

// Position codes of the runtime (currencyFormat / negCurrFormat) from the
// locale's "symbol precedes", "separated by a space" and "sign position".
int positiveFormat(bool precedes, bool space) { return precedes ? (space ? 2 : 0) : (space ? 3 : 1); }
int negativeFormat(bool precedes, bool space, int signPosn) {
    static const int table[2][2][5] = {
        // follows: no space / space
        {{4, 5, 7, 6, 7}, {15, 8, 10, 13, 10}},
        // precedes: no space / space
        {{0, 1, 3, 1, 2}, {14, 9, 11, 9, 12}},
    };
    if (signPosn < 0 || signPosn > 4) signPosn = 1;
    return table[precedes ? 1 : 0][space ? 1 : 0][signPosn];
}

// "%d/%m/%Y" -> "dd/mm/yyyy" and its separator.
void shortDate(const QString& dFmt, FormatSettings& fs) {
    QString out;
    QChar sep;
    for (qsizetype i = 0; i < dFmt.size(); ++i) {
        const QChar c = dFmt[i];
        if (c != QLatin1Char('%') || i + 1 >= dFmt.size()) {
            if (sep.isNull() && !c.isLetterOrNumber()) sep = c;
            out += c == sep ? QChar('/') : c;
            continue;
        }
        QChar f = dFmt[++i];
        if ((f == QLatin1Char('E') || f == QLatin1Char('O') || f == QLatin1Char('-')) && i + 1 < dFmt.size()) f = dFmt[++i];
        switch (f.unicode()) {
            case 'd': out += QLatin1String("dd"); break;
            case 'e': out += QLatin1String("d"); break;
            case 'm': out += QLatin1String("mm"); break;
            // Payroll dates are read and written with the full year.
            case 'y':
            case 'Y': out += QLatin1String("yyyy"); break;
            case 'F':
                out += QLatin1String("yyyy/mm/dd");
                if (sep.isNull()) sep = '-';
                break;
            case 'D':
                out += QLatin1String("mm/dd/yyyy");
                if (sep.isNull()) sep = '/';
                break;
            default: return;  // a format the runtime cannot say: keep the default
        }
    }
    if (!out.contains(QLatin1Char('d')) || !out.contains(QLatin1Char('m')) || !out.contains(QLatin1Char('y'))) return;
    fs.shortDateFormat = out;
    if (!sep.isNull()) fs.dateSeparator = sep;
}

QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

}  // namespace

QString processLocaleName(int category) {
    if (const QString o = env("ZOR_LOCALE"); !o.trimmed().isEmpty()) return o.trimmed();
    if (const QString all = env("LC_ALL"); !all.isEmpty()) return all;
    const char* cat = category == LC_MONETARY ? "LC_MONETARY" : category == LC_TIME ? "LC_TIME"
                                                                                    : "LC_NUMERIC";
    if (const QString c = env(cat); !c.isEmpty()) return c;
    return env("LANG");
}

FormatSettings regionalFormatSettings(const QString& numeric, const QString& monetary, const QString& time) {
    FormatSettings fs = defaultFormatSettings();
    if (locale_t n = open(LC_NUMERIC_MASK, numeric)) {
        const QChar dec = firstChar(nl_langinfo_l(RADIXCHAR, n));
        QChar thou = firstChar(nl_langinfo_l(THOUSEP, n));
        if (!dec.isNull()) fs.decimalSeparator = dec;
        if (thou.isNull() || thou == fs.decimalSeparator)
            thou = fs.decimalSeparator == QLatin1Char(',') ? QChar('.') : QChar(',');
        fs.thousandSeparator = thou;
        freelocale(n);
    }
    if (locale_t m = open(LC_MONETARY_MASK, monetary)) {
        const locale_t old = uselocale(m);
        const lconv* lc = localeconv();
        const QString symbol = QString::fromUtf8(lc->currency_symbol ? lc->currency_symbol : "");
        if (!symbol.isEmpty()) fs.currencyString = symbol;
        if (lc->frac_digits != CHAR_MAX) fs.currencyDecimals = lc->frac_digits;
        if (lc->p_cs_precedes != CHAR_MAX)
            fs.currencyFormat = positiveFormat(lc->p_cs_precedes != 0, lc->p_sep_by_space == 1);
        if (lc->n_cs_precedes != CHAR_MAX)
            fs.negCurrFormat = negativeFormat(lc->n_cs_precedes != 0, lc->n_sep_by_space == 1,
                                              lc->n_sign_posn == CHAR_MAX ? 1 : lc->n_sign_posn);
        uselocale(old);
        freelocale(m);
    }
    if (locale_t t = open(LC_TIME_MASK, time)) {
        shortDate(QString::fromUtf8(nl_langinfo_l(D_FMT, t)), fs);
        freelocale(t);
    }
    return fs;
}

FormatSettings regionalFormatSettings(const QString& localeName) {
    return regionalFormatSettings(localeName, localeName, localeName);
}

FormatSettings processFormatSettings() {
    return regionalFormatSettings(processLocaleName(LC_NUMERIC), processLocaleName(LC_MONETARY),
                                  processLocaleName(LC_TIME));
}

}  // namespace rtl
