#pragma once
// Data-aware controls: each shows one field of its data source's current
// record and writes the user's changes into it (guarded: a field's
// validation error reaches the application's OnException and the control
// keeps the text the user typed).
#include "platform/db/widgets/datasource.h"
#include "platform/vcl/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vcl {

// DataSource, DataField, ReadOnly on every control.
#define VCL_DB_PROPERTIES                                                           \
    Q_PROPERTY(QObject* DataSource READ dataSourceObject WRITE setDataSourceObject) \
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)

#define VCL_DB_MEMBERS                                                                                  \
public:                                                                                                 \
    ::vcl::DataSource* dataSource() const { return link_->dataSource(); }                               \
    void setDataSource(::vcl::DataSource* s) { link_->setDataSource(s); }                               \
    QObject* dataSourceObject() const { return link_->dataSource(); }                                   \
    void setDataSourceObject(QObject* o) { link_->setDataSource(qobject_cast<::vcl::DataSource*>(o)); } \
    QString dataField() const { return link_->fieldName(); }                                            \
    void setDataField(const QString& f) { link_->setFieldName(f); }                                     \
    db::Field* field() const { return link_->field(); }                                                 \
    ::vcl::FieldDataLink* dataLink() const { return link_; }                                            \
                                                                                                        \
private:                                                                                                \
    ::vcl::FieldDataLink* link_;

class DBEdit : public Edit {
    Q_OBJECT
    VCL_DB_PROPERTIES
    VCL_DB_MEMBERS
public:
    explicit DBEdit(QWidget* parent = nullptr, const QString& name = {});
    // Writes the text into the field now (also done on leaving the control,
    // on Enter and by DataSource::updateRecord). Raises the field's error.
    void updateRecord();
    bool modified() const { return modified_; }

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void reload();
    bool modified_ = false;
    bool loading_ = false;
};

class DBMemo : public Memo {
    Q_OBJECT
    VCL_DB_PROPERTIES
    VCL_DB_MEMBERS
public:
    explicit DBMemo(QWidget* parent = nullptr, const QString& name = {});
    void updateRecord();
    bool modified() const { return modified_; }

protected:
    void focusOutEvent(QFocusEvent* e) override;

private:
    void reload();
    bool modified_ = false;
    bool loading_ = false;
};

// Checked when the field's text equals ValueChecked ("S"), unchecked for
// ValueUnchecked ("N"); a Boolean field is read and written as a Boolean.
// Several accepted texts may be given separated by ';' (the first is written).
class DBCheckBox : public CheckBox {
    Q_OBJECT
    VCL_DB_PROPERTIES
    Q_PROPERTY(QString ValueChecked READ valueChecked WRITE setValueChecked)
    Q_PROPERTY(QString ValueUnchecked READ valueUnchecked WRITE setValueUnchecked)
    VCL_DB_MEMBERS
public:
    explicit DBCheckBox(QWidget* parent = nullptr, const QString& name = {});
    QString valueChecked() const { return checked_; }
    void setValueChecked(const QString& v);
    QString valueUnchecked() const { return unchecked_; }
    void setValueUnchecked(const QString& v);

private:
    void reload();
    void userToggled(bool on);
    QString checked_ = QStringLiteral("S");
    QString unchecked_ = QStringLiteral("N");
    bool loading_ = false;
};

// Items are shown; Values (when given) are what the field holds, by position;
// without Values the item texts are stored.
class DBRadioGroup : public RadioGroup {
    Q_OBJECT
    VCL_DB_PROPERTIES
    Q_PROPERTY(QStringList Values READ values WRITE setValues)
    VCL_DB_MEMBERS
public:
    explicit DBRadioGroup(QWidget* parent = nullptr, const QString& name = {});
    QStringList values() const { return values_; }
    void setValues(const QStringList& v);
    // The value stored for the selected item ("" when none).
    QString value() const;

private:
    void reload();
    void userPicked(int index);
    QStringList values_;
    bool loading_ = false;
};

// Lists ListField of ListSource's data set; the chosen row's KeyField value
// goes to DataField of DataSource (or only to KeyValue without a DataSource).
class DBLookupComboBox : public QComboBox {
    Q_OBJECT
    VCL_DB_PROPERTIES
    Q_PROPERTY(QObject* ListSource READ listSourceObject WRITE setListSourceObject)
    Q_PROPERTY(QString KeyField READ keyField WRITE setKeyField)
    Q_PROPERTY(QString ListField READ listField WRITE setListField)
    Q_PROPERTY(QVariant KeyValue READ keyValueQt WRITE setKeyValueQt)
    Q_PROPERTY(QString Text READ currentText)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(int Tag READ tagValue WRITE setTagValue)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ visibleFlag WRITE setVisible)
    VCL_DB_MEMBERS
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr, const QString& name = {});
    DataSource* listSource() const { return list_; }
    void setListSource(DataSource* s);
    QObject* listSourceObject() const { return list_; }
    void setListSourceObject(QObject* o) { setListSource(qobject_cast<DataSource*>(o)); }
    QString keyField() const { return keyField_; }
    void setKeyField(const QString& f);
    QString listField() const { return listField_; }
    void setListField(const QString& f);
    rtl::Variant keyValue() const { return key_; }
    void setKeyValue(const rtl::Variant& v);
    QVariant keyValueQt() const;
    void setKeyValueQt(const QVariant& v);
    int tagValue() const { return tag_; }
    void setTagValue(int v) { tag_ = v; }
    bool visibleFlag() const { return !isHidden(); }
    // Reloads the list from the list data set (done on its changes).
    void reloadList();
    NotifyEvent OnChange;

private:
    void reload();
    void userPicked(int index);
    void selectKey();
    QPointer<DataSource> list_;
    std::vector<QMetaObject::Connection> listConns_;
    QString keyField_, listField_;
    std::vector<rtl::Variant> keys_;
    rtl::Variant key_;
    int tag_ = 0;
    bool loading_ = false;
    bool listing_ = false;  // walking the list data set (its notifications are our own)
};

// A label showing a field's display text.
class DBText : public Label {
    Q_OBJECT
    VCL_DB_PROPERTIES
    VCL_DB_MEMBERS
public:
    explicit DBText(QWidget* parent = nullptr, const QString& name = {});

private:
    void reload();
};

}  // namespace vcl
