#pragma once
// In-memory data set with indexes and a change log, optionally fed by a named
// provider of an application server.
#include "platform/db/dataset.h"
#include "platform/db/params.h"
#include "platform/db/provider.h"
#include "platform/db/reconcile.h"

#include <unordered_map>

namespace db {

class ClientDataSet;

using ReconcileErrorEvent = std::function<void(ClientDataSet&, const EReconcileError&, UpdateKind, ReconcileAction&)>;

enum IndexOption { IxDescending = 1,
                   IxCaseInsensitive = 2 };

struct IndexDef {
    QString name;
    QString fields;      // "A;B"
    int options = 0;     // IndexOption flags
    QString descFields;  // fields sorted descending
};

class IndexDefs {
public:
    void add(const QString& name, const QString& fields, int options = 0, const QString& descFields = {});
    void clear() { defs_.clear(); }
    int count() const { return int(defs_.size()); }
    const IndexDef& operator[](int i) const { return defs_.at(std::size_t(i)); }
    const IndexDef* find(const QString& name) const;

private:
    std::vector<IndexDef> defs_;
};

// One change of the log, as ApplyUpdates sends it.
struct DeltaRecord {
    UpdateKind kind;
    std::int64_t rowId;                  // -1 for a deleted row
    std::vector<rtl::Variant> current;   // data fields (insert, modify)
    std::vector<rtl::Variant> original;  // data fields (modify, delete)
};

class ClientDataSet : public DataSet {
    Q_OBJECT
public:
    explicit ClientDataSet(QObject* parent = nullptr);
    ~ClientDataSet() override;

    // Creates the fields from fieldDefs() (or keeps persistent fields) and
    // opens an empty data set.
    void createDataSet();
    void CreateDataSet() { createDataSet(); }
    // Drops every row and the change log; fields and index stay.
    void emptyDataSet();
    void EmptyDataSet() { emptyDataSet(); }

    // --- order
    QString indexFieldNames() const { return indexFieldNames_; }
    // "A;B;C" ascending (blanks around names ignored); "" = natural order.
    void setIndexFieldNames(const QString& names, const QString& descFields = {});
    IndexDefs& indexDefs() { return indexDefs_; }
    QString indexName() const { return indexName_; }
    void setIndexName(const QString& name);  // EDatabaseError for an unknown index

    // --- remote
    QString providerName() const { return providerName_; }
    void setProviderName(const QString& v) { providerName_ = v; }
    ProviderClient* remoteServer() const { return remote_; }
    void setRemoteServer(ProviderClient* v) { remote_ = v; }
    QString commandText() const { return commandText_; }
    // Stores the text and re-parses the parameters, keeping the values of
    // those whose names survive.
    virtual void setCommandText(const QString& text);
    Params& params() { return params_; }
    const Params& params() const { return params_; }
    Param& ParamByName(const QString& n) { return params_.paramByName(n); }
    // Table the provider updates; sent with open and apply.
    QString mainTable() const { return mainTable_; }
    void setMainTable(const QString& t) { mainTable_ = t; }
    // No output parameters travel here; kept for callers that ask for them.
    void fetchParams() {}

    // --- change log
    std::int64_t changeCount() const;
    std::int64_t ChangeCount() const { return changeCount(); }
    bool logChanges() const { return logChanges_; }
    void setLogChanges(bool v) { logChanges_ = v; }
    std::vector<DeltaRecord> delta() const;
    void mergeChangeLog();
    void cancelUpdates();
    void revertRecord();
    UpdateKind updateStatusKind(bool& unmodified) const;  // of the current record

    // Sends the change log to the provider; the rows applied leave the log.
    // For each failed row OnReconcileError decides (default action Skip:
    // the change stays). Answers the number of failed rows.
    int applyUpdates(int maxErrors);
    int ApplyUpdates(int maxErrors) { return applyUpdates(maxErrors); }

    ReconcileErrorEvent OnReconcileError;
    // While OnReconcileError runs: the failed row's fields and message.
    const ReconcileInfo& currentReconcileInfo() const { return reconcileInfo_; }

protected:
    std::vector<Row> internalOpen() override;
    void internalClose() override;
    void rowInserted(std::int64_t rowId) override;
    void rowModified(std::int64_t rowId, const Row& before) override;
    void rowDeleted(std::int64_t rowId, const Row& before) override;

private:
    struct LogEntry {
        UpdateKind kind;
        Row original;  // modify: data fields as read
        std::uint64_t seq;
    };
    struct DeletedEntry {
        Row original;
        std::int64_t naturalPos;
        std::uint64_t seq;
    };
    void applyOrder();
    void revertRow(std::int64_t rowId);
    Row dataPart(const Row& r) const;
    std::vector<PacketField> packetFields() const;
    std::vector<ParamValue> paramValues() const;
    ReconcileInfo reconcileInfo(const DeltaRecord& d, const QString& message) const;

    QString indexFieldNames_, indexDescFields_, indexName_;
    IndexDefs indexDefs_;
    QString providerName_, commandText_, mainTable_;
    ProviderClient* remote_ = nullptr;
    Params params_;
    bool logChanges_ = true;
    std::unordered_map<std::int64_t, LogEntry> log_;
    std::vector<DeletedEntry> deleted_;
    std::uint64_t seq_ = 0;
    ReconcileInfo reconcileInfo_;
};

}  // namespace db
