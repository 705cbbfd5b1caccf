/*
 * Turns the named parameters of an SQL text into a list and converts their values to the declared
 * types before they travel. Params::parseSql rebuilds the list from the names the lexer finds,
 * callers fill in types and values through Param, and typedValue passes the stored value to
 * coerce. The setters store without converting, so a value that does not fit its type goes
 * unnoticed until typedValue raises.
 */
#include "params.h"

#include "platform/db/sqltext.h"
#include "platform/rtl/exceptions.h"

namespace db {

bool isStringType(FieldType t) { return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::Memo; }
bool isNumericType(FieldType t) {
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::LargeInt || t == FieldType::Float ||
           t == FieldType::Currency;
}
bool isDateType(FieldType t) { return t == FieldType::DateTime || t == FieldType::Date; }

// Empty and null values both leave as null whatever the type, so no conversion below ever sees
// one. `what` serves only to name the value in the error text.
rtl::Variant coerce(const rtl::Variant& v, FieldType t, const QString& what) {
    if (v.isEmptyOrNull()) return rtl::Variant::null();
    try {
        switch (t) {
            case FieldType::Unknown: return v;
            case FieldType::String:
            case FieldType::FixedChar:
            case FieldType::Memo: return v.toString();
            case FieldType::SmallInt: {
                const auto i = v.toInt64();
                // The range is tested on the 64-bit value before narrowing: 40000 raises here,
                // where the bare cast would turn it into -25536.
                if (i < INT16_MIN || i > INT16_MAX) throw rtl::EConvertError(QStringLiteral("fuera de rango"));
                return std::int16_t(i);
            }
            case FieldType::Integer: {
                const auto i = v.toInt64();
                if (i < INT32_MIN || i > INT32_MAX) throw rtl::EConvertError(QStringLiteral("fuera de rango"));
                return std::int32_t(i);
            }
            case FieldType::LargeInt: return v.toInt64();
            case FieldType::Float: return v.toDouble();
            case FieldType::Currency: return v.toCurrency();
            case FieldType::Boolean: return v.toBool();
            case FieldType::DateTime:
            case FieldType::Date: return rtl::Variant::dateTime(v.toDateTime());
            // Bytes pass unchanged; anything else becomes the UTF-8 of its text, so the number 12
            // gives the two bytes of "12".
            case FieldType::Blob: return v.type() == rtl::VarType::Bytes ? v : rtl::Variant(v.toString().toUtf8());
        }
    } catch (const rtl::Exception& e) {
        throw rtl::EDatabaseError(QStringLiteral("Valor inválido para '%1': '%2' (%3)")
                                      .arg(what, v.type() == rtl::VarType::Array ? QStringLiteral("[arreglo]") : v.toString(), e.message()));
    }
    return v;
}

QStringList parseParamNames(const QString& sql) {
    // The server's reading of the same text decides what it binds, and it
    // refuses a parameter the statement does not name: the names come from
    // the lexer it uses (SQLite's rules, whatever its engine).
    const QByteArray utf8 = sql.toUtf8();
    // The lexer's offsets count bytes of this UTF-8 copy, so names are cut from it and not from
    // `sql`, where an accented letter is one unit instead of two bytes.
    const std::string text(utf8.constData(), std::size_t(utf8.size()));
    QStringList names;
    for (const sqltext::ParamRef& r : sqltext::findParams(text, sqltext::Dialect::Sqlite)) {
        // The added and subtracted 1 drop the leading colon: ":COD" with length 4 yields "COD".
        const QString name = QString::fromUtf8(text.data() + r.offset + 1, qsizetype(r.length - 1));  // as written
        if (!names.contains(name, Qt::CaseInsensitive)) names << name;
    }
    return names;
}

void Param::setAsString(const QString& v) {
    // A type already declared wins: an Integer parameter given "12" here stays Integer and holds
    // the text until typedValue converts it.
    if (type_ == FieldType::Unknown) type_ = FieldType::String;
    value_ = v;
}
void Param::setAsSmallInt(std::int16_t v) {
    if (type_ == FieldType::Unknown) type_ = FieldType::SmallInt;
    value_ = v;
}
void Param::setAsInteger(std::int32_t v) {
    if (type_ == FieldType::Unknown) type_ = FieldType::Integer;
    value_ = v;
}
void Param::setAsFloat(double v) {
    if (type_ == FieldType::Unknown) type_ = FieldType::Float;
    value_ = v;
}
void Param::setAsDateTime(rtl::TDateTime v) {
    if (type_ == FieldType::Unknown) type_ = FieldType::DateTime;
    value_ = rtl::Variant::dateTime(v);
}
void Param::setAsBoolean(bool v) {
    if (type_ == FieldType::Unknown) type_ = FieldType::Boolean;
    value_ = v;
}

rtl::Variant Param::typedValue() const { return coerce(value_, type_, name_); }

// The pointer leads into items_, so it must not be kept across parseSql or clear, which discard
// the elements.
Param* Params::findParam(const QString& name) {
    const QString n = name.trimmed();
    for (auto& p : items_)
        if (p.name().compare(n, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}
const Param* Params::findParam(const QString& name) const { return const_cast<Params*>(this)->findParam(name); }

Param& Params::paramByName(const QString& name) {
    if (Param* p = findParam(name)) return *p;
    throw rtl::EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}
const Param& Params::paramByName(const QString& name) const { return const_cast<Params*>(this)->paramByName(name); }

Param& Params::createParam(const QString& name, FieldType type) {
    if (Param* p = findParam(name)) {
        p->setDataType(type);
        return *p;
    }
    items_.emplace_back(name.trimmed(), type);
    return items_.back();
}

// The new list is built aside because findParam still reads the old one for types and values. With
// A=1 and B=2 held, a text naming :b and :C leaves b=2, in the new spelling, and an untyped, empty
// C; A is gone.
void Params::parseSql(const QString& sql) {
    std::deque<Param> next;
    for (const QString& n : parseParamNames(sql)) {
        if (const Param* old = findParam(n)) {
            Param p(n, old->dataType());
            p.setValue(old->value());
            next.push_back(std::move(p));
        } else {
            next.emplace_back(n);
        }
    }
    items_ = std::move(next);
}

}  // namespace db
