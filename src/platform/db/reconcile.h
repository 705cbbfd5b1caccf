#pragma once
// Update conflicts: what a failed row of an apply tells its handler, and the
// process-wide hook through which the reconcile dialog is answered.
#include "platform/db/provider.h"
#include "platform/rtl/exceptions.h"

#include <functional>

namespace db {

enum class ReconcileAction { Skip,
                             Abort,
                             Merge,
                             Correct,
                             Cancel,
                             Refresh };

// The server's message for one failed row.
class EReconcileError : public rtl::EDatabaseError {
public:
    using rtl::EDatabaseError::EDatabaseError;
    const char* className() const noexcept override { return "EReconcileError"; }
};

struct ReconcileFieldInfo {
    QString fieldName;
    rtl::Variant originalValue;
    rtl::Variant currentValue;
    bool changed = false;
};

struct ReconcileInfo {
    QString dataSetName;
    UpdateKind updateKind = UpdateKind::Modify;
    QString message;
    std::vector<ReconcileFieldInfo> fields;
    ReconcileAction defaultAction = ReconcileAction::Skip;
};

using ReconcileDialogHook = std::function<ReconcileAction(const ReconcileInfo&)>;
// While set, the reconcile dialog is not shown: the hook answers it.
void setReconcileDialogHook(ReconcileDialogHook hook);
const ReconcileDialogHook& reconcileDialogHook();

QString updateKindText(UpdateKind k);  // "Modificado", "Insertado", "Eliminado"

}  // namespace db
