/*
 * Holds the single application object and the screen cursor on top of Qt. State is stored first,
 * then the matching std::function event runs, then the Qt signal is emitted, so handlers read the
 * new value. An exception given to handleException goes to OnException when that is set, else to
 * showException, which picks a message box or stderr. Forms and data modules sit in lists of
 * QPointer, so destroyed ones read as null and are dropped at the next listing.
 */
#include "platform/vcl/application.h"

#include "platform/rtl/exceptions.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <map>

namespace vcl {

namespace {
// The runtime's hint: the mouse entering a control makes that control's hint
// (or the nearest parent's) the application's hint, which runs OnHint (the
// forms show it in their hint panel).
class HintWatcher : public QObject {
public:
    using QObject::QObject;
    // Installed on the application object, so it sees events of other objects too. It answers
    // false so that the event still reaches its target.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Enter && watched->isWidgetType()) {
            QString h;
            // The climb includes the window itself and ends there, so a dialog does not take the
            // tool tip of its parent window. When nothing is found h stays empty, which clears the
            // hint.
            for (auto* w = static_cast<QWidget*>(watched); w; w = w->isWindow() ? nullptr : w->parentWidget())
                if (!w->toolTip().isEmpty()) {
                    h = w->toolTip();
                    break;
                }
            Application& app = Application::instance();
            // setHint does not compare, so this test keeps OnHint from running again while the
            // mouse crosses controls with the same hint.
            if (h != app.hint()) app.setHint(h);
        }
        return false;
    }
};
}  // namespace

Application::Application() { setObjectName(QStringLiteral("Application")); }

Application& Application::instance() {
    static Application* app = new Application;  // lives as long as the library
    static bool watching = false;
    // A call made before the QCoreApplication exists still gets the object; the filter is then
    // installed by the first later call that finds one, and only once.
    if (!watching && QCoreApplication::instance()) {
        watching = true;
        QCoreApplication::instance()->installEventFilter(new HintWatcher(app));
    }
    return *app;
}

void Application::setTag(int v) {
    // An unchanged value emits nothing, so a slot that writes the same tag back does not loop.
    if (tag_ == v) return;
    tag_ = v;
    emit tagChanged(v);
}

void Application::setHint(const QString& h) {
    hint_ = h;
    fire(OnHint, this);
    emit hintChanged(h);
}

void Application::Terminate() {
    terminated_ = true;
    emit terminateRequested();
}

void Application::ProcessMessages() {
    // User input is among the events processed, so click or close handlers can run inside this
    // call before it returns.
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool Application::HelpContext(int context) {
    lastHelpContext_ = context;
    // Assigned only when OnHelp returns, so a handler that throws leaves the answer false.
    bool shown = false;
    if (OnHelp) guard([&] { shown = OnHelp(context); }, this);
    return shown;
}

int Application::MessageBox(const QString& text, const QString& caption, int flags) {
    // Each group of flags has its own four bits. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is
    // 0x124: kind 4, icon 0x20 and defIndex 1, the second button counted from zero.
    const int kind = flags & 0xF;
    MsgDlgButtons buttons = mbOK;
    switch (kind) {
        case MB_OKCANCEL: buttons = mbOKCancel; break;
        case MB_ABORTRETRYIGNORE: buttons = mbAbortRetryIgnore; break;
        case MB_YESNOCANCEL: buttons = mbYesNoCancel; break;
        case MB_YESNO: buttons = mbYesNo; break;
        case MB_RETRYCANCEL: buttons = mbRetry | mbCancel; break;
        default: break;
    }
    MsgDlgType type = mtCustom;
    switch (flags & 0xF0) {
        case MB_ICONERROR: type = mtError; break;
        case MB_ICONQUESTION: type = mtConfirmation; break;
        case MB_ICONWARNING: type = mtWarning; break;
        case MB_ICONINFORMATION: type = mtInformation; break;
        default: break;
    }
    const int defIndex = (flags & 0xF00) >> 8;
    // An mrNone result becomes IDCANCEL below, even for a box with only an OK button.
    const ModalResult r = messageWindow(QStringLiteral("MessageBox"), text, caption, type, buttons, defIndex);
    // The modal results and the IDxxx answers share their numbers.
    return r == mrNone ? IDCANCEL : r;
}

// Rethrowing is how the type behind the exception_ptr is recovered. A null pointer or a type not
// derived from the classes caught here keeps the default text.
void Application::showException(std::exception_ptr error) {
    QString text = QStringLiteral("Error desconocido");
    try {
        if (error) std::rethrow_exception(error);
    } catch (const rtl::EAbort&) {
        return;
    } catch (const rtl::Exception& e) {
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Widgets need a QApplication; under a plain QCoreApplication or QGuiApplication, or with
    // none, the text goes to stderr.
    if (!QCoreApplication::instance() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    MessageDlg(text, mtError, mbOK);
}

void Application::handleException(QObject* sender, std::exception_ptr error) noexcept {
    try {
        // This inner rethrow only filters out EAbort, so OnException is not run for it; other
        // types fall through with error still holding them.
        try {
            if (error) std::rethrow_exception(error);
        } catch (const rtl::EAbort&) {
            return;
        } catch (...) {
        }
        if (OnException)
            OnException(sender, error);
        else
            showException(error);
    } catch (const rtl::EAbort&) {
    } catch (...) {
        // The exception event itself failed: show its error the standard way.
        try {
            // An exception leaving a noexcept function ends the process, so a failure here too is
            // caught and reduced to a line on stderr.
            showException(std::current_exception());
        } catch (...) {
            std::fprintf(stderr, "error while showing an error\n");
        }
    }
}

namespace {
// The static_cast has no runtime check: a list must hold only objects of type T, which addForm and
// addDataModule ensure by their parameter types.
template <class T>
std::vector<T*> alive(std::vector<QPointer<QObject>>& v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](const QPointer<QObject>& p) { return p.isNull(); }), v.end());
    std::vector<T*> out;
    for (auto& p : v) out.push_back(static_cast<T*>(p.data()));
    return out;
}
}  // namespace

// The const_cast lets a const getter prune dead entries. The result is a separate vector, so forms
// may be added or removed while a caller loops over it, but its raw pointers do not notice a form
// being destroyed.
std::vector<Form*> Application::forms() const { return alive<Form>(const_cast<Application*>(this)->forms_); }
std::vector<DataModule*> Application::dataModules() const {
    return alive<DataModule>(const_cast<Application*>(this)->modules_);
}

void Application::addForm(Form* f) { forms_.emplace_back(f); }
void Application::removeForm(Form* f) {
    // A QPointer is cleared only in the QObject destructor, so a call from a derived destructor
    // still finds its entry by address.
    std::erase_if(forms_, [f](const QPointer<QObject>& p) { return p.isNull() || p.data() == static_cast<QObject*>(f); });
}
void Application::addDataModule(DataModule* d) { modules_.emplace_back(d); }
void Application::removeDataModule(DataModule* d) {
    std::erase_if(modules_, [d](const QPointer<QObject>& p) { return p.isNull() || p.data() == static_cast<QObject*>(d); });
}

void Application::modalBegin() {
    // The level changes before the event in both methods, so for a single window OnModalBegin
    // reads 1 and OnModalEnd reads 0.
    ++modalLevel_;
    fire(OnModalBegin, this);
    emit modalStarted();
}

void Application::modalEnd() {
    if (modalLevel_ > 0) --modalLevel_;
    fire(OnModalEnd, this);
    emit modalFinished();
}

// --- Screen

namespace {
int gCursor = crDefault;
// True while this code has its one entry on Qt's stack of override cursors.
bool gOverride = false;
std::map<int, QCursor>& customCursors() {
    static std::map<int, QCursor> m;
    return m;
}
}  // namespace

QCursor Screen::cursorShape(int cursor) {
    // Custom shapes are looked up first, so one registered under a built-in number replaces that
    // cursor.
    if (auto it = customCursors().find(cursor); it != customCursors().end()) return it->second;
    switch (cursor) {
        case crNone: return QCursor(Qt::BlankCursor);
        case crCross: return QCursor(Qt::CrossCursor);
        case crIBeam: return QCursor(Qt::IBeamCursor);
        case crSizeNESW: return QCursor(Qt::SizeBDiagCursor);
        case crSizeNS: return QCursor(Qt::SizeVerCursor);
        case crSizeNWSE: return QCursor(Qt::SizeFDiagCursor);
        case crSizeWE: return QCursor(Qt::SizeHorCursor);
        case crUpArrow: return QCursor(Qt::UpArrowCursor);
        case crHourGlass:
        case crSQLWait: return QCursor(Qt::WaitCursor);
        case crDrag:
        case crMultiDrag: return QCursor(Qt::DragMoveCursor);
        case crNoDrop:
        case crNo: return QCursor(Qt::ForbiddenCursor);
        case crHSplit: return QCursor(Qt::SplitHCursor);
        case crVSplit: return QCursor(Qt::SplitVCursor);
        case crAppStart: return QCursor(Qt::BusyCursor);
        case crHelp: return QCursor(Qt::WhatsThisCursor);
        case crHandPoint: return QCursor(Qt::PointingHandCursor);
        case crSizeAll: return QCursor(Qt::SizeAllCursor);
        default: return QCursor(Qt::ArrowCursor);
    }
}

int Screen::cursor() { return gCursor; }

void Screen::setCursor(int cursor) {
    // Stored even without a GUI application, so cursor() and CursorGuard still work there.
    gCursor = cursor;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (cursor == crDefault) {
        if (gOverride) QGuiApplication::restoreOverrideCursor();
        gOverride = false;
        return;
    }
    // Qt stacks override cursors, so a second set would need a second restore. crHourGlass,
    // crSQLWait, crDefault therefore run set, change, restore and leave the stack as it was.
    if (gOverride)
        QGuiApplication::changeOverrideCursor(cursorShape(cursor));
    else
        QGuiApplication::setOverrideCursor(cursorShape(cursor));
    gOverride = true;
}

// Only the table changes; a cursor already displayed keeps its old shape until the next setCursor.
void Screen::setCursorShape(int number, const QCursor& shape) { customCursors()[number] = shape; }

}  // namespace vcl
