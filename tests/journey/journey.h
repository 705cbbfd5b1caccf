#pragma once
// Journeys: the program as a clerk meets it. The test process is the menu
// program: it opens a menu session, leaves the hand-off, loads the real
// libCDulvar.so by its path and embeds the form in the menu's own window
// (tools/host's code), on the xcb platform of an Xvfb display that the
// process started on a free display number. Host and plug-in share this one
// Qt application, so the test finds the windows a person sees (the active
// modal window, the focused control) and answers them with real mouse and
// key events; the program's modal service is never told what to answer.
//
// Every wait is for a window or a state, with a time-out that fails with a
// picture of the screen; every step saves a PNG of the screen under
// <build>/tests/journey/shots/<journey>/.
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QMessageBox;

namespace journey {

// The Xvfb display of this process (started by main before the Qt application).
struct Display {
    static bool start(QString* error);  // sets DISPLAY and QT_QPA_PLATFORM=xcb
    static void stop();

private:
    static bool startWindowManager(QString* error);
};

// A message box as it was shown.
struct ShownBox {
    QString title, text;
};

class Journey : public ::testing::Test {
protected:
    Journey();
    ~Journey() override;
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The menu log-in, hand-off and load as `user` with `profile` (company
    // first); the host window is shown and active when it returns. False
    // (after a failure) when the program did not come up.
    bool openProgram(const char* user, const QString& profile);
    QWidget* form() const;
    QWidget* hostWindow() const;

    // A named widget of any of the program's windows (visible ones first).
    QWidget* find(const QString& name) const;
    template <class T>
    T* find(const QString& name) const {
        return qobject_cast<T*>(find(name));
    }
    // The named widget, failing the journey (with a picture) when it is not there.
    QWidget* need(const QString& name);

    // Waits for `done`, failing with a picture of the screen after `ms`.
    bool waitFor(const std::function<bool()>& done, const QString& what, int ms = 20000);

    // Runs `trigger` (a click that opens a modal window and blocks in it) and
    // answers the modal window it opens with `answer`, which works on the
    // window with real events and must close it. Answers false when no new
    // modal window became active in time.
    bool withModal(const std::function<void()>& trigger, const std::function<void(QWidget* modal)>& answer,
                   const QString& what, int ms = 20000);
    // The same for windows that open one after the other from one trigger
    // (a question after a question): one answer per window, in order.
    bool withModals(const std::function<void()>& trigger, const std::vector<std::function<void(QWidget* modal)>>& answers,
                    const QString& what, int ms = 20000);
    std::function<void(QWidget*)> answerMessage(const QString& expectedText, const QString& button, const QString& what);
    // The same for a message box; answers with a click on the button whose
    // text (without '&') is `button`, after checking what it says.
    bool withMessage(const std::function<void()>& trigger, const QString& expectedText, const QString& button,
                     const QString& what);

    // A person's actions: a mouse click in the middle of the widget (through
    // the window system, so modality and focus rules apply), typing into the
    // focused control, a key to the focused control.
    void click(QWidget* w, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier);
    void doubleClick(QWidget* w);
    void clickAt(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier,
                 bool twice = false);
    void typeText(const QString& text);
    void key(int key, Qt::KeyboardModifiers m = Qt::NoModifier);
    // Clicks into an edit, selects all and types the text.
    void fill(QWidget* edit, const QString& text);
    // The button of a window by its text without '&'.
    QAbstractButton* button(QWidget* window, const QString& text) const;

    // A picture of the whole screen, numbered in order.
    QString shot(const QString& step);

    // Message boxes shown since the journey (or the last clearBoxes()).
    const std::vector<ShownBox>& boxes() const { return boxes_; }
    int boxesWith(const QString& text) const;
    void clearBoxes() { boxes_.clear(); }

    static zortest::ServerProcess* srv_;
    // Suggested signatories with a head assignment of a demo company (the
    // generator's summary).
    static QStringList heads(int company) { return heads_.value(company); }
    static QMap<int, QStringList> heads_;
    QTemporaryDir dir_;
    QString shotsDir_;
    int shotNumber_ = 0;
    std::vector<ShownBox> boxes_;

private:
    void unloadProgram();
    struct Host;
    std::unique_ptr<Host> host_;
    QObject* boxWatch_ = nullptr;
    class QTimer* watchdog_ = nullptr;
    int waiting_ = 0;
    std::vector<QPointer<QWidget>> claimed_;  // windows a withModal answers
    QElapsedTimer strayFor_;
};

// The demo password of every demo user (server/demo/README.md).
inline constexpr const char* kDemoPassword = "Nomina.Demo.2024";

}  // namespace journey

// Journey steps: fail the journey (no further steps) when a wait fails.
#define J_WAIT(cond, what) ASSERT_TRUE(waitFor([&] { return bool(cond); }, what))
