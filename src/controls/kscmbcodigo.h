#pragma once
// Combo boxes that carry a parallel list of codes: item i stands for code i.
#include "platform/db/widgets/datasource.h"
#include "platform/vcl/controls.h"

#include <QComboBox>
#include <QPointer>
#include <QStringList>

namespace controls {

class TKsCmbCodigo : public vcl::ComboBox {
    Q_OBJECT
    Q_PROPERTY(QStringList Codigos READ codigos WRITE setCodigos)
public:
    explicit TKsCmbCodigo(QWidget* parent = nullptr, const QString& name = {});
    QStringList& Codigos() { return codigos_; }
    QStringList codigos() const { return codigos_; }
    void setCodigos(const QStringList& c) { codigos_ = c; }
    // Adds an item and its code together.
    void addItem(const QString& text, const QString& code);
    void clearAll();
    // The code of the selected item ("" when none).
    QString selectedCode() const;
    int indexOfCode(const QString& code) const;

private:
    QStringList codigos_;
};

// The item whose code equals text (-1 when blank or absent).
int codeIndex(const QStringList& codigos, const QString& text);

class TDBCmbCodigoBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(int Style READ styleValue WRITE setStyleValue)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
    Q_PROPERTY(QObject* DataSource READ dataSourceObject WRITE setDataSourceObject)
    Q_PROPERTY(QStringList Items READ items WRITE setItems)
    Q_PROPERTY(QStringList Codigos READ codigos WRITE setCodigos)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(int ItemIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(int Tag READ tagValue WRITE setTagValue)
public:
    enum { csDropDown = 0,
           csSimple = 1,
           csDropDownList = 2 };
    explicit TDBCmbCodigoBox(QWidget* parent = nullptr, const QString& name = {});

    int styleValue() const { return style_; }
    // Setting csSimple while replicated in a control grid raises
    // EDatabaseError "Valor no asignado".
    void setStyleValue(int s);
    QString dataField() const;
    void setDataField(const QString& f);
    vcl::DataSource* dataSource() const;
    void setDataSource(vcl::DataSource* s);
    QObject* dataSourceObject() const;
    void setDataSourceObject(QObject* o);
    QStringList items() const;
    void setItems(const QStringList& items);
    QStringList codigos() const { return codigos_; }
    void setCodigos(const QStringList& c);
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool v);
    int tagValue() const { return tag_; }
    void setTagValue(int v) { tag_ = v; }
    db::Field* Field() const;
    // Replicated in a control grid (set by such a grid).
    void setInControlGrid(bool v) { inControlGrid_ = v; }

    // Writes the selection's code to the field (leaving the control does it).
    void updateData();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void dataChange();
    void editingChange();
    void userSelected(int index);

    vcl::FieldDataLink* link_;
    QStringList codigos_;
    int style_ = csDropDown;
    bool readOnly_ = false;
    bool inControlGrid_ = false;
    bool loading_ = false;
    int tag_ = 0;
};

}  // namespace controls
