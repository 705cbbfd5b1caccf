#pragma once
// Named parameters of SQL text (":NAME").
#include "platform/db/fieldtype.h"
#include "platform/rtl/variant.h"

#include <QString>
#include <QStringList>

#include <deque>

namespace db {

// Parameter names in order of first appearance (each name once, compared
// without letter case, spelled as first written), read by the lexer the
// application server binds them with (platform/db/sqltext.h, SQLite rules):
// string literals ('...'), quoted identifiers ("...", `...`, [...]), line
// comments (-- ... up to the line feed) and block comments (/* ... */) are
// skipped; "::" is a cast, not a parameter; a name is an ASCII letter or '_'
// followed by ASCII letters, digits or '_'.
QStringList parseParamNames(const QString& sql);

class Param {
public:
    explicit Param(QString name, FieldType type = FieldType::Unknown) : name_(std::move(name)), type_(type) {}

    const QString& name() const { return name_; }
    FieldType dataType() const { return type_; }
    void setDataType(FieldType t) { type_ = t; }

    const rtl::Variant& value() const { return value_; }
    // Stores the value as given; the type it travels with follows dataType()
    // (see typedValue).
    void setValue(const rtl::Variant& v) { value_ = v; }
    bool isNull() const { return value_.isEmptyOrNull(); }
    void clear() { value_ = rtl::Variant(); }

    // Setters that also give an untyped parameter its type.
    void setAsString(const QString& v);
    void setAsSmallInt(std::int16_t v);
    void setAsInteger(std::int32_t v);
    void setAsFloat(double v);
    void setAsDateTime(rtl::TDateTime v);
    void setAsBoolean(bool v);
    QString asString() const { return value_.isEmptyOrNull() ? QString() : value_.toString(); }
    std::int32_t asInteger() const { return value_.isEmptyOrNull() ? 0 : value_.toInt(); }
    double asFloat() const { return value_.isEmptyOrNull() ? 0.0 : value_.toDouble(); }

    // The value converted to the declared data type (a smallint parameter
    // travels as a 16-bit integer); empty values travel as null. Raises
    // rtl::EDatabaseError when the value cannot be converted.
    rtl::Variant typedValue() const;

private:
    QString name_;
    FieldType type_;
    rtl::Variant value_;
};

class Params {
public:
    int count() const { return int(items_.size()); }
    Param& operator[](int i) { return items_.at(std::size_t(i)); }
    const Param& operator[](int i) const { return items_.at(std::size_t(i)); }

    // Null when absent.
    Param* findParam(const QString& name);
    const Param* findParam(const QString& name) const;
    // Raises rtl::EDatabaseError "Parameter '<NAME>' not found".
    Param& paramByName(const QString& name);
    const Param& paramByName(const QString& name) const;
    Param& ParamByName(const QString& name) { return paramByName(name); }

    // Adds a parameter (form definitions declare types this way); an existing
    // one keeps its value and gets the type.
    Param& createParam(const QString& name, FieldType type);
    void clear() { items_.clear(); }

    // Re-parses `sql`: the parameters become the names of the text, in order;
    // those whose names survive keep their type and value.
    void parseSql(const QString& sql);

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::deque<Param> items_;  // deque: references stay valid on append
};

}  // namespace db
