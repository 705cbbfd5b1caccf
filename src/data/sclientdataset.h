#pragma once
// Client data set of the suite: an editable SQL list kept in step with the
// command text, automatic apply after every post and delete, and two
// ready-made update-conflict handlers.
#include "data/sstrings.h"
#include "platform/db/clientdataset.h"

namespace data {

class SClientDataSet : public db::ClientDataSet {
    Q_OBJECT
    Q_PROPERTY(bool AutoApply READ autoApply WRITE setAutoApply)
    Q_PROPERTY(QString SMainTable READ sMainTable WRITE setSMainTable)
    Q_PROPERTY(int Company READ company WRITE setCompany)
    Q_PROPERTY(QString Criteria READ criteria WRITE setCriteria)
    Q_PROPERTY(QString SortCriteria READ sortCriteria WRITE setSortCriteria)
    Q_PROPERTY(bool SAuditFields READ sAuditFields WRITE setSAuditFields)
    Q_PROPERTY(bool DebugMode READ debugMode WRITE setDebugMode)
    Q_PROPERTY(QString CommandText READ commandText WRITE setCommandText)
public:
    explicit SClientDataSet(QObject* parent = nullptr);
    ~SClientDataSet() override;

    bool autoApply() const { return autoApply_; }
    void setAutoApply(bool v) { autoApply_ = v; }
    QString sMainTable() const { return mainTable(); }
    void setSMainTable(const QString& v) { setMainTable(v); }

    SStrings& SQL() { return sql_; }
    const SStrings& SQL() const { return sql_; }
    // Assigns a whole list (rule: equal text changes nothing).
    void setSQL(const QStringList& lines);

    void setCommandText(const QString& text) override;

    // Kept for form definitions; reading always answers 0 or "".
    int company() const { return 0; }
    void setCompany(int) {}
    QString criteria() const { return {}; }
    void setCriteria(const QString&) {}
    QString sortCriteria() const { return {}; }
    void setSortCriteria(const QString&) {}

    QString CriteriaCR, SUser;
    bool sAuditFields() const { return auditFields_; }
    void setSAuditFields(bool v) { auditFields_ = v; }
    bool debugMode() const { return debugMode_; }
    void setDebugMode(bool v) { debugMode_ = v; }

    // Runs after the component was read from its definition.
    void loaded();
    void Loaded() { loaded(); }

    void post() override;

    // Update-conflict handlers, usable as OnReconcileError.
    void HalvikReconcileError(db::ClientDataSet& dataSet, const db::EReconcileError& e, db::UpdateKind kind, db::ReconcileAction& action);
    void OrvaneReconcileError(db::ClientDataSet& dataSet, const db::EReconcileError& e, db::UpdateKind kind, db::ReconcileAction& action);

protected:
    void internalDelete() override;

private:
    void autoApplyUpdates();
    void sqlChanged();

    bool autoApply_ = true;
    SStrings sql_;
    bool auditFields_ = false;
    bool debugMode_ = false;
    bool syncing_ = false;
};

}  // namespace data
