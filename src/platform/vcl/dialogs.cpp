/*
 * Builds Qt's message, input, file and colour dialogs on the stack and runs them modally through
 * runModal. The message boxes meet in messageWindow, which walks one table to turn button bits
 * into buttons and answers the result stored on the button pressed. The other dialogs pass two
 * callbacks: one executes the dialog, the other keeps an answer that did not come from its
 * widgets. Such an answer wins over what the widgets hold, and the caller's value or the object's
 * field changes only after mrOk.
 */
#include "platform/vcl/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <array>

namespace vcl {
namespace {

// Ties one bit of MsgDlgButtons to its button. The order of the rows matters: messageWindow counts
// defaultIndex along it, wherever Qt places the button for its role.
struct ButtonDef {
    MsgDlgBtn bit;
    const char* text;
    ModalResult result;
    QMessageBox::ButtonRole role;
};

// In the runtime's order of buttons.
const std::array<ButtonDef, 12> kButtons{{
    {mbYes, "&Sí", mrYes, QMessageBox::YesRole},
    {mbNo, "&No", mrNo, QMessageBox::NoRole},
    {mbOK, "Aceptar", mrOk, QMessageBox::AcceptRole},
    {mbCancel, "Cancelar", mrCancel, QMessageBox::RejectRole},
    {mbAbort, "&Abortar", mrAbort, QMessageBox::RejectRole},
    {mbRetry, "&Reintentar", mrRetry, QMessageBox::AcceptRole},
    {mbIgnore, "&Ignorar", mrIgnore, QMessageBox::AcceptRole},
    {mbAll, "&Todos", mrAll, QMessageBox::AcceptRole},
    {mbNoToAll, "N&o a todo", mrNoToAll, QMessageBox::NoRole},
    {mbYesToAll, "Sí a &todo", mrYesToAll, QMessageBox::YesRole},
    {mbHelp, "Ay&uda", mrNone, QMessageBox::HelpRole},
    {mbClose, "&Cerrar", mrClose, QMessageBox::RejectRole},
}};

QString typeCaption(MsgDlgType t) {
    switch (t) {
        case mtWarning: return QStringLiteral("Advertencia");
        case mtError: return QStringLiteral("Error");
        case mtInformation: return QStringLiteral("Información");
        case mtConfirmation: return QStringLiteral("Confirmación");
        case mtCustom: break;
    }
    // Reached by mtCustom, which has no caption of its own.
    return Application::instance().title();
}

QMessageBox::Icon typeIcon(MsgDlgType t) {
    switch (t) {
        case mtWarning: return QMessageBox::Warning;
        case mtError: return QMessageBox::Critical;
        case mtInformation: return QMessageBox::Information;
        case mtConfirmation: return QMessageBox::Question;
        case mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

// Null when no window of the application is active; the dialogs then open without a parent.
QWidget* activeParent() { return QApplication::activeWindow(); }

}  // namespace

ModalResult messageWindow(const QString& kind, const QString& text, const QString& caption, MsgDlgType type,
                          MsgDlgButtons buttons, int defaultIndex) {
    QMessageBox box(activeParent());
    box.setObjectName(kind);
    box.setWindowTitle(caption.isEmpty() ? typeCaption(type) : caption);
    box.setText(text);
    box.setIcon(typeIcon(type));
    // An empty set would leave the box without any button from the table, so it becomes a plain
    // OK.
    if (buttons == 0) buttons = mbOK;
    // Counts the buttons added, not the rows visited. With mbYesNo and defaultIndex 1, Yes takes 0
    // and No takes 1, so No becomes the default.
    int index = 0;
    for (const auto& b : kButtons) {
        if (!(buttons & b.bit)) continue;
        QPushButton* pb = box.addButton(QString::fromUtf8(b.text), b.role);
        // With custom buttons the value of exec() does not identify a modal result, so each button
        // carries its own.
        pb->setProperty("vclModalResult", int(b.result));
        pb->setObjectName(QString::fromUtf8(b.text).remove(QLatin1Char('&')));
        if (index == defaultIndex) box.setDefaultButton(pb);
        // Escape or closing the box counts as pressing this button. The last match in table order
        // wins: Yes/No/Cancel first picks No, then Cancel replaces it, while Yes/No keeps No.
        if (b.bit == mbCancel || b.bit == mbNo || b.bit == mbClose) box.setEscapeButton(pb);
        ++index;
    }
    ModalWindowInfo info{kind, box.windowTitle(), text, kind, QStringLiteral("QMessageBox")};
    return runModal(&box, info, [&box] {
        box.exec();
        QAbstractButton* b = box.clickedButton();
        return b ? ModalResult(b->property("vclModalResult").toInt()) : ModalResult(mrCancel);
    });
}

ModalResult MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext) {
    return messageWindow(QStringLiteral("MessageDlg"), text, {}, type, buttons, 0);
}

void ShowMessage(const QString& text) {
    // mtCustom leaves the box without an icon.
    messageWindow(QStringLiteral("ShowMessage"), text, Application::instance().title(), mtCustom, mbOK, 0);
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value) {
    QInputDialog dlg(activeParent());
    dlg.setObjectName(QStringLiteral("InputQuery"));
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    dlg.setTextValue(value);
    dlg.setOkButtonText(QStringLiteral("Aceptar"));
    dlg.setCancelButtonText(QStringLiteral("Cancelar"));
    // Stays empty unless runModal calls the answer callback; the text is then read from the
    // dialog.
    std::optional<QString> answered;
    const ModalResult r = runModal(
        &dlg, ModalWindowInfo{QStringLiteral("InputQuery"), caption, prompt, {}, {}},
        [&dlg] { return ModalResult(dlg.exec() == QDialog::Accepted ? mrOk : mrCancel); },
        [&answered](const ModalAnswer& a) { answered = a.text; });
    if (r != mrOk) return false;
    value = answered ? *answered : dlg.textValue();
    return true;
}

// --- file dialogs

QStringList FileDialogBase::nameFilters() const {
    // An empty filter splits into one empty part, which makes no pair and gives an empty list. A
    // last part without a partner is dropped the same way.
    const QStringList parts = filter_.split(QLatin1Char('|'));
    QStringList out;
    auto wild = [](const QString& s) { return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?')); };
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i], mask = parts[i + 1];
        // Swaps only when the wildcard is in the first part alone: "*.txt|Texto" becomes Texto
        // with *.txt, while "*.txt|*.txt" stays as it is.
        if (wild(desc) && !wild(mask)) std::swap(desc, mask);
        QString masks = mask;
        // Qt separates the masks of one filter by spaces: "Fotos|*.jpg;*.png" ends as "Fotos
        // (*.jpg *.png)".
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(desc.trimmed(), masks.trimmed());
    }
    return out;
}

bool FileDialogBase::run(bool save) {
    QFileDialog dlg(activeParent(), title_, initialDir_);
    dlg.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    // Keeps the dialog a Qt widget instead of handing it to the platform's own file dialog.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = nameFilters();
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // FilterIndex counts from 1, so 2 selects filters[1]. A value out of range leaves Qt's own
        // choice.
        if (filterIndex_ >= 1 && filterIndex_ <= filters.size()) dlg.selectNameFilter(filters[filterIndex_ - 1]);
    }
    if (!defaultExt_.isEmpty()) dlg.setDefaultSuffix(defaultExt_);
    if (!fileName_.isEmpty()) dlg.selectFile(fileName_);
    std::optional<QString> answered;
    const QString kind = save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog");
    const ModalResult r = runModal(
        &dlg, ModalWindowInfo{kind, title_, title_, objectName(), {}},
        [&dlg] { return ModalResult(dlg.exec() == QDialog::Accepted ? mrOk : mrCancel); },
        [&answered](const ModalAnswer& a) { answered = a.text; });
    if (r != mrOk) return false;
    QString name = answered ? *answered : (dlg.selectedFiles().isEmpty() ? QString() : dlg.selectedFiles().first());
    if (name.isEmpty()) return false;
    // Also covers a name from the answer callback, which did not pass through the dialog's default
    // suffix. The extension may be written with or without its dot: "informe" becomes
    // "informe.txt" for both "txt" and ".txt", and "informe.csv" is kept.
    if (!defaultExt_.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + (defaultExt_.startsWith(QLatin1Char('.')) ? defaultExt_.mid(1) : defaultExt_);
    fileName_ = name;
    return true;
}

bool ColorDialog::Execute() {
    QColorDialog dlg(toQColor(color_), activeParent());
    dlg.setObjectName(objectName().isEmpty() ? QStringLiteral("ColorDialog") : objectName());
    dlg.setOption(QColorDialog::DontUseNativeDialog, true);
    std::optional<QColor> answered;
    const ModalResult r = runModal(
        &dlg, ModalWindowInfo{QStringLiteral("ColorDialog"), {}, {}, objectName(), {}},
        [&dlg] { return ModalResult(dlg.exec() == QDialog::Accepted ? mrOk : mrCancel); },
        [&answered](const ModalAnswer& a) { answered = a.color; });
    if (r != mrOk) return false;
    // The colour goes through toQColor on the way in and fromQColor on the way out, so color_
    // stays a TColor.
    color_ = fromQColor(answered ? *answered : dlg.currentColor());
    return true;
}

}  // namespace vcl
