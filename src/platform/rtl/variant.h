#pragma once
// Variant: the dynamically typed value that travels between the forms, the
// data sets and the application server.
#include "exceptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace rtl {

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

// Fixed-point currency: value times 10,000.
struct Currency {
    std::int64_t scaled = 0;
    static Currency fromDouble(double v);
    double toDouble() const { return double(scaled) / 10000.0; }
    friend bool operator==(Currency a, Currency b) { return a.scaled == b.scaled; }
};

enum class VarType { Empty,
                     Null,
                     Boolean,
                     SmallInt,
                     Integer,
                     Int64,
                     Double,
                     Currency,
                     String,
                     DateTime,
                     Bytes,
                     Array };

const char* varTypeName(VarType t);

class Variant;
using VariantArray = std::vector<Variant>;

class Variant {
public:
    Variant() = default;  // empty
    Variant(bool v) : v_(v) {}
    Variant(std::int16_t v) : v_(v) {}
    Variant(std::int32_t v) : v_(v) {}
    Variant(std::int64_t v) : v_(v) {}
    Variant(double v) : v_(v) {}
    Variant(Currency v) : v_(v) {}
    Variant(QString v) : v_(std::move(v)) {}
    Variant(const char* v) : v_(QString::fromUtf8(v)) {}
    Variant(const char16_t* v) : v_(QString::fromUtf16(v)) {}
    Variant(QByteArray v) : v_(std::move(v)) {}
    Variant(VariantArray v) : v_(std::make_shared<VariantArray>(std::move(v))) {}

    static Variant null() {
        Variant r;
        r.v_ = NullTag{};
        return r;
    }
    static Variant dateTime(TDateTime v) {
        Variant r;
        r.v_ = DateTag{v};
        return r;
    }
    static Variant dateTime(const QDateTime& v);

    VarType type() const;
    bool isEmpty() const { return type() == VarType::Empty; }
    bool isNull() const { return type() == VarType::Null; }
    bool isEmptyOrNull() const { return isEmpty() || isNull(); }
    bool isArray() const { return type() == VarType::Array; }
    bool isNumeric() const;

    // Conversions with the runtime's rules: text to number uses the standard
    // decimal conversion, null and empty convert to 0 or "" where the runtime
    // allows it and raise EVariantError otherwise.
    bool toBool() const;
    std::int32_t toInt() const;
    std::int64_t toInt64() const;
    double toDouble() const;
    Currency toCurrency() const;
    QString toString() const;
    TDateTime toDateTime() const;
    QDateTime toQDateTime() const;
    QByteArray toBytes() const;
    const VariantArray& toArray() const;
    VariantArray& array();

    // Element i of a variant array; EVariantError when out of range.
    const Variant& operator[](std::size_t i) const;
    std::size_t arrayLength() const;

    friend bool operator==(const Variant& a, const Variant& b);

private:
    struct NullTag {
        friend bool operator==(NullTag, NullTag) { return true; }
    };
    struct DateTag {
        double v;
        friend bool operator==(DateTag a, DateTag b) { return a.v == b.v; }
    };
    [[noreturn]] void cannotConvert(VarType to) const;
    std::int64_t integerAs(VarType to, std::int64_t lo, std::int64_t hi) const;
    double doubleAs(VarType to) const;

    std::variant<std::monostate, NullTag, bool, std::int16_t, std::int32_t, std::int64_t, double, Currency,
                 QString, DateTag, QByteArray, std::shared_ptr<VariantArray>>
        v_;
};

// TDateTime <-> Qt (local date and time, no zone). fromTDateTime of a value
// outside the years 1..9999 or not finite gives an invalid QDateTime.
TDateTime toTDateTime(const QDateTime& dt);
QDateTime fromTDateTime(TDateTime dt);

}  // namespace rtl
