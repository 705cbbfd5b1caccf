#pragma once
// Display formats of memos, applied with the process format settings.
//   "%W.Pm"  currency: currency string, thousands separators, P decimals
//   "%W.Pn"  number with thousands separators and P decimals
//   "%W.Pf"  fixed, P decimals;  "%d" integer;  "%s" text
//   a date-time pattern ("dd/mm/yyyy", "hh:nn") for date-time values
//   a float pattern ("#,##0.00") for numbers
#include "platform/rtl/format.h"
#include "platform/rtl/variant.h"

namespace reports {

bool isNumeric(const rtl::Variant& v);
bool isZeroValue(const rtl::Variant& v);

// The text of a value without a display format.
QString plainText(const rtl::Variant& v, const rtl::FormatSettings& fs);
// The text of a value under `format`; an empty format gives plainText.
QString formatValue(const rtl::Variant& v, const QString& format, const rtl::FormatSettings& fs);
// The spreadsheet number format for a display format ("#,##0.00", ""$"#,##0.00"),
// empty when the format does not describe a number.
QString spreadsheetNumberFormat(const QString& format, const rtl::FormatSettings& fs);

// Delphi-style FormatDateTime with the settings' separators.
QString formatDateTime(const QString& pattern, rtl::TDateTime dt, const rtl::FormatSettings& fs);
// A number with `decimals` places (halves to even), optional thousands separators.
QString formatNumber(double v, int decimals, bool thousands, const rtl::FormatSettings& fs);

}  // namespace reports
