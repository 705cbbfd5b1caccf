#pragma once
// Data sets: typed fields over in-memory rows, a cursor, edit states, events,
// a local filter, locate and lookup, bookmarks and notification of
// data-aware controls.
#include "platform/db/fieldtype.h"
#include "platform/db/rowstore.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/variant.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace db {

class DataSet;
class Field;
class FilterExpr;

enum class DataSetState { Inactive,
                          Browse,
                          Edit,
                          Insert,
                          CalcFields };
enum class FieldKind { Data,
                       Calculated,
                       Lookup };

using DataSetNotifyEvent = std::function<void(DataSet&)>;
using FieldNotifyEvent = std::function<void(Field&)>;
using FilterRecordEvent = std::function<void(DataSet&, bool& accept)>;

struct FieldDef {
    QString name;
    FieldType dataType = FieldType::String;
    int size = 0;
    bool required = false;
    bool key = false;
};

class FieldDefs {
public:
    void add(const QString& name, FieldType type, int size = 0, bool required = false);
    void clear() { defs_.clear(); }
    int count() const { return int(defs_.size()); }
    const FieldDef& operator[](int i) const { return defs_.at(std::size_t(i)); }
    FieldDef& operator[](int i) { return defs_.at(std::size_t(i)); }
    int indexOf(const QString& name) const;
    auto begin() const { return defs_.begin(); }
    auto end() const { return defs_.end(); }

private:
    std::vector<FieldDef> defs_;
};

class Field {
public:
    Field(QString name, FieldType type, int size = 0, FieldKind kind = FieldKind::Data);

    const QString& fieldName() const { return name_; }
    FieldType dataType() const { return type_; }
    int size() const { return size_; }
    FieldKind fieldKind() const { return kind_; }
    bool isCalculatedOrLookup() const { return kind_ != FieldKind::Data; }
    DataSet* dataSet() const { return ds_; }
    int fieldNo() const { return slot_; }  // slot in the row, -1 before binding
    int index() const;                     // position in Fields

    QString displayLabel() const { return label_.isEmpty() ? name_ : label_; }
    void setDisplayLabel(const QString& v) { label_ = v; }
    int displayWidth() const { return width_ > 0 ? width_ : (size_ > 0 ? size_ : 10); }
    void setDisplayWidth(int v) { width_ = v; }
    bool visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    bool required() const { return required_; }
    void setRequired(bool v) { required_ = v; }
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool v) { readOnly_ = v; }
    bool isKey() const { return key_; }
    void setKey(bool v) { key_ = v; }
    // Display format: a pattern for numbers and dates; applied by the
    // formatter set with setDisplayFormatter (the runtime's FormatFloat and
    // FormatDateTime in the application).
    const QString& displayFormat() const { return displayFormat_; }
    void setDisplayFormat(const QString& v) { displayFormat_ = v; }

    // Lookup fields: the key fields of this data set, the data set looked in,
    // its key fields and the field whose value is shown.
    QString keyFields, lookupKeyFields, lookupResultField;
    DataSet* lookupDataSet = nullptr;

    std::intptr_t Tag = 0;
    FieldNotifyEvent OnValidate;  // before a new value is stored; raise to refuse it
    FieldNotifyEvent OnChange;    // after a new value is stored

    // Value of the current record (the edit buffer while editing).
    rtl::Variant value() const;
    void setValue(const rtl::Variant& v);
    bool isNull() const { return value().isEmptyOrNull(); }
    void clear() { setValue(rtl::Variant::null()); }

    QString asString() const;
    std::int32_t asInteger() const;
    std::int64_t asLargeInt() const;
    double asFloat() const;
    rtl::TDateTime asDateTime() const;
    bool asBoolean() const;
    void setAsString(const QString& v) { setValue(v); }
    void setAsInteger(std::int32_t v) { setValue(v); }
    void setAsFloat(double v) { setValue(v); }
    void setAsDateTime(rtl::TDateTime v) { setValue(rtl::Variant::dateTime(v)); }
    void setAsBoolean(bool v) { setValue(v); }
    // The text a control shows: the display format applied, else asString.
    QString displayText() const;

    // While OnValidate runs: the value being stored.
    const rtl::Variant& newValue() const { return pending_; }

private:
    friend class DataSet;
    QString name_;
    FieldType type_;
    int size_;
    FieldKind kind_;
    DataSet* ds_ = nullptr;
    int slot_ = -1;
    QString label_;
    int width_ = 0;
    bool visible_ = true;
    bool required_ = false;
    bool readOnly_ = false;
    bool key_ = false;
    QString displayFormat_;
    rtl::Variant pending_;
};

// Formats a value for display with a pattern; set once by the application.
using DisplayFormatter = std::function<QString(const rtl::Variant&, FieldType, const QString& pattern)>;
void setDisplayFormatter(DisplayFormatter f);

class Fields {
public:
    int count() const { return int(items_.size()); }
    Field& operator[](int i) const { return *items_.at(std::size_t(i)); }
    Field* findField(const QString& name) const;
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    friend class DataSet;
    friend class Field;
    std::vector<std::unique_ptr<Field>> items_;
};

// Receives the data set's notifications (data sources and grid models).
class DataSetListener {
public:
    virtual ~DataSetListener() = default;
    virtual void dataSetChanged(DataSet&) {}               // rows, order, open/close
    virtual void recordChanged(DataSet&, Field* field) {}  // a value of the current record
    virtual void stateChanged(DataSet&) {}
    virtual void scrolled(DataSet&) {}  // current record moved
};

struct Bookmark {
    std::int64_t row = -1;
    bool valid() const { return row >= 0; }
    friend bool operator==(Bookmark, Bookmark) = default;
};

enum LocateOption { CaseInsensitive = 1,
                    PartialKey = 2 };
using LocateOptions = int;

class DataSet : public QObject {
    Q_OBJECT
public:
    explicit DataSet(QObject* parent = nullptr);
    ~DataSet() override;

    QString name() const { return objectName(); }
    void setName(const QString& n) { setObjectName(n); }

    // --- fields
    Fields& fields() { return fields_; }
    const Fields& fields() const { return fields_; }
    FieldDefs& fieldDefs() { return fieldDefs_; }
    // Persistent fields, added while closed; they survive Close/Open.
    Field& addField(const QString& name, FieldType type, int size = 0, FieldKind kind = FieldKind::Data);
    Field* findField(const QString& name) const { return fields_.findField(name); }
    // Raises EDatabaseError "<name>: Field '<FIELD>' not found".
    Field& fieldByName(const QString& name) const;
    Field& FieldByName(const QString& name) const { return fieldByName(name); }
    // Values of several fields ("A;B"): one value, or an array for several.
    rtl::Variant fieldValues(const QString& fieldNames) const;

    // --- open and close
    void open();
    void close();
    void Open() { open(); }
    void Close() { close(); }
    bool active() const { return state_ != DataSetState::Inactive; }
    void setActive(bool v) { v ? open() : close(); }
    DataSetState state() const { return state_; }
    bool isEmpty() const { return view_.empty(); }

    // --- cursor
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    void First() { first(); }
    void Next() { next(); }
    void Prior() { prior(); }
    void Last() { last(); }
    bool Eof() const { return eof(); }
    bool Bof() const { return bof(); }
    int recNo() const;  // 1-based; 0 when empty; -1 inactive
    void setRecNo(int recNo);
    int recordCount() const { return int(view_.size()); }
    // The value of a field in the row at 1-based position recNo of the view,
    // without moving the cursor (the record being edited shows its buffer; a
    // record being inserted is not in the view until it is posted).
    // Null outside the view or while inactive.
    rtl::Variant valueAt(int recNo, const Field& f) const;
    int RecordCount() const { return recordCount(); }

    // --- editing
    void edit();
    void insert();
    void append();
    virtual void post();
    void cancel();
    void deleteRecord();
    void Edit() { edit(); }
    void Insert() { insert(); }
    void Append() { append(); }
    void Post() { post(); }
    void Cancel() { cancel(); }
    void Delete() { deleteRecord(); }
    // Posts a pending edit or insert.
    void checkBrowseMode();
    // Appends one record with the given values for the first fields and posts it.
    void appendRecord(const std::vector<rtl::Variant>& values);

    // --- search
    bool locate(const QString& keyFields, const rtl::Variant& keyValues, LocateOptions options = 0);
    bool Locate(const QString& keyFields, const rtl::Variant& keyValues, LocateOptions options = 0) { return locate(keyFields, keyValues, options); }
    // The value(s) of resultFields ("A;B") of the first matching record, without
    // moving the cursor; null when none matches.
    rtl::Variant lookup(const QString& keyFields, const rtl::Variant& keyValues, const QString& resultFields) const;

    Bookmark bookmark() const;
    void gotoBookmark(Bookmark b);  // EDatabaseError "Record not found" for a gone row
    bool bookmarkValid(Bookmark b) const;

    // --- local filter
    const QString& filter() const { return filterText_; }
    // Parses at once; EDatabaseError for a malformed expression.
    void setFilter(const QString& text);
    bool filtered() const { return filtered_; }
    void setFiltered(bool v);
    bool filterCaseInsensitive = false;
    void refilter();  // re-evaluates OnFilterRecord/the filter over all rows

    // --- controls
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disableCount_ > 0; }
    void addListener(DataSetListener* l);
    void removeListener(DataSetListener* l);

    std::intptr_t Tag = 0;

    // --- events (read them to chain: save the old handler and call it first)
    DataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    DataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    DataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    DataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    DataSetNotifyEvent OnNewRecord, OnCalcFields;
    FilterRecordEvent OnFilterRecord;

protected:
    using Row = std::vector<rtl::Variant>;

    // Loads rows on open: fill fieldDefs (when there are no persistent fields)
    // and return the rows, each with one cell per field def.
    virtual std::vector<Row> internalOpen();
    virtual void internalClose() {}
    // Storage changes, for the change log of derived classes. `rowId` names
    // the row; `before` is the row as it was (empty for an insert).
    virtual void rowInserted(std::int64_t rowId) {}
    virtual void rowModified(std::int64_t rowId, const Row& before) {}
    virtual void rowDeleted(std::int64_t rowId, const Row& before) {}
    virtual void internalDelete();
    void checkActive() const;
    void checkInactive() const;

    // Row storage for derived classes.
    std::int64_t currentRowId() const;
    bool rowAlive(std::int64_t id) const { return id >= 0 && std::size_t(id) < alive_.size() && alive_[std::size_t(id)]; }
    Row rowValues(std::int64_t id) const { return rows_.row(id); }
    void setRowValues(std::int64_t id, Row values);                // replaces a row in place (no log)
    void removeRowSilently(std::int64_t id);                       // drops a row (no log)
    std::int64_t restoreRow(Row values, std::int64_t naturalPos);  // revives a deleted row (no log)
    void clearRows();
    int dataFieldCount() const { return int(fieldDefs_.count()); }
    std::int64_t naturalPosition(std::int64_t id) const;
    void resort();  // rebuilds the view after a change of order or filter
    void notifyDataSetChanged();
    void moveToRow(std::int64_t id);  // scrolls to a visible row

    // Order of the view: comparator over rows; none = natural order.
    struct SortKey {
        std::vector<int> cols;
        std::vector<bool> descending;
        bool caseInsensitive = false;
    };
    void setSortKey(std::optional<SortKey> key);
    // Order of two stored rows under the sort key.
    int compareStored(std::int64_t a, std::int64_t b) const;

private:
    friend class Field;
    rtl::Variant fieldValue(const Field& f) const;
    void setFieldValue(Field& f, const rtl::Variant& v);
    void setState(DataSetState s);
    void bindFields();
    void calcRow(Row& row);
    bool passesFilter(std::int64_t id);
    std::size_t viewPosition(std::int64_t id) const;  // view_.size() when absent
    void insertIntoView(std::int64_t id, std::size_t hint);
    void doScrollTo(std::size_t pos, bool setBof, bool setEof);
    void fireScroll();
    void beginInsertAppend(bool append);
    std::vector<int> slotsOf(const QString& fieldNames) const;
    bool matches(std::int64_t id, const std::vector<int>& cols, const rtl::VariantArray& values, LocateOptions options) const;
    template <class F> void notify(F f);

    Fields fields_;
    FieldDefs fieldDefs_;
    int persistentCount_ = 0;
    DataSetState state_ = DataSetState::Inactive;

    RowStore rows_;  // storage, by row id
    std::vector<std::uint8_t> alive_;
    std::vector<std::int64_t> natural_;  // live rows in natural order
    std::vector<std::int64_t> view_;     // rows shown: filtered, in index order
    std::size_t cur_ = 0;
    bool bof_ = true, eof_ = true;

    Row buf_;  // edit/insert buffer
    std::int64_t editRow_ = -1;
    std::size_t insertAt_ = 0;  // view position of an insert
    bool appending_ = false;
    bool modified_ = false;

    std::optional<SortKey> sort_;
    QString filterText_;
    bool filtered_ = false;
    std::shared_ptr<FilterExpr> filterExpr_;

    Row* tempRow_ = nullptr;  // row read by OnFilterRecord / OnCalcFields
    bool calcState_ = false;
    int disableCount_ = 0;
    bool pendingChange_ = false;
    std::vector<DataSetListener*> listeners_;
};

QString fieldTypeDisplayName(FieldType t);

}  // namespace db
