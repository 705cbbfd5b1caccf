#pragma once
// Dates and times as the runtime keeps them (TDateTime: days since 1899-12-30,
// the fraction being the time of day; before the epoch the whole part is
// negative and the fraction is still a positive time of day, so -1.25 is
// 1899-12-29 06:00), with their text forms.
#include "format.h"

#include <QString>

namespace rtl {

// Raises EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime encodeDate(int year, int month, int day);
TDateTime encodeTime(int hour, int minute, int second, int msec);
bool tryEncodeDate(int year, int month, int day, TDateTime& out);
bool tryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
void decodeDate(TDateTime dt, int& year, int& month, int& day);
void decodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
int yearOf(TDateTime dt);
int monthOf(TDateTime dt);
int dayOf(TDateTime dt);

// Local date and time of the machine; date() is the day at midnight, time()
// the time of day alone.
TDateTime now();
TDateTime date();
TDateTime time();

// FormatDateTime. Pattern letters are read in either case:
//   c        short date, then " " and the long time unless the time is midnight
//   d dd     day without / with leading zero; ddd dddd short / long day name
//   ddddd    short date format; dddddd long date format
//   m mm     month (minutes right after h or hh); mmm mmmm short / long month name
//   yy yyyy  year in two / four digits
//   h hh     hour (0-23, or 1-12 when an am/pm specifier is present)
//   n nn     minute; s ss second; z zzz millisecond
//   t tt     short / long time format
//   am/pm a/p ampm   12-hour markers (ampm uses timeAMString / timePMString)
//   /        the date separator; :  the time separator
//   "..." '...'  literal text; any other character stands as it is.
// An empty pattern is the same as "c".
QString formatDateTime(const QString& pattern, TDateTime dt, const FormatSettings& fs = formatSettings());

QString dateToStr(TDateTime dt, const FormatSettings& fs = formatSettings());
QString timeToStr(TDateTime dt, const FormatSettings& fs = formatSettings());
QString dateTimeToStr(TDateTime dt, const FormatSettings& fs = formatSettings());

// Text to date with the order of day, month and year of the short date format
// and the date separator (a separator written literally in the short date
// format, such as "-" in "yyyy-mm-dd", is accepted too). Two numbers are day
// and month of the current year; a year of one or two digits falls in the
// window of twoDigitYearCenturyWindow. Blanks around the parts are allowed.
// strToDate raises EConvertError "'<text>' is not a valid date".
bool tryStrToDate(const QString& s, TDateTime& out, const FormatSettings& fs = formatSettings());
TDateTime strToDate(const QString& s, const FormatSettings& fs = formatSettings());
// A time: hour[:minute[:second[.msec]]] with the time separator, then an
// optional AM/PM marker. Raises EConvertError "'<text>' is not a valid time".
bool tryStrToTime(const QString& s, TDateTime& out, const FormatSettings& fs = formatSettings());
TDateTime strToTime(const QString& s, const FormatSettings& fs = formatSettings());
// A date, a time, or a date followed by blanks and a time. Raises
// EConvertError "'<text>' is not a valid date and time".
bool tryStrToDateTime(const QString& s, TDateTime& out, const FormatSettings& fs = formatSettings());
TDateTime strToDateTime(const QString& s, const FormatSettings& fs = formatSettings());

}  // namespace rtl
