#pragma once
// The data grid: a QTableView over a table model of the data set. Columns are
// the visible fields (display label, display width); the current row follows
// the data set's cursor and the cursor follows the current row; editing a
// cell writes the field. Rows are read when painted: no per-row objects, so
// 100 000 rows cost no more than a screenful.
#include "platform/db/widgets/datasource.h"
#include "platform/vcl/controls.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vcl {

class DBGrid;

class DataSetTableModel : public QAbstractTableModel, private db::DataSetListener {
    Q_OBJECT
public:
    explicit DataSetTableModel(QObject* parent = nullptr);
    ~DataSetTableModel() override;

    db::DataSet* dataSet() const { return ds_; }
    void setDataSet(db::DataSet* ds);
    // The field of a column, nullptr out of range.
    db::Field* field(int column) const;
    int columnOf(const db::Field* f) const;
    // Titles that replace the display labels, by column (empty keeps the label).
    void setTitles(const QStringList& t);
    QStringList titles() const { return titles_; }
    // Persistent columns: the fields by name, in this order, whatever their
    // Visible says; empty: a column per visible field in field order.
    void setColumnFields(const QStringList& names);
    QStringList columnFields() const { return columnFields_; }
    // Extra roles (background, foreground, font) for a cell; null = default.
    std::function<QVariant(int row, int column, int role)> cellRole;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    bool readOnly = false;
    // The row of the data set's current record (-1 when none).
    int currentRow() const;
    // Makes the row the data set's current record (guarded by the caller).
    void moveTo(int row);
    // Rows made known to the view so far (fetch on demand).
    int fetchedRows() const { return fetched_; }
    static constexpr int fetchBlock = 256;

signals:
    void currentRowChanged(int row);

private:
    void dataSetChanged(db::DataSet&) override;
    void recordChanged(db::DataSet&, db::Field* field) override;
    void stateChanged(db::DataSet&) override;
    void scrolled(db::DataSet&) override;
    void rebuildColumns();
    void reset();
    // The columns the data set's fields ask for now (persistent or visible).
    std::vector<db::Field*> wantedColumns() const;
    // Rebuilds when a field's Visible changed since the columns were built;
    // queued after every change of the data set, so that what an AfterOpen
    // or a later handler hides or shows reaches the grid.
    void followVisibility();
    void queueVisibilityCheck();
    bool checkQueued_ = false;
    QStringList columnFields_;
    void ensureFetched(int row);
    // The value of a field in a row without moving the cursor for good.
    rtl::Variant valueAt(int row, db::Field& f, QString* display) const;

    QPointer<db::DataSet> ds_;
    QMetaObject::Connection destroyedConn_;
    std::vector<db::Field*> cols_;
    QStringList titles_;
    int fetched_ = 0;
    int rows_ = 0;
    int lastCurrent_ = -1;
    // Rows read by visiting them (data sets without random access), by block.
    using Block = std::vector<std::vector<std::pair<rtl::Variant, QString>>>;
    mutable std::unordered_map<int, Block> cache_;
    mutable bool reading_ = false;
};

class DBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(QObject* DataSource READ dataSourceObject WRITE setDataSourceObject)
    Q_PROPERTY(QStringList Titulos READ titulos WRITE setTitulos)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(bool ShowHint READ showHint WRITE setShowHint)
    Q_PROPERTY(int Tag READ tagValue WRITE setTagValue)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ visibleFlag WRITE setVisible)
public:
    explicit DBGrid(QWidget* parent = nullptr, const QString& name = {});

    DataSource* dataSource() const { return src_; }
    void setDataSource(DataSource* s);
    QObject* dataSourceObject() const { return src_; }
    void setDataSourceObject(QObject* o) { setDataSource(qobject_cast<DataSource*>(o)); }
    QStringList titulos() const { return model_->titles(); }
    void setTitulos(const QStringList& t) { model_->setTitles(t); }
    // Persistent columns by field name, with optional widths in pixels by name.
    void setColumns(const QStringList& fields, const QMap<QString, int>& widths = {});
    bool readOnly() const { return model_->readOnly; }
    void setReadOnly(bool v) { model_->readOnly = v; }
    bool showHint() const { return showHint_; }
    void setShowHint(bool v) { showHint_ = v; }
    int tagValue() const { return tag_; }
    void setTagValue(int v) { tag_ = v; }
    TColor color() const { return color_; }
    void setColor(TColor c);
    bool visibleFlag() const { return !isHidden(); }

    DataSetTableModel* tableModel() const { return model_; }
    // The field of the current column.
    db::Field* selectedField() const;
    int selectedIndex() const { return currentIndex().column(); }

    NotifyEvent OnCellClick, OnDblClick, OnTitleClick, OnColExit, OnEnter, OnExit;
    // Columns whose editor carries an ellipsis button ("..."), by field name;
    // the button fires OnEditButtonClick.
    void setEllipsisFields(const QStringList& fields);
    QStringList ellipsisFields() const { return ellipsis_; }
    NotifyEvent OnEditButtonClick;
    // Title click with the column's field.
    std::function<void(QObject* sender, db::Field* field)> OnTitleFieldClick;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void followCursor(int row);
    void sizeColumns();
    void fitRowNumbers();
    QStringList ellipsis_;
    QMap<QString, int> widths_;
    QPointer<DataSource> src_;
    DataSetTableModel* model_;
    bool showHint_ = true;
    int tag_ = 0;
    TColor color_ = clWindow;
    bool syncing_ = false;
};

}  // namespace vcl
