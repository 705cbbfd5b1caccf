#pragma once
// Display formats of memos. The texts come from the runtime's own
// conversions (rtl::format, rtl::formatFloat, rtl::formatDateTime), so a
// number reads the same in a report as anywhere else in the program:
//   "%W.Pm"  currency: currency string, thousands separators, P decimals
//   "%W.Pn"  number with thousands separators and P decimals
//   "%W.Pf"  fixed, P decimals;  "%d" integer;  "%s" text
//   a date-time pattern ("dd/mm/yyyy", "hh:nn") for date-time values
//   a float pattern ("#,##0.00", "#,##0;(#,##0)") for numbers
// Decimals are rounded on the value's decimal text, halves away from zero,
// as the runtime's text formatting does (0.125 with "%2.2m" gives "$0.13").
#include "platform/rtl/format.h"
#include "platform/rtl/variant.h"

namespace reports {

bool isNumeric(const rtl::Variant& v);
bool isZeroValue(const rtl::Variant& v);

// The text of a value without a display format.
QString plainText(const rtl::Variant& v, const rtl::FormatSettings& fs);
// The text of a value under `format`; an empty format gives plainText, and
// so does a value the format does not apply to (a text under "%2.2m").
QString formatValue(const rtl::Variant& v, const QString& format, const rtl::FormatSettings& fs);
// The spreadsheet number format for a display format ("#,##0.00", ""$"#,##0.00"),
// empty when the format does not describe a number.
QString spreadsheetNumberFormat(const QString& format, const rtl::FormatSettings& fs);

}  // namespace reports
