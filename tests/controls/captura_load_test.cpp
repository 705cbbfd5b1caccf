// The plug-in's load creates the real list-of-values window: in process
// against zor_host, and through the built libCDulvar.so.
#include "controls/captura.h"
#include "host/cdulvar.h"
#include "host/plugin.h"
#include "zorcompanions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

#include <dlfcn.h>

#include <memory>
#include <vector>

namespace {

int argc_ = 1;
char arg0_[] = "controls_load_test";
char* argv_[] = {arg0_, nullptr};
// The form's start-up finds no server behind these host strings; the error
// it reports through the suite's error dialog is answered here, not shown.
void ignoreError(const ZorErrorInfo*, void*) {}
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

const char16_t* const kHost[] = {u"NET", u"menu-key-1", u"127.0.0.1:8123", u"ADMIN", u"cred", u"12CSSNNS",
                                 u"x \"AND A.COD_EMPR = 1\"", u"14.0.3;2024-05-17"};

TEST(CapturaLoad, TheLoadCreatesTheListOfValuesWindowThatEveryLookupUses) {
    app();
    std::vector<QString> shown;
    host::setMessageHook([&](const QString&, const QString& text) { shown.push_back(text); });
    const std::uint32_t id = ZorLoadDllW(0, kHost[0], kHost[1], kHost[2], kHost[3], kHost[4], kHost[5], kHost[6], kHost[7]);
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
    void* lib = dlopen(ZOR_TEST_LIB_DIR "/libCDulvar.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto load = reinterpret_cast<ZorLoadDllWFn>(dlsym(lib, "ZorLoadDllW"));
    auto unload = reinterpret_cast<ZorUnLoadDllFn>(dlsym(lib, "ZorUnLoadDll"));
    ASSERT_TRUE(load && unload);
    EXPECT_NE(load(0, kHost[0], kHost[1], kHost[2], kHost[3], kHost[4], kHost[5], kHost[6], kHost[7]), 0u);
    QObject* owner = app().property("CDulvarApplication").value<QObject*>();
    ASSERT_NE(owner, nullptr);
    QObject* captura = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(owner, "component", Q_RETURN_ARG(QObject*, captura), Q_ARG(int, 3)));
    ASSERT_NE(captura, nullptr);
    EXPECT_EQ(captura->objectName(), QStringLiteral("Captura"));
    EXPECT_STREQ(captura->metaObject()->className(), "controls::TCaptura");
    EXPECT_NE(qobject_cast<QDialog*>(captura), nullptr);
    unload();
}

}  // namespace
