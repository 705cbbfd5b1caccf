#pragma once
// The data source between a data set and its data-aware controls, and the
// field link each control keeps.
#include "platform/db/dataset.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace vcl {

class DataSource : public QObject, private db::DataSetListener {
    Q_OBJECT
    Q_PROPERTY(QObject* DataSet READ dataSetObject WRITE setDataSetObject)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)
    Q_PROPERTY(bool AutoEdit READ autoEdit WRITE setAutoEdit)
    Q_PROPERTY(int Tag READ tagValue WRITE setTagValue)
public:
    explicit DataSource(QObject* parent = nullptr, const QString& name = {});
    ~DataSource() override;

    db::DataSet* dataSet() const { return ds_; }
    void setDataSet(db::DataSet* ds);
    QObject* dataSetObject() const { return ds_; }
    void setDataSetObject(QObject* o);
    bool enabled() const { return enabled_; }
    void setEnabled(bool v);
    bool autoEdit() const { return autoEdit_; }
    void setAutoEdit(bool v) { autoEdit_ = v; }
    int tagValue() const { return tag_; }
    void setTagValue(int v) { tag_ = v; }
    // Inactive without a data set or while disabled.
    db::DataSetState state() const;
    bool active() const { return state() != db::DataSetState::Inactive; }
    // Puts the data set in edit state when AutoEdit allows it (true when it
    // is in edit or insert state afterwards).
    bool edit();
    // Asks every control to write its pending text into its field (before a
    // post). Raises what the field's validation raises.
    void updateRecord();

    // Events (guarded). field is nullptr for a change of the whole record.
    std::function<void(DataSource& sender, db::Field* field)> OnDataChange;
    std::function<void(DataSource& sender)> OnStateChange;
    std::function<void(DataSource& sender)> OnUpdateData;

signals:
    // The signals share their names with the listener's notifications:
    // connect them through qOverload<>(&DataSource::dataSetChanged) and
    // qOverload<db::Field*>(&DataSource::recordChanged).
    // Rows, order or open/close changed (controls reload).
    void dataSetChanged();
    // The current record moved or one of its values changed (field nullptr: all).
    void recordChanged(db::Field* field);
    void stateChanged();
    void scrolled();
    // Emitted by updateRecord: controls write pending edits.
    void updateDataRequested();

private:
    void dataSetChanged(db::DataSet&) override;
    void recordChanged(db::DataSet&, db::Field* field) override;
    void stateChanged(db::DataSet&) override;
    void scrolled(db::DataSet&) override;
    void dataSetDestroyed();

    QPointer<db::DataSet> ds_;
    QMetaObject::Connection destroyedConn_;
    bool enabled_ = true;
    bool autoEdit_ = true;
    int tag_ = 0;
};

// Link of one control to one field of a data source: finds the field, tells
// the control when to reload and writes values through the field.
class FieldDataLink : public QObject {
    Q_OBJECT
public:
    explicit FieldDataLink(QObject* control);
    DataSource* dataSource() const { return src_; }
    void setDataSource(DataSource* s);
    QString fieldName() const { return fieldName_; }
    void setFieldName(const QString& n);
    // The field, nullptr when the data set is closed or has no such field.
    db::Field* field() const;
    bool active() const;
    bool editing() const;
    bool canModify() const;
    // Puts the data set in edit state (AutoEdit); false when it cannot.
    bool edit();
    // Writes a value to the field (raises the field's validation error).
    void write(const rtl::Variant& v);

    // Called when the control must show the field's value again.
    std::function<void()> onReload;
    // Called when the control must write its pending value (updateRecord).
    std::function<void()> onUpdateData;
    // Called when the data set's state changes.
    std::function<void()> onStateChange;

private:
    void reconnect();
    QPointer<DataSource> src_;
    QString fieldName_;
    std::vector<QMetaObject::Connection> conns_;
};

}  // namespace vcl
