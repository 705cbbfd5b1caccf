/*
 * Converts TDateTime values to and from date parts and text; the value counts days from 30
 * December 1899, with the time as a fraction of a day. Formatting splits the value once and walks
 * the pattern, calling itself for letters that stand for a whole pattern of the settings. Parsing
 * moves a Scanner through scanDate and scanTime, which leave the range checks to the tryEncode
 * functions. The try functions return false and leave their output untouched on failure, where
 * their plain counterparts raise EConvertError.
 */
#include "datetime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace rtl {

namespace {

constexpr double kMsPerDay = 86400000.0;

// The defaults are day zero of the count, 30 December 1899, a Saturday.
struct Parts {
    int year = 1899, month = 12, day = 30, dow = 6;  // dow: 0 Sunday .. 6 Saturday
    int hour = 0, minute = 0, second = 0, msec = 0;
};

Parts split(TDateTime dt) {
    const QDateTime q = fromTDateTime(dt);
    Parts p;
    const QDate d = q.date();
    const QTime t = q.time();
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0, which is the index the
    // day name lists use.
    p.dow = d.dayOfWeek() % 7;
    p.hour = t.hour();
    p.minute = t.minute();
    p.second = t.second();
    p.msec = t.msec();
    return p;
}

// Fills up but never cuts: 7 at width 2 gives "07", and 123 stays "123".
QString pad(int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

// A list with too few names prints nothing for the missing ones instead of reading past its end.
QString nameAt(const QStringList& names, int index) {
    return index >= 0 && index < names.size() ? names[index] : QString();
}

bool startsWithCI(const QString& s, int at, QLatin1StringView what) {
    return s.mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

void appendFormat(QString& out, const QString& pat, TDateTime dt, const Parts& p, const FormatSettings& fs, int depth);

// A date or time format in the settings can itself contain letters that refer to it, such as ddddd
// inside the short date format. The depth limit ends that recursion: the outer pattern runs at 0,
// nested ones at 1 to 3, and anything deeper adds no text.
void appendNested(QString& out, const QString& pat, TDateTime dt, const Parts& p, const FormatSettings& fs, int depth) {
    if (depth < 3) appendFormat(out, pat, dt, p, fs, depth + 1);
}

// Looks through the whole pattern in advance, because the hour usually comes before the marker
// that makes it a 12-hour one. Quoted text is skipped, and an unclosed quote hides the rest.
bool hasAmPm(const QString& pat) {
    for (int i = 0; i < pat.size(); ++i) {
        const QChar c = pat[i];
        if (c == '"' || c == '\'') {
            const int close = pat.indexOf(c, i + 1);
            if (close < 0) return false;
            i = close;
            continue;
        }
        if (c.toUpper() == 'A' &&
            (startsWithCI(pat, i, QLatin1StringView("am/pm")) || startsWithCI(pat, i, QLatin1StringView("a/p")) ||
             startsWithCI(pat, i, QLatin1StringView("ampm"))))
            return true;
    }
    return false;
}

// Handles quoted text, separators and other characters first, then takes each run of one letter,
// in either case, as a token whose length picks the form. The 12-hour test is made per pattern, so
// a marker in a nested time format does not affect the hours of the outer one.
void appendFormat(QString& out, const QString& pat, TDateTime dt, const Parts& p, const FormatSettings& fs, int depth) {
    const bool twelve = hasAmPm(pat);
    // Changed by letters only. Separators and quoted text leave it alone, which is how the mm in
    // "hh:mm" still sees the hour before it.
    QChar lastLetter;
    const int n = pat.size();
    int i = 0;
    while (i < n) {
        const QChar c = pat[i];
        if (c == '"' || c == '\'') {
            int close = pat.indexOf(c, i + 1);
            // An unclosed quote takes in the rest of the pattern as plain text.
            if (close < 0) close = n;
            out += pat.mid(i + 1, close - i - 1);
            i = close + 1;
            continue;
        }
        if (c == '/') {
            out += fs.dateSeparator;
            ++i;
            continue;
        }
        if (c == ':') {
            out += fs.timeSeparator;
            ++i;
            continue;
        }
        const QChar up = c.toUpper();
        if (!(up >= 'A' && up <= 'Z')) {
            out += c;
            ++i;
            continue;
        }
        int count = 1;
        while (i + count < n && pat[i + count].toUpper() == up) ++count;
        QChar token = up;
        // M directly after an hour token means minutes, so "hh:mm" prints 09:05 while "dd/mm"
        // prints a month.
        if (token == 'M' && lastLetter == 'H') token = 'N';
        switch (token.unicode()) {
            case 'Y':
                // Up to two letters print two digits and more print at least four. Adding 100
                // keeps the remainder positive for years below zero: -5 gives 95.
                out += count <= 2 ? pad(((p.year % 100) + 100) % 100, 2) : pad(p.year, 4);
                break;
            case 'M':
                if (count == 1) out += QString::number(p.month);
                else if (count == 2)
                    out += pad(p.month, 2);
                else if (count == 3)
                    out += nameAt(fs.shortMonthNames, p.month - 1);
                else
                    out += nameAt(fs.longMonthNames, p.month - 1);
                break;
            // One or two letters print the number, three or four the day's name, five the short
            // date format, and six or more the long one.
            case 'D':
                if (count == 1) out += QString::number(p.day);
                else if (count == 2)
                    out += pad(p.day, 2);
                else if (count == 3)
                    out += nameAt(fs.shortDayNames, p.dow);
                else if (count == 4)
                    out += nameAt(fs.longDayNames, p.dow);
                else if (count == 5)
                    appendNested(out, fs.shortDateFormat, dt, p, fs, depth);
                else
                    appendNested(out, fs.longDateFormat, dt, p, fs, depth);
                break;
            case 'H': {
                int h = p.hour;
                // Hour 0 prints as 12, 12 stays 12 and 15 becomes 3.
                if (twelve) {
                    h %= 12;
                    if (h == 0) h = 12;
                }
                out += count == 1 ? QString::number(h) : pad(h, 2);
                break;
            }
            case 'N':
                out += count == 1 ? QString::number(p.minute) : pad(p.minute, 2);
                break;
            case 'S':
                out += count == 1 ? QString::number(p.second) : pad(p.second, 2);
                break;
            case 'Z':
                out += count == 1 ? QString::number(p.msec) : pad(p.msec, 3);
                break;
            case 'T':
                appendNested(out, count == 1 ? fs.shortTimeFormat : fs.longTimeFormat, dt, p, fs, depth);
                break;
            case 'C':
                // Each c is a token of its own, so only one letter is consumed however many
                // follow. The time is added only when it is not midnight to the millisecond.
                count = 1;
                appendNested(out, fs.shortDateFormat, dt, p, fs, depth);
                if (p.hour || p.minute || p.second || p.msec) {
                    out += ' ';
                    appendNested(out, fs.longTimeFormat, dt, p, fs, depth);
                }
                break;
            // For am/pm and a/p the text printed is cut from the pattern, so its case is kept;
            // ampm takes the texts of the settings. The count becomes the marker's length, so that
            // its other letters are not read as tokens. An A that starts no marker is copied as it
            // is.
            case 'A': {
                const bool pm = p.hour >= 12;
                if (startsWithCI(pat, i, QLatin1StringView("am/pm"))) {
                    const QString am = pat.mid(i, 2), pmText = pat.mid(i + 3, 2);
                    out += pm ? pmText : am;
                    count = 5;
                } else if (startsWithCI(pat, i, QLatin1StringView("a/p"))) {
                    out += pm ? pat[i + 2] : pat[i];
                    count = 3;
                } else if (startsWithCI(pat, i, QLatin1StringView("ampm"))) {
                    out += pm ? fs.timePMString : fs.timeAMString;
                    count = 4;
                } else {
                    out += c;
                    count = 1;
                }
                break;
            }
            default:
                // Letters without a meaning are copied through, the whole run at once.
                out += pat.mid(i, count);
                break;
        }
        lastLetter = token == 'N' && up == 'M' ? QChar('N') : up;
        i += count;
    }
}

// A cursor over the text being parsed.
struct Scanner {
    // Held by reference, so the text must outlive the scanner.
    const QString& s;
    int i = 0;
    // Control characters such as tabs count as blanks too.
    void blanks() {
        while (i < s.size() && s[i].unicode() <= ' ') ++i;
    }
    bool atEnd() {
        blanks();
        return i >= s.size();
    }
    // Reads digits after any blanks and reports how many there were, which callers need for short
    // years and fractions. More digits than allowed is a failure, not a split: "12345" with a
    // limit of 4 fails. The default of nine digits fits an int. On failure the value is unchanged,
    // but the cursor may have moved.
    bool number(int& value, int& digits, int maxDigits = 9) {
        blanks();
        digits = 0;
        long long acc = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < maxDigits) {
            acc = acc * 10 + (s[i].unicode() - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || (i < s.size() && s[i] >= '0' && s[i] <= '9')) return false;
        value = int(acc);
        return true;
    }
    bool oneOf(const QString& chars) {
        blanks();
        if (i < s.size() && chars.contains(s[i])) {
            ++i;
            return true;
        }
        return false;
    }
};

enum class Order { DMY,
                   MDY,
                   YMD };

// The first of the letters d, m and y in the format decides: "mm/dd/yyyy" is MDY and "yyyy-mm-dd"
// is YMD. A format with none of them counts as DMY.
Order dateOrder(const QString& fmt) {
    for (QChar c : fmt) {
        const QChar u = c.toUpper();
        if (u == 'D') return Order::DMY;
        if (u == 'M') return Order::MDY;
        if (u == 'Y') return Order::YMD;
    }
    return Order::DMY;
}

// Accepts the configured separator and any other unquoted punctuation of the short date format.
// The slash is left out because in a pattern it stands for the configured separator: with "." and
// "dd/mm-yyyy" the result is ".-".
QString dateSeparators(const FormatSettings& fs) {
    QString seps(fs.dateSeparator);
    // Null while outside quotes, otherwise the character that closes the quoted text.
    QChar quote;
    for (QChar c : fs.shortDateFormat) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (!c.isLetterOrNumber() && c.unicode() > ' ' && c != '/' && !seps.contains(c)) seps += c;
    }
    return seps;
}

// Reads two or three numbers joined by date separators and assigns them in the order of the short
// date format. The cursor is left after the date, so that a time can follow.
bool scanDate(Scanner& sc, TDateTime& out, const FormatSettings& fs) {
    const QString seps = dateSeparators(fs);
    int v[3], digits[3];
    int count = 0;
    if (!sc.number(v[0], digits[0])) return false;
    count = 1;
    while (count < 3) {
        const int save = sc.i;
        // No separator ends the date, and the count check below decides whether it was enough; a
        // separator with no number after it is an error.
        if (!sc.oneOf(seps)) break;
        if (!sc.number(v[count], digits[count])) {
            sc.i = save;
            return false;
        }
        ++count;
    }
    if (count < 2) return false;
    const Order order = dateOrder(fs.shortDateFormat);
    int y, m, d, yDigits;
    // Without a year the current one is used. Both orders that put the month before the day read
    // the first number as the month; the four digits skip the century step.
    if (count == 2) {
        y = QDate::currentDate().year();
        yDigits = 4;
        if (order == Order::DMY) {
            d = v[0];
            m = v[1];
        } else {
            m = v[0];
            d = v[1];
        }
    } else {
        switch (order) {
            case Order::DMY:
                d = v[0];
                m = v[1];
                y = v[2];
                yDigits = digits[2];
                break;
            case Order::MDY:
                m = v[0];
                d = v[1];
                y = v[2];
                yDigits = digits[2];
                break;
            default:
                y = v[0];
                m = v[1];
                d = v[2];
                yDigits = digits[0];
                break;
        }
    }
    // A year of one or two digits goes into the hundred years that start at the current year less
    // the window. In 2025 with a window of 50 these start at 1975: 80 becomes 1980, while 30
    // becomes 1930, lies before the start and moves to 2030. A window of 0 keeps the current
    // century.
    if (yDigits <= 2) {
        const int current = QDate::currentDate().year();
        const int base = current - fs.twoDigitYearCenturyWindow;
        y += base / 100 * 100;
        if (fs.twoDigitYearCenturyWindow > 0 && y < base) y += 100;
    }
    return tryEncodeDate(y, m, d, out);
}

// Only the hour is required, so "7" is seven o'clock. Minutes, seconds and a fraction can follow
// in that order, then an am or pm marker.
bool scanTime(Scanner& sc, TDateTime& out, const FormatSettings& fs) {
    int h = 0, n = 0, s = 0, ms = 0, digits;
    if (!sc.number(h, digits, 4)) return false;
    const QString tsep(fs.timeSeparator);
    if (sc.oneOf(tsep)) {
        if (!sc.number(n, digits, 4)) return false;
        if (sc.oneOf(tsep)) {
            if (!sc.number(s, digits, 4)) return false;
            if (sc.oneOf(QString(fs.decimalSeparator) + '.')) {
                if (!sc.number(ms, digits, 3)) return false;
                // The digits are a decimal fraction of a second, so they are scaled by their
                // number: ".5" is 500 ms, ".05" is 50 and ".005" is 5.
                if (digits == 1) ms *= 100;
                else if (digits == 2)
                    ms *= 10;
            }
        }
    }
    sc.blanks();
    const QString rest = sc.s.mid(sc.i);
    int marker = -1;  // 0 am, 1 pm
    // Longer texts come before the single letters: matching "A" first would leave the M of "AM"
    // behind and make the whole text fail. Empty marker texts are skipped below because every text
    // starts with them.
    for (const auto& [text, value] : {std::pair{fs.timeAMString, 0}, std::pair{fs.timePMString, 1},
                                      std::pair{QStringLiteral("AM"), 0}, std::pair{QStringLiteral("PM"), 1},
                                      std::pair{QStringLiteral("A"), 0}, std::pair{QStringLiteral("P"), 1}}) {
        if (!text.isEmpty() && rest.startsWith(text, Qt::CaseInsensitive)) {
            marker = value;
            sc.i += text.size();
            break;
        }
    }
    if (marker >= 0) {
        // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes
        // 13.
        if (h < 1 || h > 12) return false;
        if (h == 12) h = 0;
        if (marker == 1) h += 12;
    }
    return tryEncodeTime(h, n, s, ms, out);
}

}  // namespace

// Takes years 1 to 9999 and days that exist in the calendar, so 30 February fails. 1 January 1900
// gives 2, and dates before 30 December 1899 give negative numbers.
bool tryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (year < 1 || year > 9999) return false;
    const QDate d(year, month, day);
    if (!d.isValid()) return false;
    out = double(QDate(1899, 12, 30).daysTo(d));
    return true;
}

TDateTime encodeDate(int year, int month, int day) {
    TDateTime r;
    if (!tryEncodeDate(year, month, day, r)) throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return r;
}

// Hour 24 and second 60 are refused, so the result is at least 0 and below 1: 18:00 gives 0.75.
bool tryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
    return true;
}

TDateTime encodeTime(int hour, int minute, int second, int msec) {
    TDateTime r;
    if (!tryEncodeTime(hour, minute, second, msec, r)) throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return r;
}

void decodeDate(TDateTime dt, int& year, int& month, int& day) {
    const Parts p = split(dt);
    year = p.year;
    month = p.month;
    day = p.day;
}

void decodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec) {
    const Parts p = split(dt);
    hour = p.hour;
    minute = p.minute;
    second = p.second;
    msec = p.msec;
}

int yearOf(TDateTime dt) { return split(dt).year; }
int monthOf(TDateTime dt) { return split(dt).month; }
int dayOf(TDateTime dt) { return split(dt).day; }

TDateTime now() { return toTDateTime(QDateTime::currentDateTime()); }
// A whole number of days, counted from the same day zero as tryEncodeDate, so it compares equal to
// an encoded date.
TDateTime date() { return double(QDate(1899, 12, 30).daysTo(QDate::currentDate())); }
TDateTime time() { return double(QTime::currentTime().msecsSinceStartOfDay()) / kMsPerDay; }

// An empty pattern means "c", the short date with the time when there is one. The value is split
// once here, and nested patterns reuse the same parts.
QString formatDateTime(const QString& pattern, TDateTime dt, const FormatSettings& fs) {
    QString out;
    appendFormat(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, dt, split(dt), fs, 0);
    return out;
}

QString dateToStr(TDateTime dt, const FormatSettings& fs) { return formatDateTime(QStringLiteral("ddddd"), dt, fs); }
// Two letters select the long time format; a single t would give the short one.
QString timeToStr(TDateTime dt, const FormatSettings& fs) { return formatDateTime(QStringLiteral("tt"), dt, fs); }
QString dateTimeToStr(TDateTime dt, const FormatSettings& fs) { return formatDateTime(QStringLiteral("c"), dt, fs); }

// The whole text must be used up, blanks at the end aside. Parsing into a local value keeps the
// caller's unchanged when something is left over.
bool tryStrToDate(const QString& s, TDateTime& out, const FormatSettings& fs) {
    Scanner sc{s};
    TDateTime d;
    if (!scanDate(sc, d, fs) || !sc.atEnd()) return false;
    out = d;
    return true;
}

TDateTime strToDate(const QString& s, const FormatSettings& fs) {
    TDateTime d;
    if (!tryStrToDate(s, d, fs)) throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(s));
    return d;
}

bool tryStrToTime(const QString& s, TDateTime& out, const FormatSettings& fs) {
    Scanner sc{s};
    TDateTime t;
    if (!scanTime(sc, t, fs) || !sc.atEnd()) return false;
    out = t;
    return true;
}

TDateTime strToTime(const QString& s, const FormatSettings& fs) {
    TDateTime t;
    if (!tryStrToTime(s, t, fs)) throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(s));
    return t;
}

// Tries a date first, and if that fails reads the text again from its start as a time alone:
// "10:30" has no second date number, provided the colon is not a date separator. Once a date has
// been read, whatever follows must be a valid time.
bool tryStrToDateTime(const QString& s, TDateTime& out, const FormatSettings& fs) {
    Scanner sc{s};
    TDateTime d;
    if (scanDate(sc, d, fs)) {
        if (sc.atEnd()) {
            out = d;
            return true;
        }
        // For 28 December 1899, day -2, a time of 6:00 gives -2.25 and not -1.75.
        TDateTime t;
        if (!scanTime(sc, t, fs) || !sc.atEnd()) return false;
        // Before the epoch the time of day is still added away from zero.
        out = d < 0 ? d - t : d + t;
        return true;
    }
    return tryStrToTime(s, out, fs);
}

TDateTime strToDateTime(const QString& s, const FormatSettings& fs) {
    TDateTime d;
    if (!tryStrToDateTime(s, d, fs)) throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(s));
    return d;
}

}  // namespace rtl
