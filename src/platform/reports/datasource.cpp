/*
 * Fills in-memory report tables from a JSON data file, checking each value against its field's
 * declared type. Loading a file passes each data set to the table loader, which declares the
 * fields first because their order and types decide how the rows are read. One conversion function
 * turns a cell into a variant or throws. Errors are exceptions, so a caller gets a complete result
 * or none.
 */
#include "datasource.h"

#include "definition.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace reports {

// Works through the virtual fieldCount and fieldName, so every kind of source shares it; if two
// names differ only in case, the first wins.
int DataSource::fieldIndex(const QString& name) const {
    for (int i = 0, n = fieldCount(); i < n; ++i)
        if (fieldName(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TableDataSource::appendRow(std::vector<rtl::Variant> row) {
    // A row must be as wide as the field list, because value() indexes it by field number. The
    // message counts rows from 1: with two rows stored, a rejected one is row 3.
    if (int(row.size()) != fieldCount())
        throw EReportError(QStringLiteral("La fila %1 tiene %2 valores y el conjunto de datos %3 campos")
                               .arg(rowCount() + 1)
                               .arg(row.size())
                               .arg(fieldCount()));
    rows_.push_back(std::move(row));
}

namespace {

FieldType parseType(const QString& t, const QString& src) {
    static const std::pair<const char*, FieldType> types[] = {
        {"string", FieldType::String},
        {"integer", FieldType::Integer},
        {"float", FieldType::Float},
        {"currency", FieldType::Currency},
        {"boolean", FieldType::Boolean},
        {"datetime", FieldType::DateTime},
        {"blob", FieldType::Blob}};
    for (auto& [n, v] : types)
        if (t.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return v;
    throw EReportError(QStringLiteral("Tipo de campo desconocido \"%1\" en %2").arg(t, src));
}

rtl::Variant convert(const QJsonValue& v, FieldType t, const QString& where) {
    // Tested before the type, so null is valid in a field of any type; a key left out of an object
    // row arrives as undefined and also becomes null.
    if (v.isNull() || v.isUndefined()) return rtl::Variant::null();
    // Has a Variant return type only to fit the conditional expressions below; it throws and never
    // returns.
    auto bad = [&]() -> rtl::Variant { throw EReportError(QStringLiteral("Valor inválido en %1").arg(where)); };
    switch (t) {
        case FieldType::String: return v.isString() ? rtl::Variant(v.toString()) : bad();
        case FieldType::Integer: {
            if (!v.isDouble()) return bad();
            double d = v.toDouble();
            // JSON numbers are read as doubles, so a whole number is one that survives the trip
            // through qint64: 3.0 gives 3, but 2.5 becomes 2 and is rejected.
            if (d != double(qint64(d))) return bad();
            return rtl::Variant(std::int64_t(d));
        }
        case FieldType::Float: return v.isDouble() ? rtl::Variant(v.toDouble()) : bad();
        case FieldType::Currency: return v.isDouble() ? rtl::Variant(rtl::Currency::fromDouble(v.toDouble())) : bad();
        case FieldType::Boolean: return v.isBool() ? rtl::Variant(v.toBool()) : bad();
        case FieldType::DateTime: {
            if (!v.isString()) return bad();
            QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODate);
            if (!dt.isValid()) {
                // Text that does not parse as a date and time gets a second try as a date alone,
                // taken at midnight.
                QDate d = QDate::fromString(v.toString(), Qt::ISODate);
                if (!d.isValid()) return bad();
                dt = QDateTime(d, QTime(0, 0));
            }
            return rtl::Variant::dateTime(dt);
        }
        case FieldType::Blob: {
            if (!v.isString()) return bad();
            // Without the abort option Qt skips illegal characters, and a damaged blob would load
            // as different bytes.
            auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!r) return bad();
            return rtl::Variant(*r);
        }
    }
    return bad();
}

}  // namespace

std::unique_ptr<TableDataSource> TableDataSource::fromJson(const QJsonObject& obj, const QString& src) {
    auto ds = std::make_unique<TableDataSource>();
    const QJsonArray fields = obj.value("fields").toArray();
    if (fields.isEmpty()) throw EReportError(QStringLiteral("El conjunto de datos %1 no declara campos").arg(src));
    for (const QJsonValue& f : fields) {
        QJsonObject fo = f.toObject();
        QString name = fo.value("name").toString();
        if (name.isEmpty()) throw EReportError(QStringLiteral("Campo sin nombre en %1").arg(src));
        // A type that is missing or not a JSON string makes a string field.
        ds->addField(name, parseType(fo.value("type").toString("string"), src));
    }
    const QJsonArray rows = obj.value("rows").toArray();
    int r = 0;
    for (const QJsonValue& row : rows) {
        ++r;
        std::vector<rtl::Variant> vals(ds->fieldCount());
        if (row.isArray()) {
            QJsonArray a = row.toArray();
            if (a.size() != ds->fieldCount())
                throw EReportError(QStringLiteral("La fila %1 de %2 tiene %3 valores y se esperaban %4").arg(r).arg(src).arg(a.size()).arg(ds->fieldCount()));
            for (int i = 0; i < ds->fieldCount(); ++i)
                vals[i] = convert(a.at(i), ds->fieldType(i), QStringLiteral("%1, fila %2, campo %3").arg(src).arg(r).arg(ds->fieldName(i)));
        } else if (row.isObject()) {
            QJsonObject o = row.toObject();
            // The loop below asks only for declared fields, so an unknown key would go unnoticed
            // without this pass.
            for (auto it = o.begin(); it != o.end(); ++it)
                if (ds->fieldIndex(it.key()) < 0)
                    throw EReportError(QStringLiteral("Campo desconocido \"%1\" en %2, fila %3").arg(it.key(), src).arg(r));
            for (int i = 0; i < ds->fieldCount(); ++i)
                vals[i] = convert(o.value(ds->fieldName(i)), ds->fieldType(i), QStringLiteral("%1, fila %2, campo %3").arg(src).arg(r).arg(ds->fieldName(i)));
        } else {
            throw EReportError(QStringLiteral("La fila %1 de %2 no es una lista ni un objeto").arg(r).arg(src));
        }
        ds->rows_.push_back(std::move(vals));
    }
    // A source is active by default, and a value that is not a boolean counts as true.
    if (obj.contains("active")) ds->setActive(obj.value("active").toBool(true));
    return ds;
}

JsonDataFile JsonDataFile::load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("No se pudo abrir el archivo de datos %1: %2").arg(path, f.errorString()));
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (doc.isNull() || !doc.isObject())
        throw EReportError(QStringLiteral("Archivo de datos %1 inválido: %2 (posición %3)").arg(path, err.errorString()).arg(err.offset));
    JsonDataFile out;
    QJsonObject root = doc.object();
    QJsonObject sets = root.value("datasets").toObject();
    // QJsonObject keeps its keys sorted, so data sets come out in key order, not file order. An
    // entry that is not an object becomes an empty one, which fromJson rejects for having no
    // fields.
    for (auto it = sets.begin(); it != sets.end(); ++it)
        out.dataSets.emplace_back(it.key(), TableDataSource::fromJson(it.value().toObject(), path + ": " + it.key()));
    QJsonObject vars = root.value("variables").toObject();
    for (auto it = vars.begin(); it != vars.end(); ++it) out.variables.emplace_back(it.key(), it.value().toVariant().toString());
    return out;
}

}  // namespace reports
