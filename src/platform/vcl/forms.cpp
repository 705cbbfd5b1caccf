/*
 * Gives forms and data modules their events, and forms their modal life cycle. ShowModal runs a
 * local event loop that loop_ points to; setModalResult, closeEvent and hideEvent merely wake it,
 * and the loop then checks the result, the close handlers and the visibility to decide whether to
 * end. Event handlers may refuse a close or delete the form, so the state is checked again after
 * they run. Key preview works through a filter on the application object.
 */
#include "platform/vcl/forms.h"

#include "platform/vcl/application.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/guard.h"
#include "platform/vcl/modal.h"

#include <cstdio>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace vcl {

namespace {
// OnCreate of a form or data module, once: guarded, or raising to the caller
// with `propagate`.
void runOnCreate(bool& created, const std::function<void()>& onCreate, QObject* sender, bool propagate) {
    if (created) return;
    // Set before the handler runs, so neither a nested call nor one after an exception runs it
    // again. A missing handler uses up the one run too.
    created = true;
    if (!onCreate) return;
    if (propagate)
        onCreate();
    else
        guard(onCreate, sender);
}
}  // namespace

void placeModalWindow(QWidget* window) {
    if (!window) return;
    QWidget* parent = window->parentWidget();
    // A window owned by a control (a panel, a button) hangs on that control's
    // window instead: whatever disables the control while a modal window is
    // open must not disable the window itself.
    if (parent && !parent->isWindow() && window->isWindow()) {
        // setParent hides the window, so its visibility is noted first and restored afterwards.
        const bool visible = window->isVisible();
        window->setParent(parent->window(), window->windowFlags() | Qt::Window);
        if (visible) window->show();
        parent = window->parentWidget();
    }
    // A window nobody placed opens centred on its owner's window, or on the
    // screen without one.
    if (window->testAttribute(Qt::WA_Moved)) return;
    // The size hint depends on style and font, which are settled by polishing.
    window->ensurePolished();
    const QSize size = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint().expandedTo(window->minimumSize());
    QRect area;
    if (parent && parent->window()->isVisible())
        area = parent->window()->frameGeometry();
    else if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty()) return;
    // For an area of 800x600 at (100, 100) the centre is (499, 399); a 400x200 window moves to
    // (299, 299).
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

Form::Form(QWidget* parent) : QWidget(parent) {
    Application::instance().addForm(this);
    // Closing must leave the object alive: ShowModal still reads it afterwards, and closeEvent
    // frees it for caFree itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

Form::~Form() {
    // Fired first, while the child widgets still exist; the QWidget base deletes them later.
    fire(OnDestroy, this);
    if (keyPreview_ && qApp) qApp->removeEventFilter(this);
    Application::instance().removeForm(this);
}

void Form::created(bool propagate) { runOnCreate(created_, OnCreate, this, propagate); }

void Form::setColor(TColor c) {
    color_ = c;
    applyColor(this, c);
}

void Form::setKeyPreview(bool v) {
    // Installing a filter again would move it to the front of the application's filters, so an
    // unchanged value does nothing.
    if (v == keyPreview_ || !qApp) {
        keyPreview_ = v;
        return;
    }
    keyPreview_ = v;
    if (v)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void Form::setMaxHeight(int h) {
    maxHeight_ = h;
    // QWIDGETSIZE_MAX is Qt's value for no limit, so 0 lifts an earlier one.
    setMaximumHeight(h > 0 ? h : QWIDGETSIZE_MAX);
}

void Form::setMaxWidth(int w) {
    maxWidth_ = w;
    setMaximumWidth(w > 0 ? w : QWIDGETSIZE_MAX);
}

void Form::setModalResult(ModalResult r) {
    modalResult_ = r;
    // Only wakes the loop; ShowModal may still reject the result if the close handlers refuse.
    // Outside ShowModal the value is just stored.
    if (r != mrNone && loop_) loop_->quit();
}

ModalResult Form::ShowModal() {
    // A result left from an earlier run would end the loop before it starts.
    modalResult_ = mrNone;
    // Turns null if a handler deletes the form; no member may be touched after that.
    QPointer<Form> self(this);
    const Qt::WindowModality oldModality = windowModality();
    setWindowModality(Qt::ApplicationModal);
    placeModalWindow(this);
    show();
    bool closeHandled = false;
    ModalResult r = runModal(this, ModalWindowInfo{QStringLiteral("Form"), windowTitle(), {}, {}, {}}, [this, self, &closeHandled] {
        closeHandled = true;
        QEventLoop loop;
        loop_ = &loop;
        while (self && modalResult_ == mrNone && isVisible()) {
            loop.exec(QEventLoop::DialogExec);
            if (!self) return ModalResult(mrCancel);
            // A ModalResult ends the loop only when the form may close.
            if (modalResult_ != mrNone) {
                CloseAction action = caHide;
                if (!runCloseHandlers(action)) {
                    // The close was refused: without clearing the result the loop condition would
                    // fail and the form would close anyway.
                    modalResult_ = mrNone;
                    continue;
                }
            }
        }
        loop_ = nullptr;
        return modalResult_ == mrNone ? ModalResult(mrCancel) : modalResult_;
    });
    if (!self) return r;
    loop_ = nullptr;
    modalResult_ = r;
    if (!closeHandled) {
        // Answered by a hook: the form closes as it would after the answer.
        CloseAction action = caHide;
        runCloseHandlers(action);
    }
    if (isVisible()) {
        // Lets a Close() called from OnHide pass closeEvent without running the close handlers
        // again.
        closing_ = true;
        hide();
        closing_ = false;
    }
    // Qt applies a change of modality when a window is next shown, so it is restored once the form
    // is hidden.
    setWindowModality(oldModality);
    return r;
}

bool Form::runCloseHandlers(CloseAction& action) {
    bool canClose = true;
    if (OnCloseQuery) {
        // Cleared only after the handler returns, so an exception that guard absorbs counts as a
        // refusal, even if canClose was still true.
        bool raised = true;
        guard([&] { OnCloseQuery(canClose); raised = false; }, this);
        if (raised) canClose = false;
    }
    if (!canClose) return false;
    if (OnClose) guard([&] { OnClose(action); }, this);
    return action != caNone;
}

void Form::Close() { close(); }

void Form::closeEvent(QCloseEvent* e) {
    if (closing_) {
        e->accept();
        return;
    }
    CloseAction action = caHide;
    if (!runCloseHandlers(action)) {
        e->ignore();
        return;
    }
    e->accept();
    if (loop_) {
        // A result already chosen is kept; closing without one means cancel.
        if (modalResult_ == mrNone) modalResult_ = mrCancel;
        loop_->quit();
    }
    // Deferred, because this event is still running on the form.
    if (action == caFree) deleteLater();
    if (action == caMinimize) {
        // An accepted close would hide the window; it has to stay to be minimized.
        e->ignore();
        showMinimized();
    }
}

void Form::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    fire(OnShow, this);
}

void Form::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    fire(OnHide, this);
    // Without this a form hidden by Hide() would leave ShowModal waiting; the loop sees it is not
    // visible and ends, with mrCancel if no result was set.
    if (loop_) loop_->quit();
}

void Form::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fire(OnResize, this);
}

void Form::keyPressEvent(QKeyEvent* e) {
    // Outside ShowModal, or with a modifier held, Escape goes on to QWidget.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && inModal()) {
        setModalResult(mrCancel);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool Form::previewKey(QKeyEvent* e) {
    bool consumed = false;
    if (OnKeyDown) {
        int key = e->key();
        guard([&] { OnKeyDown(key, e->modifiers()); }, this);
        if (key == 0) consumed = true;
    }
    // Keys without text, such as the arrows, reach OnKeyDown alone, and a key discarded there does
    // not get here.
    if (!consumed && OnKeyPress && !e->text().isEmpty()) {
        QChar ch = e->text().at(0);
        guard([&] { OnKeyPress(ch); }, this);
        if (ch.isNull()) consumed = true;
    }
    return consumed;
}

bool Form::eventFilter(QObject* watched, QEvent* e) {
    if (keyPreview_ && e->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // The filter sees the keys of the whole application, so it keeps to this form and its
        // controls. isAncestorOf stops at window borders, which leaves out dialogs the form owns.
        // Returning true stops the key before the control gets it.
        if (w == this || isAncestorOf(w)) return previewKey(static_cast<QKeyEvent*>(e));
    }
    return QWidget::eventFilter(watched, e);
}

// --- DataModule

DataModule::DataModule(QObject* parent) : QObject(parent) { Application::instance().addDataModule(this); }

DataModule::~DataModule() {
    // Fired before removal, so the handler still finds the module registered with the application.
    fire(OnDestroy, this);
    Application::instance().removeDataModule(this);
}

void DataModule::created(bool propagate) { runOnCreate(created_, OnCreate, this, propagate); }

}  // namespace vcl
