/*
 * Converts a dynamically typed value to the type a caller asks for, and dates to and from day
 * numbers. Each conversion switches on type(), which is the index of the alternative held in v_.
 * Integer requests go through integerAs, floating ones through doubleAs, and toCurrency uses
 * either, depending on the held type. A pair with no conversion, or a value out of range, ends in
 * cannotConvert, which throws EVariantError. Copies of an array variant share one vector until
 * array() is called for writing.
 */
#include "variant.h"

#include "format.h"

#include <QTimeZone>
#include <cmath>

namespace rtl {

namespace {
constexpr double kMsPerDay = 86400000.0;
// Day 0 of the day count; both date conversions must use the same day.
const QDate kEpoch(1899, 12, 30);
}  // namespace

// Rounded on the decimal value to four places, halves to even, then scaled.
Currency Currency::fromDouble(double v) { return Currency{std::llround(roundTo(v, 4) * 10000.0)}; }

// These names end up in the message that cannotConvert builds.
const char* varTypeName(VarType t) {
    switch (t) {
        case VarType::Empty: return "Empty";
        case VarType::Null: return "Null";
        case VarType::Boolean: return "Boolean";
        case VarType::SmallInt: return "SmallInt";
        case VarType::Integer: return "Integer";
        case VarType::Int64: return "Int64";
        case VarType::Double: return "Double";
        case VarType::Currency: return "Currency";
        case VarType::String: return "String";
        case VarType::DateTime: return "Date";
        case VarType::Bytes: return "Array Byte";
        case VarType::Array: return "Array Variant";
    }
    return "Unknown";
}

// An invalid date gives 0, the same number as midnight on day 0. Before that day the number's sign
// belongs to the day alone: 29 December 1899, 06:00 is day -1 with fraction 0.25, stored as -1.25.
TDateTime toTDateTime(const QDateTime& dt) {
    if (!dt.isValid()) return 0.0;
    const qint64 days = kEpoch.daysTo(dt.date());
    const double frac = double(dt.time().msecsSinceStartOfDay()) / kMsPerDay;
    // Before the epoch the fraction is still added as a positive time of day.
    return days < 0 ? double(days) - frac : double(days) + frac;
}

QDateTime fromTDateTime(TDateTime v) {
    // Checked first because the casts to integer below need a finite value of limited size.
    if (!std::isfinite(v) || std::fabs(v) > 3.0e6) return QDateTime();
    double whole = std::trunc(v);
    // Truncating toward zero and dropping the sign undoes toTDateTime: -1.25 splits into day -1
    // and 0.25, which is 06:00. As a consequence -0.25 and 0.25 both mean 06:00 on day 0.
    const double frac = std::fabs(v - whole);
    qint64 ms = qint64(std::llround(frac * kMsPerDay));
    // A time that rounds up to midnight is the start of the next calendar day,
    // before the epoch as well as after it.
    if (ms >= qint64(kMsPerDay)) {
        // QTime cannot hold a full 86400000 ms, so the day carries over: a fraction that rounds to
        // that count becomes 0 ms of day whole + 1.
        ms -= qint64(kMsPerDay);
        whole += 1;
    }
    const QDate d = kEpoch.addDays(qint64(whole));
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

Variant Variant::dateTime(const QDateTime& v) { return dateTime(toTDateTime(v)); }

// The cast holds only while VarType lists its values in the same order as the alternatives of v_;
// a new type must be inserted at the same place in both.
VarType Variant::type() const { return static_cast<VarType>(v_.index()); }

// Booleans and dates do not count as numeric here, although integerAs and doubleAs convert them.
// That is why toBool refuses a date and toDateTime refuses a boolean.
bool Variant::isNumeric() const {
    switch (type()) {
        case VarType::SmallInt:
        case VarType::Integer:
        case VarType::Int64:
        case VarType::Double:
        case VarType::Currency: return true;
        default: return false;
    }
}

void Variant::cannotConvert(VarType to) const {
    throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(QString::fromLatin1(varTypeName(type())), QString::fromLatin1(varTypeName(to))));
}

// Empty is false but null throws. Text is matched against the two words first, in any letter case,
// and then read as a number, where anything but zero is true.
bool Variant::toBool() const {
    switch (type()) {
        case VarType::Empty: return false;
        case VarType::Boolean: return std::get<bool>(v_);
        case VarType::String: {
            const QString s = std::get<QString>(v_).trimmed();
            if (s.compare("true", Qt::CaseInsensitive) == 0) return true;
            if (s.compare("false", Qt::CaseInsensitive) == 0) return false;
            double d;
            if (tryStrToFloat(s, d)) return d != 0;
            cannotConvert(VarType::Boolean);
        }
        default:
            if (isNumeric()) return toDouble() != 0;
            cannotConvert(VarType::Boolean);
    }
}

// Shared by toInt and toInt64: lo and hi are the inclusive limits of the target, and to only names
// it in the error. Empty gives 0, true gives -1, and null, bytes and arrays throw.
std::int64_t Variant::integerAs(VarType to, std::int64_t lo, std::int64_t hi) const {
    auto fromDouble = [&](double d) -> std::int64_t {
        // Rejects what cannot round into the range before rounding is tried. For 32 bits
        // 2147483647.4 passes and becomes 2147483647, while 2147483647.5 is refused.
        if (!std::isfinite(d) || d < double(lo) - 0.5 || d >= double(hi) + 0.5) cannotConvert(to);
        const std::int64_t r = roundHalfEven(d);
        if (r < lo || r > hi) cannotConvert(to);
        return r;
    };
    std::int64_t r = 0;
    switch (type()) {
        case VarType::Empty: return 0;
        case VarType::Boolean: return std::get<bool>(v_) ? -1 : 0;
        case VarType::SmallInt: r = std::get<std::int16_t>(v_); break;
        case VarType::Integer: r = std::get<std::int32_t>(v_); break;
        case VarType::Int64: r = std::get<std::int64_t>(v_); break;
        case VarType::Double: return fromDouble(std::get<double>(v_));
        case VarType::DateTime: return fromDouble(std::get<DateTag>(v_).v);
        case VarType::Currency: {
            // Exact on the scaled value: halves go to the even neighbour.
            const std::int64_t sc = std::get<Currency>(v_).scaled;
            // Division truncates toward zero and rem keeps the sign of sc, hence the two mirrored
            // branches. 2.5 is 25000, giving q 2 and rem 5000, and stays 2; 3.5 has the odd q 3
            // and becomes 4; -3.5 becomes -4.
            std::int64_t q = sc / 10000, rem = sc % 10000;
            if (rem > 5000 || (rem == 5000 && (q & 1))) ++q;
            else if (rem < -5000 || (rem == -5000 && (q & 1)))
                --q;
            r = q;
            break;
        }
        case VarType::String: {
            // Text converts as the system does it: blanks around the number are allowed.
            const QString s = trim(std::get<QString>(v_));
            std::int64_t i;
            // The integer reading comes first because a double cannot hold every 64-bit value
            // exactly; other numeric text is rounded by fromDouble.
            if (tryStrToInt64(s, i)) r = i;
            else {
                double d;
                if (!tryStrToFloat(s, d)) cannotConvert(to);
                return fromDouble(d);
            }
            break;
        }
        default: cannotConvert(to);
    }
    if (r < lo || r > hi) cannotConvert(to);
    return r;
}

std::int64_t Variant::toInt64() const { return integerAs(VarType::Int64, INT64_MIN, INT64_MAX); }

std::int32_t Variant::toInt() const { return std::int32_t(integerAs(VarType::Integer, INT32_MIN, INT32_MAX)); }

// The parameter to affects only the error text, so a failed toCurrency reports Currency rather
// than Double. True is -1, as in integerAs.
double Variant::doubleAs(VarType to) const {
    switch (type()) {
        case VarType::Empty: return 0;
        case VarType::Boolean: return std::get<bool>(v_) ? -1 : 0;
        case VarType::SmallInt: return std::get<std::int16_t>(v_);
        case VarType::Integer: return std::get<std::int32_t>(v_);
        case VarType::Int64: return double(std::get<std::int64_t>(v_));
        case VarType::Double: return std::get<double>(v_);
        case VarType::DateTime: return std::get<DateTag>(v_).v;
        case VarType::Currency: return std::get<Currency>(v_).toDouble();
        case VarType::String: {
            double d;
            if (tryStrToFloat(std::get<QString>(v_), d)) return d;
            cannotConvert(to);
        }
        default: cannotConvert(to);
    }
}

double Variant::toDouble() const { return doubleAs(VarType::Double); }

Currency Variant::toCurrency() const {
    switch (type()) {
        case VarType::Currency: return std::get<Currency>(v_);
        case VarType::SmallInt:
        // toInt64 widens the value before the multiplication, so the product of any 32-bit value
        // fits.
        case VarType::Integer: return Currency{toInt64() * 10000};
        case VarType::Int64: {
            const std::int64_t v = std::get<std::int64_t>(v_);
            // Tested by division because the product itself could overflow; the largest whole
            // amount accepted is 922337203685477.
            if (v > INT64_MAX / 10000 || v < INT64_MIN / 10000) cannotConvert(VarType::Currency);
            return Currency{v * 10000};
        }
        default: {
            const double d = doubleAs(VarType::Currency);
            // The limit keeps the scaled value within 64 bits when fromDouble rounds it. Null,
            // bytes and arrays have already thrown in doubleAs.
            if (!std::isfinite(d) || std::fabs(d) >= 922337203685477.0) cannotConvert(VarType::Currency);
            return Currency::fromDouble(d);
        }
    }
}

// Unlike the number conversions this accepts null, which reads as "" just like empty; only an
// array throws.
QString Variant::toString() const {
    switch (type()) {
        case VarType::Empty:
        case VarType::Null: return QString();
        case VarType::Boolean: return std::get<bool>(v_) ? QStringLiteral("True") : QStringLiteral("False");
        case VarType::SmallInt: return QString::number(std::get<std::int16_t>(v_));
        case VarType::Integer: return QString::number(std::get<std::int32_t>(v_));
        case VarType::Int64: return QString::number(std::get<std::int64_t>(v_));
        case VarType::Double: return floatToStr(std::get<double>(v_));
        case VarType::Currency: return floatToStr(std::get<Currency>(v_).toDouble());
        case VarType::String: return std::get<QString>(v_);
        case VarType::DateTime: return dateTimeToStr(std::get<DateTag>(v_).v);
        case VarType::Bytes: return QString::fromLatin1(std::get<QByteArray>(v_));
        case VarType::Array: cannotConvert(VarType::String);
    }
    return QString();
}

// A number is taken directly as a day count, so the integer 2 is 1 January 1900. Empty gives day
// 0, and null throws.
TDateTime Variant::toDateTime() const {
    switch (type()) {
        case VarType::DateTime: return std::get<DateTag>(v_).v;
        case VarType::String: {
            // The process's date format first, then ISO 8601 as the wire writes it.
            const QString& s = std::get<QString>(v_);
            TDateTime r;
            if (tryStrToDateTime(s, r)) return r;
            const QDateTime dt = QDateTime::fromString(trim(s), Qt::ISODateWithMs);
            if (!dt.isValid()) cannotConvert(VarType::DateTime);
            return toTDateTime(dt);
        }
        case VarType::Empty: return 0;
        default:
            if (isNumeric()) return toDouble();
            cannotConvert(VarType::DateTime);
    }
}

QDateTime Variant::toQDateTime() const { return fromTDateTime(toDateTime()); }

QByteArray Variant::toBytes() const {
    switch (type()) {
        case VarType::Empty:
        case VarType::Null: return QByteArray();
        case VarType::Bytes: return std::get<QByteArray>(v_);
        case VarType::String: return std::get<QString>(v_).toUtf8();
        default: cannotConvert(VarType::Bytes);
    }
}

// The reference points into storage that other variants may share, so it is for reading; changes
// go through array().
const VariantArray& Variant::toArray() const {
    if (type() != VarType::Array) cannotConvert(VarType::Array);
    return *std::get<std::shared_ptr<VariantArray>>(v_);
}

// Gives write access after detaching from other holders. Fetch the reference again once the
// variant has been copied, because a write through an older one would show in the copy too.
VariantArray& Variant::array() {
    if (type() != VarType::Array) cannotConvert(VarType::Array);
    auto& p = std::get<std::shared_ptr<VariantArray>>(v_);
    // Copies one level only: nested arrays stay shared until array() is called on them in turn.
    if (p.use_count() > 1) p = std::make_shared<VariantArray>(*p);  // copy on write
    return *p;
}

std::size_t Variant::arrayLength() const { return toArray().size(); }

const Variant& Variant::operator[](std::size_t i) const {
    const VariantArray& a = toArray();
    // The index is unsigned, so a negative argument arrives as a huge value and fails this test as
    // well.
    if (i >= a.size()) throw EVariantError(QStringLiteral("Variant or safe array index out of bounds"));
    return a[i];
}

bool operator==(const Variant& a, const Variant& b) {
    // Arrays compare element by element; comparing v_ would only tell whether both share the same
    // vector. Other values must match in type too, so a 32-bit 1 differs from a 64-bit 1, and
    // empty differs from null.
    if (a.type() == VarType::Array && b.type() == VarType::Array) return a.toArray() == b.toArray();
    return a.v_ == b.v_;
}

}  // namespace rtl
