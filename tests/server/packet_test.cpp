// The field sizes of an answer count a text's UTF-16 code units straight from
// its UTF-8 bytes; they must agree with what the client's strings hold, also
// for texts that are not valid UTF-8 (measured as Qt decodes them).
#include "packet.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FieldSize, CountsUtf16UnitsAsTheClientsStringsDo) {
    const std::string texts[] = {
        "",
        "NOMINA",
        "Ñandú",
        "\xE2\x82\xAC 10",     // a three-byte character
        "\xF0\x9F\x98\x80 x",  // outside the BMP: two units
        "\xC0\xAF",            // overlong
        "\xED\xA0\x80",        // a UTF-16 surrogate
        "\xF4\x90\x80\x80",    // past U+10FFFF
        "ab\xE2\x82",          // cut short at the end
        "\xE2\x28\xA1",        // a continuation byte missing
        "\x80 stray continuation",
        "\xFF\xFE",
    };
    for (const std::string& t : texts)
        EXPECT_EQ(zorsrv::packet::utf16Length(t), std::size_t(QString::fromStdString(t).size())) << QString::fromStdString(t).toStdString();
}

}  // namespace
