#pragma once
// The application object (one per plug-in) and the screen.
#include "platform/vcl/component.h"

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <vector>

#include <QWidget>

namespace vcl {

class Form;
class DataModule;

// Flags of Application::MessageBox and its answers.
enum MessageBoxFlags : int {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONHAND = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONASTERISK = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200
};
enum MessageBoxAnswer : int { IDOK = 1,
                              IDCANCEL = 2,
                              IDABORT = 3,
                              IDRETRY = 4,
                              IDIGNORE = 5,
                              IDYES = 6,
                              IDNO = 7 };

using ExceptionEvent = std::function<void(QObject* sender, std::exception_ptr error)>;

class Application : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title READ title WRITE setTitle)
    Q_PROPERTY(int Tag READ tag WRITE setTag NOTIFY tagChanged)
    Q_PROPERTY(QString Hint READ hint WRITE setHint NOTIFY hintChanged)
    Q_PROPERTY(QString HelpFile READ helpFile WRITE setHelpFile)
    Q_PROPERTY(bool Terminated READ terminated)
    Q_PROPERTY(bool ShowHint READ showHint WRITE setShowHint)
public:
    static Application& instance();

    QString title() const { return title_; }
    void setTitle(const QString& t) { title_ = t; }
    // The current company code.
    int tag() const { return tag_; }
    void setTag(int v);
    QString hint() const { return hint_; }
    // Stores the hint and runs OnHint (guarded) and hintChanged.
    void setHint(const QString& h);
    bool showHint() const { return showHint_; }
    void setShowHint(bool v) { showHint_ = v; }
    QString helpFile() const { return helpFile_; }
    void setHelpFile(const QString& f) { helpFile_ = f; }

    // Asks the application to end: sets the flag and emits terminateRequested.
    void Terminate();
    bool terminated() const { return terminated_; }
    // Clears the flag (a new load of the plug-in, or a test).
    void resetTerminated() { terminated_ = false; }

    // Processes pending events without blocking (the progress window, modal
    // begin/end). Never used to wait for a server answer.
    void ProcessMessages();

    // Shows the help context of the help file: runs OnHelp; answers what it
    // answers (false without one). The last context asked is kept.
    bool HelpContext(int context);
    int lastHelpContext() const { return lastHelpContext_; }

    // Message box with Windows flags; answers IDOK, IDYES, IDNO ...
    int MessageBox(const QString& text, const QString& caption, int flags = MB_OK);

    // What the guard does with an exception: OnException when set, else the
    // error's text in an error message box. rtl::EAbort is never shown.
    void handleException(QObject* sender, std::exception_ptr error) noexcept;
    // The default: shows the error's message (mtError). Public for OnException
    // handlers that want the standard display.
    void showException(std::exception_ptr error);

    // Forms and data modules alive, in creation order.
    std::vector<Form*> forms() const;
    std::vector<DataModule*> dataModules() const;
    QWidget* mainForm() const { return mainForm_; }
    void setMainForm(QWidget* f) { mainForm_ = f; }
    // Modal depth: > 0 while a modal window of the layer is open.
    int modalLevel() const { return modalLevel_; }

    // Events (public members, read them to chain).
    std::function<void()> OnHint;
    ExceptionEvent OnException;
    std::function<void()> OnModalBegin, OnModalEnd;
    std::function<bool(int context)> OnHelp;

    // Called by the layer around every modal window.
    void modalBegin();
    void modalEnd();
    // Called by Form/DataModule constructors and destructors.
    void addForm(Form* f);
    void removeForm(Form* f);
    void addDataModule(DataModule* d);
    void removeDataModule(DataModule* d);

signals:
    void terminateRequested();
    void hintChanged(const QString& hint);
    void tagChanged(int tag);
    void modalStarted();
    void modalFinished();

private:
    Application();
    QString title_, hint_, helpFile_;
    int tag_ = 0;
    bool showHint_ = true;
    bool terminated_ = false;
    int lastHelpContext_ = 0;
    int modalLevel_ = 0;
    QPointer<QWidget> mainForm_;
    std::vector<QPointer<QObject>> forms_, modules_;
};

inline Application& application() { return Application::instance(); }

// Cursor values of the runtime.
enum TCursor : int {
    crDefault = 0,
    crNone = -1,
    crArrow = -2,
    crCross = -3,
    crIBeam = -4,
    crSizeNESW = -6,
    crSizeNS = -7,
    crSizeNWSE = -8,
    crSizeWE = -9,
    crUpArrow = -10,
    crHourGlass = -11,
    crDrag = -12,
    crNoDrop = -13,
    crHSplit = -14,
    crVSplit = -15,
    crMultiDrag = -16,
    crSQLWait = -17,
    crNo = -18,
    crAppStart = -19,
    crHelp = -20,
    crHandPoint = -21,
    crSizeAll = -22
};

// The screen cursor: an application override cursor while not crDefault.
class Screen {
public:
    static int cursor();
    static void setCursor(int cursor);
    // Installs a custom cursor under a number (the "AYUDA" cursor is number 5).
    static void setCursorShape(int number, const QCursor& shape);
    static QCursor cursorShape(int cursor);
};

// Sets the screen cursor for a scope and puts the previous one back.
class CursorGuard {
public:
    explicit CursorGuard(int cursor = crHourGlass) : previous_(Screen::cursor()) { Screen::setCursor(cursor); }
    ~CursorGuard() { Screen::setCursor(previous_); }
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;

private:
    int previous_;
};

}  // namespace vcl
