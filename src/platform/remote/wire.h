#pragma once
// The wire format shared by the plug-in, the bridge and the application server:
// variants with their type in JSON, and the field descriptions of a data packet.
// The protocol itself is described in docs/wire.md.
#include "platform/rtl/variant.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <vector>

namespace wire {

using json = nlohmann::json;

// A typed variant: {"t":"i2","v":5}. Types: "empty", "null", "bool", "i2", "i4",
// "i8", "r8", "cy" (value times 10,000 as an integer), "str", "dt" (ISO 8601,
// milliseconds, no zone), "bytes" (base64), "arr" (list of typed variants).
json encodeVariant(const rtl::Variant& v);
// Raises rtl::EConvertError with a clear text for a malformed value.
rtl::Variant decodeVariant(const json& j);

json encodeArray(const rtl::VariantArray& a);
rtl::VariantArray decodeArray(const json& j);

// Field types of a data packet.
enum class FieldType { String, FixedChar, Memo, SmallInt, Integer, LargeInt, Float, Currency, Boolean, DateTime, Date, Blob };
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

}  // namespace wire
