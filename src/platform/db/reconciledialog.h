#pragma once
// The reconcile dialog: the failed record's fields with their original and
// current values, the server's message and the action to take.
#include "platform/db/reconcile.h"

#include <QDialog>

class QButtonGroup;

namespace db {

class ReconcileDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReconcileDialog(const ReconcileInfo& info, QWidget* parent = nullptr);
    ReconcileAction action() const;

private:
    QButtonGroup* actions_;
};

// Answers a reconcile: through the hook of setReconcileDialogHook when one is
// set, else by showing ReconcileDialog modally. Without a widget application
// the dialog cannot be shown and rtl::EDatabaseError carries the message.
ReconcileAction runReconcileDialog(const ReconcileInfo& info);

}  // namespace db
