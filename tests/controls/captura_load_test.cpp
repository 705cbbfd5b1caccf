// The plug-in's load creates the real list-of-values window: in process
// against zor_host, and through the built libCDulvar.so.
#include "controls/captura.h"
#include "host/cdulvar.h"
#include "host/plugin.h"
#include "support/client_support.h"
#include "support/server_process.h"
#include "zorcompanions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <memory>
#include <vector>

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
// outlast it and cannot be locals.
int argc_ = 1;
char arg0_[] = "controls_load_test";
char* argv_[] = {arg0_, nullptr};
// An error the form's start-up would report through the suite's error dialog
// is answered here, not shown.
void ignoreError(const ZorErrorInfo*, void*) {}
// Both statics are set up once, on the first call. The error library's handle is never closed, so
// the hook stays registered until the process ends. If the library or its export is not found, the
// hook is skipped without a message.
QApplication& app() {
    static QApplication a(argc_, argv_);
    static void* errorLib = [] {
        void* h = dlopen(ZOR_TEST_LIB_DIR "/libZorError.so", RTLD_NOW | RTLD_GLOBAL);
        if (auto set = h ? reinterpret_cast<ZorErrorSetHookFn>(dlsym(h, "ZorErrorSetHook")) : nullptr) set(&ignoreError, nullptr);
        return h;
    }();
    (void)errorLib;
    return a;
}

// A real application server for the form's start-up (a start-up that fails
// ends the load with no window): ADMIN on company 12, started from the menu.
class Servidor {
public:
    // Members are initialised in the order they are declared: the server must be up before
    // registry_ and key_ can use its port, and key_ must exist before host_ takes a pointer into
    // it.
    Servidor()
        : srv_(zortest::ServerOptions{{}, false, &Servidor::seed, {}, 20000}), registry_(srv_.port()),
          key_(QString::fromStdString(zortest::menuKey(srv_.port(), "ADMIN", "secreta"))) {
        qputenv("ZOR_REGISTRY_FILE", QFile::encodeName(dir_.filePath("registry.ini")));
        host_ = {u"DCOM", u16(key_), u"", u"ADMIN", u"secreta", u"12CSSNNS", u"x \"AND A.COD_EMPR = 1\"",
                 u"14.0.3;2024-05-17"};
    }
    // Taking the function as a parameter lets the linked-in entry point and the one found by dlsym
    // get exactly the same arguments.
    std::uint32_t load(ZorLoadDllWFn fn) const {
        return fn(0, host_[0], host_[1], host_[2], host_[3], host_[4], host_[5], host_[6], host_[7]);
    }

private:
    // The result points into the string's own buffer, so it holds only while that QString lives
    // unchanged; a temporary must not be passed.
    static const char16_t* u16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }
    // These values must agree with host_: "12CSSNNS" there is made up of company 12, the user's
    // 'C' and the granted "SSNNS".
    static void seed(zortest::ServerProcess& s) {
        s.addCompany(12, "Doce");
        s.addUser("ADMIN", "secreta", 'C');
        s.grant("ADMIN", 12, "SSNNS");
    }
    QTemporaryDir dir_;
    zortest::ServerProcess srv_;
    zortest::ClassRegistryFile registry_;
    QString key_;
    std::vector<const char16_t*> host_;
};

TEST(CapturaLoad, TheLoadCreatesTheListOfValuesWindowThatEveryLookupUses) {
    app();
    const Servidor servidor;
    std::vector<QString> shown;
    // The hook captures shown by reference, so it has to be removed before the test returns.
    host::setMessageHook([&](const QString&, const QString& text) { shown.push_back(text); });
    const std::uint32_t id = servidor.load(&ZorLoadDllW);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? std::string() : shown.front().toStdString());
    auto* captura = qobject_cast<controls::TCaptura*>(host::Captura());
    ASSERT_NE(captura, nullptr);
    EXPECT_EQ(captura->objectName(), QStringLiteral("Captura"));
    EXPECT_FALSE(captura->isVisible());
    EXPECT_EQ(controls::TCaptura::instance(), captura);  // the lookups reuse the load's window
    ZorUnLoadDll();
    EXPECT_EQ(host::Captura(), nullptr);
    EXPECT_EQ(controls::TCaptura::current(), nullptr);
    host::setMessageHook(nullptr);
}

TEST(CapturaLoad, ThePluginLibraryCreatesTheSameClass) {
    app();
    const Servidor servidor;
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so its entry points are
    // fetched through this handle and not confused with the ones linked into the test.
    void* lib = dlopen(ZOR_TEST_LIB_DIR "/libCDulvar.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto load = reinterpret_cast<ZorLoadDllWFn>(dlsym(lib, "ZorLoadDllW"));
    auto unload = reinterpret_cast<ZorUnLoadDllFn>(dlsym(lib, "ZorUnLoadDll"));
    ASSERT_TRUE(load && unload);
    EXPECT_NE(servidor.load(load), 0u);
    // The library's object is reached through an application property and a method called by name,
    // so the test needs none of the library's own types.
    QObject* owner = app().property("CDulvarApplication").value<QObject*>();
    ASSERT_NE(owner, nullptr);
    QObject* captura = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(owner, "component", Q_RETURN_ARG(QObject*, captura), Q_ARG(int, 3)));
    ASSERT_NE(captura, nullptr);
    EXPECT_EQ(captura->objectName(), QStringLiteral("Captura"));
    // The library may carry its own copy of the TCaptura meta-object, which a qobject_cast to this
    // program's class would not match, so the name is compared. QDialog comes from Qt itself, and
    // there the cast works.
    EXPECT_STREQ(captura->metaObject()->className(), "controls::TCaptura");
    EXPECT_NE(qobject_cast<QDialog*>(captura), nullptr);
    unload();
}

}  // namespace
