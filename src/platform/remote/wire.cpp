#include "wire.h"

#include <QByteArray>
#include <QDateTime>

namespace wire {

using rtl::EConvertError;
using rtl::Variant;
using rtl::VarType;

namespace {
[[noreturn]] void bad(const QString& what) { throw EConvertError(QStringLiteral("Paquete de datos inválido: %1").arg(what)); }

std::string base64(const QByteArray& b) { return b.toBase64().toStdString(); }
QByteArray unbase64(const std::string& s) {
    auto r = QByteArray::fromBase64Encoding(QByteArray::fromStdString(s), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) bad(QStringLiteral("base64"));
    return *r;
}
}  // namespace

std::string isoFromDateTime(rtl::TDateTime dt) {
    return rtl::fromTDateTime(dt).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

rtl::TDateTime dateTimeFromIso(const std::string& s) {
    const QString q = QString::fromStdString(s);
    QDateTime dt = QDateTime::fromString(q, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(q, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(q.left(10), Qt::ISODate);
        if (d.isValid() && q.size() == 10) dt = QDateTime(d, QTime(0, 0));
    }
    if (!dt.isValid()) bad(QStringLiteral("fecha '%1'").arg(q));
    return rtl::toTDateTime(dt);
}

json encodeVariant(const Variant& v) {
    switch (v.type()) {
        case VarType::Empty: return {{"t", "empty"}};
        case VarType::Null: return {{"t", "null"}};
        case VarType::Boolean: return {{"t", "bool"}, {"v", v.toBool()}};
        case VarType::SmallInt: return {{"t", "i2"}, {"v", v.toInt()}};
        case VarType::Integer: return {{"t", "i4"}, {"v", v.toInt()}};
        case VarType::Int64: return {{"t", "i8"}, {"v", v.toInt64()}};
        case VarType::Double: return {{"t", "r8"}, {"v", v.toDouble()}};
        case VarType::Currency: return {{"t", "cy"}, {"v", v.toCurrency().scaled}};
        case VarType::String: return {{"t", "str"}, {"v", v.toString().toStdString()}};
        case VarType::DateTime: return {{"t", "dt"}, {"v", isoFromDateTime(v.toDateTime())}};
        case VarType::Bytes: return {{"t", "bytes"}, {"v", base64(v.toBytes())}};
        case VarType::Array: return {{"t", "arr"}, {"v", encodeArray(v.toArray())}};
    }
    return {{"t", "empty"}};
}

Variant decodeVariant(const json& j) {
    if (!j.is_object() || !j.contains("t") || !j["t"].is_string()) bad(QStringLiteral("variante sin tipo"));
    const std::string t = j["t"].get<std::string>();
    if (t == "empty") return Variant();
    if (t == "null") return Variant::null();
    if (!j.contains("v")) bad(QStringLiteral("variante '%1' sin valor").arg(QString::fromStdString(t)));
    const json& v = j["v"];
    try {
        if (t == "bool") return Variant(v.get<bool>());
        if (t == "i2") {
            const auto i = v.get<std::int64_t>();
            if (i < INT16_MIN || i > INT16_MAX) bad(QStringLiteral("entero de 16 bits fuera de rango"));
            return Variant(std::int16_t(i));
        }
        if (t == "i4") {
            const auto i = v.get<std::int64_t>();
            if (i < INT32_MIN || i > INT32_MAX) bad(QStringLiteral("entero de 32 bits fuera de rango"));
            return Variant(std::int32_t(i));
        }
        if (t == "i8") return Variant(v.get<std::int64_t>());
        if (t == "r8") return Variant(v.get<double>());
        if (t == "cy") return Variant(rtl::Currency{v.get<std::int64_t>()});
        if (t == "str") return Variant(QString::fromStdString(v.get<std::string>()));
        if (t == "dt") return Variant::dateTime(dateTimeFromIso(v.get<std::string>()));
        if (t == "bytes") return Variant(unbase64(v.get<std::string>()));
        if (t == "arr") return Variant(decodeArray(v));
    } catch (const json::exception& e) {
        bad(QStringLiteral("valor de tipo '%1': %2").arg(QString::fromStdString(t), QString::fromUtf8(e.what())));
    }
    bad(QStringLiteral("tipo desconocido '%1'").arg(QString::fromStdString(t)));
}

json encodeArray(const rtl::VariantArray& a) {
    json out = json::array();
    for (const auto& v : a) out.push_back(encodeVariant(v));
    return out;
}

rtl::VariantArray decodeArray(const json& j) {
    if (!j.is_array()) bad(QStringLiteral("se esperaba una lista"));
    rtl::VariantArray out;
    out.reserve(j.size());
    for (const auto& e : j) out.push_back(decodeVariant(e));
    return out;
}

namespace {
struct TypeName { FieldType t; const char* n; };
constexpr TypeName kTypeNames[] = {
    {FieldType::String, "string"},     {FieldType::FixedChar, "fixedchar"}, {FieldType::Memo, "memo"},
    {FieldType::SmallInt, "smallint"}, {FieldType::Integer, "integer"},     {FieldType::LargeInt, "largeint"},
    {FieldType::Float, "float"},       {FieldType::Currency, "currency"},   {FieldType::Boolean, "boolean"},
    {FieldType::DateTime, "datetime"}, {FieldType::Date, "date"},           {FieldType::Blob, "blob"},
};
}  // namespace

const char* fieldTypeName(FieldType t) {
    for (const auto& e : kTypeNames)
        if (e.t == t) return e.n;
    return "string";
}

FieldType fieldTypeFromName(const std::string& name) {
    for (const auto& e : kTypeNames)
        if (name == e.n) return e.t;
    bad(QStringLiteral("tipo de campo desconocido '%1'").arg(QString::fromStdString(name)));
}

json encodeFieldDesc(const FieldDesc& f) {
    json j = {{"name", f.name.toStdString()}, {"type", fieldTypeName(f.type)}};
    if (f.size) j["size"] = f.size;
    if (f.required) j["required"] = true;
    if (f.key) j["key"] = true;
    return j;
}

FieldDesc decodeFieldDesc(const json& j) {
    if (!j.is_object() || !j.contains("name") || !j.contains("type")) bad(QStringLiteral("descripción de campo"));
    FieldDesc f;
    try {
        f.name = QString::fromStdString(j["name"].get<std::string>());
        f.type = fieldTypeFromName(j["type"].get<std::string>());
        f.size = j.value("size", 0);
        f.required = j.value("required", false);
        f.key = j.value("key", false);
    } catch (const json::exception& e) {
        bad(QStringLiteral("descripción de campo: %1").arg(QString::fromUtf8(e.what())));
    }
    return f;
}

json encodeCell(const Variant& v, FieldType t) {
    if (v.isEmptyOrNull()) return nullptr;
    switch (t) {
        case FieldType::String: case FieldType::FixedChar: case FieldType::Memo: return v.toString().toStdString();
        case FieldType::SmallInt: case FieldType::Integer: case FieldType::LargeInt: return v.toInt64();
        case FieldType::Float: return v.toDouble();
        case FieldType::Currency: return v.toCurrency().scaled;
        case FieldType::Boolean: return v.toBool();
        case FieldType::DateTime: case FieldType::Date: return isoFromDateTime(v.toDateTime());
        case FieldType::Blob: return base64(v.toBytes());
    }
    return nullptr;
}

Variant decodeCell(const json& j, FieldType t) {
    if (j.is_null()) return Variant::null();
    try {
        switch (t) {
            case FieldType::String: case FieldType::FixedChar: case FieldType::Memo:
                return Variant(QString::fromStdString(j.get<std::string>()));
            case FieldType::SmallInt: {
                const auto i = j.get<std::int64_t>();
                if (i < INT16_MIN || i > INT16_MAX) bad(QStringLiteral("entero de 16 bits fuera de rango"));
                return Variant(std::int16_t(i));
            }
            case FieldType::Integer: {
                const auto i = j.get<std::int64_t>();
                if (i < INT32_MIN || i > INT32_MAX) bad(QStringLiteral("entero de 32 bits fuera de rango"));
                return Variant(std::int32_t(i));
            }
            case FieldType::LargeInt: return Variant(j.get<std::int64_t>());
            case FieldType::Float: return Variant(j.get<double>());
            case FieldType::Currency: return Variant(rtl::Currency{j.get<std::int64_t>()});
            case FieldType::Boolean: return Variant(j.get<bool>());
            case FieldType::DateTime: case FieldType::Date: return Variant::dateTime(dateTimeFromIso(j.get<std::string>()));
            case FieldType::Blob: return Variant(unbase64(j.get<std::string>()));
        }
    } catch (const json::exception& e) {
        bad(QStringLiteral("celda de tipo '%1': %2").arg(QString::fromLatin1(fieldTypeName(t)), QString::fromUtf8(e.what())));
    }
    return Variant::null();
}

}  // namespace wire
