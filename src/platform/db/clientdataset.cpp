/*
 * Keeps rows in memory, records what changes in them and sends those changes to a provider in one
 * batch. Opening fills the field definitions and rows from the provider, or starts an empty table
 * when there is none. The row hooks then keep one log entry per inserted or modified row in log_
 * and the deleted rows in deleted_, numbered from a common counter. delta() turns both into an
 * ordered list, applyUpdates() sends it and settles each outcome, and the revert methods use the
 * stored originals to undo changes.
 */
#include "clientdataset.h"

#include <algorithm>

namespace db {

using rtl::EDatabaseError;
using rtl::Variant;

void IndexDefs::add(const QString& name, const QString& fields, int options, const QString& descFields) {
    defs_.push_back({name, fields, options, descFields});
}
// The search trims the name asked for but not the stored one, ignores case, and takes the first of
// any duplicates. The pointer leads into the list itself, so do not keep it across an add.
const IndexDef* IndexDefs::find(const QString& name) const {
    for (const auto& d : defs_)
        if (d.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
}

ClientDataSet::ClientDataSet(QObject* parent) : DataSet(parent) {}
ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::createDataSet() {
    checkInactive();
    // Definitions already present win; only an empty list is derived from the fields, and then
    // only from data fields, as calculated and lookup ones are not stored.
    if (fieldDefs().count() == 0) {
        for (const auto& f : fields())
            if (f->fieldKind() == FieldKind::Data) fieldDefs().add(f->fieldName(), f->dataType(), f->size(), f->required());
    }
    if (fieldDefs().count() == 0) throw EDatabaseError(QStringLiteral("%1: Missing data provider or data packet").arg(name()));
    const ProviderClient* keep = remote_;
    remote_ = nullptr;  // an in-memory table does not read from a provider
    // The provider is put back on both ways out, so a failed open does not leave the data set cut
    // off from it.
    try {
        open();
    } catch (...) {
        remote_ = const_cast<ProviderClient*>(keep);
        throw;
    }
    remote_ = const_cast<ProviderClient*>(keep);
}

// Rows vanish without being logged as deletes, and pending changes are forgotten with them, so a
// later applyUpdates has nothing to send.
void ClientDataSet::emptyDataSet() {
    checkActive();
    cancel();
    clearRows();
    log_.clear();
    deleted_.clear();
    notifyDataSetChanged();
}

std::vector<DataSet::Row> ClientDataSet::internalOpen() {
    log_.clear();
    deleted_.clear();
    if (!remote_) {
        if (fieldDefs().count() == 0) throw EDatabaseError(QStringLiteral("%1: Missing data provider or data packet").arg(name()));
        applyOrder();
        return {};
    }
    if (providerName_.isEmpty()) throw EDatabaseError(QStringLiteral("%1: Missing data provider or data packet").arg(name()));
    DataPacket packet = remote_->providerOpen(providerName_, commandText_, paramValues(), mainTable_);
    // The definitions are replaced by those of the packet before applyOrder runs, because the sort
    // columns are looked up in them.
    fieldDefs().clear();
    for (const auto& f : packet.fields) {
        fieldDefs().add(f.name, f.type, f.size, f.required);
        fieldDefs()[fieldDefs().count() - 1].key = f.key;
    }
    applyOrder();
    return std::move(packet.rows);
}

void ClientDataSet::internalClose() {
    log_.clear();
    deleted_.clear();
}

std::vector<ParamValue> ClientDataSet::paramValues() const {
    std::vector<ParamValue> out;
    for (const auto& p : params_) out.push_back({p.name(), p.typedValue()});
    return out;
}

// The parameters are parsed again from the new text so that the list sent with the command matches
// its placeholders.
void ClientDataSet::setCommandText(const QString& text) {
    commandText_ = text;
    params_.parseSql(text);
}

// -------------------------------------------------------------------- order

void ClientDataSet::applyOrder() {
    // A named index takes precedence over the plain field list and brings its own descending
    // fields and options; the plain list sorts with no options.
    QString names = indexFieldNames_, desc = indexDescFields_;
    int options = 0;
    if (!indexName_.isEmpty()) {
        const IndexDef* d = indexDefs_.find(indexName_);
        if (!d) throw EDatabaseError(QStringLiteral("%1: Index '%2' not found").arg(name(), indexName_));
        names = d->fields;
        desc = d->descFields;
        options = d->options;
    }
    if (names.trimmed().isEmpty()) {
        setSortKey(std::nullopt);
        return;
    }
    if (fieldDefs().count() == 0 && !active()) return;  // bound on open
    SortKey key;
    key.caseInsensitive = options & IxCaseInsensitive;
    QStringList descList;
    for (const QString& d : desc.split(QLatin1Char(';'), Qt::SkipEmptyParts)) descList << d.trimmed();
    for (const QString& raw : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString n = raw.trimmed();
        if (n.isEmpty()) continue;
        int slot = -1;
        // The field object's own column number is preferred; a name without a field, or whose
        // field has no data column, is looked up in the definitions.
        if (const Field* f = findField(n); f && f->fieldNo() >= 0) slot = f->fieldNo();
        else
            slot = fieldDefs().indexOf(n);
        if (slot < 0) throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(name(), n));
        key.cols.push_back(slot);
        // The index-wide option turns every column around, while the list names single ones:
        // fields "A;B" with descending "b" sort A upwards and B downwards.
        key.descending.push_back((options & IxDescending) || descList.contains(n, Qt::CaseInsensitive));
    }
    setSortKey(std::move(key));
}

void ClientDataSet::setIndexFieldNames(const QString& names, const QString& descFields) {
    if (active()) checkBrowseMode();
    const QString oldNames = indexFieldNames_, oldDesc = indexDescFields_, oldIndex = indexName_;
    indexFieldNames_ = names;
    indexDescFields_ = descFields;
    // Cleared because applyOrder would otherwise go on using the named index and ignore these
    // fields.
    indexName_.clear();
    try {
        if (active()) applyOrder();
    } catch (...) {
        // An unknown field makes applyOrder throw; the three settings return together so that they
        // still describe the order in use.
        indexFieldNames_ = oldNames;
        indexDescFields_ = oldDesc;
        indexName_ = oldIndex;
        throw;
    }
}

void ClientDataSet::setIndexName(const QString& n) {
    // Checked before the settings change, so an unknown name leaves the present order as it was.
    if (!n.isEmpty() && !indexDefs_.find(n)) throw EDatabaseError(QStringLiteral("%1: Index '%2' not found").arg(name(), n));
    if (active()) checkBrowseMode();
    indexName_ = n;
    indexFieldNames_.clear();
    if (active()) applyOrder();
}

// --------------------------------------------------------------- change log

DataSet::Row ClientDataSet::dataPart(const Row& r) const {
    // Keeps only the leading data columns, so that calculated values behind them neither count as
    // a change nor reach the provider.
    Row out(r.begin(), r.begin() + std::min<std::ptrdiff_t>(dataFieldCount(), std::ptrdiff_t(r.size())));
    return out;
}

void ClientDataSet::rowInserted(std::int64_t rowId) {
    if (!logChanges_) return;
    // The original stays empty: a new row has no earlier values to return to.
    log_[rowId] = {UpdateKind::Insert, {}, ++seq_};
}

// Only the first edit stores the original, so it stays the row as read: 5 changed to 7 and then to
// 9 keeps 5, and setting it back to 5 drops the entry. An inserted row stays an insert however
// often it is edited.
void ClientDataSet::rowModified(std::int64_t rowId, const Row& before) {
    if (!logChanges_) return;
    auto it = log_.find(rowId);
    if (it == log_.end()) {
        log_[rowId] = {UpdateKind::Modify, dataPart(before), ++seq_};
        return;
    }
    // Edited back to the values as read: nothing is pending for the row.
    if (it->second.kind == UpdateKind::Modify && dataPart(rowValues(rowId)) == it->second.original) log_.erase(it);
}

void ClientDataSet::rowDeleted(std::int64_t rowId, const Row& before) {
    if (!logChanges_) return;
    auto it = log_.find(rowId);
    Row original = dataPart(before);
    if (it != log_.end()) {
        const bool wasInsert = it->second.kind == UpdateKind::Insert;
        // A row edited before its deletion is recorded with the values as read, not with the
        // unsent edits.
        if (!wasInsert) original = it->second.original;
        log_.erase(it);
        if (wasInsert) return;  // never reached the server
    }
    deleted_.push_back({std::move(original), -1, ++seq_});
}

std::int64_t ClientDataSet::changeCount() const { return std::int64_t(log_.size() + deleted_.size()); }

// Log entries and deletes are merged by sequence number. A row edited several times keeps the
// place of its first change, while an edited and then deleted row takes the place of the delete.
// Deletes carry row id -1 and no current values.
std::vector<DeltaRecord> ClientDataSet::delta() const {
    struct Item {
        std::uint64_t seq;
        DeltaRecord rec;
    };
    std::vector<Item> items;
    for (const auto& [id, e] : log_) {
        DeltaRecord d{e.kind, id, dataPart(rowValues(id)), e.original};
        items.push_back({e.seq, std::move(d)});
    }
    for (const auto& d : deleted_) items.push_back({d.seq, DeltaRecord{UpdateKind::Delete, -1, {}, d.original}});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.seq < b.seq; });
    std::vector<DeltaRecord> out;
    out.reserve(items.size());
    for (auto& i : items) out.push_back(std::move(i.rec));
    return out;
}

// The rows keep their present values and count as unmodified from here on; nothing is sent.
void ClientDataSet::mergeChangeLog() {
    log_.clear();
    deleted_.clear();
}

// Takes back an insert by removing the row and an edit by restoring its original, without going
// through the change log. It does not re-sort; callers do that once they have finished.
void ClientDataSet::revertRow(std::int64_t rowId) {
    auto it = log_.find(rowId);
    if (it == log_.end()) return;
    if (it->second.kind == UpdateKind::Insert) removeRowSilently(rowId);
    else
        setRowValues(rowId, it->second.original);
    log_.erase(it);
}

void ClientDataSet::cancelUpdates() {
    checkActive();
    cancel();
    // The ids are copied first because revertRow erases from the log, which must not happen while
    // looping over it.
    std::vector<std::int64_t> ids;
    for (const auto& [id, e] : log_) ids.push_back(id);
    for (auto id : ids) revertRow(id);
    for (auto& d : deleted_) restoreRow(std::move(d.original), d.naturalPos);
    deleted_.clear();
    resort();
}

void ClientDataSet::revertRecord() {
    checkActive();
    cancel();
    // Read after cancel(), which may discard a row being inserted and so change the current one.
    const std::int64_t id = currentRowId();
    if (id < 0) return;
    revertRow(id);
    resort();
}

UpdateKind ClientDataSet::updateStatusKind(bool& unmodified) const {
    const auto it = log_.find(currentRowId());
    // When unmodified is set, the returned Modify is only a filler and must not be read as a
    // change.
    unmodified = it == log_.end();
    return unmodified ? UpdateKind::Modify : it->second.kind;
}

std::vector<PacketField> ClientDataSet::packetFields() const {
    std::vector<PacketField> out;
    // The order is that of the definitions, and applyUpdates uses the same index for the
    // description and for the row values.
    for (const auto& d : const_cast<ClientDataSet*>(this)->fieldDefs()) out.push_back({d.name, d.dataType, d.size, d.required, d.key});
    return out;
}

ReconcileInfo ClientDataSet::reconcileInfo(const DeltaRecord& d, const QString& message) const {
    ReconcileInfo info;
    info.dataSetName = name();
    info.updateKind = d.kind;
    info.message = message;
    auto& defs = const_cast<ClientDataSet*>(this)->fieldDefs();
    for (int i = 0; i < defs.count(); ++i) {
        ReconcileFieldInfo f;
        f.fieldName = defs[i].name;
        // The size checks cover the side that is missing: an insert has no original and a delete
        // no current values, so those keep their defaults.
        if (std::size_t(i) < d.original.size()) f.originalValue = d.original[std::size_t(i)];
        if (std::size_t(i) < d.current.size()) f.currentValue = d.current[std::size_t(i)];
        f.changed = d.kind == UpdateKind::Insert || (d.kind == UpdateKind::Modify && !(f.originalValue == f.currentValue));
        info.fields.push_back(std::move(f));
    }
    return info;
}

// Posts any open edit, sends the delta and then handles the reported errors one by one. A negative
// maxErrors sets no limit; with 0, a single error means that nothing was stored and all changes
// stay logged when the error handling starts. Returns the number of errors gone through.
int ClientDataSet::applyUpdates(int maxErrors) {
    checkActive();
    checkBrowseMode();
    if (changeCount() == 0) return 0;
    if (!remote_ || providerName_.isEmpty()) throw EDatabaseError(QStringLiteral("%1: Missing data provider or data packet").arg(name()));

    const std::vector<DeltaRecord> records = delta();
    const auto fieldsDesc = packetFields();
    std::vector<DeltaChange> changes;
    changes.reserve(records.size());
    for (const auto& r : records) {
        DeltaChange c;
        c.kind = r.kind;
        // An insert sends all its values, an edit only the changed ones plus the full original, a
        // delete only the original. Editing one of three columns gives one value and three
        // originals.
        for (std::size_t i = 0; i < fieldsDesc.size(); ++i) {
            const QString& n = fieldsDesc[i].name;
            if (r.kind == UpdateKind::Insert) c.values.emplace_back(n, r.current[i]);
            if (r.kind == UpdateKind::Modify && !(r.current[i] == r.original[i])) c.values.emplace_back(n, r.current[i]);
            if (r.kind != UpdateKind::Insert) c.original.emplace_back(n, r.original[i]);
        }
        changes.push_back(std::move(c));
    }
    const ApplyOutcome outcome = remote_->providerApply(providerName_, commandText_, paramValues(), mainTable_, fieldsDesc, maxErrors, changes);

    // Error indexes refer to the sent list, which has the order of records; an index outside it
    // marks no row.
    std::vector<bool> failed(records.size(), false);
    for (const auto& e : outcome.errors)
        if (e.index >= 0 && std::size_t(e.index) < records.size()) failed[std::size_t(e.index)] = true;
    // More failures than allowed: the server rolled the whole delta back.
    const bool rolledBack = maxErrors >= 0 && int(outcome.errors.size()) > maxErrors;

    // The rows the server applied leave the log first, so that an error raised
    // by a reconcile handler cannot send them a second time.
    if (!rolledBack) {
        std::vector<std::uint64_t> doneDeletes;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (failed[i]) continue;
            if (records[i].kind == UpdateKind::Delete) {
                // Deleted entries are matched by their position among deletes.
                std::size_t k = 0;
                // Counts the deletes before this record to find its position in deleted_: for
                // delete, edit, delete, the third record is position 1.
                for (std::size_t j = 0; j < i; ++j)
                    if (records[j].kind == UpdateKind::Delete) ++k;
                doneDeletes.push_back(k);
            } else {
                log_.erase(records[i].rowId);
            }
        }
        // deleted_ is in seq order, as the delete records of delta().
        std::vector<DeletedEntry> keep;
        for (std::size_t k = 0; k < deleted_.size(); ++k)
            if (std::find(doneDeletes.begin(), doneDeletes.end(), k) == doneDeletes.end()) keep.push_back(std::move(deleted_[k]));
        deleted_ = std::move(keep);
    }

    int errorCount = 0;
    for (const auto& e : outcome.errors) {
        // Errors without a valid row index are counted but not passed to the handler.
        ++errorCount;
        if (e.index < 0 || std::size_t(e.index) >= records.size()) continue;
        const DeltaRecord& rec = records[std::size_t(e.index)];
        ReconcileAction action = ReconcileAction::Skip;
        // Deleted rows have no id to move to, and a row that is gone by now is skipped as well.
        if (rec.rowId >= 0 && rowAlive(rec.rowId)) {
            // A handler of an earlier row may have put that row in edit (the
            // log was posted before sending, so the buffer holds no change):
            // leave it before moving, or the edit buffer of one row would sit
            // under the cursor of another and a later post would write there.
            if (state() == DataSetState::Edit || state() == DataSetState::Insert) cancel();
            moveToRow(rec.rowId);
        }
        const EReconcileError err(e.message);
        // Filled before the handler is called so that it describes the row being reported. Without
        // a handler the action stays Skip.
        reconcileInfo_ = reconcileInfo(rec, e.message);
        if (OnReconcileError) OnReconcileError(*this, err, rec.kind, action);
        // The error just reported is already counted; the remaining ones are neither counted nor
        // reported, and their changes stay pending.
        if (action == ReconcileAction::Abort) break;
        if (action == ReconcileAction::Cancel || action == ReconcileAction::Refresh) {
            if (state() == DataSetState::Edit || state() == DataSetState::Insert) cancel();
            if (rec.rowId >= 0) revertRow(rec.rowId);
            else {
                // Undo a delete: the row comes back.
                for (auto it = deleted_.begin(); it != deleted_.end(); ++it)
                    if (it->original == rec.original) {
                        // Deletes are found by comparing their original values, so the first of
                        // several identical ones is taken. Erasing invalidates the iterator, hence
                        // the break right after it.
                        restoreRow(std::move(it->original), it->naturalPos);
                        deleted_.erase(it);
                        break;
                    }
            }
            resort();
        } else if (action == ReconcileAction::Merge) {
            // The row as it stands is taken as the server's: it leaves the log.
            if (rec.rowId >= 0) log_.erase(rec.rowId);
            else
                for (auto it = deleted_.begin(); it != deleted_.end(); ++it)
                    if (it->original == rec.original) {
                        deleted_.erase(it);
                        break;
                    }
        }
        // Skip and Correct keep the change pending.
    }
    // Also reached after an abort, since rows may already have been reverted or left the log.
    notifyDataSetChanged();
    return errorCount;
}

}  // namespace db
