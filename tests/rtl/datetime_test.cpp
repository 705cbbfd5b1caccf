/*
 * Checks the conversions between text, calendar fields and TDateTime, a double whose whole part
 * counts days from 30/12/1899 and whose fraction is the time of day. The tests of text conversion
 * pass their FormatSettings explicitly, taken from defaults() and sometimes altered, so that each
 * expected text depends on settings visible in the test. Formatting comes first, then parsing with
 * its error messages, and last the round trips near day zero, where negative values make the
 * arithmetic least obvious.
 */
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {
// Resets the shared settings before reading them, so a test does not depend on what ran earlier.
// The result is a copy: a test can change its separators without touching the shared ones.
FormatSettings defaults() {
    resetFormatSettings();
    return formatSettings();
}
}  // namespace

TEST(FormatDateTime, Patterns) {
    FormatSettings fs = defaults();
    const TDateTime dt = encodeDate(2026, 3, 5) + encodeTime(14, 7, 9, 45);  // a Thursday
    // "mm" means minutes after an hour and month elsewhere: "hh:mm" gives 14:07, "dd/mm/yyyy"
    // gives 05/03/2026. An empty pattern acts as "c".
    const std::pair<const char*, const char*> cases[] = {
        {"dd/mm/yyyy", "05/03/2026"},
        {"d/m/yy", "5/3/26"},
        {"dd/MM/yyyy", "05/03/2026"},
        {"yyyy-mm-dd hh:nn:ss.zzz", "2026-03-05 14:07:09.045"},
        {"hh:mm", "14:07"},
        {"h:mm am/pm", "2:07 pm"},
        {"h:mm AM/PM", "2:07 PM"},
        {"h a/p", "2 p"},
        {"hh ampm", "02 PM"},
        {"ddd dddd mmm mmmm", "jue jueves mar marzo"},
        {"\"Fecha\" d 'de' mmmm", "Fecha 5 de marzo"},
        {"c", "05/03/2026 14:07:09"},
        {"", "05/03/2026 14:07:09"},
        {"ddddd", "05/03/2026"},
        {"t|tt", "14:07|14:07:09"},
        {"yy", "26"},
        {"s z", "9 45"},
    };
    for (const auto& [pat, text] : cases) EXPECT_EQ(formatDateTime(pat, dt, fs), QString::fromUtf8(text)) << pat;
    // With a zero time fraction, "c" leaves the time out.
    EXPECT_EQ(formatDateTime("c", encodeDate(2026, 3, 5), fs), "05/03/2026");
    // In a pattern "/" and ":" stand for the configured separators and are not literal characters.
    fs.dateSeparator = '-';
    fs.timeSeparator = '.';
    EXPECT_EQ(formatDateTime("dd/mm/yyyy hh:nn", dt, fs), "05-03-2026 14.07");
}

TEST(FormatDateTime, ElapsedTimeDropsWholeDays) {
    const FormatSettings fs = defaults();
    const char* pat = "h\"h\":nn\"m\":ss\"s\"";
    EXPECT_EQ(formatDateTime(pat, encodeTime(1, 2, 3, 0), fs), "1h:02m:03s");
    // Milliseconds are cut, not rounded: 59.999 seconds shows as 59.
    EXPECT_EQ(formatDateTime(pat, 2 + encodeTime(13, 0, 59, 999), fs), "13h:00m:59s");
    EXPECT_EQ(formatDateTime(pat, 0, fs), "0h:00m:00s");
}

TEST(StrToDate, OrdersSeparatorsAndErrors) {
    FormatSettings dmy = defaults();
    FormatSettings mdy = dmy;
    mdy.shortDateFormat = "mm/dd/yyyy";
    FormatSettings dash = dmy;
    dash.dateSeparator = '-';
    dash.shortDateFormat = "dd-mm-yyyy";
    FormatSettings iso = dmy;
    iso.shortDateFormat = "yyyy-mm-dd";  // separator "/" but written "-" in the format

    EXPECT_EQ(strToDate("31/12/2026", dmy), encodeDate(2026, 12, 31));
    EXPECT_EQ(strToDate(" 1/2/2026 ", dmy), encodeDate(2026, 2, 1));
    EXPECT_EQ(strToDate("12/31/2026", mdy), encodeDate(2026, 12, 31));
    EXPECT_EQ(strToDate("02/01/2026", mdy), encodeDate(2026, 2, 1));
    EXPECT_EQ(strToDate("31-12-2026", dash), encodeDate(2026, 12, 31));
    EXPECT_EQ(strToDate("2026-12-31", iso), encodeDate(2026, 12, 31));
    EXPECT_EQ(strToDate("2026/12/31", iso), encodeDate(2026, 12, 31));
    EXPECT_EQ(yearOf(strToDate("5/3", dmy)), yearOf(date()));
    EXPECT_EQ(monthOf(strToDate("5/3", dmy)), 3);

    // Two-digit years fall in the 100 years starting 50 years back.
    const int cy = yearOf(date());
    // If the current year is 2026, base is 1976 and yy is 76: "1/1/76" reads as 1976, and "1/1/75"
    // as 2075, the last year of the window.
    const int base = cy - 50;
    const int yy = base % 100;
    EXPECT_EQ(yearOf(strToDate(QStringLiteral("1/1/%1").arg(yy, 2, 10, QChar('0')), dmy)), base);
    EXPECT_EQ(yearOf(strToDate(QStringLiteral("1/1/%1").arg((yy + 99) % 100, 2, 10, QChar('0')), dmy)), base + 99);
    // Four digits are taken literally, so leading zeros bypass the window.
    EXPECT_EQ(yearOf(strToDate("1/1/0099", dmy)), 99);

    // "12/31/2026" fails because day and month are not swapped to make a date fit.
    for (const char* bad : {"31/02/2026", "32/01/2026", "31/12/2026/", "12/31/2026", "", "abc", "1/1/2026 x",
                            "0/1/2026", "31-12-2026", "1/1/10000"}) {
        try {
            strToDate(bad, dmy);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid date").arg(bad));
        }
    }
}

TEST(StrToDateTime, DateTimeAndTimeOnly) {
    const FormatSettings fs = defaults();
    EXPECT_DOUBLE_EQ(strToDateTime("31/12/2026 13:45:10", fs), encodeDate(2026, 12, 31) + encodeTime(13, 45, 10, 0));
    EXPECT_DOUBLE_EQ(strToDateTime("31/12/2026 1:45 PM", fs), encodeDate(2026, 12, 31) + encodeTime(13, 45, 0, 0));
    EXPECT_DOUBLE_EQ(strToDateTime("12:00 am", fs), 0.0);
    EXPECT_DOUBLE_EQ(strToDateTime("31/12/2026", fs), encodeDate(2026, 12, 31));
    // The fraction counts forward from midnight even on negative days: day -1 at 06:00 is -1.25,
    // whereas adding -1 and 0.25 would give -0.75, another moment.
    EXPECT_DOUBLE_EQ(strToDateTime("29/12/1899 06:00", fs), -1.25);
    for (const char* bad : {"31/12/2026 25:00", "31/12/2026 10:61", "13:00 PM", "31/12/2026 10:00 x"}) {
        try {
            strToDateTime(bad, fs);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid date and time").arg(bad));
        }
    }
    EXPECT_THROW(strToTime("x", fs), EConvertError);
}

TEST(TDateTime, RoundTripAroundTheEpoch) {
    const FormatSettings fs = defaults();
    const std::pair<double, const char*> cases[] = {
        {0.0, "30/12/1899"},
        {-1.25, "29/12/1899 06:00:00"},
        {-500000.5, "16/01/0531 12:00:00"},
        {46022.5, "31/12/2025 12:00:00"},
        {1.0 - 1e-12, "31/12/1899"},  // rounds up to midnight of the next day
    };
    // -0.75 and 0.75 are the same moment (no negative zero day); a time that
    // rounds up to midnight moves to the next calendar day.
    EXPECT_EQ(dateTimeToStr(-0.75, fs), "30/12/1899 18:00:00");
    EXPECT_EQ(dateTimeToStr(-2.0 + 1e-12, fs), "30/12/1899");
    // The two values above stay out of the table because they cannot survive the numeric round
    // trip: -2.0 + 1e-12 becomes midnight of day 0.
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(dateTimeToStr(v, fs), text) << v;
        const QDateTime q = fromTDateTime(v);
        // The tolerance is under a tenth of a millisecond, enough for 1.0 - 1e-12 to come back as
        // 1.0.
        EXPECT_NEAR(toTDateTime(q), v, 1e-9) << v;
    }
    int y, m, d;
    decodeDate(-1.25, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
    int h, n, s, ms;
    decodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(h, 6);
    EXPECT_THROW(encodeDate(2026, 2, 29), EConvertError);
    EXPECT_THROW(encodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_FALSE(fromTDateTime(std::nan("")).isValid());
    // The clock is read separately for each call, hence five seconds of slack, expressed in days.
    EXPECT_LT(std::abs(now() - (date() + time())), 1.0 / 86400 * 5);
}
