/*
 * Fills the dialog hooks of the database and report layers with lambdas that open windows through
 * the modal service. Each one builds its dialog on the stack, runs it and reduces the outcome to
 * what the calling layer needs: a reconcile action, a yes or no, or a file name. Cancelling thus
 * becomes Abort, false or an empty string. The lambdas capture nothing, so they stay valid until
 * uninstallHooks takes them out.
 */
#include "platform/vcl/hooks.h"

#include "platform/db/reconciledialog.h"
#include "platform/reports/output.h"
#include "platform/vcl/dialogs.h"

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace vcl {

void installHooks() {
    db::setReconcileDialogHook([](const db::ReconcileInfo& info) {
        db::ReconcileDialog dlg(info, QApplication::activeWindow());
        dlg.setObjectName(QStringLiteral("ReconcileDialog"));
        // The message is passed as the window's text so that a registered expectation can match on
        // it.
        const ModalResult r = execDialog(&dlg, QStringLiteral("ReconcileDialog"), info.message);
        // Closing the dialog without OK aborts the remaining reconciles.
        return r == mrOk ? dlg.action() : db::ReconcileAction::Abort;
    });
    auto& h = reports::dialogHooks();
    h.print = [](QPrinter& printer, QWidget* parent) {
        QPrintDialog dlg(&printer, parent);
        dlg.setObjectName(QStringLiteral("PrintDialog"));
        return execDialog(&dlg, QStringLiteral("PrintDialog")) == mrOk;
    };
    h.saveFile = [](QWidget*, const QString& caption, const QString& filter, const QString& folder) {
        SaveDialog dlg;
        dlg.setTitle(caption);
        dlg.setInitialDir(folder);
        // The engine's filter is in Qt's form ("PDF (*.pdf);;..."): turn it into pairs.
        QStringList pairs;
        // Each entry yields two strings, a label and its patterns: "Images (*.png *.jpg)" gives
        // "Images" and "*.png;*.jpg". All of them are then joined with bars.
        for (const QString& f : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
            const int open = f.indexOf(QLatin1Char('('));
            const int close = f.lastIndexOf(QLatin1Char(')'));
            // An entry without a usable pair of parentheses serves as both label and pattern,
            // which keeps the list in pairs.
            if (open < 0 || close < open) {
                pairs << f << f;
                continue;
            }
            pairs << f.left(open).trimmed() << f.mid(open + 1, close - open - 1).replace(QLatin1Char(' '), QLatin1Char(';'));
        }
        dlg.setFilter(pairs.join(QLatin1Char('|')));
        return dlg.Execute() ? dlg.fileName() : QString();
    };
    h.openFile = [](QWidget*, const QString& caption, const QString& filter, const QString& folder) {
        OpenDialog dlg;
        dlg.setTitle(caption);
        dlg.setInitialDir(folder);
        // Here the whole filter is treated as one entry: "PDF (*.pdf)" becomes "PDF|*.pdf".
        const int open = filter.indexOf(QLatin1Char('(')), close = filter.lastIndexOf(QLatin1Char(')'));
        dlg.setFilter(open < 0 || close < open ? filter + QLatin1Char('|') + filter
                                               : filter.left(open).trimmed() + QLatin1Char('|') + filter.mid(open + 1, close - open - 1));
        return dlg.Execute() ? dlg.fileName() : QString();
    };
    h.pageSetup = [](QPrinter& printer, QWidget* parent) {
        QPageSetupDialog dlg(&printer, parent);
        dlg.setObjectName(QStringLiteral("PageSetupDialog"));
        return execDialog(&dlg, QStringLiteral("PageSetupDialog")) == mrOk;
    };
}

void uninstallHooks() {
    // An empty function takes the lambda out of the slot.
    db::setReconcileDialogHook({});
    reports::resetDialogHooks();
}

std::function<void(const QString& title, const QString& text)> hostMessageHook() {
    return [](const QString& title, const QString& text) {
        messageWindow(QStringLiteral("MessageBox"), text, title, mtError, mbOK, 0);
    };
}

}  // namespace vcl
