/*
 * Keeps one process-wide hook in a function-local static, built on first use and shared by setter
 * and getter, and gives the Spanish display text of each update kind.
 */
#include "reconcile.h"

namespace db {

namespace {
ReconcileDialogHook& hookSlot() {
    static ReconcileDialogHook h;
    return h;
}
}  // namespace

void setReconcileDialogHook(ReconcileDialogHook hook) { hookSlot() = std::move(hook); }
const ReconcileDialogHook& reconcileDialogHook() { return hookSlot(); }

QString updateKindText(UpdateKind k) {
    switch (k) {
        case UpdateKind::Insert: return QStringLiteral("Insertado");
        case UpdateKind::Modify: return QStringLiteral("Modificado");
        case UpdateKind::Delete: return QStringLiteral("Eliminado");
    }
    return {};
}

}  // namespace db
