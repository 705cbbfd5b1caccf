// Display formats under point and comma decimal settings.
#include "platform/reports/displayformat.h"

#include <gtest/gtest.h>

using namespace reports;

namespace {

rtl::FormatSettings pointSettings() {
    rtl::FormatSettings fs;
    fs.decimalSeparator = '.';
    fs.thousandSeparator = ',';
    fs.currencyString = "$";
    return fs;
}

rtl::FormatSettings commaSettings() {
    rtl::FormatSettings fs;
    fs.decimalSeparator = ',';
    fs.thousandSeparator = '.';
    fs.currencyString = "$";
    // Sets a space after the symbol for positive amounts, as in "$ 1.234,50"; negatives do not
    // follow it, so -1234.5 is still expected as "-$1.234,50".
    fs.currencyFormat = 2;
    return fs;
}

// One value and format with the text expected under each setting; the texts are UTF-8 and are
// decoded when compared.
struct FormatCase {
    rtl::Variant value;
    const char* format;
    const char* point;
    const char* comma;
};

TEST(DisplayFormat, InBothSeparatorSettings) {
    // The patterns always spell grouping as a comma and decimals as a point; the settings decide
    // what is printed. Semicolons part positive, negative and zero: -1234.5 takes the second
    // section and prints in parentheses, 0.0 takes the third and prints the quoted word. The value
    // -0.001 rounds to zero and must lose its minus sign.
    const FormatCase cases[] = {
        {rtl::Variant(1234567.891), "%2.2m", "$1,234,567.89", "$ 1.234.567,89"},
        {rtl::Variant(-1234.5), "%2.2m", "-$1,234.50", "-$1.234,50"},
        // Exact halves round away from zero, as every text of the program does;
        // the sums themselves stay exact in currency.
        {rtl::Variant(rtl::Currency::fromDouble(0.125)), "%2.2m", "$0.13", "$ 0,13"},
        {rtl::Variant(rtl::Currency::fromDouble(-0.125)), "%2.2m", "-$0.13", "-$0,13"},
        {rtl::Variant(2.675), "%2.2n", "2.68", "2,68"},  // the decimal the value was typed as
        {rtl::Variant(-1234.5), "#,##0.00;(#,##0.00)", "(1,234.50)", "(1.234,50)"},
        {rtl::Variant(0.0), "#,##0.00;-#,##0.00;'cero'", "cero", "cero"},
        {rtl::Variant(std::int32_t(7)), "%3d", "  7", "  7"},
        {rtl::Variant(6.5), "%d", "7", "7"},
        {rtl::Variant("ab"), "%4s", "  ab", "  ab"},
        {rtl::Variant(0.5), "", "0.5", "0,5"},
        {rtl::Variant(std::int64_t(890900123)), "%2.0n", "890,900,123", "890.900.123"},
        {rtl::Variant(999.5), "%2.0n", "1,000", "1.000"},
        {rtl::Variant(-0.001), "%2.2n", "0.00", "0,00"},
        {rtl::Variant(12.0), "%2.0n", "12", "12"},
        {rtl::Variant(1234.5), "#,##0.00", "1,234.50", "1.234,50"},
        {rtl::Variant(2.5), "%2.2f", "2.50", "2,50"},
        {rtl::Variant("texto"), "%2.2m", "texto", "texto"},
        {rtl::Variant::dateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))), "dd/mm/yyyy hh:nn", "05/03/2024 14:07", "05-03-2024 14:07"},
        {rtl::Variant::null(), "%2.2m", "", ""},
    };
    for (const auto& c : cases) {
        rtl::FormatSettings comma = commaSettings();
        // Makes the slash of "dd/mm/yyyy" visible as a placeholder: 5 March 2024 prints 05-03-2024
        // here and 05/03/2024 under the point settings.
        comma.dateSeparator = '-';
        EXPECT_EQ(formatValue(c.value, c.format, pointSettings()), QString::fromUtf8(c.point)) << c.format;
        EXPECT_EQ(formatValue(c.value, c.format, comma), QString::fromUtf8(c.comma)) << c.format;
    }
}

TEST(DisplayFormat, SpreadsheetNumberFormatsDoNotDependOnTheSeparators) {
    for (const auto& fs : {pointSettings(), commaSettings()}) {
        EXPECT_EQ(spreadsheetNumberFormat("%2.0n", fs), "#,##0");
        EXPECT_EQ(spreadsheetNumberFormat("%2.2n", fs), "#,##0.00");
        // Only the numeric part is checked, leaving the currency symbol's place open.
        EXPECT_TRUE(spreadsheetNumberFormat("%2.2m", fs).contains("#,##0.00"));
        // A date pattern yields no number format, just an empty string.
        EXPECT_EQ(spreadsheetNumberFormat("dd/mm/yyyy", fs), "");
    }
}

}  // namespace
