#pragma once
// Every modal window of the program (forms, dialogs, message boxes, common
// dialogs) opens through runModal. A test registers what to do when the next
// modal window opens; the layer then runs that answer synchronously instead
// of blocking, and records what was shown.
#include "platform/vcl/component.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vcl {

// What a modal window showed.
struct ModalWindowInfo {
    QString kind;        // "MessageDlg", "MessageBox", "ShowMessage", "InputQuery", "SaveDialog",
                         // "OpenDialog", "ColorDialog", "PrintDialog", "ReconcileDialog", "Form", "Dialog"
    QString caption;     // window title
    QString text;        // message text / prompt
    QString objectName;  // the window's component name
    QString className;   // the window's class (metaObject()->className())
};

// A fixed answer: the modal result, and for the common dialogs the file name,
// the input text or the colour chosen.
struct ModalAnswer {
    ModalResult result = mrOk;
    std::optional<QString> text;
    std::optional<QColor> color;
};

class ModalHooks {
public:
    using Matcher = std::function<bool(const ModalWindowInfo&)>;
    // Works on the window itself (fills edits, clicks buttons, sets the
    // form's ModalResult). The result is then the form's ModalResult or the
    // dialog's result(); a form left at mrNone answers mrCancel.
    using Handler = std::function<void(QWidget* window)>;

    // `match`: empty matches any window; otherwise the window matches when
    // it equals the objectName, the className or the kind, or the text
    // contains it. Expectations are consumed in registration order: the
    // first one that matches answers the window.
    static void expect(const QString& match, ModalResult result);
    static void expect(const QString& match, ModalAnswer answer);
    static void expect(const QString& match, Handler handler);
    static void expect(Matcher matcher, ModalAnswer answer);
    static void expect(Matcher matcher, Handler handler);

    // Strict: a modal window without a matching expectation calls the
    // unexpected-window reaction (default: message on stderr and abort()).
    // Not strict: such a window is shown for real; on the offscreen platform,
    // where nobody could answer it, it is recorded, reported on stderr and
    // answered mrCancel instead of blocking.
    static void setStrict(bool strict);
    static bool strict();
    static void setOnUnexpected(std::function<void(const ModalWindowInfo&)> reaction);

    // Every window opened through the layer since the last clear(), in order.
    static const std::vector<ModalWindowInfo>& shown();
    static QStringList shownTexts();
    static const std::vector<ModalWindowInfo>& unexpected();
    static int pendingExpectations();
    // Drops expectations and records; strict off; default reaction.
    static void clear();
};

// Registers a scope: clear() at start, strict on, and at the end a check
// that every expectation was consumed (reported through the reaction given,
// e.g. a test failure). For tests.
class ModalScope {
public:
    explicit ModalScope(std::function<void(const QString& problem)> onProblem);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    std::function<void(const QString&)> onProblem_;
};

// Runs one modal window: application modal begin, the matching expectation
// (or a real exec through `realExec`), modal end. `apply` receives a fixed
// answer so the caller can store its text/colour in the window. Answers the
// modal result.
ModalResult runModal(QWidget* window, const ModalWindowInfo& info, const std::function<ModalResult()>& realExec,
                     const std::function<void(const ModalAnswer&)>& apply = {});

// The common form of runModal for a QDialog: exec() for real, result() after
// a handler.
ModalResult execDialog(QWidget* dialog, const QString& kind = QStringLiteral("Dialog"), const QString& text = {});

}  // namespace vcl
