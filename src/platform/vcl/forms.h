#pragma once
// Forms and data modules: owners of components with the runtime's events.
#include "platform/vcl/component.h"

#include <QObject>
#include <QWidget>

#include <functional>

class QEventLoop;

namespace vcl {

enum class CloseAction { caNone,
                         caHide,
                         caFree,
                         caMinimize };
using enum CloseAction;

// Before a modal window opens: a window owned by a control moves to that
// control's top-level window, and a window nobody placed is centred on its
// owner's window (on the screen without one).
void placeModalWindow(QWidget* window);

// Base of the forms. A .ui form calls setupUi(this) in its constructor, then
// created(): the object names are the component names. OnCreate runs in
// created() (guarded); OnShow on every show; OnClose/OnCloseQuery on close.
class Form : public QWidget, public Owner {
    Q_OBJECT
    VCL_CAPTION_AS(windowTitle, setWindowTitle)
    VCL_TAG
    Q_PROPERTY(QString Hint READ hint WRITE setHint)
    Q_PROPERTY(bool ShowHint READ showHint WRITE setShowHint)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ isVisible WRITE setVisible)
    Q_PROPERTY(bool KeyPreview READ keyPreview WRITE setKeyPreview)
    Q_PROPERTY(int ModalResult READ modalResult WRITE setModalResult)
    Q_PROPERTY(int HelpContext READ helpContext WRITE setHelpContext)
    Q_PROPERTY(int MaxHeight READ maxHeight WRITE setMaxHeight)
    Q_PROPERTY(int MaxWidth READ maxWidth WRITE setMaxWidth)
public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // Runs OnCreate once (guarded unless `propagate`: the load of the
    // plug-in wants start-up errors to reach it).
    void created(bool propagate = false);

    QString hint() const { return toolTip(); }
    void setHint(const QString& h) { setToolTip(h); }
    bool showHint() const { return showHint_; }
    void setShowHint(bool v) { showHint_ = v; }
    TColor color() const { return color_; }
    void setColor(TColor c);
    bool keyPreview() const { return keyPreview_; }
    void setKeyPreview(bool v);
    int helpContext() const { return helpContext_; }
    void setHelpContext(int v) { helpContext_ = v; }
    // Constraints.MaxHeight/MaxWidth: 0 = no limit.
    int maxHeight() const { return maxHeight_; }
    void setMaxHeight(int h);
    int maxWidth() const { return maxWidth_; }
    void setMaxWidth(int w);

    ModalResult modalResult() const { return modalResult_; }
    // Inside ShowModal a value other than mrNone closes the form.
    void setModalResult(ModalResult r);
    // Shows the form modally through the modal service; answers the
    // ModalResult (mrCancel when closed without one).
    ModalResult ShowModal();
    bool inModal() const { return loop_ != nullptr; }
    void Show() { show(); }
    void Hide() { hide(); }
    // Runs OnCloseQuery and OnClose; hides (caHide), frees later (caFree)
    // or keeps the form (caNone).
    void Close();

    std::function<void()> OnCreate, OnShow, OnHide, OnDestroy, OnResize, OnActivate;
    std::function<void(CloseAction& action)> OnClose;
    std::function<void(bool& canClose)> OnCloseQuery;
    // With KeyPreview the form sees keys before the focused control; set key
    // to 0 to discard it.
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(QChar& key)> OnKeyPress;

protected:
    QObject* ownerObject() const override { return const_cast<Form*>(this); }
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Escape that no control took closes a modal form with mrCancel, as a
    // dialog's cancel does.
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Returns false when the close was refused (OnCloseQuery) or caNone.
    bool runCloseHandlers(CloseAction& action);
    // Answers a key event seen by the form (key preview). True: consumed.
    bool previewKey(QKeyEvent* e);

private:
    friend class FormModalRunner;
    bool created_ = false;
    bool showHint_ = true;
    bool keyPreview_ = false;
    TColor color_ = clBtnFace;
    int helpContext_ = 0;
    int maxHeight_ = 0, maxWidth_ = 0;
    ModalResult modalResult_ = mrNone;
    QEventLoop* loop_ = nullptr;
    bool closing_ = false;
};

class DataModule : public QObject, public Owner {
    Q_OBJECT
    VCL_TAG
public:
    explicit DataModule(QObject* parent = nullptr);
    ~DataModule() override;
    // Runs OnCreate once (guarded unless `propagate`).
    void created(bool propagate = false);
    std::function<void()> OnCreate, OnDestroy;

protected:
    QObject* ownerObject() const override { return const_cast<DataModule*>(this); }

private:
    bool created_ = false;
};

}  // namespace vcl
