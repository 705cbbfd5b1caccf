/*
 * Presents a data set as a table and keeps the grid's current row and the data set's cursor
 * together. The model listens to the data set, resets its columns and row count on changes, and
 * takes the current record from the live fields and other rows by direct access or from cached
 * blocks. Cursor moves reach the grid through currentRowChanged and followCursor; the user's moves
 * go back through currentChanged and moveTo. A syncing flag in the grid stops the two directions
 * from answering each other, and a reading flag in the model silences notifications caused by its
 * own walk. Model rows count from 0, record numbers from 1.
 */
#include "platform/db/widgets/dbgrid.h"

#include "platform/vcl/guard.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QMouseEvent>

#include <unordered_map>

namespace vcl {
namespace {

// A data set that offers random access to its rows answers valueAt(recNo,
// field) without moving its cursor; the model uses it when present.
template <class D>
concept RandomRowAccess = requires(const D& d, const db::Field& f) {
    { d.valueAt(1, f) } -> std::convertible_to<rtl::Variant>;
};

// Has to be a template: the branch calling valueAt is discarded at compile time for a data set
// type that lacks it. False tells the caller to use the block cache.
template <class D>
bool readDirect(const D& ds, int recNo, const db::Field& f, rtl::Variant& out) {
    if constexpr (RandomRowAccess<D>) {
        out = ds.valueAt(recNo, f);
        return true;
    } else {
        return false;
    }
}

}  // namespace

DataSetTableModel::DataSetTableModel(QObject* parent) : QAbstractTableModel(parent) {}

DataSetTableModel::~DataSetTableModel() {
    // Without this the data set would go on notifying a destroyed model.
    if (ds_) ds_->removeListener(this);
}

// Swaps the data set inside one model reset, so views never see new rows with old columns. The
// same data set again is ignored and causes no reset.
void DataSetTableModel::setDataSet(db::DataSet* ds) {
    if (ds_ == ds) return;
    beginResetModel();
    if (ds_) {
        ds_->removeListener(this);
        disconnect(destroyedConn_);
    }
    ds_ = ds;
    if (ds_) {
        ds_->addListener(this);
        // By the time destroyed is emitted the data set can no longer be used, so the listener is
        // not removed here. The field pointers in cols_ must go as well, since the model would
        // otherwise hand them out.
        destroyedConn_ = connect(ds_, &QObject::destroyed, this, [this] {
            beginResetModel();
            cache_.clear();
            ds_ = nullptr;
            cols_.clear();
            rows_ = fetched_ = 0;
            endResetModel();
        });
    }
    cache_.clear();
    rebuildColumns();
    endResetModel();
    lastCurrent_ = currentRow();
}

// A given column list decides both choice and order, ignoring the visible flag and skipping
// unknown names. Without one, the visible fields appear in data set order. A closed data set has
// no columns.
std::vector<db::Field*> DataSetTableModel::wantedColumns() const {
    std::vector<db::Field*> out;
    if (!ds_ || !ds_->active()) return out;
    if (!columnFields_.isEmpty()) {
        for (const QString& name : columnFields_)
            if (db::Field* f = ds_->findField(name.trimmed())) out.push_back(f);
        return out;
    }
    for (const auto& up : ds_->fields())
        if (db::Field* f = up.get(); f && f->visible()) out.push_back(f);
    return out;
}

void DataSetTableModel::setColumnFields(const QStringList& names) {
    columnFields_ = names;
    reset();
}

// The queued flag is cleared first, so that later changes can queue a new check. Field pointers
// are compared in order, so a reordering counts as a change as well, and an unchanged set avoids a
// costly reset.
void DataSetTableModel::followVisibility() {
    checkQueued_ = false;
    if (reading_) return;
    if (wantedColumns() != cols_) reset();
}

// Runs the check from the event loop, after the code that is still handling the current
// notification has had its chance to show or hide fields. Several requests before then share one
// check.
void DataSetTableModel::queueVisibilityCheck() {
    if (checkQueued_) return;
    checkQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { followVisibility(); }, Qt::QueuedConnection);
}

// Call only between beginResetModel and endResetModel, since it changes columns and rows without
// telling the views.
void DataSetTableModel::rebuildColumns() {
    cols_.clear();
    rows_ = 0;
    if (!ds_ || !ds_->active()) {
        fetched_ = 0;
        return;
    }
    cols_ = wantedColumns();
    // A record being inserted is not counted by recordCount yet, but needs a row of its own.
    rows_ = ds_->recordCount() + (ds_->state() == db::DataSetState::Insert ? 1 : 0);
    // At least one block is offered, and enough rows to include the cursor. If fetchBlock were
    // 100, with 1000 records and the cursor on row 249, max(100, 250) would give 250 rows.
    fetched_ = std::min(rows_, std::max(fetchBlock, currentRow() + 1));
}

// Signals the current row even when its number is the same, because a view loses its current cell
// in a reset.
void DataSetTableModel::reset() {
    beginResetModel();
    rebuildColumns();
    endResetModel();
    lastCurrent_ = currentRow();
    emit currentRowChanged(lastCurrent_);
}

// Accepts any column, including the -1 of an invalid index, and answers nullptr outside the range.
db::Field* DataSetTableModel::field(int column) const {
    return column >= 0 && std::size_t(column) < cols_.size() ? cols_[std::size_t(column)] : nullptr;
}

int DataSetTableModel::columnOf(const db::Field* f) const {
    for (std::size_t i = 0; i < cols_.size(); ++i)
        if (cols_[i] == f) return int(i);
    return -1;
}

void DataSetTableModel::setTitles(const QStringList& t) {
    titles_ = t;
    // Without columns the last section would be -1, an invalid range for the signal.
    if (!cols_.empty()) emit headerDataChanged(Qt::Horizontal, 0, int(cols_.size()) - 1);
}

// Reports the rows offered so far, not rows_; views ask for the rest through canFetchMore and
// fetchMore. A valid parent has no children in a table.
int DataSetTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fetched_; }
int DataSetTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(cols_.size()); }

bool DataSetTableModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && fetched_ < rows_; }

void DataSetTableModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || fetched_ >= rows_) return;
    const int more = std::min(fetchBlock, rows_ - fetched_);
    beginInsertRows({}, fetched_, fetched_ + more - 1);
    fetched_ += more;
    endInsertRows();
}

// Extends the offered rows to the end of the block holding the row. With a fetchBlock of 100, row
// 250 gives (250 / 100 + 1) * 100 = 300, cut to rows_ if there are fewer. A row of -1 is below
// fetched_ and changes nothing.
void DataSetTableModel::ensureFetched(int row) {
    if (row < fetched_ || row >= rows_) return;
    const int target = std::min(rows_, (row / fetchBlock + 1) * fetchBlock);
    beginInsertRows({}, fetched_, target - 1);
    fetched_ = target;
    endInsertRows();
}

// Record number 1 is row 0; a number of 0 or less, or a closed data set, gives -1.
int DataSetTableModel::currentRow() const {
    if (!ds_ || !ds_->active()) return -1;
    const int r = ds_->recNo();
    return r > 0 ? r - 1 : -1;
}

// Finds a cell's value, and its text when display is given, trying the live fields, then direct
// access, then the block cache. The caller must have checked that there is a data set.
rtl::Variant DataSetTableModel::valueAt(int row, db::Field& f, QString* display) const {
    const bool inserting = ds_->state() == db::DataSetState::Insert;
    const int cur = currentRow();
    if (row == cur) {  // the current record, with the edit buffer while editing
        if (display) *display = f.displayText();
        return f.value();
    }
    int recNo = row + 1;
    // While inserting at row 3, row 5 shows stored record 5 instead of 6; rows above the inserted
    // one keep row + 1.
    if (inserting && row > cur) recNo -= 1;  // the row being inserted is not stored yet
    rtl::Variant v;
    if (readDirect(*ds_, recNo, f, v)) {
        if (display) *display = v.isEmptyOrNull() ? QString() : v.toString();
        return v;
    }
    // Without random access the row is read by visiting it, a block at a
    // time, with the cursor put back and the scroll events held; only in
    // browse state (leaving an edit would post it).
    const int block = (recNo - 1) / fetchBlock;
    auto it = cache_.find(block);
    if (it == cache_.end() && ds_->state() == db::DataSetState::Browse) {
        Block b;
        const db::Bookmark mark = ds_->bookmark();
        // The handlers are taken out so that application code does not react to every record
        // visited for painting.
        auto before = std::move(ds_->BeforeScroll);
        auto after = std::move(ds_->AfterScroll);
        ds_->BeforeScroll = nullptr;
        ds_->AfterScroll = nullptr;
        // Set before the walk, so that the model ignores the data set's notifications and does not
        // reset itself while a view is reading from it.
        reading_ = true;
        ds_->disableControls();
        try {
            const int first = block * fetchBlock + 1;
            const int last = std::min(ds_->recordCount(), first + fetchBlock - 1);
            for (int n = first; n <= last; ++n) {
                ds_->setRecNo(n);
                std::vector<std::pair<rtl::Variant, QString>> rowVals;
                // Values of all fields are kept, not just the shown columns, so a block stays
                // usable when the column selection changes and is looked up by the field's own
                // index.
                for (const auto& c : ds_->fields()) rowVals.emplace_back(c->value(), c->displayText());
                b.push_back(std::move(rowVals));
            }
            if (mark.valid()) ds_->gotoBookmark(mark);
        } catch (...) {
        }
        // Order matters: whatever enableControls notifies must still find the handlers absent and
        // the reading flag set.
        ds_->enableControls();
        ds_->BeforeScroll = std::move(before);
        ds_->AfterScroll = std::move(after);
        reading_ = false;
        it = cache_.emplace(block, std::move(b)).first;
    }
    // A block not read before cannot be fetched while editing or inserting, so its cells come out
    // empty for the time being.
    if (it == cache_.end()) return {};
    const int inBlock = (recNo - 1) % fetchBlock;
    const int col = f.index();
    if (inBlock >= int(it->second.size()) || col < 0 || col >= int(it->second[std::size_t(inBlock)].size())) return {};
    const auto& cell = it->second[std::size_t(inBlock)][std::size_t(col)];
    if (display) *display = cell.second;
    return cell.first;
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const {
    if (!ds_ || !index.isValid() || index.row() >= rows_) return {};
    db::Field* f = field(index.column());
    if (!f) return {};
    // The hook may supply colours, fonts and other roles, but not the text or the edit value. An
    // invalid answer falls through to the defaults below.
    if (cellRole && role != Qt::DisplayRole && role != Qt::EditRole) {
        QVariant v = cellRole(index.row(), index.column(), role);
        if (v.isValid()) return v;
    }
    switch (role) {
        case Qt::DisplayRole: {
            QString text;
            valueAt(index.row(), *f, &text);
            return text;
        }
        // The editor gets the plain value instead of the formatted text, with null as an empty
        // string.
        case Qt::EditRole: {
            const rtl::Variant v = valueAt(index.row(), *f, nullptr);
            return v.isEmptyOrNull() ? QString() : v.toString();
        }
        case Qt::TextAlignmentRole:
            switch (f->dataType()) {
                case db::FieldType::SmallInt:
                case db::FieldType::Integer:
                case db::FieldType::LargeInt:
                case db::FieldType::Float:
                case db::FieldType::Currency: return int(Qt::AlignRight | Qt::AlignVCenter);
                default: return int(Qt::AlignLeft | Qt::AlignVCenter);
            }
        default: return {};
    }
}

// Writes an editor's text into the record's edit buffer without posting it. The result is true
// only if every step ran; an error raised on the way is handled by the guard and gives false.
bool DataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !ds_ || readOnly) return false;
    db::Field* f = field(index.column());
    if (!f || f->readOnly() || f->fieldKind() != db::FieldKind::Data) return false;
    bool ok = false;
    guard(
        [&] {
            // A field writes to the current record, so the cursor must reach the edited row first.
            // This move may post an edit pending on another row, and can therefore raise.
            if (index.row() != currentRow()) moveTo(index.row());
            // A data set already in edit or insert state carries on with that edit.
            if (ds_->state() == db::DataSetState::Browse) ds_->edit();
            const QString t = value.toString();
            f->setValue(t.isEmpty() ? rtl::Variant::null() : rtl::Variant(t));
            ok = true;
        },
        ds_);
    return ok;
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
    db::Field* f = field(section);
    if (!f) return {};
    // Titles go by column position; a missing or empty one falls back to the field's own label.
    if (section < titles_.size() && !titles_[section].isEmpty()) return titles_[section];
    return f->displayLabel();
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    db::Field* f = field(index.column());
    // The same conditions as in setData, so a cell whose value would be refused does not open an
    // editor.
    if (f && !readOnly && !f->readOnly() && f->fieldKind() == db::FieldKind::Data) fl |= Qt::ItemIsEditable;
    return fl;
}

// Errors from leaving an edited record pass to the caller; both callers run this inside a guard.
void DataSetTableModel::moveTo(int row) {
    if (!ds_ || !ds_->active() || row < 0 || row == currentRow()) return;
    ds_->setRecNo(row + 1);
}

void DataSetTableModel::dataSetChanged(db::DataSet&) {
    if (reading_) return;
    // Emptied before the reset, which makes the views read their cells again.
    cache_.clear();
    reset();
    queueVisibilityCheck();
}

void DataSetTableModel::recordChanged(db::DataSet& ds, db::Field* f) {
    // While editing only the current record changes, and it is read from the
    // fields; the rows read before stay valid until the edit ends.
    if (ds.state() == db::DataSetState::Browse) cache_.clear();
    const int r = currentRow();
    // A row not offered to the views yet has no cell to refresh.
    if (r < 0 || r >= fetched_) return;
    const int c = f ? columnOf(f) : -1;
    // A single shown field refreshes its own cell; with no field given, or one that has no column,
    // the whole row is refreshed because other columns may depend on it.
    emit dataChanged(index(r, c < 0 ? 0 : c), index(r, c < 0 ? int(cols_.size()) - 1 : c));
}

void DataSetTableModel::stateChanged(db::DataSet& ds) {
    if (reading_) return;
    // Entering edit or insert keeps the cache on purpose: blocks can be read only in browse state,
    // so clearing it then would blank the other rows.
    if (ds.state() == db::DataSetState::Browse || ds.state() == db::DataSetState::Inactive) cache_.clear();
    // Insert adds a row that is not stored yet; cancel and post take it away
    // or store it: the row count is read again.
    reset();
    queueVisibilityCheck();
}

void DataSetTableModel::scrolled(db::DataSet&) {
    if (reading_) return;
    // Catches a field shown or hidden since the last reset. The reset signals the current row
    // itself, so nothing is left to do.
    if (wantedColumns() != cols_) {
        reset();
        return;
    }
    const int r = currentRow();
    // Must come before the signal, since followCursor ignores a row beyond the model's row count.
    ensureFetched(r);
    if (r != lastCurrent_) {
        lastCurrent_ = r;
        emit currentRowChanged(r);
    }
}

// --- DBGrid

namespace {
// The editor of a column with an ellipsis button: the text and a "..."
// button beside it (OnEditButtonClick of the grid).
class EllipsisDelegate : public QStyledItemDelegate {
public:
    explicit EllipsisDelegate(DBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    // Builds the text and button pair for the columns named in the grid's ellipsis list, ignoring
    // case; other columns get the standard editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        db::Field* f = grid_->tableModel()->field(index.column());
        if (!f || !grid_->ellipsisFields().contains(f->fieldName(), Qt::CaseInsensitive))
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("EditorConBoton"));
        auto* lay = new QHBoxLayout(box);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        auto* edit = new QLineEdit(box);
        // This name is how setEditorData and setModelData recognise the composite editor and find
        // its text.
        edit->setObjectName(QStringLiteral("EditorTexto"));
        edit->setFrame(false);
        auto* button = new QToolButton(box);
        button->setObjectName(QStringLiteral("BotonElipsis"));
        button->setText(QStringLiteral("..."));
        // A click on the button must not take the focus from the text, since losing it would end
        // the editing.
        button->setFocusPolicy(Qt::NoFocus);
        lay->addWidget(edit, 1);
        lay->addWidget(button);
        // The view focuses the editor as a whole; the proxy passes that on to the text.
        box->setFocusProxy(edit);
        QPointer<DBGrid> grid = grid_;
        QObject::connect(button, &QToolButton::clicked, grid_, [grid] {
            if (grid) fire(grid->OnEditButtonClick, grid.data(), grid.data());
        });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* edit = editor->findChild<QLineEdit*>(QStringLiteral("EditorTexto")))
            edit->setText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* edit = editor->findChild<QLineEdit*>(QStringLiteral("EditorTexto")))
            model->setData(index, edit->text(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    DBGrid* grid_;
};
}  // namespace

void DBGrid::setEllipsisFields(const QStringList& fields) { ellipsis_ = fields; }

// The row-number column fits the largest row number shown.
void DBGrid::fitRowNumbers() {
    // Counts the rows offered so far, so the width is measured again as blocks are added. For 1500
    // rows it is that of "1500" plus 8 pixels, and never below 12.
    const int rows = std::max(model_->rowCount(), 1);
    const QFontMetrics fm(verticalHeader()->font());
    verticalHeader()->setFixedWidth(std::max(12, fm.horizontalAdvance(QString::number(rows)) + 8));
}

DBGrid::DBGrid(QWidget* parent, const QString& name) : QTableView(parent), model_(new DataSetTableModel(this)) {
    if (!name.isEmpty()) setObjectName(name);
    setProperty("vclComposite", true);
    registerWithOwner(this);
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(12);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    connect(model_, &DataSetTableModel::currentRowChanged, this, [this](int r) { followCursor(r); });
    setItemDelegate(new EllipsisDelegate(this));
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { fitRowNumbers(); });
    // Connected after setModel, so the view's own reset handling has already dropped the current
    // cell when followCursor selects it again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        fitRowNumbers();
        sizeColumns();
        followCursor(model_->currentRow());
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        fire(OnTitleClick, this, this);
        fire(OnTitleFieldClick, this, this, model_->field(section));
    });
    connect(this, &QTableView::clicked, this, [this] { fire(OnCellClick, this, this); });
}

void DBGrid::setDataSource(DataSource* s) {
    if (src_) disconnect(src_, nullptr, this, nullptr);
    src_ = s;
    model_->setDataSet(s ? s->dataSet() : nullptr);
    if (s) {
        // The data set is asked for again on each signal, and a disabled source leaves the grid
        // empty.
        connect(s, qOverload<>(&DataSource::dataSetChanged), this, [this] {
            model_->setDataSet(src_ && src_->enabled() ? src_->dataSet() : nullptr);
        });
    }
    // The model does not reset when it is given the data set it already has, so sizing and
    // positioning are repeated here.
    sizeColumns();
    followCursor(model_->currentRow());
}

void DBGrid::setColor(TColor c) {
    color_ = c;
    applyColor(this, c);
}

db::Field* DBGrid::selectedField() const { return model_->field(currentIndex().column()); }

void DBGrid::setColumns(const QStringList& fields, const QMap<QString, int>& widths) {
    widths_.clear();
    // Keys are stored in upper case to match the lookup in sizeColumns. The widths must be in
    // place before setColumnFields, whose reset sizes the columns at once.
    for (auto it = widths.begin(); it != widths.end(); ++it) widths_.insert(it.key().toUpper(), it.value());
    model_->setColumnFields(fields);
}

void DBGrid::sizeColumns() {
    const QFontMetrics fm(font());
    for (int c = 0; c < model_->columnCount(); ++c) {
        db::Field* f = model_->field(c);
        if (f && widths_.contains(f->fieldName().toUpper())) {
            setColumnWidth(c, widths_.value(f->fieldName().toUpper()));
            continue;
        }
        // Without a set width, the display width is capped at 60 characters. If "0" is 7 pixels
        // wide, 10 characters need 78; a title of 90 pixels needs 102, and the larger value is
        // used.
        const int chars = std::min(f ? f->displayWidth() : 10, 60);
        setColumnWidth(c, std::max(fm.horizontalAdvance(QLatin1Char('0')) * chars + 8,
                                   fm.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString()) + 12));
    }
}

// Selects the cursor's row while keeping the user's column, limited to the columns that exist. The
// flag stops the resulting currentChanged from moving the data set in turn. A row of -1 leaves the
// selection as it is.
void DBGrid::followCursor(int row) {
    if (syncing_ || row < 0 || row >= model_->rowCount()) return;
    syncing_ = true;
    const int col = std::max(0, currentIndex().column());
    const QModelIndex idx = model_->index(row, std::min(col, std::max(0, model_->columnCount() - 1)));
    setCurrentIndex(idx);
    scrollTo(idx);
    syncing_ = false;
}

// Carries a cell change by the user over to the data set. OnColExit fires before that, and also
// for changes made by followCursor, since it precedes the syncing test.
void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (current.column() != previous.column() && previous.isValid()) fire(OnColExit, this, this);
    if (syncing_ || !current.isValid() || current.row() == model_->currentRow()) return;
    // Moving the cursor makes the model signal the new row; the flag keeps followCursor out until
    // the move is finished.
    syncing_ = true;
    bool moved = false;
    // moved stays false when moveTo raises, which the guard handles. The check below also covers a
    // move that ended on another row.
    guard([&] { model_->moveTo(current.row()); moved = true; }, this);
    syncing_ = false;
    // A refused move (the post of an edit failed): the grid goes back to the cursor.
    if (!moved || model_->currentRow() != current.row()) followCursor(model_->currentRow());
}

void DBGrid::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    fire(OnEnter, this, this);
}

void DBGrid::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    if (leavesControl(this, e)) fire(OnExit, this, this);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableView::mouseDoubleClickEvent(e);
    fire(OnDblClick, this, this);
}

}  // namespace vcl
