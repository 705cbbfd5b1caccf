/*
 * Holds a table of rows in memory and lets callers walk, edit, sort, filter and search it through
 * one cursor. The store rows_ is addressed by row id; natural_ lists the live ids in unsorted
 * order, view_ the ids that pass the filter in display order, and cur_ indexes view_. open() fills
 * these from internalOpen(). Edits collect in buf_ and reach the store in post(), which then calls
 * rowInserted or rowModified so a subclass can record the change. Field::value() reads through
 * fieldValue(), which chooses between a temporary row, the edit buffer and the stored row.
 */
#include "dataset.h"

#include "filter.h"

#include <algorithm>

namespace db {

using rtl::EDatabaseError;
using rtl::Variant;

namespace {
// The function-local static is built on first use, so a formatter can be installed during static
// initialisation. It stays empty until then, which displayText() tests for.
DisplayFormatter& formatterSlot() {
    static DisplayFormatter f;
    return f;
}

// Blank parts vanish after trimming: " A ; ;B" gives A and B.
QStringList splitNames(const QString& names) {
    QStringList out;
    for (const QString& n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = n.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Order of two cells: nulls first, numbers and dates by value, text by text.
int compareCells(const Variant& a, const Variant& b, bool ci) {
    const bool an = a.isEmptyOrNull(), bn = b.isEmptyOrNull();
    // Two nulls are equal and a null sorts before any value. compareStored() negates the result
    // for a descending column, which puts its nulls last.
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    const auto ta = a.type(), tb = b.type();
    auto numeric = [](rtl::VarType t) {
        return t == rtl::VarType::SmallInt || t == rtl::VarType::Integer || t == rtl::VarType::Int64 || t == rtl::VarType::Double ||
               t == rtl::VarType::Currency || t == rtl::VarType::Boolean || t == rtl::VarType::DateTime;
    };
    if (numeric(ta) && numeric(tb)) {
        // Two 64-bit integers are compared without passing through double, which is exact only up
        // to 2^53: 9007199254740993 and 9007199254740992 would otherwise come out equal.
        if (ta == rtl::VarType::Int64 && tb == rtl::VarType::Int64) {
            const auto x = a.toInt64(), y = b.toInt64();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = ta == rtl::VarType::DateTime ? a.toDateTime() : a.toDouble();
        const double y = tb == rtl::VarType::DateTime ? b.toDateTime() : b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ta == rtl::VarType::Bytes && tb == rtl::VarType::Bytes) return a.toBytes() < b.toBytes() ? -1 : (a.toBytes() == b.toBytes() ? 0 : 1);
    // Reached when at least one side is not numeric and they are not both bytes. A number against
    // text is therefore ordered as text, where "10" comes before "9".
    const int c = QString::compare(a.toString(), b.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Restores a member on scope exit.
template <class T>
struct Restore {
    T& ref;
    T old;
    // old copies the value in the initialiser list, before the body overwrites ref. The destructor
    // also runs when an event handler throws, so tempRow_ is not left pointing at a row that has
    // gone out of scope.
    Restore(T& r, T v) : ref(r), old(r) { ref = v; }
    ~Restore() { ref = old; }
};
}  // namespace

void setDisplayFormatter(DisplayFormatter f) { formatterSlot() = std::move(f); }

QString fieldTypeDisplayName(FieldType t) {
    return t == FieldType::Unknown ? QStringLiteral("unknown") : QString::fromLatin1(wire::fieldTypeName(toWire(t)));
}

// ---------------------------------------------------------------- FieldDefs

void FieldDefs::add(const QString& name, FieldType type, int size, bool required) {
    // indexOf() trims and ignores case, so "Id " clashes with "ID".
    if (indexOf(name) >= 0) throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name));
    defs_.push_back({name.trimmed(), type, size, required, false});
}

int FieldDefs::indexOf(const QString& name) const {
    const QString n = name.trimmed();
    for (std::size_t i = 0; i < defs_.size(); ++i)
        if (defs_[i].name.compare(n, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// -------------------------------------------------------------------- Field

Field::Field(QString name, FieldType type, int size, FieldKind kind) : name_(std::move(name)), type_(type), size_(size), kind_(kind) {}

int Field::index() const {
    if (!ds_) return -1;
    const auto& items = ds_->fields_.items_;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == this) return int(i);
    return -1;
}

// A field without a dataset reads as an empty variant, while writing to it throws.
Variant Field::value() const { return ds_ ? ds_->fieldValue(*this) : Variant(); }
void Field::setValue(const Variant& v) {
    if (!ds_) throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(name_));
    ds_->setFieldValue(*this, v);
}

// Null and the empty string both come back as an empty string; a caller that must tell them apart
// has to look at value(). Booleans use fixed English words whatever the locale.
QString Field::asString() const {
    const Variant v = value();
    if (v.isEmptyOrNull()) return {};
    if (v.type() == rtl::VarType::Boolean) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}
// This and the other typed getters turn null into the zero of their type, so a stored 0 and a null
// look alike here.
std::int32_t Field::asInteger() const {
    const Variant v = value();
    return v.isEmptyOrNull() ? 0 : v.toInt();
}
std::int64_t Field::asLargeInt() const {
    const Variant v = value();
    return v.isEmptyOrNull() ? 0 : v.toInt64();
}
double Field::asFloat() const {
    const Variant v = value();
    return v.isEmptyOrNull() ? 0.0 : v.toDouble();
}
rtl::TDateTime Field::asDateTime() const {
    const Variant v = value();
    return v.isEmptyOrNull() ? 0.0 : v.toDateTime();
}
bool Field::asBoolean() const {
    const Variant v = value();
    return v.isEmptyOrNull() ? false : v.toBool();
}

// The formatter runs only with a format set, a non-null value and a formatter installed; in every
// other case the plain text is shown.
QString Field::displayText() const {
    const Variant v = value();
    if (!displayFormat_.isEmpty() && !v.isEmptyOrNull() && formatterSlot()) return formatterSlot()(v, type_, displayFormat_);
    return asString();
}

Field* Fields::findField(const QString& name) const {
    const QString n = name.trimmed();
    for (const auto& f : items_)
        if (f->fieldName().compare(n, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

// ------------------------------------------------------------------ DataSet

DataSet::DataSet(QObject* parent) : QObject(parent) {}
DataSet::~DataSet() = default;

// While controls are disabled nothing is delivered and only a flag is kept. enableControls() later
// sends a single dataSetChanged in place of all the scroll, state and record calls held back.
template <class F>
void DataSet::notify(F f) {
    if (disableCount_ > 0) {
        pendingChange_ = true;
        return;
    }
    // Iterating over a copy lets a callback add or remove listeners without invalidating the loop.
    // A listener removed during the round is still called in it, so it must stay alive until the
    // round ends.
    const auto copy = listeners_;
    for (auto* l : copy) f(*l);
}

void DataSet::addListener(DataSetListener* l) {
    if (l && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}
void DataSet::removeListener(DataSetListener* l) { listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end()); }

void DataSet::disableControls() { ++disableCount_; }
// Calls nest: after two disableControls() only the second enableControls() notifies. A surplus
// call is ignored, so the count cannot go negative.
void DataSet::enableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ == 0 && pendingChange_) {
        pendingChange_ = false;
        notifyDataSetChanged();
    }
}

void DataSet::notifyDataSetChanged() {
    notify([this](DataSetListener& l) { l.dataSetChanged(*this); });
}

void DataSet::checkActive() const {
    if (!active()) throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name()));
}
void DataSet::checkInactive() const {
    if (active()) throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on an open dataset").arg(name()));
}

Field& DataSet::addField(const QString& name, FieldType type, int size, FieldKind kind) {
    checkInactive();
    if (fields_.findField(name)) throw EDatabaseError(QStringLiteral("%1: Duplicate field name '%2'").arg(this->name(), name));
    auto f = std::make_unique<Field>(name.trimmed(), type, size, kind);
    f->ds_ = this;
    // Persistent fields stay ahead of those created on open.
    fields_.items_.insert(fields_.items_.begin() + persistentCount_, std::move(f));
    // The post-increment yields the index just filled: with two persistent fields the new one sits
    // at 2 and the count becomes 3. The list owns fields by pointer, so the returned reference
    // survives later growth of the list.
    return *fields_.items_[std::size_t(persistentCount_++)];
}

Field& DataSet::fieldByName(const QString& name) const {
    if (Field* f = fields_.findField(name)) return *f;
    throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(this->name(), name));
}

std::vector<int> DataSet::slotsOf(const QString& fieldNames) const {
    std::vector<int> out;
    for (const QString& n : splitNames(fieldNames)) out.push_back(fieldByName(n).slot_);
    return out;
}

// One name gives the bare value, any other number of names an array. calcRow() and lookup() tell
// the two apart with isArray().
Variant DataSet::fieldValues(const QString& fieldNames) const {
    const QStringList names = splitNames(fieldNames);
    if (names.size() == 1) return fieldByName(names[0]).value();
    rtl::VariantArray a;
    for (const QString& n : names) a.push_back(fieldByName(n).value());
    return a;
}

// Repeating the current state notifies nobody. open() and post() assign state_ directly instead,
// because their listeners must not be told before the rows are in place.
void DataSet::setState(DataSetState s) {
    if (state_ == s) return;
    state_ = s;
    notify([this](DataSetListener& l) { l.stateChanged(*this); });
}

// An override may fill fieldDefs() here, since open() binds the fields only afterwards. Each row
// returned must have exactly one cell per field definition.
std::vector<DataSet::Row> DataSet::internalOpen() { return {}; }

void DataSet::bindFields() {
    // Drop the fields of an earlier open that were not persistent.
    fields_.items_.resize(std::size_t(persistentCount_));
    // Without persistent fields, one field is made per definition and its slot is the definition's
    // index.
    if (persistentCount_ == 0) {
        for (int i = 0; i < fieldDefs_.count(); ++i) {
            const auto& d = fieldDefs_[i];
            auto f = std::make_unique<Field>(d.name, d.dataType, d.size);
            f->ds_ = this;
            f->required_ = d.required;
            f->key_ = d.key;
            f->slot_ = i;
            fields_.items_.push_back(std::move(f));
        }
        return;
    }
    // Calculated and lookup fields take the slots after the data cells. With 3 definitions and 2
    // such fields they get slots 3 and 4, which is why rows are stored wider than they arrive.
    int extra = fieldDefs_.count();
    for (auto& f : fields_.items_) {
        if (f->kind_ == FieldKind::Data) {
            const int i = fieldDefs_.indexOf(f->name_);
            if (i < 0) throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(name(), f->name_));
            f->slot_ = i;
            if (fieldDefs_[i].key) f->key_ = true;
        } else {
            f->slot_ = extra++;
        }
    }
}

// Fills the calculated and lookup cells of a row that need not be the current one. Pointing
// tempRow_ at it makes ordinary Field reads, and writes to calculated fields, act on that row, so
// OnCalcFields needs no edit mode and leaves the cursor alone.
void DataSet::calcRow(Row& row) {
    bool any = false;
    for (const auto& f : fields_.items_)
        if (f->kind_ != FieldKind::Data) any = true;
    if (!any) return;
    Restore<Row*> r1(tempRow_, &row);
    Restore<bool> r2(calcState_, true);
    for (const auto& f : fields_.items_) {
        if (f->kind_ == FieldKind::Calculated) row[std::size_t(f->slot_)] = Variant::null();
        if (f->kind_ != FieldKind::Lookup) continue;
        Variant result = Variant::null();
        if (f->lookupDataSet && f->lookupDataSet->active()) {
            const Variant keys = fieldValues(f->keyFields);
            // matches() treats null as equal to null, so a wholly null key would find a row whose
            // own keys are null. Such a key gives a null result instead; a composite key with only
            // some nulls is still looked up.
            bool allNull = keys.isArray() ? std::all_of(keys.toArray().begin(), keys.toArray().end(), [](const Variant& v) { return v.isEmptyOrNull(); })
                                          : keys.isEmptyOrNull();
            if (!allNull) result = f->lookupDataSet->lookup(f->lookupKeyFields, keys, f->lookupResultField);
        }
        row[std::size_t(f->slot_)] = result;
    }
    // Runs after the loop so that the handler can read the lookup results.
    if (OnCalcFields) OnCalcFields(*this);
}

void DataSet::open() {
    if (active()) return;
    if (BeforeOpen) BeforeOpen(*this);
    std::vector<Row> rows = internalOpen();
    bindFields();
    // Must agree with the slots bindFields() handed out: 5 definitions and 2 non-data fields give
    // a width of 7.
    const std::size_t width = std::size_t(fieldDefs_.count()) + std::size_t(std::count_if(fields_.items_.begin(), fields_.items_.end(),
                                                                                          [](const auto& f) { return f->kind_ != FieldKind::Data; }));
    // Checked before the store is cleared and the state changes, so a malformed packet leaves the
    // dataset closed.
    for (auto& r : rows)
        if (r.size() != std::size_t(fieldDefs_.count()))
            throw EDatabaseError(QStringLiteral("%1: Paquete de datos inválido (fila con %2 celdas para %3 campos)").arg(name()).arg(r.size()).arg(fieldDefs_.count()));
    rows_.clear(width);
    // Must come before the calcRow() calls below: fieldValue() answers with an empty variant while
    // the state is Inactive, even when tempRow_ is set, and the lookup keys would be read as
    // missing.
    state_ = DataSetState::Browse;
    // Each row goes into the store and its cells are let go at once, so the
    // packet and the store are not both held whole.
    for (auto& r : rows) {
        r.resize(width);
        calcRow(r);
        rows_.append(r);
        // Swapping with a temporary releases the row's memory, whereas clear() could keep its
        // capacity.
        Row().swap(r);
    }
    std::vector<Row>().swap(rows);
    alive_.assign(rows_.size(), 1);
    natural_.resize(rows_.size());
    // Freshly appended rows have ids 0, 1, 2 and so on, so the initial natural order is simply the
    // id order.
    for (std::size_t i = 0; i < natural_.size(); ++i) natural_[i] = std::int64_t(i);
    resort();
    cur_ = 0;
    bof_ = true;
    eof_ = view_.empty();
    notify([this](DataSetListener& l) { l.stateChanged(*this); });
    notifyDataSetChanged();
    if (AfterOpen) AfterOpen(*this);
    fireScroll();
}

// An unposted edit is dropped, not posted. internalClose() runs while the rows still exist, and
// listeners hear of the change only after rows and non-persistent fields are gone.
void DataSet::close() {
    if (!active()) return;
    if (BeforeClose) BeforeClose(*this);
    buf_.clear();
    editRow_ = -1;
    internalClose();
    clearRows();
    fields_.items_.resize(std::size_t(persistentCount_));
    for (auto& f : fields_.items_) f->slot_ = -1;
    setState(DataSetState::Inactive);
    notifyDataSetChanged();
    if (AfterClose) AfterClose(*this);
}

void DataSet::clearRows() {
    // Keeps the row width, so rows can be appended again without reopening.
    rows_.clear(rows_.width());
    alive_.clear();
    natural_.clear();
    view_.clear();
    cur_ = 0;
    bof_ = eof_ = true;
}

// ------------------------------------------------------------------- values

Variant DataSet::fieldValue(const Field& f) const {
    if (f.slot_ < 0 || state_ == DataSetState::Inactive) return Variant();
    const std::size_t s = std::size_t(f.slot_);
    // The temporary row wins over the buffer. A filter or calculation then sees the row being
    // tested even while another record is being edited.
    if (tempRow_) return (*tempRow_)[s];
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return buf_[s];
    if (view_.empty()) return Variant::null();
    return rows_.cell(view_[cur_], s);
}

Variant DataSet::valueAt(int recNo, const Field& f) const {
    // Positions count from 1. A field of another dataset, a closed dataset or a position out of
    // range yields null instead of an error.
    if (f.slot_ < 0 || f.ds_ != this || state_ == DataSetState::Inactive) return Variant::null();
    if (recNo < 1 || std::size_t(recNo) > view_.size()) return Variant::null();
    const std::size_t pos = std::size_t(recNo - 1);
    const std::size_t s = std::size_t(f.slot_);
    // A record being edited shows its buffer; a record being inserted is not
    // in the view yet, so every position holds a stored row.
    if (pos == cur_ && state_ == DataSetState::Edit) return buf_[s];
    return rows_.cell(view_[pos], s);
}

void DataSet::setFieldValue(Field& f, const Variant& v) {
    // Lets OnCalcFields write calculated cells in any open state, without marking the record
    // modified or firing field events.
    if (calcState_ && tempRow_ && f.kind_ == FieldKind::Calculated) {
        (*tempRow_)[std::size_t(f.slot_)] = coerce(v, f.type_, f.name_);
        return;
    }
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        throw EDatabaseError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(name()));
    if (f.readOnly_ || f.kind_ == FieldKind::Lookup)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f.displayLabel()));
    Variant nv = coerce(v, f.type_, f.displayLabel());
    // Text longer than the declared size is cut without an error: size 5 turns "abcdefg" into
    // "abcde". A size of 0 means no limit.
    if (isStringType(f.type_) && f.size_ > 0 && !nv.isNull()) {
        const QString s = nv.toString();
        if (s.size() > f.size_) nv = s.left(f.size_);
    }
    // During OnValidate the coerced value waits in pending_ and buf_ still holds the old one, so a
    // handler that throws leaves the record's buffer and modified_ unchanged. OnChange comes after
    // the store into buf_ and reads the new value.
    f.pending_ = std::move(nv);
    if (f.OnValidate) f.OnValidate(f);
    buf_[std::size_t(f.slot_)] = std::move(f.pending_);
    f.pending_ = Variant();
    modified_ = true;
    if (f.OnChange) f.OnChange(f);
    notify([this, &f](DataSetListener& l) { l.recordChanged(*this, &f); });
}

// ------------------------------------------------------------------- cursor

void DataSet::fireScroll() {
    // AfterScroll fires even while controls are disabled; only the listeners are held back.
    if (AfterScroll) AfterScroll(*this);
    notify([this](DataSetListener& l) { l.scrolled(*this); });
}

void DataSet::doScrollTo(std::size_t pos, bool setBof, bool setEof) {
    // BeforeScroll fires only if the position changes, and while the old record is still current.
    // AfterScroll follows in either case.
    const bool moves = !view_.empty() && pos != cur_;
    if (moves && BeforeScroll) BeforeScroll(*this);
    if (!view_.empty()) cur_ = std::min(pos, view_.size() - 1);
    bof_ = setBof || view_.empty();
    eof_ = setEof || view_.empty();
    fireScroll();
}

void DataSet::first() {
    checkActive();
    checkBrowseMode();
    doScrollTo(0, true, false);
}

void DataSet::last() {
    checkActive();
    checkBrowseMode();
    doScrollTo(view_.empty() ? 0 : view_.size() - 1, false, true);
}

void DataSet::next() {
    checkActive();
    checkBrowseMode();
    // Landing on the last row does not set eof_; only a further next() does, without firing scroll
    // events. A loop that runs until end of data therefore still handles the last row.
    if (view_.empty() || cur_ + 1 >= view_.size()) {
        eof_ = true;
        return;
    }
    doScrollTo(cur_ + 1, false, false);
}

void DataSet::prior() {
    checkActive();
    checkBrowseMode();
    if (view_.empty() || cur_ == 0) {
        bof_ = true;
        return;
    }
    doScrollTo(cur_ - 1, false, false);
}

int DataSet::moveBy(int distance) {
    checkActive();
    checkBrowseMode();
    if (view_.empty() || distance == 0) return 0;
    // The sum is taken in 64 bits so a large distance cannot overflow. With 10 rows and cur_ at 7,
    // a distance of 5 aims at 12, is clamped to 9, returns 2 and sets eof_ because 12 exceeds 9.
    const long long target = std::clamp<long long>((long long)cur_ + distance, 0, (long long)view_.size() - 1);
    const int moved = int(target - (long long)cur_);
    const bool hitEnd = (long long)cur_ + distance > (long long)view_.size() - 1;
    const bool hitBegin = (long long)cur_ + distance < 0;
    doScrollTo(std::size_t(target), hitBegin, hitEnd);
    return moved;
}

int DataSet::recNo() const {
    if (!active()) return -1;
    // While inserting, this is the place where the insert was started, since the new record is not
    // in view_ yet.
    if (state_ == DataSetState::Insert) return int(insertAt_) + 1;
    return view_.empty() ? 0 : int(cur_) + 1;
}

void DataSet::setRecNo(int recNo) {
    checkActive();
    checkBrowseMode();
    // An out-of-range number is ignored, though by now a pending edit has already been posted or
    // cancelled.
    if (recNo < 1 || std::size_t(recNo) > view_.size()) return;
    doScrollTo(std::size_t(recNo - 1), false, false);
}

std::int64_t DataSet::currentRowId() const {
    if (!active() || view_.empty() || state_ == DataSetState::Insert) return -1;
    return view_[cur_];
}

// ---------------------------------------------------------------- ordering

int DataSet::compareStored(std::int64_t a, std::int64_t b) const {
    // Equal also means "no sort key"; callers break ties by row id.
    if (!sort_) return 0;
    const auto number = [](rtl::VarType t) {
        return t == rtl::VarType::SmallInt || t == rtl::VarType::Integer || t == rtl::VarType::Int64 || t == rtl::VarType::Double;
    };
    for (std::size_t i = 0; i < sort_->cols.size(); ++i) {
        const std::size_t s = std::size_t(sort_->cols[i]);
        const rtl::VarType ta = rows_.type(a, s), tb = rows_.type(b, s);
        int c = 0;
        // The common cells are compared where they are stored; the rest as
        // variants, by the same rules.
        if (ta == rtl::VarType::Int64 && tb == rtl::VarType::Int64) {
            const auto x = rows_.integer(a, s), y = rows_.integer(b, s);
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else if (number(ta) && number(tb)) {
            const double x = rows_.number(a, s), y = rows_.number(b, s);
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else if (ta == rtl::VarType::String && tb == rtl::VarType::String) {
            c = QString::compare(rows_.text(a, s), rows_.text(b, s), sort_->caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
            c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        } else {
            c = compareCells(rows_.cell(a, s), rows_.cell(b, s), sort_->caseInsensitive);
        }
        // descending may be shorter than cols; columns beyond its end sort ascending.
        if (i < sort_->descending.size() && sort_->descending[i]) c = -c;
        if (c) return c;
    }
    return 0;
}

void DataSet::setSortKey(std::optional<SortKey> key) {
    sort_ = std::move(key);
    if (active()) resort();
}

// The expression is tested first and OnFilterRecord sees only rows it accepted, with accept preset
// to true. A handler that does nothing therefore keeps the row.
bool DataSet::passesFilter(std::int64_t id) {
    if (!filtered_ || (!filterExpr_ && !OnFilterRecord)) return true;
    Row row = rows_.row(id);
    // Declared after row, so tempRow_ is restored before row is destroyed.
    Restore<Row*> r(tempRow_, &row);
    bool accept = true;
    if (filterExpr_) {
        accept = filterExpr_->evaluate([this](const QString& n) { return fieldByName(n).value(); }, filterCaseInsensitive);
    }
    if (accept && OnFilterRecord) OnFilterRecord(*this, accept);
    return accept;
}

void DataSet::resort() {
    // The cursor follows the record, not the position. If the row no longer passes the filter, the
    // cursor goes to the first row.
    const std::int64_t keep = (!view_.empty() && cur_ < view_.size()) ? view_[cur_] : -1;
    view_.clear();
    view_.reserve(natural_.size());
    for (auto id : natural_)
        if (passesFilter(id)) view_.push_back(id);
    if (sort_) {
        std::stable_sort(view_.begin(), view_.end(), [this](std::int64_t a, std::int64_t b) {
            const int c = compareStored(a, b);
            // Breaking ties by id makes the order total. viewPosition() and insertIntoView()
            // search with the same rule, so all three must change together or the binary search
            // will miss rows with equal keys.
            return c ? c < 0 : a < b;
        });
    }
    cur_ = 0;
    if (keep >= 0) {
        const std::size_t p = viewPosition(keep);
        if (p < view_.size()) cur_ = p;
    }
    bof_ = view_.empty() || cur_ == 0;
    eof_ = view_.empty();
    notifyDataSetChanged();
}

void DataSet::refilter() {
    if (active()) resort();
}

std::size_t DataSet::viewPosition(std::int64_t id) const {
    // The binary search reads the row's stored cells, so it is used only for live rows. A dead
    // row, or one the search misses, is sought by id from the start. An id that is not in the view
    // gives view_.size().
    if (sort_ && rowAlive(id)) {
        auto it = std::lower_bound(view_.begin(), view_.end(), id, [this](std::int64_t a, std::int64_t want) {
            const int c = compareStored(a, want);
            return c ? c < 0 : a < want;
        });
        if (it != view_.end() && *it == id) return std::size_t(it - view_.begin());
    }
    auto it = std::find(view_.begin(), view_.end(), id);
    return std::size_t(it - view_.begin());
}

// The row must already be in the store, because its cells are compared. The hint counts only
// without a sort key. With keys 10, 20, 40 a new 30 lands at position 2, and the cursor moves onto
// it.
void DataSet::insertIntoView(std::int64_t id, std::size_t hint) {
    std::size_t pos = std::min(hint, view_.size());
    if (sort_) {
        const auto before = [this](std::int64_t a, std::int64_t want) {
            const int c = compareStored(a, want);
            return c ? c < 0 : a < want;
        };
        // Rows loaded in index order go after the last one: one comparison
        // instead of a search (the view is sorted, so the answer is the same).
        if (view_.empty() || before(view_.back(), id)) pos = view_.size();
        else
            pos = std::size_t(std::lower_bound(view_.begin(), view_.end(), id, before) - view_.begin());
    }
    view_.insert(view_.begin() + std::ptrdiff_t(pos), id);
    cur_ = pos;
}

std::int64_t DataSet::naturalPosition(std::int64_t id) const {
    auto it = std::find(natural_.begin(), natural_.end(), id);
    return it == natural_.end() ? -1 : std::int64_t(it - natural_.begin());
}

// Recomputes the derived cells but leaves view_ as it is; after a change to a sort or filter
// column the caller has to resort.
void DataSet::setRowValues(std::int64_t id, Row values) {
    values.resize(rows_.width());
    calcRow(values);
    rows_.assign(id, values);
}

void DataSet::removeRowSilently(std::int64_t id) {
    if (!rowAlive(id)) return;
    // Marking the row dead first makes viewPosition() search by id, and the cells are released
    // only once no list refers to them.
    alive_[std::size_t(id)] = 0;
    natural_.erase(std::remove(natural_.begin(), natural_.end(), id), natural_.end());
    const std::size_t p = viewPosition(id);
    if (p < view_.size()) view_.erase(view_.begin() + std::ptrdiff_t(p));
    rows_.erase(id);
    // cur_ keeps its index, so the following record becomes current: deleting the second of three
    // leaves the cursor on the former third. Deleting the last one steps back.
    if (cur_ >= view_.size() && !view_.empty()) cur_ = view_.size() - 1;
    if (view_.empty()) {
        cur_ = 0;
        bof_ = eof_ = true;
    }
}

// The row comes back under a new id and is not put into view_, so the caller must resort to show
// it. A negative or too large position appends it to the natural order.
std::int64_t DataSet::restoreRow(Row values, std::int64_t naturalPos) {
    values.resize(rows_.width());
    calcRow(values);
    const std::int64_t id = rows_.append(values);
    alive_.push_back(1);
    const std::size_t p = naturalPos < 0 ? natural_.size() : std::min<std::size_t>(std::size_t(naturalPos), natural_.size());
    natural_.insert(natural_.begin() + std::ptrdiff_t(p), id);
    return id;
}

void DataSet::moveToRow(std::int64_t id) {
    const std::size_t p = viewPosition(id);
    if (p < view_.size()) doScrollTo(p, false, false);
}

// ------------------------------------------------------------------ editing

void DataSet::edit() {
    checkActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    // Editing an empty view starts a new record, so callers may find themselves in Insert state.
    if (view_.empty()) {
        append();
        return;
    }
    if (BeforeEdit) BeforeEdit(*this);
    buf_ = rows_.row(view_[cur_]);
    // Remembers the row by id, which post() uses to write the buffer back.
    editRow_ = view_[cur_];
    modified_ = false;
    setState(DataSetState::Edit);
    if (AfterEdit) AfterEdit(*this);
}

void DataSet::beginInsertAppend(bool append) {
    checkActive();
    checkBrowseMode();
    if (BeforeInsert) BeforeInsert(*this);
    std::size_t width = std::size_t(fieldDefs_.count());
    for (const auto& f : fields_.items_)
        if (f->kind_ != FieldKind::Data) ++width;
    buf_.assign(width, Variant::null());
    // An insert into an empty view has no record to go before and counts as an append.
    appending_ = append || view_.empty();
    insertAt_ = appending_ ? view_.size() : cur_;
    editRow_ = -1;
    modified_ = false;
    setState(DataSetState::Insert);
    // The state is already Insert here, so the handler can assign default values. If it throws,
    // the half-made record is dropped and the dataset returns to Browse.
    try {
        if (OnNewRecord) OnNewRecord(*this);
    } catch (...) {
        buf_.clear();
        setState(DataSetState::Browse);
        throw;
    }
    // Defaults set by OnNewRecord do not count as a change. A new record left untouched is thus
    // cancelled by checkBrowseMode() when the cursor moves, not posted.
    modified_ = false;
    if (AfterInsert) AfterInsert(*this);
    notify([this](DataSetListener& l) { l.scrolled(*this); });
}

void DataSet::insert() { beginInsertAppend(false); }
void DataSet::append() { beginInsertAppend(true); }

void DataSet::post() {
    checkActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    if (BeforePost) BeforePost(*this);
    // Tested before anything is stored, so a missing value leaves the record in its edit state
    // with the buffer intact.
    for (const auto& f : fields_.items_)
        if (f->kind_ == FieldKind::Data && f->required_ && buf_[std::size_t(f->slot_)].isEmptyOrNull())
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->displayLabel()));
    calcRow(buf_);
    if (state_ == DataSetState::Insert) {
        // Natural position: before the record the insert was started on.
        std::size_t npos = natural_.size();
        // insertAt_ indexes view_, whose order can differ from the natural one, so it is
        // translated through the row id. With natural order 0, 1, 2 and an insert started on row
        // 1, the new id 3 gives 0, 3, 1, 2.
        if (!appending_ && insertAt_ < view_.size()) {
            const auto p = naturalPosition(view_[insertAt_]);
            if (p >= 0) npos = std::size_t(p);
        }
        const std::int64_t id = rows_.append(buf_);
        alive_.push_back(1);
        natural_.insert(natural_.begin() + std::ptrdiff_t(npos), id);
        // A row that fails the filter is stored and logged but not shown, and the cursor stays
        // where it was.
        if (passesFilter(id)) insertIntoView(id, insertAt_);
        buf_.clear();
        state_ = DataSetState::Browse;
        bof_ = eof_ = false;
        rowInserted(id);
    } else {
        const std::int64_t id = editRow_;
        Row before = rows_.row(id);
        // Comparing the cells as well means that assigning a field its old value neither rewrites
        // the row nor calls rowModified().
        const bool changed = modified_ && buf_ != before;
        if (changed) {
            // The row is found and taken out while the store still holds its old key. After
            // assign() the view would no longer be sorted and a binary search could go astray.
            const std::size_t p = viewPosition(id);
            if (p < view_.size()) view_.erase(view_.begin() + std::ptrdiff_t(p));
            rows_.assign(id, buf_);
            if (passesFilter(id)) insertIntoView(id, p);
            else if (cur_ >= view_.size() && !view_.empty())
                cur_ = view_.size() - 1;
        }
        buf_.clear();
        editRow_ = -1;
        // Set before the hook runs, so rowModified() works with the dataset in Browse state;
        // listeners are told only afterwards.
        state_ = DataSetState::Browse;
        if (changed) rowModified(id, before);
    }
    modified_ = false;
    notify([this](DataSetListener& l) { l.stateChanged(*this); });
    notifyDataSetChanged();
    if (AfterPost) AfterPost(*this);
}

void DataSet::cancel() {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    if (BeforeCancel) BeforeCancel(*this);
    // Starting an insert did not move cur_, so after a cancel the record it was started from is
    // current again.
    buf_.clear();
    editRow_ = -1;
    modified_ = false;
    setState(DataSetState::Browse);
    notifyDataSetChanged();
    if (AfterCancel) AfterCancel(*this);
}

void DataSet::checkBrowseMode() {
    checkActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        // Leaving a changed record posts it implicitly. If post() throws, for instance over a
        // required field, the exception also stops the move or search that was asked for.
        if (modified_) post();
        else
            cancel();
    }
}

void DataSet::internalDelete() {
    const std::int64_t id = view_[cur_];
    // Copied before the removal, because rowDeleted() needs the values after the stored row is
    // gone.
    Row before = rows_.row(id);
    removeRowSilently(id);
    rowDeleted(id, before);
}

void DataSet::deleteRecord() {
    checkActive();
    // Deleting a record still being inserted only discards it. In Edit state the changes are
    // dropped first and then the stored row is deleted.
    if (state_ == DataSetState::Insert) {
        cancel();
        return;
    }
    if (state_ == DataSetState::Edit) cancel();
    if (view_.empty()) throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(name()));
    if (BeforeDelete) BeforeDelete(*this);
    internalDelete();
    notifyDataSetChanged();
    if (AfterDelete) AfterDelete(*this);
    fireScroll();
}

void DataSet::appendRecord(const std::vector<Variant>& values) {
    append();
    try {
        int i = 0;
        for (const auto& v : values) {
            if (i >= fields_.count()) break;
            // Values are matched to fields by position, and the index advances for non-data fields
            // too, so their value is skipped rather than shifted to the next field. Surplus values
            // are ignored.
            Field& f = fields_[i++];
            if (f.kind_ == FieldKind::Data) f.setValue(v);
        }
        post();
    } catch (...) {
        cancel();
        throw;
    }
}

// ------------------------------------------------------------------- search

bool DataSet::matches(std::int64_t id, const std::vector<int>& cols, const rtl::VariantArray& values, LocateOptions options) const {
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const Variant cell = rows_.cell(id, std::size_t(cols[i]));
        // Key columns without a value are compared with null, and null matches only null.
        const Variant& want = i < values.size() ? values[i] : Variant::null();
        if (want.isEmptyOrNull() || cell.isEmptyOrNull()) {
            if (want.isEmptyOrNull() != cell.isEmptyOrNull()) return false;
            continue;
        }
        if ((options & (CaseInsensitive | PartialKey)) && (cell.type() == rtl::VarType::String || want.type() == rtl::VarType::String)) {
            const QString c = cell.toString(), w = want.toString();
            const auto cs = (options & CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            // A partial key matches the start of the text, so "Mad" finds "Madrid". Numbers are
            // treated this way too when the other side is text.
            if ((options & PartialKey) ? !c.startsWith(w, cs) : c.compare(w, cs) != 0) return false;
            continue;
        }
        try {
            if (compareCells(cell, want, false) != 0) return false;
        } catch (const rtl::Exception&) {
            // Values that cannot be converted for comparison count as different instead of ending
            // the search.
            return false;
        }
    }
    return true;
}

bool DataSet::locate(const QString& keyFields, const Variant& keyValues, LocateOptions options) {
    checkActive();
    checkBrowseMode();
    const auto cols = slotsOf(keyFields);
    const rtl::VariantArray values = keyValues.isArray() ? keyValues.toArray() : rtl::VariantArray{keyValues};
    // Scans the rows in display order, so filtered-out rows are not found. Without a match the
    // cursor stays put.
    for (std::size_t p = 0; p < view_.size(); ++p)
        if (matches(view_[p], cols, values, options)) {
            doScrollTo(p, false, false);
            return true;
        }
    return false;
}

// Unlike locate(), this leaves cursor and pending edits alone and reads stored cells, so unposted
// changes are not seen. It matches exactly and returns the first hit, as an array unless there is
// exactly one result field.
Variant DataSet::lookup(const QString& keyFields, const Variant& keyValues, const QString& resultFields) const {
    if (!active()) return Variant::null();
    const auto cols = slotsOf(keyFields);
    const auto results = slotsOf(resultFields);
    const rtl::VariantArray values = keyValues.isArray() ? keyValues.toArray() : rtl::VariantArray{keyValues};
    for (auto id : view_) {
        if (!matches(id, cols, values, 0)) continue;
        if (results.size() == 1) return rows_.cell(id, std::size_t(results[0]));
        rtl::VariantArray out;
        for (int s : results) out.push_back(rows_.cell(id, std::size_t(s)));
        return out;
    }
    return Variant::null();
}

// Holds a row id and not a position, so it still finds its record after a resort.
Bookmark DataSet::bookmark() const { return {currentRowId()}; }

// A live row hidden by the filter also counts as invalid.
bool DataSet::bookmarkValid(Bookmark b) const { return b.valid() && rowAlive(b.row) && viewPosition(b.row) < view_.size(); }

void DataSet::gotoBookmark(Bookmark b) {
    checkActive();
    checkBrowseMode();
    if (!bookmarkValid(b)) throw EDatabaseError(QStringLiteral("%1: Record not found").arg(name()));
    doScrollTo(viewPosition(b.row), false, false);
}

// ------------------------------------------------------------------- filter

void DataSet::setFilter(const QString& text) {
    // Parsed into a local first, so an exception here leaves the previous filter in force. Blank
    // text removes the expression.
    std::shared_ptr<FilterExpr> e;
    if (!text.trimmed().isEmpty()) e = FilterExpr::parse(text);
    if (e && active()) {
        // An unknown field is refused here, while the old filter still holds.
        std::vector<QString> names;
        e->fieldNames(names);
        for (const auto& n : names) fieldByName(n);
    }
    filterText_ = text;
    filterExpr_ = std::move(e);
    if (active() && filtered_) {
        checkBrowseMode();
        resort();
    }
}

void DataSet::setFiltered(bool v) {
    if (filtered_ == v) return;
    // Done before the flag flips, so a pending record is posted under the old filter setting and
    // resort() then judges all rows by the new one.
    if (active()) checkBrowseMode();
    filtered_ = v;
    if (active()) {
        resort();
        fireScroll();
    }
}

}  // namespace db
