// The text of a data packet: JSON strings written straight into a buffer, and
// the reader that decodes a packet into typed cells, on one thread for a small
// packet and in pieces on several for a large one. Both readings must give the
// same rows and, for a broken packet, the error a reading from the start meets
// first.
#include "platform/remote/wire.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rtl::Variant;
using Rows = std::vector<std::vector<Variant>>;

std::string jsonText(std::string_view s) {
    std::string out(wire::jsonStringBound(s.size()), '\0');
    out.resize(std::size_t(wire::writeJsonString(out.data(), s) - out.data()));
    return out;
}

TEST(WireText, StringsAreEscapedAndBadUtf8BecomesReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", "\"\""},
        {"llano", "\"llano\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f\x00z", 4), "\"\\u0001\\u001f\\u0000z\""},
        {"Ñandú \xF0\x9F\x98\x80", "\"Ñandú \xF0\x9F\x98\x80\""},  // valid UTF-8 passes as it is
        {"a\xFF"
         "b",
         "\"a" + fffd + "b\""},                                         // a byte that starts nothing
        {"\xC3", "\"" + fffd + "\""},                                   // a sequence cut short
        {"\xC0\xAF", "\"" + fffd + fffd + "\""},                        // overlong form
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},             // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonText(c.in), c.out) << c.in;
        std::string appended = "x";
        wire::appendJsonString(appended, c.in);
        EXPECT_EQ(appended, "x" + c.out);
    }
    // The bound holds for the longest form of every byte.
    const std::string controls(1000, '\x01'), invalid(1000, '\xFF');
    EXPECT_EQ(jsonText(controls).size(), wire::jsonStringBound(controls.size()));
    EXPECT_LE(jsonText(invalid).size(), wire::jsonStringBound(invalid.size()));
}

// A packet of every kind of cell, written as the server writes it: rows
// separated by ",\n" (or by a plain comma, as an older server did).
struct Packet {
    std::string text;
    Rows rows;
};

const char* kFields =
    R"({"fields":[{"name":"NOM","type":"string","size":60},{"name":"N4","type":"integer"},{"name":"VAL","type":"currency"},)"
    R"({"name":"FEC","type":"datetime"},{"name":"R8","type":"float"},{"name":"N8","type":"largeint"},{"name":"SI","type":"boolean"}],)"
    R"("rows":[)";

Packet packet(int count, const char* between) {
    Packet p;
    p.text = kFields;
    for (int k = 0; k < count; ++k) {
        if (k) p.text += between;
        const bool null = k % 7 == 3;
        const std::string day = (k % 28 < 9 ? "0" : "") + std::to_string(1 + k % 28);
        const std::string iso = "2024-03-" + day + "T08:30:" + (k % 2 ? "15.250" : "00.000");
        p.text += "[";
        // Texts with escapes and without (those are read in place).
        const bool escaped = k % 2 == 1;
        if (null) p.text += "null";
        else if (escaped)
            p.text += "\"Nómina \\\"" + std::to_string(k) + "\\\" \\\\ \\u00e9\\ud83d\\ude00\"";
        else
            p.text += "\"Nómina " + std::to_string(k) + " ñ\xF0\x9F\x98\x80\"";
        p.text += "," + std::to_string(k - 500) + "," + std::to_string(std::int64_t(k) * 10000 + 2500) + ",\"" + iso + "\"," +
                  std::to_string(k) + ".5," + std::to_string(std::int64_t(k) * 1000000000000LL) + "," + (k % 2 ? "true" : "false") + "]";
        std::vector<Variant> row;
        if (null) row.push_back(Variant::null());
        else if (escaped)
            row.emplace_back(QStringLiteral("Nómina \"%1\" \\ é").arg(k) + QString::fromUtf8("\xF0\x9F\x98\x80"));
        else
            row.emplace_back(QStringLiteral("Nómina %1 ñ").arg(k) + QString::fromUtf8("\xF0\x9F\x98\x80"));
        row.emplace_back(std::int32_t(k - 500));
        row.emplace_back(rtl::Currency{std::int64_t(k) * 10000 + 2500});
        row.push_back(Variant::dateTime(wire::dateTimeFromIso(iso)));
        row.emplace_back(double(k) + 0.5);
        row.emplace_back(std::int64_t(std::int64_t(k) * 1000000000000LL));
        row.emplace_back(k % 2 == 1);
        p.rows.push_back(std::move(row));
    }
    p.text += "]}";
    return p;
}

Rows decode(const std::string& text) {
    std::vector<wire::FieldDesc> fields;
    Rows rows;
    wire::decodeOpenAnswer(text, fields, rows);
    EXPECT_EQ(fields.size(), 7u);
    return rows;
}

void expectSameRows(const Rows& got, const Rows& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k].size(), want[k].size()) << "fila " << k;
        for (std::size_t i = 0; i < want[k].size(); ++i) {
            ASSERT_EQ(got[k][i].type(), want[k][i].type()) << "fila " << k << ", columna " << i;
            ASSERT_TRUE(got[k][i] == want[k][i]) << "fila " << k << ", columna " << i << ": " << got[k][i].toString().toStdString();
        }
    }
}

// Large enough to be read in several pieces (a piece is at least 4 MiB).
constexpr int kLargeRows = 150000;

TEST(WirePacket, ALargePacketReadInPiecesGivesTheRowsOfAReadingFromTheStart) {
    const Packet small = packet(50, ",\n");
    expectSameRows(decode(small.text), small.rows);
    const Packet large = packet(kLargeRows, ",\n");
    ASSERT_GT(large.text.size(), std::size_t(12) << 20);
    expectSameRows(decode(large.text), large.rows);
    // Without line breaks there are no pieces: the same rows, read from the start.
    const Packet plain = packet(kLargeRows, ",");
    expectSameRows(decode(plain.text), large.rows);
    // Empty lists, and a packet of one row.
    EXPECT_TRUE(decode(std::string(kFields) + "]}").empty());
    expectSameRows(decode(packet(1, ",\n").text), packet(1, ",\n").rows);
}

std::string errorOf(const std::string& text) {
    try {
        decode(text);
    } catch (const rtl::EConvertError& e) {
        return e.message().toStdString();
    }
    return "(sin error)";
}

// The text of row k of a packet (from its '[' to its ']').
std::size_t rowAt(const std::string& text, int k) {
    std::size_t at = text.find("\"rows\":[") + 8;
    for (int i = 0; i < k; ++i) at = text.find(",\n[", at) + 2;
    return at;
}

TEST(WirePacket, ABrokenLargePacketRaisesTheFirstErrorOfTheText) {
    const Packet large = packet(kLargeRows, ",\n");
    const std::size_t early = rowAt(large.text, 10), late = rowAt(large.text, kLargeRows - 10);

    // A number that is not one, near the end: its position counts from the
    // start of the packet, whichever piece met it.
    std::string badNumber = large.text;
    const std::size_t numberAt = badNumber.find(',', late) + 1;
    badNumber.replace(numberAt, 1, "1-");
    EXPECT_EQ(errorOf(badNumber), "Paquete de datos inválido: número inválido en la posición " + std::to_string(numberAt));

    // A row with one cell fewer near the start, and the bad number near the
    // end: the first one is reported.
    std::string both = badNumber;
    const std::size_t lastCell = both.rfind(',', both.find(']', early));
    both.erase(lastCell, both.find(']', early) - lastCell);
    EXPECT_EQ(errorOf(both), "Paquete de datos inválido: fila con un número de celdas distinto al de campos");

    // Cases a reader must refuse wherever they fall. A raw line break inside
    // a text is refused however the pieces fall around it (where one piece
    // would begin inside the text, the one before ends in an unclosed text).
    struct Case {
        const char* what;
        std::size_t at;
        std::string from, to;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a raw line break inside a text", late, "Nómina", "Nó\nmina", "Paquete de datos inválido"},
        {"a line break and a row inside a text", late, "Nómina", "Nó,\n[mina", "Paquete de datos inválido"},
        {"a cell too many", late, "]", ",1]", "fila con un número de celdas distinto al de campos"},
        {"a text where a number goes", late + 1, ",", ",\"x\",", "celda de tipo 'integer' con un valor de otro tipo"},
    };
    for (const auto& c : cases) {
        std::string text = large.text;
        const std::size_t at = text.find(c.from, c.at);
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.from.size(), c.to);
        const std::string error = errorOf(text);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
    // The list of rows cut short, in the last piece.
    EXPECT_NE(errorOf(large.text.substr(0, large.text.size() - 2)).find("Paquete de datos inválido"), std::string::npos);
}

// ---- nesting ---------------------------------------------------------------

// {"t":"arr","v":[ ... ]} nested `levels` times around an integer.
std::string nestedVariant(int levels) {
    std::string t;
    for (int i = 0; i < levels; ++i) t += R"({"t":"arr","v":[)";
    t += R"({"t":"i4","v":1})";
    for (int i = 0; i < levels; ++i) t += "]}";
    return t;
}

TEST(WireNesting, VariantArraysDecodeUpToTheLimitAndAreRefusedPastIt) {
    // Each variant array takes two levels: its object and its list.
    const int fits = wire::kMaxNesting / 2 - 1;
    Variant v = wire::decodeVariant(wire::json::parse(nestedVariant(fits)));
    for (int i = 0; i < fits; ++i) {
        const Variant inner = v.toArray().at(0);
        v = inner;
    }
    EXPECT_EQ(v.toInt(), 1);
    for (const int levels : {fits + 2, 1000, 20000}) {
        SCOPED_TRACE(levels);
        const auto j = wire::json::parse(nestedVariant(levels));
        try {
            wire::decodeVariant(j);
            ADD_FAILURE() << "decoded";
        } catch (const rtl::EConvertError& e) {
            EXPECT_NE(e.message().toStdString().find("más de 64 niveles"), std::string::npos) << e.message().toStdString();
        }
        EXPECT_THROW(wire::decodeArray(wire::json::array({j})), rtl::EConvertError);
    }
}

TEST(WireNesting, TheTextScanCountsBracketsOutsideStringsOnly) {
    struct Case {
        std::string text;
        int limit;
        bool within;
    };
    const Case cases[] = {
        {R"({"a":[1,2,{"b":[]}]})", 4, true},
        {R"({"a":[1,2,{"b":[]}]})", 3, false},
        {R"({"a":"[[[[[[[[[[[[[["})", 1, true},
        {R"({"a":"\"[[[[\\"})", 1, true},
        {R"({"a":"\\"}[[)", 2, true},
        {R"({"a":"\\"}[[[)", 2, false},
        {std::string(10000, '[') + std::string(10000, ']'), 64, false},
        {"", 64, true},
    };
    for (const auto& c : cases) EXPECT_EQ(wire::nestingWithin(c.text, c.limit), c.within) << c.text << " " << c.limit;
    // The 360 KB request of twenty thousand nested arrays.
    EXPECT_FALSE(wire::nestingWithin(R"({"args":[)" + nestedVariant(20000) + "]}"));
}

}  // namespace

namespace {

// The idle time a server announces for a kept-alive connection, read the same
// way on every machine (a decimal point, whatever the locale).
TEST(KeepAliveHeader, TimeoutInMilliseconds) {
    const struct {
        const char* value;
        int ms;
    } cases[] = {{"timeout=5", 5000}, {"timeout=0.200, max=100", 200}, {"max=100, timeout=2", 2000}, {"max=100", 0}, {"", 0}, {"timeout=-1", 0}, {"timeout=abc", 0}, {"timeout=90000", 0}};
    for (const auto& c : cases) EXPECT_EQ(wire::keepAliveTimeoutMs(c.value), c.ms) << c.value;
}

}  // namespace

// A text equal to the one above it in its column is not converted again: the
// two cells share their characters. Texts decoded from escapes, nulls, empty
// texts and texts that only begin alike still read as they are written.
TEST(WirePacket, TextsRepeatedDownAColumnShareTheCellAbove) {
    const std::string text = R"({"fields":[{"name":"A","type":"string","size":20},{"name":"B","type":"fixedchar","size":5}],"rows":[)"
                             R"(["GÓMEZ","x"],)"
                             "\n"
                             R"(["GÓMEZ","x"],)"
                             "\n"
                             R"(["G\u00d3MEZ",null],)"
                             "\n"
                             R"(["GÓMEZ",""],)"
                             "\n"
                             R"(["GÓMEZ A",""],)"
                             "\n"
                             R"(["GÓMEZ",null],)"
                             "\n"
                             R"(["GÓMEZ","x"]]})";
    std::vector<wire::FieldDesc> fields;
    Rows rows;
    wire::decodeOpenAnswer(text, fields, rows);
    const QString g = QStringLiteral("GÓMEZ");
    const Rows want = {{g, QStringLiteral("x")}, {g, QStringLiteral("x")}, {g, Variant::null()}, {g, QString(QLatin1String(""))}, {QStringLiteral("GÓMEZ A"), QString(QLatin1String(""))}, {g, Variant::null()}, {g, QStringLiteral("x")}};
    expectSameRows(rows, want);
    const auto data = [&](int row, int col) { return rows[std::size_t(row)][std::size_t(col)].toString().constData(); };
    EXPECT_EQ(data(0, 0), data(1, 0));
    EXPECT_EQ(data(0, 1), data(1, 1));
    EXPECT_FALSE(rows[3][1].toString().isNull());
    EXPECT_FALSE(rows[4][1].toString().isNull());
}
