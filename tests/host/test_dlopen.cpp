// The real libCDulvar.so, opened the way a host opens it: the entry points
// looked up by name, sharing the test's Qt application.
#include "host/cdulvar.h"
#include "zorcompanions.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointingDevice>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/client_support.h"
#include "support/own_process.h"
#include "support/qt_app.h"
#include "support/server_process.h"

#include <QTemporaryDir>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

std::string libPath(const char* file) {
    const char* dir = std::getenv("ZOR_LIB_DIR");
    return std::string(dir && *dir ? dir : ZOR_TEST_LIB_DIR) + "/" + file;
}

class Plugin {
public:
    Plugin() {
        handle_ = dlopen(libPath("libCDulvar.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) ADD_FAILURE() << dlerror();
    }
    // Left loaded until the process ends, as the host leaves it: its Qt
    // objects and statics go with the process.
    ~Plugin() = default;
    template <class F>
    F fn(const char* name) const {
        void* p = handle_ ? dlsym(handle_, name) : nullptr;
        if (!p) ADD_FAILURE() << "missing export " << name;
        return reinterpret_cast<F>(p);
    }
    bool ok() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

QApplication& app() { return zortest::QtApp::get(); }

// A real application server with the user ANA (type D, company 305), the
// class registry pointing at it and a menu session of the user: the form's
// start-up succeeds.
class Server {
public:
    Server()
        : srv_(zortest::ServerOptions{{}, false, &Server::seed, {}, 20000}), registry_(srv_.port()) {
        qputenv("ZOR_REGISTRY_FILE", QFile::encodeName(dir_.filePath("registry.ini")));
    }
    // A menu session of the user.
    const char16_t* key(const char* user) {
        key_ = QString::fromStdString(zortest::menuKey(srv_.port(), user, "secreta"));
        return reinterpret_cast<const char16_t*>(key_.utf16());
    }

private:
    static void seed(zortest::ServerProcess& s) {
        s.addCompany(305, "Trescientos Cinco");
        s.addCompany(1, "Uno");
        s.addUser("ANA", "secreta", 'D');
        s.grant("ANA", 305, "SS");
        s.addUser("LUIS", "secreta", 'A');
        s.grant("LUIS", 1, "SSS");
    }
    QTemporaryDir dir_;
    zortest::ServerProcess srv_;
    zortest::ClassRegistryFile registry_;
    QString key_;
};

// The suite's error dialog, answered: what the form's start-up reports is
// kept instead of shown.
class ErrorDialog {
public:
    ErrorDialog() {
        handle_ = dlopen(libPath("libZorError.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle_) {
            ADD_FAILURE() << dlerror();
            return;
        }
        set_ = reinterpret_cast<ZorErrorSetHookFn>(dlsym(handle_, "ZorErrorSetHook"));
        if (set_) set_(&ErrorDialog::capture, this);
    }
    ~ErrorDialog() {
        if (set_) set_(nullptr, nullptr);
    }
    QStringList messages;

private:
    static void capture(const ZorErrorInfo* info, void* self) {
        static_cast<ErrorDialog*>(self)->messages << QString::fromUtf16(info->errorMessage);
    }
    void* handle_ = nullptr;
    ZorErrorSetHookFn set_ = nullptr;
};

// The library stays loaded once a case opened it, as a host leaves it; the
// cases that need a process without a Qt application run in one of their own.
TEST(PluginLibrary, ExportsExactlyTheEntryPoints) {
    Plugin p;
    ASSERT_TRUE(p.ok());
    for (const char* name : {"ZorLoadDllW", "ZorLoadDll", "ZorUnLoadDll", "getServerGuidNet", "getServerNameNet",
                             "getServerPublicT", "getServerGuidNetW", "getServerNameNetW", "getServerPublicTW",
                             "CambiarAltura", "CambiarTamano", "CambiarTamanoW"})
        EXPECT_NE(p.fn<void*>(name), nullptr) << name;
    // Internal symbols stay inside the library.
    void* h = dlopen(libPath("libCDulvar.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dlsym(h, "_ZN7session10gStFiltroE"), nullptr);
    EXPECT_EQ(dlsym(h, "_ZN3host13createObjectsEv"), nullptr);
    dlclose(h);
}

TEST(PluginLibrary, ServerIdentityBeforeAnyLoad) {
    if (!zortest::inOwnProcess()) return;
    Plugin p;
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    const struct {
        const char* w;
        const char* b;
        const char16_t* value;
    } cases[] = {{"getServerGuidNetW", "getServerGuidNet", u"{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}"},
                 {"getServerNameNetW", "getServerNameNet", u"KDulvarBD.KDulvar"},
                 {"getServerPublicTW", "getServerPublicT", u"a1d9e40c7f3b8e26"}};
    for (const auto& c : cases) {
        const char16_t* w = nullptr;
        p.fn<ZorGetServerWFn>(c.w)(&w);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::u16string(w), std::u16string(c.value)) << c.w;
        const char16_t* again = nullptr;
        p.fn<ZorGetServerWFn>(c.w)(&again);
        EXPECT_EQ(again, w) << "the same constant every time";

        // Into an empty variable, then over a previous string that the call frees.
        BSTR b = nullptr;
        p.fn<ZorGetServerBstrFn>(c.b)(&b);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::u16string(b, SysStringLen(b)), std::u16string(c.value)) << c.b;
        BSTR previous = SysAllocString(u"valor anterior");
        BSTR var = previous;
        p.fn<ZorGetServerBstrFn>(c.b)(&var);
        EXPECT_NE(var, previous);
        EXPECT_EQ(std::u16string(var, SysStringLen(var)), std::u16string(c.value));
        SysFreeString(var);
        SysFreeString(b);
    }
    // Nothing was loaded for them: no Qt application appeared.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(PluginLibrary, AStartUpThatFailsAnswersZeroAndLeavesNoForm) {
    app();
    ErrorDialog errors;
    Plugin p;
    ASSERT_TRUE(p.ok());
    // Nothing listens on the bridge's port: the start-up reports the failed
    // connection through the suite's error dialog and the load embeds nothing.
    const std::uint32_t id = p.fn<ZorLoadDllWFn>("ZorLoadDllW")(0, u"NET", u"menu-key", u"127.0.0.1:9", u"ANA",
                                                                u"cred", u"305DSS", u"\"AND X = 1\"", u"14.0;2024-05-17");
    EXPECT_EQ(id, 0u);
    ASSERT_FALSE(errors.messages.isEmpty());
    EXPECT_TRUE(errors.messages.first().startsWith(QStringLiteral("SDCOM DCOMCnction. Non successful connection Server!")))
        << errors.messages.first().toStdString();
    QObject* owner = app().property("CDulvarApplication").value<QObject*>();
    ASSERT_NE(owner, nullptr);
    int count = -1;
    ASSERT_TRUE(QMetaObject::invokeMethod(owner, "componentCount", Q_RETURN_ARG(int, count)));
    EXPECT_EQ(count, 0);
    for (QWidget* w : QApplication::allWidgets()) EXPECT_NE(w->objectName(), QStringLiteral("FrmDulvar"));
    p.fn<ZorUnLoadDllFn>("ZorUnLoadDll")();
}

TEST(PluginLibrary, LoadEmbedsResizesAndUnloadsInOrder) {
    app();
    Server server;
    ErrorDialog errors;
    Plugin p;
    ASSERT_TRUE(p.ok());
    const std::uint32_t id = p.fn<ZorLoadDllWFn>("ZorLoadDllW")(0, u"DCOM", server.key("ANA"), u"", u"ANA", u"secreta",
                                                                u"305DSS", u"\"AND X = 1\"", u"14.0;2024-05-17");
    ASSERT_NE(id, 0u) << errors.messages.join("; ").toStdString();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join("; ").toStdString();

    QWidget* form = QWidget::find(WId(id));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("FrmDulvar"));

    // The library's application object holds the four objects in creation order.
    QObject* owner = app().property("CDulvarApplication").value<QObject*>();
    ASSERT_NE(owner, nullptr);
    QStringList names;
    ASSERT_TRUE(QMetaObject::invokeMethod(owner, "componentNames", Q_RETURN_ARG(QStringList, names)));
    EXPECT_EQ(names, (QStringList{"DtmDulvar", "DtmReporte", "FrmDulvar", "Captura"}));

    // The host embeds the form in its own window.
    QWidget frame;
    form->setParent(&frame);
    form->show();
    frame.show();
    EXPECT_EQ(form->window(), &frame);

    p.fn<CambiarTamanoFn>("CambiarTamano")(600, 800);
    EXPECT_EQ(form->maximumHeight(), 582);
    EXPECT_EQ(form->maximumWidth(), 798);
    p.fn<CambiarAlturaFn>("CambiarAltura")(18);
    EXPECT_EQ(form->maximumHeight(), 0);
    EXPECT_EQ(form->maximumWidth(), 798);

    // A text that is no integer: nothing resized (the message box it shows is
    // answered by the component layer here; its text is checked in process).
    p.fn<CambiarTamanoWFn>("CambiarTamanoW")(u"abc", u"900");
    EXPECT_EQ(form->maximumHeight(), 0);
    EXPECT_EQ(form->maximumWidth(), 798);

    QStringList destroyed;
    for (int i = 0; i < 4; ++i) {
        QObject* o = nullptr;
        ASSERT_TRUE(QMetaObject::invokeMethod(owner, "component", Q_RETURN_ARG(QObject*, o), Q_ARG(int, i)));
        ASSERT_NE(o, nullptr);
        const QString name = o->objectName();
        QObject::connect(o, &QObject::destroyed, [&destroyed, name] { destroyed << name; });
    }
    p.fn<ZorUnLoadDllFn>("ZorUnLoadDll")();
    EXPECT_EQ(destroyed, (QStringList{"FrmDulvar", "Captura", "DtmReporte", "DtmDulvar"}));
    EXPECT_EQ(QWidget::find(WId(id)), nullptr);
    EXPECT_TRUE(frame.findChildren<QWidget*>(QStringLiteral("FrmDulvar")).isEmpty());
}

TEST(PluginLibrary, AHostWithoutQtGetsAnApplicationFromTheLoad) {
    if (!zortest::inOwnProcess()) return;
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    Server server;
    ErrorDialog errors;
    Plugin p;
    ASSERT_TRUE(p.ok());
    BSTR b[8];
    const char16_t* texts[8] = {u"DCOM", server.key("LUIS"), u"", u"LUIS", u"secreta", u"1ASSS", u"", u"1;2"};
    for (int i = 0; i < 8; ++i) b[i] = SysAllocString(texts[i]);
    const std::uint32_t id = p.fn<ZorLoadDllFn>("ZorLoadDll")(0, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    for (BSTR s : b) SysFreeString(s);
    ASSERT_NE(id, 0u) << errors.messages.join("; ").toStdString();
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    QWidget* form = QWidget::find(WId(id));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("FrmDulvar"));
    p.fn<ZorUnLoadDllFn>("ZorUnLoadDll")();
    EXPECT_EQ(QWidget::find(WId(id)), nullptr);
    // Qt makes some globals on first use, after the load made the application
    // (the fallback pointing device of a platform without input devices): the
    // process still ends cleanly with the library's application alive (the
    // exit status of this case's own process is checked).
    EXPECT_NE(QPointingDevice::primaryPointingDevice(), nullptr);
}

}  // namespace
