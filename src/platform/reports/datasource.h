#pragma once
// Report data sets: what the engine reads rows from.
#include "platform/rtl/variant.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QJsonObject;

namespace reports {

enum class FieldType { String,
                       Integer,
                       Float,
                       Currency,
                       Boolean,
                       DateTime,
                       Blob };

// A named, ordered set of rows. Row order is the order the report prints.
class DataSource {
public:
    virtual ~DataSource() = default;
    virtual bool isActive() const = 0;
    virtual int fieldCount() const = 0;
    virtual QString fieldName(int i) const = 0;
    virtual FieldType fieldType(int i) const = 0;
    virtual int rowCount() const = 0;
    virtual rtl::Variant value(int row, int field) const = 0;
    // The row that expressions outside the data band read (a cursor position).
    virtual int currentRow() const { return 0; }
    // Bracket one preparation: a source over a cursor saves and restores its
    // position here. Calls nest; every beginRead is matched by one endRead.
    virtual void beginRead() const {}
    virtual void endRead() const {}

    // -1 when there is no such field (case-insensitive, as field names are).
    int fieldIndex(const QString& name) const;
};

// Rows held in memory; the tests and the JSON loader fill it.
class TableDataSource : public DataSource {
public:
    struct Field {
        QString name;
        FieldType type;
    };
    TableDataSource() = default;
    explicit TableDataSource(std::vector<Field> fields) : fields_(std::move(fields)) {}

    void addField(const QString& name, FieldType type) { fields_.push_back({name, type}); }
    void appendRow(std::vector<rtl::Variant> row);
    void setActive(bool a) { active_ = a; }
    void setCurrentRow(int r) { current_ = r; }

    bool isActive() const override { return active_; }
    int fieldCount() const override { return int(fields_.size()); }
    QString fieldName(int i) const override { return fields_.at(i).name; }
    FieldType fieldType(int i) const override { return fields_.at(i).type; }
    int rowCount() const override { return int(rows_.size()); }
    rtl::Variant value(int row, int field) const override { return rows_.at(row).at(field); }
    int currentRow() const override { return current_; }

    // Reads {"fields":[{"name":..,"type":..}], "rows":[[..],..] or [{..},..]}.
    // Types: string, integer, float, currency, boolean, datetime (ISO 8601),
    // blob (base64). Raises EReportError naming the source and the row.
    static std::unique_ptr<TableDataSource> fromJson(const QJsonObject& obj, const QString& sourceName);

private:
    std::vector<Field> fields_;
    std::vector<std::vector<rtl::Variant>> rows_;
    bool active_ = true;
    int current_ = 0;
};

// A JSON data file: {"datasets": {"name": {...}, ...}, "variables": {"name": "value", ...}}.
struct JsonDataFile {
    std::vector<std::pair<QString, std::unique_ptr<TableDataSource>>> dataSets;
    std::vector<std::pair<QString, QString>> variables;
    static JsonDataFile load(const QString& path);
};

}  // namespace reports
