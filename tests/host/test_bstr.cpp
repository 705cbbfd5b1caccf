/*
 * Checks the memory layout and the edge cases of the BSTR functions. A string is a four-byte count
 * of bytes, the UTF-16 text the pointer refers to, and a closing NUL that the count leaves out.
 * Lengths come from that count, so embedded NULs survive, and whatever is allocated is released
 * with SysFreeString.
 */
#include "platform/bstr/zorbstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::uint32_t prefix(BSTR s) {
    std::uint32_t v;
    // memcpy reads the count without breaking the aliasing rules.
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(s) - 4, 4);
    return v;
}

TEST(Bstr, LayoutIsByteLengthPrefixTextAndNul) {
    const std::u16string text = u"Nómina ñ";
    BSTR s = SysAllocString(text.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(prefix(s), text.size() * 2);
    EXPECT_EQ(SysStringLen(s), text.size());
    EXPECT_EQ(SysStringByteLen(s), text.size() * 2);
    EXPECT_EQ(std::u16string(s, text.size()), text);
    EXPECT_EQ(s[text.size()], u'\0');
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % alignof(char16_t), 0u);
    SysFreeString(s);
}

TEST(Bstr, AllocLenKeepsEmbeddedNulsAndZeroFillsWithoutSource) {
    const char16_t withNul[] = {u'a', u'\0', u'b'};
    BSTR s = SysAllocStringLen(withNul, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[1], u'\0');
    EXPECT_EQ(s[2], u'b');
    EXPECT_EQ(s[3], u'\0');
    SysFreeString(s);

    BSTR z = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(SysStringLen(z), 4u);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(z[i], u'\0');
    SysFreeString(z);
}

TEST(Bstr, NullAndEmptyStrings) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);  // does nothing

    BSTR e = SysAllocString(u"");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(SysStringLen(e), 0u);
    EXPECT_EQ(e[0], u'\0');
    SysFreeString(e);
}

TEST(Bstr, LengthBeyondThePrefixIsRefused) {
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    // 0x80000000 units of two bytes make 2^32 bytes, one more than the 32-bit prefix can hold.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

}  // namespace
