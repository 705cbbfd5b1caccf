#pragma once
#include "platform/remote/wire.h"

namespace db {

// Data types of fields and parameters; the first ones are those of a data
// packet (wire::FieldType), Unknown is a parameter whose type is not set.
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
                       Blob,
                       Unknown };

inline FieldType fromWire(wire::FieldType t) { return FieldType(int(t)); }
inline wire::FieldType toWire(FieldType t) { return t == FieldType::Unknown ? wire::FieldType::String : wire::FieldType(int(t)); }
bool isStringType(FieldType t);
bool isNumericType(FieldType t);
bool isDateType(FieldType t);

// Converts a value to the representation of a field type (a SmallInt becomes
// a 16-bit integer, a DateTime a date-time ...). Empty becomes null. Raises
// rtl::EDatabaseError with `what` naming the field or parameter on failure.
rtl::Variant coerce(const rtl::Variant& v, FieldType t, const QString& what);

}  // namespace db
