/*
 * Checks number and text formatting, parsing, rounding and string helpers against fixed tables of
 * inputs and expected results. The two formatting tables run each row twice, with point and with
 * comma settings passed as arguments. The plain conversions between text and floating point
 * instead read settings shared by the whole process, so their tests reset those first and put back
 * what they change. Where the wording of an error matters, the test catches the exception and
 * compares its message.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {

// Returns a copy, so later changes to the shared settings do not reach it. The call also has a
// side effect: it discards whatever was set in the shared settings before.
FormatSettings pointSettings() {
    resetFormatSettings();
    return formatSettings();
}

FormatSettings commaSettings() {
    // Only the local copy is altered below; the shared settings stay at their reset values.
    FormatSettings fs = pointSettings();
    fs.decimalSeparator = ',';
    fs.thousandSeparator = '.';
    fs.currencyString = "$";
    fs.currencyFormat = 2;  // "$ 1"
    fs.negCurrFormat = 12;  // "$ -1"
    return fs;
}

// One pattern and value, with the UTF-8 text expected under each of the two settings.
struct Case {
    const char* pattern;
    double value;
    const char* point;
    const char* comma;
};

}  // namespace

TEST(FormatFloat, PatternsInBothDecimalSettings) {
    // Rounding comes before the choice of digits, section and sign: 999.5 becomes 1000 and so
    // gains a separator, 0.2 rounds to zero and takes the third section, and -0.001 loses its
    // minus. A pattern of optional digits alone gives empty text for zero. The double nearest
    // 2.675 lies slightly below it, yet 2.68 is expected, so its exact binary value must not
    // decide the rounding.
    const Case cases[] = {
        {"#,###", 8388608, "8,388,608", "8.388.608"},
        {"#,###", 0, "", ""},
        {"#,###", 999.5, "1,000", "1.000"},
        {"#,#", 1500, "1,500", "1.500"},
        {"#,##0.00", 1234.5, "1,234.50", "1.234,50"},
        {"#,##0.00", 0, "0.00", "0,00"},
        {"#,##0.00", -1234567.891, "-1,234,567.89", "-1.234.567,89"},
        {"#,##0.00", 2.675, "2.68", "2,68"},
        {"0.##", 1.5, "1.5", "1,5"},
        {"0.##", 2, "2", "2"},
        {"000", 7, "007", "007"},
        {"#,##0;(#,##0)", -1234, "(1,234)", "(1.234)"},
        {"#,##0;(#,##0);'cero'", 0, "cero", "cero"},
        {"#,##0;;'cero'", 0.2, "cero", "cero"},
        {"'$' #,##0.00", 5, "$ 5.00", "$ 5,00"},
        {"0.00E+00", 12345, "1.23E+04", "1,23E+04"},
        {"#,##0.00", -0.001, "0.00", "0,00"},
    };
    const FormatSettings point = pointSettings();
    const FormatSettings comma = commaSettings();
    for (const Case& c : cases) {
        EXPECT_EQ(formatFloat(c.pattern, c.value, point), QString::fromUtf8(c.point)) << c.pattern << " " << c.value;
        EXPECT_EQ(formatFloat(c.pattern, c.value, comma), QString::fromUtf8(c.comma)) << c.pattern << " " << c.value;
    }
}

TEST(Format, SpecifiersInBothDecimalSettings) {
    struct F {
        const char* fmt;
        VariantArray args;
        const char* point;
        const char* comma;
    };
    // Currency counts ten-thousandths, so Currency{5} is 0.0005 and prints as zero. The amount
    // -12.345 ends in an odd digit, 12.35, so halves do not go to even here. Precision on %d is a
    // minimum of digits without the sign (-7 gives -0007), on %s a maximum of characters. An index
    // such as 1: picks its argument by position from zero, and * takes the width from the argument
    // before the value.
    const F cases[] = {
        {"%d %%", {Variant(63)}, "63 %", "63 %"},
        {"%2.2m", {Variant(1234567.5)}, "$1,234,567.50", "$ 1.234.567,50"},
        {"%2.2m", {Variant(-12.345)}, "-$12.35", "$ -12,35"},
        {"%2.2m", {Variant(Currency{5})}, "$0.00", "$ 0,00"},
        {"%2.0n", {Variant(std::int64_t(899304128))}, "899,304,128", "899.304.128"},
        {"%2.0n", {Variant(5)}, " 5", " 5"},
        {"%n", {Variant(1234.5)}, "1,234.50", "1.234,50"},
        {"%.3f", {Variant(2.0005)}, "2.001", "2,001"},
        {"%f", {Variant(-0.5)}, "-0.50", "-0,50"},
        {"%5d|%-5d|%.4d", {Variant(42), Variant(42), Variant(-7)}, "   42|42   |-0007", "   42|42   |-0007"},
        {"%x %.4x", {Variant(255), Variant(std::int16_t(10))}, "FF 000A", "FF 000A"},
        {"%s (%s)", {Variant("Etiqueta"), Variant("Control1")}, "Etiqueta (Control1)", "Etiqueta (Control1)"},
        {"%.3s", {Variant("abcdef")}, "abc", "abc"},
        {"Control %d", {Variant(std::int16_t(3))}, "Control 3", "Control 3"},
        {"%1:s %0:s", {Variant("a"), Variant("b")}, "b a", "b a"},
        {"%*d", {Variant(4), Variant(7)}, "   7", "   7"},
        {"%e", {Variant(1234.5)}, "1.23450000000000E+003", "1,23450000000000E+003"},
        {"%g", {Variant(0.1)}, "0.1", "0,1"},
    };
    const FormatSettings point = pointSettings();
    const FormatSettings comma = commaSettings();
    for (const F& c : cases) {
        EXPECT_EQ(format(c.fmt, c.args, point), QString::fromUtf8(c.point)) << c.fmt;
        EXPECT_EQ(format(c.fmt, c.args, comma), QString::fromUtf8(c.comma)) << c.fmt;
    }
}

TEST(Format, BadSpecifiersAndArguments) {
    const FormatSettings fs = pointSettings();
    try {
        format("%d", {Variant("x")}, fs);
        // FAIL returns from the test, so a call that does not throw cannot pass unnoticed.
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "Format '%d' invalid or incompatible with argument");
    }
    try {
        format("%s %s", {Variant("x")}, fs);
        FAIL();
    } catch (const EConvertError& e) {
        // The message quotes the whole format string, not just the specifier that ran out of
        // arguments.
        EXPECT_EQ(e.message(), "No argument for format '%s %s'");
    }
    // An unknown letter, a percent sign with nothing after it and a Null given to a numeric
    // specifier must all throw.
    EXPECT_THROW(format("%q", {Variant(1)}, fs), EConvertError);
    EXPECT_THROW(format("abc %", {}, fs), EConvertError);
    EXPECT_THROW(format("%f", {Variant::null()}, fs), EConvertError);
}

TEST(StrToInt, ValidAndInvalidTexts) {
    // Leading blanks, a plus sign and both hexadecimal prefixes are accepted, and the table
    // reaches both ends of the 32-bit range.
    const std::pair<const char*, std::int32_t> good[] = {
        {"0", 0},
        {"123", 123},
        {"-45", -45},
        {"+7", 7},
        {"  12", 12},
        {"$FF", 255},
        {"0x10", 16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& [text, value] : good) EXPECT_EQ(strToInt(text), value) << text;
    // Trailing blanks are refused although leading ones pass, 2147483648 is one past the maximum,
    // and a digit from another script does not count as a digit.
    for (const char* bad : {"", " ", "12 ", "1.5", "abc", "2147483648", "12a", "-", "$", "٣"}) {
        try {
            strToInt(QString::fromUtf8(bad));
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            // The message must repeat the text as given, blanks included.
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(bad)));
        }
    }
    // The lowest 64-bit value has no positive counterpart, so the same digits without the minus
    // must throw instead of wrapping.
    EXPECT_EQ(strToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_THROW(strToInt64("9223372036854775808"), EConvertError);
    EXPECT_THROW(strToInt64("$FFFFFFFFFFFFFFFFF"), EConvertError);
    EXPECT_EQ(strToIntDef("x", -1), -1);
}

TEST(StrToFloat, FollowsDecimalSeparator) {
    resetFormatSettings();
    // Blanks on both sides are accepted here, unlike in strToInt.
    EXPECT_DOUBLE_EQ(strToFloat(" 1.5 "), 1.5);
    EXPECT_DOUBLE_EQ(strToFloat("1e3"), 1000);
    double d;
    for (const char* bad : {"1,5", "inf", "nan", "0x10", "", "1.2.3"}) EXPECT_FALSE(tryStrToFloat(bad, d)) << bad;
    // This changes the shared settings. The comma then replaces the point instead of joining it,
    // so "1.5" stops being valid.
    formatSettings().decimalSeparator = ',';
    EXPECT_DOUBLE_EQ(strToFloat("1,5"), 1.5);
    EXPECT_FALSE(tryStrToFloat("1.5", d));
    EXPECT_EQ(floatToStr(0.5), "0,5");
    // Restores the point, both for the check below and for tests that run later in this process.
    resetFormatSettings();
    try {
        strToFloat("x1");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "'x1' is not a valid floating point value");
    }
}

TEST(FloatToStr, GeneralForm) {
    resetFormatSettings();
    // At most 15 significant digits are kept, as 1/3 shows. The exponent form begins between
    // 0.0001 and 0.00001 on the small side, and 1E20 already uses it on the large side.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e20, "1E20"},
        {0.00001, "1E-5"},
        {0.0001, "0.0001"},
        {123456789012345.0, "123456789012345"},
        {1.0 / 3, "0.333333333333333"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(floatToStr(v), text) << v;
}

TEST(Rounding, HalvesToEven) {
    // The value 0.49999999999999994 is the largest double below one half. Adding 0.5 and taking
    // the floor would give 1, because the sum itself rounds up to 1.0.
    const std::pair<double, std::int64_t> cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-2.5, -2},
        {-0.5, 0},
        {9.5, 10},
        {0.49999999999999994, 0},
        {-1.6, -2},
        {3.0, 3},
    };
    for (const auto& [v, r] : cases) EXPECT_EQ(roundHalfEven(v), r) << v;
    EXPECT_THROW(roundHalfEven(1e300), EConvertError);
    EXPECT_THROW(roundHalfEven(std::nan("")), EConvertError);
    // The qualifier keeps this call apart from the C library's trunc. The fraction is dropped
    // towards zero, so -2.7 gives -2, not -3.
    EXPECT_EQ(rtl::trunc(-2.7), -2);
    EXPECT_EQ(rtl::trunc(2.7), 2);

    // Halves go to the even last digit: 2.675 gives 2.68, while 2.665 gives 2.66 and 0.125 gives
    // 0.12. The comparison is exact, so 0.1 + 0.2 at one place must be the very double written
    // 0.3.
    const std::tuple<double, int, double> to[] = {
        {2.675, 2, 2.68},
        {2.665, 2, 2.66},
        {1.005, 2, 1.0},
        {-2.675, 2, -2.68},
        {0.125, 2, 0.12},
        {1234.5, 0, 1234},
        {1235.5, 0, 1236},
        {0.004, 2, 0.0},
        {99.995, 2, 100.0},
        {0.1 + 0.2, 1, 0.3},
    };
    for (const auto& [v, n, r] : to) EXPECT_EQ(roundTo(v, n), r) << v << " " << n;
}

TEST(StrUtils, TrimDropsControlCharactersAndBlanks) {
    // The blank after \x01 ends the escape; a letter from a to f there would be read as part of
    // it.
    EXPECT_EQ(trim(QString::fromUtf8("\t\x01 ab c \n")), "ab c");
    EXPECT_EQ(trimLeft("  a "), "a ");
    EXPECT_EQ(trimRight("  a "), "  a");
}

TEST(StrUtils, UpperCaseKeepsAccents) { EXPECT_EQ(upperCase(QString::fromUtf8("nómina")), QString::fromUtf8("NÓMINA")); }

TEST(StrUtils, PosCountsFromOneAndAnswersZeroWhenAbsent) {
    EXPECT_EQ(pos("C", "12C3"), 3);
    EXPECT_EQ(pos("X", "12C3"), 0);
    EXPECT_EQ(pos("", "abc"), 0);
    // The third argument is where the search starts, but the answer still counts from the
    // beginning of the text.
    EXPECT_EQ(pos("a", "abca", 2), 4);
}

TEST(StrUtils, CopyFromOneClampsToTheText) {
    EXPECT_EQ(copy("abcdef", 2, 3), "bcd");
    // A start of 0 acts as 1 without shortening the count, so two characters come back, not one.
    EXPECT_EQ(copy("abcdef", 0, 2), "ab");
    EXPECT_EQ(copy("abcdef", 5, 100), "ef");
    EXPECT_EQ(copy("abcdef", 7, 1), "");
    EXPECT_EQ(copy("abcdef", 2, -1), "");
}

TEST(StrUtils, StringReplaceOnceOrAllWithOrWithoutCase) {
    EXPECT_EQ(stringReplace("aXbxc", "x", "--", rfReplaceAll | rfIgnoreCase), "a--b--c");
    EXPECT_EQ(stringReplace("aXbxc", "x", "--", rfReplaceAll), "aXb--c");
    EXPECT_EQ(stringReplace("aaa", "a", "aa", rfNone), "aaaa");
    // Inserted text is not searched again; otherwise a replacement that contains the searched text
    // would never end.
    EXPECT_EQ(stringReplace("aaa", "a", "aa", rfReplaceAll), "aaaaaa");
}

TEST(StrUtils, QuotedSameTextAndHex) {
    EXPECT_EQ(quotedStr("O'Brien"), "'O''Brien'");
    EXPECT_TRUE(sameText("abc", "ABC"));
    EXPECT_EQ(intToHex(255, 4), "00FF");
}
