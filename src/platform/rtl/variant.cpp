#include "variant.h"

#include "format.h"

#include <QTimeZone>
#include <cmath>

namespace rtl {

namespace {
constexpr double kMsPerDay = 86400000.0;
const QDate kEpoch(1899, 12, 30);
}  // namespace

Currency Currency::fromDouble(double v) { return Currency{roundHalfEven(v * 10000.0)}; }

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

TDateTime toTDateTime(const QDateTime& dt) {
    if (!dt.isValid()) return 0.0;
    const qint64 days = kEpoch.daysTo(dt.date());
    const double frac = double(dt.time().msecsSinceStartOfDay()) / kMsPerDay;
    // Before the epoch the fraction is still added as a positive time of day.
    return days < 0 ? double(days) - frac : double(days) + frac;
}

QDateTime fromTDateTime(TDateTime v) {
    double whole = std::trunc(v);
    double frac = std::fabs(v - whole);
    qint64 ms = qint64(std::llround(frac * kMsPerDay));
    if (ms >= qint64(kMsPerDay)) { ms -= qint64(kMsPerDay); whole += (v < 0 ? -1 : 1); }
    const QDate d = kEpoch.addDays(qint64(whole));
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

Variant Variant::dateTime(const QDateTime& v) { return dateTime(toTDateTime(v)); }

VarType Variant::type() const { return static_cast<VarType>(v_.index()); }

bool Variant::isNumeric() const {
    switch (type()) {
        case VarType::SmallInt: case VarType::Integer: case VarType::Int64:
        case VarType::Double: case VarType::Currency: return true;
        default: return false;
    }
}

void Variant::cannotConvert(VarType to) const {
    throw EVariantError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(QString::fromLatin1(varTypeName(type())), QString::fromLatin1(varTypeName(to))));
}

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

std::int64_t Variant::toInt64() const {
    switch (type()) {
        case VarType::Empty: return 0;
        case VarType::Boolean: return std::get<bool>(v_) ? -1 : 0;
        case VarType::SmallInt: return std::get<std::int16_t>(v_);
        case VarType::Integer: return std::get<std::int32_t>(v_);
        case VarType::Int64: return std::get<std::int64_t>(v_);
        case VarType::Double: return roundHalfEven(std::get<double>(v_));
        case VarType::DateTime: return roundHalfEven(std::get<DateTag>(v_).v);
        case VarType::Currency: return roundHalfEven(std::get<Currency>(v_).toDouble());
        case VarType::String: {
            const QString& s = std::get<QString>(v_);
            std::int32_t i;
            if (tryStrToInt(s, i)) return i;
            double d;
            if (tryStrToFloat(s, d)) return roundHalfEven(d);
            cannotConvert(VarType::Int64);
        }
        default: cannotConvert(VarType::Int64);
    }
}

std::int32_t Variant::toInt() const {
    const std::int64_t v = toInt64();
    if (v < INT32_MIN || v > INT32_MAX) cannotConvert(VarType::Integer);
    return std::int32_t(v);
}

double Variant::toDouble() const {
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
            cannotConvert(VarType::Double);
        }
        default: cannotConvert(VarType::Double);
    }
}

Currency Variant::toCurrency() const {
    if (type() == VarType::Currency) return std::get<Currency>(v_);
    if (type() == VarType::Int64) return Currency{std::get<std::int64_t>(v_) * 10000};
    return Currency::fromDouble(toDouble());
}

QString Variant::toString() const {
    switch (type()) {
        case VarType::Empty: case VarType::Null: return QString();
        case VarType::Boolean: return std::get<bool>(v_) ? QStringLiteral("True") : QStringLiteral("False");
        case VarType::SmallInt: return QString::number(std::get<std::int16_t>(v_));
        case VarType::Integer: return QString::number(std::get<std::int32_t>(v_));
        case VarType::Int64: return QString::number(std::get<std::int64_t>(v_));
        case VarType::Double: return floatToStr(std::get<double>(v_));
        case VarType::Currency: return floatToStr(std::get<Currency>(v_).toDouble());
        case VarType::String: return std::get<QString>(v_);
        case VarType::DateTime: {
            const QDateTime dt = fromTDateTime(std::get<DateTag>(v_).v);
            return dt.toString(Qt::ISODate);
        }
        case VarType::Bytes: return QString::fromLatin1(std::get<QByteArray>(v_));
        case VarType::Array: cannotConvert(VarType::String);
    }
    return QString();
}

TDateTime Variant::toDateTime() const {
    switch (type()) {
        case VarType::DateTime: return std::get<DateTag>(v_).v;
        case VarType::String: {
            QDateTime dt = QDateTime::fromString(std::get<QString>(v_), Qt::ISODate);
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
        case VarType::Empty: case VarType::Null: return QByteArray();
        case VarType::Bytes: return std::get<QByteArray>(v_);
        case VarType::String: return std::get<QString>(v_).toUtf8();
        default: cannotConvert(VarType::Bytes);
    }
}

const VariantArray& Variant::toArray() const {
    if (type() != VarType::Array) cannotConvert(VarType::Array);
    return *std::get<std::shared_ptr<VariantArray>>(v_);
}

VariantArray& Variant::array() {
    if (type() != VarType::Array) cannotConvert(VarType::Array);
    auto& p = std::get<std::shared_ptr<VariantArray>>(v_);
    if (p.use_count() > 1) p = std::make_shared<VariantArray>(*p);  // copy on write
    return *p;
}

std::size_t Variant::arrayLength() const { return toArray().size(); }

const Variant& Variant::operator[](std::size_t i) const {
    const VariantArray& a = toArray();
    if (i >= a.size()) throw EVariantError(QStringLiteral("Variant or safe array index out of bounds"));
    return a[i];
}

bool operator==(const Variant& a, const Variant& b) {
    if (a.type() == VarType::Array && b.type() == VarType::Array) return a.toArray() == b.toArray();
    return a.v_ == b.v_;
}

}  // namespace rtl
