#pragma once
// The wire format shared by the plug-in, the bridge and the application server:
// variants with their type in JSON, and the field descriptions of a data packet.
// The protocol itself is described in docs/wire.md.
#include "platform/rtl/variant.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

using json = nlohmann::json;

// A typed variant: {"t":"i2","v":5}. Types: "empty", "null", "bool", "i2", "i4",
// "i8", "r8", "cy" (value times 10,000 as an integer), "str", "dt" (ISO 8601,
// milliseconds, no zone), "bytes" (base64), "arr" (list of typed variants).
json encodeVariant(const rtl::Variant& v);
// Raises rtl::EConvertError with a clear text for a malformed value, and for
// arrays nested more than kMaxNesting levels deep (the decoder recurses once per
// level, so the depth a sender may ask for is bounded).
rtl::Variant decodeVariant(const json& j);

json encodeArray(const rtl::VariantArray& a);
rtl::VariantArray decodeArray(const json& j);

// Levels of nesting a request may hold: JSON objects and arrays in its text,
// variant arrays in its values. The suite's deepest value is a list of lists.
constexpr int kMaxNesting = 64;
// The text of the refusal ("... más de 64 niveles").
std::string nestingRefusal(int maxDepth = kMaxNesting);
// Whether no object or array of the JSON text nests deeper than maxDepth: a
// scan of the text (strings skipped), made before parsing it. Says nothing
// about whether the text is valid JSON.
bool nestingWithin(std::string_view text, int maxDepth = kMaxNesting);

// Field types of a data packet.
enum class FieldType { String,
                       FixedChar,
                       Memo,
                       SmallInt,
                       Integer,
                       LargeInt,
                       Float,
                       Currency,
                       Boolean,
                       DateTime,
                       Date,
                       Blob };
const char* fieldTypeName(FieldType t);
FieldType fieldTypeFromName(const std::string& name);  // EConvertError when unknown

struct FieldDesc {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;           // characters for strings, 0 otherwise
    bool required = false;  // NOT NULL in the database
    bool key = false;       // part of the main table's primary key
};

json encodeFieldDesc(const FieldDesc& f);
FieldDesc decodeFieldDesc(const json& j);

// A cell of a row travels as a plain JSON value whose meaning comes from the
// field's type: null, number, string, boolean; dates as ISO text; blobs base64.
json encodeCell(const rtl::Variant& v, FieldType t);
rtl::Variant decodeCell(const json& j, FieldType t);

// ISO 8601 text of a TDateTime ("2026-12-22T16:53:02.000") and back.
std::string isoFromDateTime(rtl::TDateTime dt);
rtl::TDateTime dateTimeFromIso(const std::string& s);  // EConvertError when unparsable

// The fixed ISO forms "yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss" (or a blank for the
// 'T') and "yyyy-MM-ddTHH:mm:ss.zzz", years 1000..9999, parsed without Qt: the
// form the suite stores and the wire carries. Anything else is left to the
// general parser (false).
struct IsoParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};
bool parseIsoFast(std::string_view s, IsoParts& out);
// Appends "yyyy-MM-ddTHH:mm:ss.zzz".
void appendIso(std::string& out, const IsoParts& t);
// The same written at p (room for kIsoLength characters); returns its end.
constexpr std::size_t kIsoLength = 23;
char* writeIso(char* p, const IsoParts& t);
rtl::TDateTime toDateTime(const IsoParts& t);

// Pieces of JSON text written straight into a buffer (the data packet of a
// provider open is written this way rather than built as a tree). A string
// that is not valid UTF-8 gets U+FFFD for each bad byte; a number that is not
// finite is null.
// Milliseconds of a "Keep-Alive: timeout=N" header value (N may have
// decimals, read without the locale); 0 when absent or out of range.
int keepAliveTimeoutMs(std::string_view value);

// The length (2 to 4) of the valid multi-byte UTF-8 sequence at p[0..n), or
// 0 when p[0] does not start one (a stray, overlong or truncated sequence, a
// surrogate, a code point past U+10FFFF). p[0] is at least 0x80.
int utf8SequenceLength(const unsigned char* p, std::size_t n);

void appendJsonString(std::string& out, std::string_view utf8);
void appendJsonNumber(std::string& out, std::int64_t v);
void appendJsonNumber(std::string& out, double v);
// The same written at p, which has room for jsonStringBound(utf8.size()) or
// kJsonNumberBound characters; each returns the end of what it wrote.
constexpr std::size_t jsonStringBound(std::size_t bytes) { return 2 + 6 * bytes; }
constexpr std::size_t kJsonNumberBound = 32;
char* writeJsonString(char* p, std::string_view utf8);
char* writeJsonNumber(char* p, std::int64_t v);
char* writeJsonNumber(char* p, double v);

// Decodes the answer of a provider open ({"fields": [...], "rows": [[...]]})
// straight from its text into typed cells, without building a JSON tree.
// Raises rtl::EConvertError for a malformed or inconsistent packet.
void decodeOpenAnswer(std::string_view body, std::vector<FieldDesc>& fields, std::vector<std::vector<rtl::Variant>>& rows);

}  // namespace wire
