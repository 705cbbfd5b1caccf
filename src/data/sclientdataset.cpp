/*
 * Mirrors the SQL line list and the command text into each other, and applies pending changes
 * after a post or delete. An edit of the list reaches sqlChanged through OnChange, which hands the
 * joined lines to setCommandText; a direct setCommandText refills the list instead. Both paths
 * share syncing_, which stops the echo of one from starting the other. Setting the command text
 * also closes the data set.
 */
#include "sclientdataset.h"

#include "platform/db/reconciledialog.h"

namespace data {

SClientDataSet::SClientDataSet(QObject* parent) : db::ClientDataSet(parent) {
    sql_.OnChange = [this] { sqlChanged(); };
    OnReconcileError = [this](db::ClientDataSet& ds, const db::EReconcileError& e, db::UpdateKind k, db::ReconcileAction& a) {
        HalvikReconcileError(ds, e, k, a);
    };
}

// The callback captures this, so it is detached before the members are destroyed.
SClientDataSet::~SClientDataSet() { sql_.OnChange = nullptr; }

void SClientDataSet::setCommandText(const QString& text) {
    db::ClientDataSet::setCommandText(text);
    close();
    // The list normalises line breaks: "a\r\nb" becomes two lines that join as "a\nb", while the
    // command text keeps its CR LF.
    if (sql_.text() != text && !syncing_) {
        syncing_ = true;
        try {
            sql_.setText(text);
        } catch (...) {
            syncing_ = false;
            throw;
        }
        syncing_ = false;
    }
}

void SClientDataSet::sqlChanged() {
    // The whole text of the list becomes the command text.
    if (syncing_) return;
    syncing_ = true;
    try {
        setCommandText(sql_.text());
    } catch (...) {
        syncing_ = false;
        throw;
    }
    syncing_ = false;
}

void SClientDataSet::setSQL(const QStringList& lines) {
    if (lines.join(QLatin1Char('\n')) == sql_.text()) return;
    close();
    sql_.beginUpdate();
    try {
        sql_.assign(lines);
    } catch (...) {
        sql_.endUpdate();
        throw;
    }
    sql_.endUpdate();
    if (commandText() != sql_.text()) setCommandText(sql_.text());
}

void SClientDataSet::loaded() {
    if (!commandText().isEmpty() && commandText() != sql_.text()) {
        // The command text wins over the list here. With syncing_ set, refilling the list does not
        // reach setCommandText, so the data set is not closed.
        syncing_ = true;
        sql_.setText(commandText());
        syncing_ = false;
    }
}

void SClientDataSet::autoApplyUpdates() {
    if (!autoApply_) return;
    if (changeCount() <= 0) return;
    // By now the local post or delete is done. A failure is raised again as a plain rtl::Exception
    // with the component name in front.
    try {
        applyUpdates(-1);
    } catch (const rtl::Exception& e) {
        throw rtl::Exception(name() + QStringLiteral(": ") + e.message());
    } catch (const std::exception& e) {
        throw rtl::Exception(name() + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

void SClientDataSet::post() {
    db::ClientDataSet::post();
    autoApplyUpdates();
}

void SClientDataSet::internalDelete() {
    db::ClientDataSet::internalDelete();
    autoApplyUpdates();
}

void SClientDataSet::HalvikReconcileError(db::ClientDataSet& dataSet, const db::EReconcileError& e, db::UpdateKind kind,
                                          db::ReconcileAction& action) {
    db::ReconcileInfo info = dataSet.currentReconcileInfo();
    if (info.message.isEmpty()) info.message = e.message();
    info.updateKind = kind;
    action = db::runReconcileDialog(info);
    if (action != db::ReconcileAction::Cancel && kind != db::UpdateKind::Delete && !dataSet.isEmpty()) dataSet.edit();
}

void SClientDataSet::OrvaneReconcileError(db::ClientDataSet&, const db::EReconcileError& e, db::UpdateKind, db::ReconcileAction&) {
    throw rtl::EDatabaseError(e.message());
}

}  // namespace data
