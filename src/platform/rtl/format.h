#pragma once
// Process-wide format settings and the conversions that follow them.
#include "variant.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace rtl {

struct FormatSettings {
    QChar decimalSeparator = '.';
    QChar thousandSeparator = ',';
    QChar dateSeparator = '/';
    QChar timeSeparator = ':';
    QString shortDateFormat = "dd/mm/yyyy";
    QString longTimeFormat = "hh:nn:ss";
    QString currencyString = "$";
    int currencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int negCurrFormat = 1;   // 1 "-$1"
    int currencyDecimals = 2;
    QStringList shortMonthNames;  // 12 entries
    QStringList longMonthNames;   // 12 entries
    QStringList shortDayNames;    // 7 entries, Sunday first
    QStringList longDayNames;
    QString longDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
    QString shortTimeFormat = "hh:nn";
    QString timeAMString = "AM";
    QString timePMString = "PM";
    // Two-digit years read by strToDate fall in the 100 years that start this
    // many years before the current year (0: always the current century).
    int twoDigitYearCenturyWindow = 50;
};

// The settings in force for the process (one thread touches them): at first
// use, the user's regional settings (processFormatSettings).
FormatSettings& formatSettings();
// Back to the defaults above (tests use this).
void resetFormatSettings();
// The defaults above: the C locale's settings.
FormatSettings defaultFormatSettings();

// Regional settings. A locale name as the system knows it ("es_CO.UTF-8");
// "C", "POSIX", "" or a locale the system has not generated give the
// defaults. From the numeric category: decimal and thousand separators; from
// the monetary one: currency symbol, its position for positive and negative
// amounts and its decimals; from the time one: the short date format (the
// year always written in full) and its separator. Names of months and days
// stay the program's.
FormatSettings regionalFormatSettings(const QString& localeName);
FormatSettings regionalFormatSettings(const QString& numeric, const QString& monetary, const QString& time);
// The locale of a category (LC_NUMERIC, LC_MONETARY, LC_TIME) for this
// process: ZOR_LOCALE when set (it overrides the regional settings), else
// LC_ALL, else the category's variable, else LANG.
QString processLocaleName(int category);
FormatSettings processFormatSettings();

// Standard decimal conversion: optional leading blanks, sign, decimal digits or
// "$"/"0x" hex; trailing characters of any kind make the text invalid.
// Raises EConvertError "'<text>' is not a valid integer value".
std::int32_t strToInt(const QString& s);
std::int64_t strToInt64(const QString& s);
bool tryStrToInt(const QString& s, std::int32_t& out);
bool tryStrToInt64(const QString& s, std::int64_t& out);
std::int32_t strToIntDef(const QString& s, std::int32_t def);
// Raises EConvertError "'<text>' is not a valid floating point value".
double strToFloat(const QString& s);
bool tryStrToFloat(const QString& s, double& out);
QString intToStr(std::int64_t v);
QString floatToStr(double v);

QString floatToStr(double v, const FormatSettings& fs);
// Upper-case hexadecimal digits, at least `digits` of them.
QString intToHex(std::int64_t v, int digits);

// Round half to even, as the runtime's Round does. Raises EConvertError
// "Invalid floating point operation" for NaN, infinities and values outside
// the 64-bit range.
std::int64_t roundHalfEven(double v);
// Toward zero, as the runtime's Trunc does (same errors as roundHalfEven).
std::int64_t trunc(double v);
// Round to `decimals` places (0..15), halves to even, on the shortest decimal
// text of the value: 2.675 is taken as the decimal it was typed as.
double roundTo(double v, int decimals);

// FormatFloat: digit placeholders "0" and "#", "." decimal point, "," thousand
// separators, "E+"/"E-" exponent, up to three sections "positive;negative;zero",
// quoted literal text ('...' or "...") and any other character as it stands.
// The decimal and thousand separators come from `fs`. The value is written
// from its shortest decimal text, halves rounded away from zero as the
// runtime's text formatting does. An empty pattern gives floatToStr.
QString formatFloat(const QString& pattern, double v, const FormatSettings& fs = formatSettings());

// Format: "%" [index ":"] ["-"] [width] ["." precision] type, with width and
// precision also given as "*" from the arguments, and "%%" for a percent sign.
// Types: d (integer; precision = minimum digits), u, x (upper-case hex), s
// (text; precision = maximum characters), f (fixed, 2 decimals by default),
// n (fixed with thousand separators), m (currency with currencyString,
// currencyFormat, negCurrFormat and currencyDecimals), e (scientific, 15
// significant digits by default), g (general, 15 significant digits).
// Raises EConvertError "Format '<fmt>' invalid or incompatible with argument"
// for a bad specifier or an argument of the wrong type, and "No argument for
// format '<fmt>'" when the arguments run out.
QString format(const QString& fmt, const VariantArray& args, const FormatSettings& fs = formatSettings());

}  // namespace rtl

// The date and text helpers are part of the same runtime.
#include "datetime.h"
#include "strutils.h"

namespace rtl {

}  // namespace rtl
