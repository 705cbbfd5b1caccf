/*
 * Runs GoogleTest journeys against the real plug-in on a private X display. main starts Xvfb and
 * openbox before it builds the Qt application, and stops them after the application is gone. Each
 * test gets its own runtime, registry and suite folders, while the server process and its data are
 * shared by the tests of a suite. openProgram logs in, loads the library and embeds its form; the
 * steps then act through click, typeText and key. Because a step may block inside a modal window,
 * withModals answers from a timer. A second timer closes modal windows that are not listed in
 * claimed_, and an event filter collects message boxes in boxes_.
 */
#include "journey.h"

#include "handoff.h"
#include "hostwindow.h"
#include "menulogin.h"

#include "platform/os/library.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <xcb/xcb.h>

extern char** environ;

namespace journey {

namespace {

// -1 stands for "not running". stop() tests for a positive value before it signals, because kill()
// with -1 would reach every process the user may signal.
pid_t gXvfb = -1;
pid_t gWm = -1;

// The environment wins over the built-in default, and a variable that is set but empty counts as
// unset.
QString buildPath(const char* var, const char* fallback) {
    const QByteArray v = qgetenv(var);
    return v.isEmpty() ? QString::fromLocal8Bit(fallback) : QString::fromLocal8Bit(v);
}

// Message boxes as they are shown, whoever shows them (the program's
// messages, the suite's error dialog).
class BoxWatch : public QObject {
public:
    // Keeps a reference to the caller's vector, so the filter has to be removed before that vector
    // is destroyed; TearDown does this.
    BoxWatch(std::vector<ShownBox>& out) : out_(out) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        // The title and text are copied at the moment of showing, so they can still be checked
        // after the box is deleted. Returning false below lets the event go on to the box.
        if (e->type() == QEvent::Show)
            if (auto* mb = qobject_cast<QMessageBox*>(o)) out_.push_back({mb->windowTitle(), mb->text()});
        return false;
    }

private:
    std::vector<ShownBox>& out_;
};

// Makes button texts comparable: "&Aceptar " becomes "Aceptar". The parameter is a copy because
// remove() changes the string in place.
QString plain(QString s) { return s.remove(QLatin1Char('&')).trimmed(); }

}  // namespace

// Starts the server with one end of a pipe, reads the display number it chose from the other end,
// publishes that in the environment and then starts the window manager. On false, *error holds the
// reason.
bool Display::start(QString* error) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = QStringLiteral("pipe");
        return false;
    }
    const std::string fd = std::to_string(fds[1]);
    // With -displayfd the server picks a free display number itself, so runs side by side do not
    // collide. -noreset keeps it from starting afresh when its last client disconnects.
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1000x24", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn is done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child needs only the write end, which it inherits under the same number that was passed
    // to it as text.
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const int rc = posix_spawnp(&gXvfb, "Xvfb", &fa, nullptr, argv.data(), environ);
    // The parent also gives up its write end after the spawn. Otherwise the read below would never
    // see end of file if Xvfb exits without writing a number.
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        *error = QStringLiteral("Xvfb could not be started (package xvfb)");
        return false;
    }
    // Xvfb writes the display number it took once it accepts clients.
    std::string number;
    QElapsedTimer t;
    t.start();
    // Each poll gets what is left of the 20 s: 3 s in, it is handed 17000 ms. The number is read
    // byte by byte up to the newline, so '9', '9', '\n' gives "99".
    while (t.elapsed() < 20000) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, int(20000 - t.elapsed())) <= 0) break;
        char c;
        if (::read(fds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    // Nothing read covers a time-out, an early exit of Xvfb and a read error alike. stop() ends
    // and reaps the child in each case.
    if (number.empty()) {
        *error = QStringLiteral("Xvfb gave no display number within 20 s");
        stop();
        return false;
    }
    // Set before the window manager starts: xcb_connect(nullptr) below takes the display from
    // DISPLAY, and openbox gets it through environ. Qt reads both variables when the application
    // is built.
    qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
    qputenv("QT_QPA_PLATFORM", "xcb");
    return startWindowManager(error);
}

// The desktop's window manager: it gives the focus to new windows and back to
// the window a dialog leaves. Ready once it has set its check window on the
// root (_NET_SUPPORTING_WM_CHECK), which the test waits for as an X event.
bool Display::startWindowManager(QString* error) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        *error = QStringLiteral("cannot connect to the Xvfb display");
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Property changes on the root window are requested before openbox is spawned, so the server
    // reports its mark from the start.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    // The 0 makes the server create the atom if no client has named it yet, so there is an id to
    // ask for before openbox runs. The length leaves out the terminating null: 24 of the 25 bytes.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t check = atom ? atom->atom : XCB_NONE;
    free(atom);
    xcb_flush(c);

    std::vector<std::string> args{"openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&gWm, "openbox", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        xcb_disconnect(c);
        *error = QStringLiteral("the window manager could not be started (package openbox, scripts/deps.sh)");
        return false;
    }
    // A property that is not set yet comes back with length 0, and a failed request gives a null
    // reply; both count as not ready.
    const auto ready = [&] {
        xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool set = r && xcb_get_property_value_length(r) > 0;
        free(r);
        return set;
    };
    QElapsedTimer t;
    t.start();
    bool ok = ready();
    // A wake-up only says that some property of the root changed. The queued events are therefore
    // drained, so that they do not wake the next poll again, and the property itself is looked up
    // anew.
    while (!ok && t.elapsed() < 20000) {
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&p, 1, int(20000 - t.elapsed())) <= 0) break;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) free(e);
        ok = ready();
    }
    xcb_disconnect(c);
    if (!ok) *error = QStringLiteral("the window manager did not come up within 20 s");
    return ok;
}

// The window manager goes first because it is a client of the display. waitpid reaps each child so
// that no zombie stays behind, and the reset to -1 makes a second call do nothing.
void Display::stop() {
    if (gWm > 0) {
        ::kill(gWm, SIGTERM);
        int status = 0;
        ::waitpid(gWm, &status, 0);
        gWm = -1;
    }
    if (gXvfb <= 0) return;
    ::kill(gXvfb, SIGTERM);
    int status = 0;
    ::waitpid(gXvfb, &status, 0);
    gXvfb = -1;
}

// What one openProgram call holds. The window is declared last, so it is destroyed before the
// entry points and the library handle.
struct Journey::Host {
    os::LibHandle lib = nullptr;
    zorhost::PluginEntryPoints entry;
    std::unique_ptr<zorhost::HostWindow> window;
};

// Defined here and not in the header because the unique_ptr to Host needs the complete type to
// destroy it.
Journey::Journey() = default;
Journey::~Journey() = default;

zortest::ServerProcess* Journey::srv_ = nullptr;
QMap<int, QStringList> Journey::heads_;

// The seed callback fills the server's database with zordemo and reads the tool's printed summary.
// It throws if the tool fails, so no journey goes on with half-made data.
void Journey::SetUpTestSuite() {
    zortest::ServerOptions o;
    o.seed = [](zortest::ServerProcess& s) {
        std::string summary;
        if (zortest::runCommand({zortest::binDir() + "/zordemo", "--db", s.dbPath(), "--size", "1", "--fast-hash"}, &summary) != 0)
            throw std::runtime_error("zordemo failed: " + summary);
        // The signatories the generator suggests, per company.
        static const QRegularExpression head(QStringLiteral("^\\s*empresa (\\d+)\\s+(\\d+)\\s.*\\(jefatura\\)"));
        // A line such as "empresa 1  104 x (jefatura)" adds "104" to heads_[1]. Lines without
        // "(jefatura)" do not match and are skipped.
        for (const QString& line : QString::fromStdString(summary).split(u'\n'))
            if (const auto m = head.match(line); m.hasMatch()) heads_[m.captured(1).toInt()] << m.captured(2);
    };
    srv_ = new zortest::ServerProcess(o);
}

void Journey::TearDownTestSuite() {
    delete srv_;
    srv_ = nullptr;
}

// A failed ASSERT returns from here early, and GoogleTest still calls TearDown, which therefore
// has to cope with the watchdog and the event filter being null.
void Journey::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_NE(srv_, nullptr);
    ASSERT_GE(heads(1).size(), 2) << "the demo summary names no two heads of company 1";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    shotsDir_ = QDir(QStringLiteral(ZOR_JOURNEY_SHOTS_DIR))
                    .filePath(QStringLiteral("%1.%2").arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name())));
    // The folder is named after the suite and the test. It is emptied first, so pictures of an
    // earlier run do not mix with this one's.
    QDir(shotsDir_).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(shotsDir_));
    // A user's own places: runtime folder (hand-off), registry, suite folder.
    const QString runtime = dir_.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // These have to be in the environment before openProgram, which writes the hand-off and loads
    // the plug-in in this same process.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("ZOR_REGISTRY_FILE", QFile::encodeName(dir_.filePath(QStringLiteral("registry.ini"))));
    qputenv("ZOR_SUITE_ROOT", QFile::encodeName(dir_.filePath(QStringLiteral("suite"))));
    // Writes the chosen folder back: a value from outside stays as it is, and otherwise the
    // built-in default becomes visible to code that reads the variable.
    qputenv("ZOR_LIB_DIR", QFile::encodeName(buildPath("ZOR_LIB_DIR", ZOR_TEST_LIB_DIR)));
    QDir().mkpath(dir_.filePath(QStringLiteral("suite")));
    boxWatch_ = new BoxWatch(boxes_);
    qApp->installEventFilter(boxWatch_);
    // A window nobody expected (no withModal waits for it) fails the journey
    // after a while and is closed, so that the step that opened it returns.
    watchdog_ = new QTimer;
    // The timer also fires inside the event loop of a modal window, which is how it can act while
    // the step that opened the window is still blocked.
    watchdog_->setInterval(100);
    QObject::connect(watchdog_, &QTimer::timeout, [this] {
        QWidget* m = QApplication::activeModalWidget();
        // claimed_ holds QPointers, which turn null when their window is deleted. A new window at
        // the same address is therefore not taken for a claimed one.
        const bool claimed = std::any_of(claimed_.begin(), claimed_.end(), [m](const QPointer<QWidget>& c) { return c == m; });
        if (!m || claimed) {
            strayFor_.invalidate();
            return;
        }
        // Counts how long unclaimed modal windows have been seen without a break. A tick with no
        // modal window, or with a claimed one, clears the clock; 15000 ms in a row lead to the
        // failure below.
        if (!strayFor_.isValid()) strayFor_.start();
        if (strayFor_.elapsed() < 15000) return;
        strayFor_.invalidate();
        const QString file = shot(QStringLiteral("unexpected-window"));
        QString text = m->windowTitle();
        if (auto* mb = qobject_cast<QMessageBox*>(m)) text += QStringLiteral(": ") + mb->text();
        ADD_FAILURE() << "a window nobody expected stayed open: " << m->objectName().toStdString() << " " << text.toStdString()
                      << " (screen: " << file.toStdString() << ")";
        // Rejecting a dialog ends its exec() with a rejected result, so the blocked step returns.
        // Other widgets have no reject() and are closed.
        if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
        else
            m->close();
    });
    watchdog_->start();
}

void Journey::TearDown() {
    // The watchdog goes first, so that it does not report windows while they are being closed
    // here.
    delete watchdog_;
    watchdog_ = nullptr;
    // A journey that failed inside a window leaves it open: close what is left.
    for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
        // At most ten rounds, because a window may refuse to close or open another one. The events
        // are processed after each round so that the next look sees the result.
        QWidget* m = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
        else
            m->close();
        QCoreApplication::processEvents();
    }
    // Comes before the filter is removed, so message boxes shown while unloading are still
    // recorded.
    unloadProgram();
    qApp->removeEventFilter(boxWatch_);
    delete boxWatch_;
    boxWatch_ = nullptr;
}

// Copes with a start that stopped halfway: host_ may be missing, or be there without a window.
void Journey::unloadProgram() {
    if (!host_) return;
    if (host_->window) {
        host_->window->close();  // unloads the plug-in as the menu does
        host_->window.reset();
    }
    host_.reset();
    QCoreApplication::processEvents();
}

// Goes through the menu's steps in order: log in, leave the mark in the parameter file and the
// registry, load the library, look up its entry points, embed the returned window and wait until
// the host is active. On a failure partway host_ stays set, and unloadProgram clears it in
// TearDown.
bool Journey::openProgram(const char* user, const QString& profile) {
    host_ = std::make_unique<Host>();
    const zorhost::MenuLoginResult login =
        zorhost::menuLogin(QStringLiteral("127.0.0.1"), srv_->port(), QString::fromLatin1(user), QString::fromLatin1(kDemoPassword));
    if (!login.ok) {
        ADD_FAILURE() << "menu log-in: " << login.error.toStdString();
        return false;
    }
    const QString libDir = buildPath("ZOR_LIB_DIR", ZOR_TEST_LIB_DIR);
    // Both arguments are filled in at once, so a percent sign in the profile is not taken for a
    // placeholder. Profile "1" and user "u7" give "KDulvar;1;u7". A failed write is recorded as a
    // failure, but the load is still tried.
    const QString mark = QStringLiteral("KDulvar;%1;%2").arg(profile, QString::fromLatin1(user));
    if (const QString e = zorhost::writeParams(libDir, mark); !e.isEmpty()) ADD_FAILURE() << e.toStdString();
    if (const QString e = zorhost::writeRegistryMark(mark); !e.isEmpty()) ADD_FAILURE() << e.toStdString();
    host_->lib = os::loadLibrary(QDir(libDir).filePath(QStringLiteral("libCDulvar.so")));
    if (!host_->lib) {
        ADD_FAILURE() << "libCDulvar.so: " << os::lastLoadError().toStdString();
        return false;
    }
    auto& e = host_->entry;
    // The functions are found by name at run time, so the compiler cannot check the casts: the
    // types have to match what the library exports.
    e.load = reinterpret_cast<ZorLoadDllWFn>(os::getProcAddress(host_->lib, "ZorLoadDllW"));
    e.unload = reinterpret_cast<ZorUnLoadDllFn>(os::getProcAddress(host_->lib, "ZorUnLoadDll"));
    e.resize = reinterpret_cast<CambiarTamanoFn>(os::getProcAddress(host_->lib, "CambiarTamano"));
    if (!e.load || !e.unload || !e.resize) {
        ADD_FAILURE() << "the plug-in lacks its entry points";
        return false;
    }
    host_->window = std::make_unique<zorhost::HostWindow>(e);
    // Returns a pointer into the string's own buffer. The strings passed to load below are named
    // objects or parameters that live until the call is over; a temporary that ended earlier would
    // leave the pointer dangling.
    const auto u16 = [](const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); };
    const QString server = QStringLiteral("127.0.0.1:%1").arg(srv_->port());
    const QString usuario = QString::fromLatin1(user), clave = QString::fromLatin1(kDemoPassword);
    const QString version = QStringLiteral("14.0.0;%1").arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    const std::uint32_t id = e.load(0, u"DCOM", u16(login.session), u16(server), u16(usuario), u16(clave), u16(profile),
                                    u"", u16(version));
    // The one exit that records no failure itself, so a caller has to look at the result.
    if (id == 0) return false;
    if (!host_->window->embed(id)) {
        ADD_FAILURE() << "the window the load returned is not there";
        return false;
    }
    host_->window->show();
    host_->window->activateWindow();
    // Activation is granted by the window manager some time after the request. Keys sent before
    // that would find no focused control.
    if (!waitFor([&] { return QApplication::activeWindow() == host_->window.get(); }, QStringLiteral("host window active")))
        return false;
    return true;
}

// Null before openProgram has made the window and again after unloadProgram.
QWidget* Journey::form() const { return host_ && host_->window ? host_->window->form() : nullptr; }
QWidget* Journey::hostWindow() const { return host_ ? host_->window.get() : nullptr; }

// A visible match in any window wins at once; otherwise the first hidden one is returned. A result
// that is not null may therefore still be hidden.
QWidget* Journey::find(const QString& name) const {
    QWidget* hidden = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name) {
            if (top->isVisible()) return top;
            hidden = hidden ? hidden : top;
        }
        for (QWidget* w : top->findChildren<QWidget*>(name)) {
            if (w->isVisible()) return w;
            hidden = hidden ? hidden : w;
        }
    }
    return hidden;
}

// The condition stores its last result in w, so the widget found is the one returned. After 5 s
// without a match the failure is recorded and null is returned, which the caller has to handle.
QWidget* Journey::need(const QString& name) {
    QWidget* w = nullptr;
    waitFor([&] { return (w = find(name)) != nullptr; }, QStringLiteral("widget %1").arg(name), 5000);
    return w;
}

// Events keep running while it waits, so the program can reach the state. On a time-out the
// picture is taken first, and the message names the active, focused and modal widgets as
// "objectName:ClassName".
bool Journey::waitFor(const std::function<bool()>& done, const QString& what, int ms) {
    if (QTest::qWaitFor(done, ms)) return true;
    const QString file = shot(QStringLiteral("timeout-") + what);
    const auto name = [](QWidget* w) { return w ? (w->objectName() + QLatin1Char(':') + QLatin1String(w->metaObject()->className())).toStdString() : std::string("none"); };
    ADD_FAILURE() << "timed out after " << ms << " ms waiting for: " << what.toStdString() << " (screen: " << file.toStdString()
                  << "; active window " << name(QApplication::activeWindow()) << ", focus " << name(QApplication::focusWidget())
                  << ", modal " << name(QApplication::activeModalWidget()) << ")";
    return false;
}

bool Journey::withModal(const std::function<void()>& trigger, const std::function<void(QWidget*)>& answer, const QString& what,
                        int ms) {
    return withModals(trigger, {answer}, what, ms);
}

// The trigger may not return until its windows are closed, so the answers cannot simply follow it.
// A timer started beforehand runs in whichever event loop is active, finds each new modal window
// and calls the next answer on it. The answer has to close its window.
bool Journey::withModals(const std::function<void()>& trigger, const std::vector<std::function<void(QWidget*)>>& answers,
                         const QString& what, int ms) {
    // A modal window that is already open is not the trigger's. Without this, a step started
    // inside a dialog would be answered on that dialog.
    QPointer<QWidget> before = QApplication::activeModalWidget();
    // Windows open already (the one this window may open from) are not the new one.
    std::vector<QPointer<QWidget>> known;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) known.emplace_back(top);
    const auto isKnown = [&known](QWidget* w) {
        return std::any_of(known.begin(), known.end(), [w](const QPointer<QWidget>& k) { return k == w; });
    };
    ++waiting_;
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{waiting_};
    std::size_t next = 0;  // the answer for the next window
    QElapsedTimer clock, unfocused;
    clock.start();
    QTimer poll;
    poll.setInterval(15);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* m = QApplication::activeModalWidget();
        const bool fresh = m && m != before && !isKnown(m) && m->isVisible();
        // The first tick without focus only starts the clock. After 500 ms the window is activated
        // and the clock cleared, so a further try comes only after another 500 ms.
        if (fresh && QApplication::activeWindow() != m) {
            // A box with no window under it (opened while none was active)
            // may come up without the focus: the person clicks on it first.
            if (!unfocused.isValid()) unfocused.start();
            else if (unfocused.elapsed() > 500)
                m->activateWindow(), unfocused.invalidate();
        }
        // Adding the window to known keeps it from being answered twice while it closes. With two
        // answers, the first window takes answers[0] and next becomes 1; the second takes
        // answers[1], next becomes 2 and the polling stops. Restarting the clock gives each window
        // its own limit of ms. The window is claimed before the answer runs, so the watchdog
        // leaves it alone however long the answer takes.
        if (fresh && QApplication::activeWindow() == m) {
            // Each answer runs once, on its own window; the next one waits
            // for the window that opens after it (a question after a question).
            known.emplace_back(m);
            const auto& answer = answers[next++];
            if (next == answers.size()) poll.stop();
            clock.restart();
            claimed_.push_back(m);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();  // painted before it is looked at
            // Remembers how many results the test has so far. A different number after the answer
            // is taken as a failed check.
            const int failures = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
            answer(m);
            // An answer that failed leaves the window open: it is closed so the journey can end.
            QPointer<QWidget> still(m);
            // The pointer is guarded because the answer normally closes the window, which may
            // delete it.
            if (still && still->isVisible() &&
                ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failures) {
                if (auto* d = qobject_cast<QDialog*>(still.data())) d->reject();
                else
                    still->close();
            }
            return;
        }
        if (clock.elapsed() > ms) {
            poll.stop();
            const QString file = shot(QStringLiteral("timeout-") + what);
            // next counts the answers already used, so with none used of two this reads "window 1
            // of 2".
            ADD_FAILURE() << "no modal window became active: " << what.toStdString() << " (window " << next + 1 << " of "
                          << answers.size() << "; screen: " << file.toStdString() << ")";
            // Whatever is open instead is closed, so that the trigger returns.
            if (QWidget* other = QApplication::activeModalWidget(); other && other != before && !isKnown(other)) {
                if (auto* d = qobject_cast<QDialog*>(other)) d->reject();
                else
                    other->close();
            }
        }
    });
    poll.start();
    // Polling has to be running already, since this call may block until the answers have closed
    // the windows.
    trigger();
    // The windows may open after the trigger returned (a queued click).
    // Whether it ended in time shows in the answers counted below.
    (void)QTest::qWaitFor([&] { return !poll.isActive(); }, ms + 1000);
    // The wait above lasts a second longer than ms, so that the timer's own time-out, with its
    // picture, comes first. The timer is stopped in any case because its lambda refers to locals
    // of this call.
    poll.stop();
    // True means that each answer was run, not that the checks inside it passed.
    return next == answers.size();
}

// A message box answered with a button, after checking what it says.
std::function<void(QWidget*)> Journey::answerMessage(const QString& expectedText, const QString& buttonText, const QString& what) {
    // The strings are captured by value because the function is called after answerMessage has
    // returned. The checks are EXPECT and not ASSERT, so a wrong text is reported and the button
    // is still pressed, which lets the trigger return.
    return [this, expectedText, buttonText, what](QWidget* m) {
        shot(what);
        auto* mb = qobject_cast<QMessageBox*>(m);
        EXPECT_NE(mb, nullptr) << what.toStdString() << ": not a message box but " << m->metaObject()->className();
        if (mb) {
            EXPECT_TRUE(mb->text().contains(expectedText)) << "message: " << mb->text().toStdString();
        }
        // An empty button text means the default button, or the first one in the box if it has no
        // default. value(0) gives null for a box without buttons.
        QAbstractButton* b = nullptr;
        if (!buttonText.isEmpty()) b = button(m, buttonText);
        else if (mb)
            b = mb->defaultButton() ? static_cast<QAbstractButton*>(mb->defaultButton()) : mb->buttons().value(0);
        EXPECT_NE(b, nullptr) << "no button " << buttonText.toStdString();
        if (b) click(b);
    };
}

bool Journey::withMessage(const std::function<void()>& trigger, const QString& expectedText, const QString& buttonText,
                          const QString& what) {
    return withModal(trigger, answerMessage(expectedText, buttonText, what), what);
}

void Journey::click(QWidget* w, Qt::MouseButton b, Qt::KeyboardModifiers m) {
    ASSERT_NE(w, nullptr);
    // A check box or radio button is clicked on its box, where a person aims.
    const bool boxed = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
    // A box 100 wide and 20 high is clicked at (8, 10). One only 10 wide is clicked at x = 5, so
    // the point stays inside it.
    clickAt(w, boxed ? QPoint(std::min(8, w->width() / 2), w->height() / 2) : w->rect().center(), b, m);
}

void Journey::clickAt(QWidget* w, QPoint at, Qt::MouseButton b, Qt::KeyboardModifiers m, bool twice) {
    ASSERT_NE(w, nullptr);
    // Through the window system, on the window: the click reaches whatever
    // the window has at that point, as a person's click does (a control that
    // lets clicks through, a window blocked by a modal one, a disabled button).
    QWidget* top = w->window();
    QWindow* win = top->windowHandle();
    ASSERT_NE(win, nullptr) << "no native window for " << w->objectName().toStdString();
    // The event goes to the top-level window, so the point has to be in its coordinates: (5, 5) in
    // a widget that sits at (30, 40) becomes (35, 45).
    const QPoint p = w->mapTo(top, at);
    if (twice) QTest::mouseDClick(win, b, m, p);
    else
        QTest::mouseClick(win, b, m, p);
}

void Journey::doubleClick(QWidget* w) {
    ASSERT_NE(w, nullptr);
    clickAt(w, w->rect().center(), Qt::LeftButton, Qt::NoModifier, true);
}

void Journey::typeText(const QString& text) {
    // Each key goes where the focus is then (the first key may open an editor).
    // A click that activates a window gives its control the focus once the
    // window manager has handed the window the input focus: wait for that, as
    // a person sees the caret before typing.
    for (QChar c : text) {
        // When no control gets the focus in time, this returns and the rest of the text is not
        // typed.
        ASSERT_TRUE(waitFor([] { return QApplication::focusWidget() != nullptr; }, QStringLiteral("a control with the focus"), 5000))
            << "no control has the focus";
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    }
}

// An open popup, such as a menu or a drop-down list, comes before the focused control. Within it
// the key goes to its focused child, or to the popup itself if it has none.
void Journey::key(int k, Qt::KeyboardModifiers m) {
    QWidget* f = QApplication::activePopupWidget();
    if (f && f->focusWidget()) f = f->focusWidget();
    if (!f) {
        ASSERT_TRUE(waitFor([] { return QApplication::focusWidget() != nullptr; }, QStringLiteral("a control with the focus"), 5000))
            << "no control has the focus";
        f = QApplication::focusWidget();
    }
    QTest::keyClick(f, Qt::Key(k), m);
}

// Waits until the edit itself has the focus, because key() and typeText() send to whatever is
// focused. Ctrl+A selects the old text, so the first character typed replaces it; an empty text
// types nothing and leaves the old one selected.
void Journey::fill(QWidget* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    click(edit);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == edit; }, QStringLiteral("focus in %1").arg(edit->objectName()), 5000));
    key(Qt::Key_A, Qt::ControlModifier);
    typeText(text);
}

// Returns the first visible match, enabled or not. "&Aceptar" is found as "aceptar"; the text
// passed in is not stripped, so it must come without '&'.
QAbstractButton* Journey::button(QWidget* window, const QString& text) const {
    if (!window) return nullptr;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && plain(b->text()).compare(text, Qt::CaseInsensitive) == 0) return b;
    return nullptr;
}

// Delivers posted events first, so that pending updates can show in the picture. Other characters
// than letters, digits, '_', '.' and '-' become a dash: "host window active" as the third picture
// gives "03-host-window-active.png". The path is returned even if nothing could be saved.
QString Journey::shot(const QString& step) {
    QCoreApplication::sendPostedEvents();
    QString clean = step;
    clean.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]+")), QStringLiteral("-"));
    const QString file = QDir(shotsDir_).filePath(QStringLiteral("%1-%2.png").arg(++shotNumber_, 2, 10, QLatin1Char('0')).arg(clean));
    if (QScreen* s = QGuiApplication::primaryScreen()) s->grabWindow(0).save(file, "PNG");
    return file;
}

// Searches the text of the boxes, not their titles, with upper and lower case distinct. An empty
// string matches each recorded box.
int Journey::boxesWith(const QString& text) const {
    int n = 0;
    for (const ShownBox& b : boxes_)
        if (b.text.contains(text)) ++n;
    return n;
}

}  // namespace journey

// The journeys' own main: the display first, then the Qt application on it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests runs none of them, so it needs neither Xvfb nor openbox nor a Qt
    // application. The flag is known only after InitGoogleTest has parsed the arguments.
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    if (!listing) {
        QString error;
        if (!journey::Display::start(&error)) {
            std::fprintf(stderr, "journey: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }
    if (listing) return RUN_ALL_TESTS();
    int rc = 0;
    {
        // The inner block destroys the application, and with it the connection to the display,
        // before stop() ends the X server.
        QApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("zorhost"));
        rc = RUN_ALL_TESTS();
    }
    journey::Display::stop();
    return rc;
}
