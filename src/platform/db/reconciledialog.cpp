/*
 * Shows a failed row in a modal dialog and turns the checked radio button into a ReconcileAction.
 * Callers enter through runReconcileDialog: a hook that is set answers first, the dialog comes
 * next, and without a widget application the server's message is raised as an error.
 */
#include "reconciledialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace db {

namespace {
// Text for one grid cell. A value whose conversion to text raises is shown as its type name in
// angle brackets, so one odd field does not keep the dialog from opening.
QString cellText(const rtl::Variant& v) {
    if (v.isEmpty()) return QStringLiteral("<sin cambios>");
    if (v.isNull()) return QStringLiteral("<nulo>");
    try {
        return v.toString();
    } catch (const rtl::Exception&) {
        return QStringLiteral("<%1>").arg(QString::fromLatin1(rtl::varTypeName(v.type())));
    }
}
}  // namespace

ReconcileDialog::ReconcileDialog(const ReconcileInfo& info, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ReconcileErrorForm"));
    setWindowTitle(QStringLiteral("Error de actualización - %1").arg(info.dataSetName));
    // Widgets and layouts get the dialog or the group box as parent, and the grid owns the items
    // set on it, so Qt frees them all with the dialog.
    auto* lay = new QVBoxLayout(this);
    auto* kind = new QLabel(QStringLiteral("Tipo de actualización: %1").arg(updateKindText(info.updateKind)), this);
    auto* msg = new QLabel(info.message, this);
    msg->setObjectName(QStringLiteral("ErrorMsg"));
    msg->setWordWrap(true);
    msg->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lay->addWidget(kind);
    lay->addWidget(msg);

    auto* grid = new QTableWidget(int(info.fields.size()), 3, this);
    grid->setObjectName(QStringLiteral("UpdateData"));
    grid->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Valor original"), QStringLiteral("Valor modificado")});
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
        const auto& f = info.fields[i];
        grid->setItem(int(i), 0, new QTableWidgetItem(f.fieldName));
        grid->setItem(int(i), 1, new QTableWidgetItem(cellText(f.originalValue)));
        // An unchanged field leaves this column blank, while a field changed to null reads
        // "<nulo>".
        grid->setItem(int(i), 2, new QTableWidgetItem(f.changed ? cellText(f.currentValue) : QString()));
    }
    grid->horizontalHeader()->setStretchLastSection(true);
    lay->addWidget(grid);

    auto* box = new QGroupBox(QStringLiteral("Acción de conciliación"), this);
    auto* bl = new QHBoxLayout(box);
    actions_ = new QButtonGroup(this);
    const std::pair<ReconcileAction, QString> choices[] = {
        {ReconcileAction::Skip, QStringLiteral("Omitir")},
        {ReconcileAction::Abort, QStringLiteral("Abortar")},
        {ReconcileAction::Merge, QStringLiteral("Combinar")},
        {ReconcileAction::Correct, QStringLiteral("Corregir")},
        {ReconcileAction::Cancel, QStringLiteral("Cancelar")},
        {ReconcileAction::Refresh, QStringLiteral("Refrescar")},
    };
    for (const auto& [a, text] : choices) {
        auto* rb = new QRadioButton(text, box);
        // The button's id is the enum value itself, Skip being 0 and Refresh 5, which lets
        // action() cast the id straight back. Ids must not be negative, since -1 is Qt's answer
        // for no checked button.
        actions_->addButton(rb, int(a));
        bl->addWidget(rb);
        if (a == info.defaultAction) rb->setChecked(true);
    }
    lay->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
}

ReconcileAction ReconcileDialog::action() const {
    const int id = actions_->checkedId();
    // No button is checked when defaultAction matched none of the choices and the user picked
    // nothing; that counts as Skip.
    return id < 0 ? ReconcileAction::Skip : ReconcileAction(id);
}

ReconcileAction runReconcileDialog(const ReconcileInfo& info) {
    if (const auto& hook = reconcileDialogHook()) return hook(info);
    // The cast gives null both when no application object exists and when it is a console one, and
    // widgets can be created in neither case.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) throw rtl::EDatabaseError(info.message);
    ReconcileDialog dlg(info, QApplication::activeWindow());
    // Closing the dialog without OK aborts the remaining reconciles.
    return dlg.exec() == QDialog::Accepted ? dlg.action() : ReconcileAction::Abort;
}

}  // namespace db
