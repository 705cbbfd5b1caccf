/*
 * Checks how a Variant converts to text, numbers, dates and arrays, and which error it raises when
 * it cannot. Failures are compared by message through one helper, since the message names both the
 * source and the target type. Number and date conversions read the shared format settings at the
 * moment of the call, so the tests that change them reset them again.
 */
#include "platform/rtl/format.h"
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {
// Runs the action and returns the message of its EVariantError. The fixed text for a normal return
// makes a missing throw show up as a failed comparison, while an exception of an unrelated type
// passes through and fails the test.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EVariantError& e) {
        return e.message();
    }
    return "no error";
}
}  // namespace

TEST(Variant, NullAndEmptyBecomeEmptyTextButOnlyEmptyBecomesZero) {
    // Null is a value of its own, distinct from a default-constructed Variant, which converts to
    // zero.
    const Variant n = Variant::null();
    EXPECT_EQ(n.toString(), "");
    EXPECT_EQ(Variant().toString(), "");
    EXPECT_EQ(Variant().toInt(), 0);
    EXPECT_EQ(errorOf([&] { n.toInt(); }), "Could not convert variant of type (Null) into type (Integer)");
    EXPECT_EQ(errorOf([&] { n.toInt64(); }), "Could not convert variant of type (Null) into type (Int64)");
    EXPECT_EQ(errorOf([&] { n.toDouble(); }), "Could not convert variant of type (Null) into type (Double)");
    EXPECT_EQ(errorOf([&] { n.toCurrency(); }), "Could not convert variant of type (Null) into type (Currency)");
    EXPECT_EQ(errorOf([&] { n.toBool(); }), "Could not convert variant of type (Null) into type (Boolean)");
    EXPECT_EQ(errorOf([&] { n.toDateTime(); }), "Could not convert variant of type (Null) into type (Date)");
}

TEST(Variant, NumberConversions) {
    resetFormatSettings();
    EXPECT_EQ(Variant(" 42 ").toInt(), 42);
    // Text with a fraction is rounded half to even, as a double is: "2.5" gives 2 and "3.5" gives
    // 4.
    EXPECT_EQ(Variant("2.5").toInt(), 2);
    EXPECT_EQ(Variant("3.5").toInt(), 4);
    EXPECT_EQ(Variant(2.5).toInt(), 2);
    EXPECT_EQ(Variant(-2.5).toInt64(), -2);
    EXPECT_EQ(Variant(Currency{25000}).toInt(), 2);  // 2.5
    EXPECT_EQ(Variant(Currency{35000}).toInt(), 4);  // 3.5
    // This is -2.5001, just past the half, so it goes to -3 where exactly -2.5 would give -2.
    EXPECT_EQ(Variant(Currency{-25001}).toInt(), -3);
    EXPECT_EQ(Variant(true).toInt(), -1);
    // No double holds this value exactly; the nearest is one higher and out of range, so the text
    // must not pass through a double.
    EXPECT_EQ(Variant("9223372036854775807").toInt64(), INT64_MAX);
    EXPECT_EQ(errorOf([] { Variant("abc").toInt(); }), "Could not convert variant of type (String) into type (Integer)");
    // Values outside the target's range raise the conversion error instead of losing their high
    // bits.
    EXPECT_EQ(errorOf([] { Variant(std::int64_t(1) << 40).toInt(); }),
              "Could not convert variant of type (Int64) into type (Integer)");
    EXPECT_EQ(errorOf([] { Variant(3e9).toInt(); }), "Could not convert variant of type (Double) into type (Integer)");
    EXPECT_EQ(errorOf([] { Variant(1e300).toInt64(); }), "Could not convert variant of type (Double) into type (Int64)");
    EXPECT_DOUBLE_EQ(Variant("1.25").toDouble(), 1.25);
    EXPECT_EQ(Variant(1.00005).toCurrency().scaled, 10000);  // half to even at the fourth place
    EXPECT_EQ(Variant(1.00015).toCurrency().scaled, 10002);
    EXPECT_EQ(Variant(std::int16_t(7)).toCurrency().scaled, 70000);
    // Both directions follow the shared separator, when writing the number and when reading it
    // back.
    formatSettings().decimalSeparator = ',';
    EXPECT_EQ(Variant(1.5).toString(), "1,5");
    EXPECT_DOUBLE_EQ(Variant("1,5").toDouble(), 1.5);
    resetFormatSettings();
    EXPECT_EQ(Variant(true).toString(), "True");
    EXPECT_TRUE(Variant("true").toBool());
    EXPECT_TRUE(Variant("2").toBool());
    EXPECT_FALSE(Variant("0").toBool());
}

TEST(Variant, DateTimeFollowsShortDateFormat) {
    resetFormatSettings();
    // Date and time add up to a single number. The time is printed when there is one, and the next
    // check shows that midnight leaves the date alone.
    const Variant d = Variant::dateTime(encodeDate(2026, 1, 31) + encodeTime(8, 5, 0, 0));
    EXPECT_EQ(d.toString(), "31/01/2026 08:05:00");
    EXPECT_EQ(Variant::dateTime(encodeDate(2026, 1, 31)).toString(), "31/01/2026");
    formatSettings().shortDateFormat = "yyyy-mm-dd";
    // The same Variant prints differently now, because it keeps the moment and not its text.
    EXPECT_EQ(d.toString(), "2026-01-31 08:05:00");
    EXPECT_DOUBLE_EQ(Variant("2026-01-31").toDateTime(), encodeDate(2026, 1, 31));
    resetFormatSettings();
    EXPECT_DOUBLE_EQ(Variant("31/01/2026").toDateTime(), encodeDate(2026, 1, 31));
    // The ISO form with a T is read even while the short date format puts the day first.
    EXPECT_DOUBLE_EQ(Variant("2026-01-31T08:05:00.000").toDateTime(), encodeDate(2026, 1, 31) + encodeTime(8, 5, 0, 0));
    EXPECT_EQ(errorOf([] { Variant("mañana").toDateTime(); }), "Could not convert variant of type (String) into type (Date)");
}

TEST(Variant, ArraysCopyOnWrite) {
    Variant a(VariantArray{Variant(1), Variant("x")});
    Variant b = a;
    // Writable access through b must first part it from a, or this assignment would change a as
    // well.
    b.array()[0] = Variant(2);
    EXPECT_EQ(a[0].toInt(), 1);
    EXPECT_EQ(b[0].toInt(), 2);
    EXPECT_EQ(a.arrayLength(), 2u);
    EXPECT_THROW(a[2], EVariantError);
    EXPECT_THROW(a.toString(), EVariantError);
    EXPECT_THROW(Variant(1).toArray(), EVariantError);
    EXPECT_FALSE(a == b);
    // Equality compares the elements, so the two arrays are equal again once their contents match,
    // although b was written separately.
    b.array()[0] = Variant(1);
    EXPECT_TRUE(a == b);
}
