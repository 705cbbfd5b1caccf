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
    int currencyFormat = 0;      // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int negCurrFormat = 1;       // 1 "-$1"
    int currencyDecimals = 2;
    QStringList shortMonthNames;  // 12 entries
    QStringList longMonthNames;   // 12 entries
    QStringList shortDayNames;    // 7 entries, Sunday first
    QStringList longDayNames;
};

// The settings in force for the process (one thread touches them).
FormatSettings& formatSettings();
// Back to the defaults above (tests use this).
void resetFormatSettings();

// Standard decimal conversion: optional blanks, sign, decimal digits or "$"/"0x" hex.
// Raises EConvertError "'<text>' is not a valid integer value".
std::int32_t strToInt(const QString& s);
std::int64_t strToInt64(const QString& s);
bool tryStrToInt(const QString& s, std::int32_t& out);
std::int32_t strToIntDef(const QString& s, std::int32_t def);
// Raises EConvertError "'<text>' is not a valid floating point value".
double strToFloat(const QString& s);
bool tryStrToFloat(const QString& s, double& out);
QString intToStr(std::int64_t v);
QString floatToStr(double v);

// Round half to even, as the runtime's Round does.
std::int64_t roundHalfEven(double v);
// Round to `decimals` places, halves to even, on the decimal value.
double roundTo(double v, int decimals);

}  // namespace rtl
