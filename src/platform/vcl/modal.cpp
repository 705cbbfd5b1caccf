/*
 * Runs modal windows, either for real or answered by expectations registered beforehand. The
 * ModalHooks functions fill one shared state; runModal records the window there, looks for the
 * first matching expectation and applies its fixed answer or runs its handler. Without a match,
 * strict mode or a platform without a screen yields mrCancel or an abort, and otherwise the real
 * exec runs. ModalScope brackets a test by clearing that state at both ends, so scopes must not
 * overlap. Nothing locks the state.
 */
#include "platform/vcl/modal.h"

#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <variant>

namespace vcl {
namespace {

struct Expectation {
    ModalHooks::Matcher matcher;
    std::variant<ModalAnswer, ModalHooks::Handler> answer;
};

// `expected` shrinks as windows are answered, while `shown` and `unexpected` grow until clear().
struct State {
    std::deque<Expectation> expected;
    std::vector<ModalWindowInfo> shown, unexpected;
    bool strict = false;
    std::function<void(const ModalWindowInfo&)> onUnexpected;
};

State& state() {
    static State s;
    return s;
}

ModalHooks::Matcher textMatcher(const QString& match) {
    // The string is captured by value because the matcher outlives the call that registers it.
    return [match](const ModalWindowInfo& i) {
        if (match.isEmpty()) return true;
        return i.objectName == match || i.className == match || i.kind == match || i.text.contains(match) ||
               (!i.caption.isEmpty() && i.caption == match);
    };
}

QString describe(const ModalWindowInfo& i) {
    return QStringLiteral("%1 '%2' (%3, %4): %5").arg(i.kind, i.caption, i.objectName, i.className, i.text);
}

bool offscreen() {
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::platformName() == QLatin1String("minimal");
}

// The result a window holds after a handler worked on it.
ModalResult resultOf(QWidget* w) {
    // QMessageBox derives from QDialog, so it has to be tested before the general dialog case. Its
    // result is read from a property on the clicked button; no click, or a button without the
    // property, counts as mrCancel.
    if (auto* mb = qobject_cast<QMessageBox*>(w)) {
        QAbstractButton* b = mb->clickedButton();
        if (!b) return mrCancel;
        const QVariant r = b->property("vclModalResult");
        return r.isValid() ? r.toInt() : mrCancel;
    }
    if (auto* f = qobject_cast<Form*>(w)) return f->modalResult() == mrNone ? mrCancel : f->modalResult();
    if (auto* d = qobject_cast<QDialog*>(w)) {
        const int r = d->result();
        // QDialog's Accepted/Rejected stand for OK and Cancel; other values are modal results.
        if (r == QDialog::Accepted) return mrOk;
        if (r == QDialog::Rejected) return mrCancel;
        return r;
    }
    return mrCancel;
}

}  // namespace

void ModalHooks::expect(const QString& match, ModalResult result) { expect(textMatcher(match), ModalAnswer{result, {}, {}}); }
void ModalHooks::expect(const QString& match, ModalAnswer answer) { expect(textMatcher(match), std::move(answer)); }
void ModalHooks::expect(const QString& match, Handler handler) { expect(textMatcher(match), std::move(handler)); }
void ModalHooks::expect(Matcher matcher, ModalAnswer answer) {
    state().expected.push_back({std::move(matcher), std::move(answer)});
}
void ModalHooks::expect(Matcher matcher, Handler handler) {
    state().expected.push_back({std::move(matcher), std::move(handler)});
}
void ModalHooks::setStrict(bool strict) { state().strict = strict; }
bool ModalHooks::strict() { return state().strict; }
void ModalHooks::setOnUnexpected(std::function<void(const ModalWindowInfo&)> reaction) {
    state().onUnexpected = std::move(reaction);
}
const std::vector<ModalWindowInfo>& ModalHooks::shown() { return state().shown; }
QStringList ModalHooks::shownTexts() {
    QStringList out;
    for (const auto& i : state().shown) out << i.text;
    return out;
}
const std::vector<ModalWindowInfo>& ModalHooks::unexpected() { return state().unexpected; }
int ModalHooks::pendingExpectations() { return int(state().expected.size()); }
void ModalHooks::clear() {
    State& s = state();
    s.expected.clear();
    s.shown.clear();
    s.unexpected.clear();
    s.strict = false;
    s.onUnexpected = nullptr;
}

ModalScope::ModalScope(std::function<void(const QString&)> onProblem) : onProblem_(std::move(onProblem)) {
    // clear() has to come first, since it also switches strict mode off and drops the reaction.
    ModalHooks::clear();
    ModalHooks::setStrict(true);
    ModalHooks::setOnUnexpected([this](const ModalWindowInfo& i) {
        if (onProblem_) onProblem_(QStringLiteral("unexpected modal window: ") + describe(i));
    });
}

ModalScope::~ModalScope() {
    if (ModalHooks::pendingExpectations() > 0 && onProblem_)
        onProblem_(QStringLiteral("%1 expected modal window(s) never opened").arg(ModalHooks::pendingExpectations()));
    // This also removes the reaction that captured `this`, which must not outlive the scope.
    ModalHooks::clear();
}

ModalResult runModal(QWidget* window, const ModalWindowInfo& infoIn, const std::function<ModalResult()>& realExec,
                     const std::function<void(const ModalAnswer&)>& apply) {
    // A copy, so that blanks can be filled from the window; values the caller gave are kept.
    ModalWindowInfo info = infoIn;
    if (window) {
        if (info.objectName.isEmpty()) info.objectName = window->objectName();
        if (info.className.isEmpty()) info.className = QString::fromLatin1(window->metaObject()->className());
        if (info.caption.isEmpty()) info.caption = window->windowTitle();
    }
    State& s = state();
    // Recorded before any matching, so answered, unexpected and really shown windows all appear in
    // the list.
    s.shown.push_back(info);

    // The control that had the focus gets it back when the window closes,
    // whatever the modal begin did to the controls meanwhile (a disabled
    // control loses its focus).
    QPointer<QWidget> focus = QApplication::focusWidget();
    Application& app = Application::instance();
    app.modalBegin();
    // The destructor runs on every way out, including a handler that throws. modalEnd comes before
    // the focus is restored, because a control that is still disabled cannot take it; the QPointer
    // turns null if the control was deleted meanwhile.
    struct End {
        Application& app;
        QPointer<QWidget>& focus;
        ~End() {
            app.modalEnd();
            if (focus && focus->isEnabled() && focus->isVisible() && focus->window() != QApplication::activeModalWidget())
                focus->setFocus(Qt::ActiveWindowFocusReason);
        }
    } end{app, focus};

    for (auto it = s.expected.begin(); it != s.expected.end(); ++it) {
        if (!it->matcher(info)) continue;
        // The expectation is moved out and erased before it is used. A handler may open another
        // modal window, which re-enters this function and changes the queue, so no iterator may be
        // held across the call, and the inner window must not match the same entry.
        Expectation e = std::move(*it);
        s.expected.erase(it);
        if (auto* a = std::get_if<ModalAnswer>(&e.answer)) {
            if (apply) apply(*a);
            return a->result;
        }
        // The window is not executed here: the handler works on it directly, and its result is
        // read afterwards. A null window gives mrCancel.
        std::get<ModalHooks::Handler>(e.answer)(window);
        return resultOf(window);
    }

    if (s.strict || offscreen()) {
        s.unexpected.push_back(info);
        // A registered reaction replaces both the message and the abort; when it returns, the
        // window counts as cancelled.
        if (s.onUnexpected) {
            s.onUnexpected(info);
        } else if (s.strict) {
            std::fprintf(stderr, "unexpected modal window: %s\n", describe(info).toLocal8Bit().constData());
            std::abort();
        } else {
            std::fprintf(stderr, "modal window answered mrCancel (nobody can answer it here): %s\n",
                         describe(info).toLocal8Bit().constData());
        }
        return mrCancel;
    }
    return realExec ? realExec() : mrCancel;
}

ModalResult execDialog(QWidget* dialog, const QString& kind, const QString& text) {
    auto* d = qobject_cast<QDialog*>(dialog);
    if (d) placeModalWindow(d);
    // The caption, object name and class are left empty for runModal to read from the dialog.
    return runModal(
        dialog, ModalWindowInfo{kind, {}, text, {}, {}},
        [d] {
            if (!d) return ModalResult(mrCancel);
            const int r = d->exec();
            // The same mapping as in resultOf, so a real run and a handler report equal results
            // for the same dialog outcome.
            return ModalResult(r == QDialog::Accepted ? mrOk : r == QDialog::Rejected ? mrCancel
                                                                                      : r);
        },
        [dialog](const ModalAnswer& a) {
            // Only the field that suits the dialog's type is used; a fixed answer without text or
            // colour leaves the dialog as it was.
            if (auto* fd = qobject_cast<QFileDialog*>(dialog); fd && a.text) fd->selectFile(*a.text);
            if (auto* id = qobject_cast<QInputDialog*>(dialog); id && a.text) id->setTextValue(*a.text);
            if (auto* cd = qobject_cast<QColorDialog*>(dialog); cd && a.color) cd->setCurrentColor(*a.color);
        });
}

}  // namespace vcl
