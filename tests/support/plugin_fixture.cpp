/*
 * Prepares the process for a plug-in load and undoes it afterwards. The cases of a suite share one
 * demo server through srv_, while SetUp gives each case its own registry files and hooks that
 * append error texts to hostErrors_ and errors_. loadPlugin gets a session key from that server,
 * hands it to ZorLoadDllW and expects both lists to stay empty. TearDown unloads the plug-in first
 * and only then removes the hooks, which point into the fixture.
 */
#include "plugin_fixture.h"

#include "host/cdulvar.h"
#include "host/plugin.h"
#include "platform/os/os.h"
#include "platform/vcl/vcl.h"
#include "support/qt_app.h"
#include "zorcompanions.h"

namespace zortest {

namespace {
void errorHook(const ZorErrorInfo* info, void* ctx) {
    static_cast<QStringList*>(ctx)->push_back(QString::fromUtf16(info->errorMessage));
}

// Gives null for a null library, so TearDown can run after a SetUp that stopped before loading it.
ZorErrorSetHookFn errorSetHook(void* lib) {
    return lib ? reinterpret_cast<ZorErrorSetHookFn>(os::getProcAddress(lib, "ZorErrorSetHook")) : nullptr;
}
}  // namespace

ServerProcess* PluginLoadTest::srv_ = nullptr;

void PluginLoadTest::SetUpTestSuite() {
    QtApp::get();
    srv_ = new ServerProcess(demoServerOptions());
}

void PluginLoadTest::TearDownTestSuite() {
    delete srv_;
    srv_ = nullptr;
}

void PluginLoadTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_NE(srv_, nullptr);
    qputenv("ZOR_REGISTRY_FILE", dir_.filePath("registry.ini").toLocal8Bit());
    os::setSuiteRoot(dir_.filePath("suite"));
    registry_ = std::make_unique<ClassRegistryFile>(srv_->port());
    strictModalHooks();
    vcl::application().resetTerminated();
    host::setMessageHook([this](const QString&, const QString& t) { hostErrors_ << t; });
    errorLib_ = os::loadLibrary("ZorError.dll");
    ASSERT_NE(errorLib_, nullptr);
    const ZorErrorSetHookFn set = errorSetHook(errorLib_);
    ASSERT_NE(set, nullptr);
    set(&errorHook, &errors_);
}

void PluginLoadTest::TearDown() {
    ZorUnLoadDll();
    if (const ZorErrorSetHookFn set = errorSetHook(errorLib_)) set(nullptr, nullptr);
    host::setMessageHook(nullptr);
    vcl::ModalHooks::clear();
    registry_.reset();
}

QWidget* PluginLoadTest::loadPlugin(const char* user, const char16_t* profile) {
    QString key;
    try {
        // A failed log-in becomes a test failure and a null window; the load is not tried without
        // a key.
        key = QString::fromStdString(menuKey(srv_->port(), user, kDemoPassword));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return nullptr;
    }
    // Named locals, because the utf16() pointers passed below point into them.
    const QString usuario = QString::fromLatin1(user);
    const QString clave = QString::fromUtf8(kDemoPassword);
    const std::uint32_t id =
        ZorLoadDllW(0, u"DCOM", reinterpret_cast<const char16_t*>(key.utf16()), u"",
                    reinterpret_cast<const char16_t*>(usuario.utf16()), reinterpret_cast<const char16_t*>(clave.utf16()),
                    profile, u"x \"AND A.COD_EMPR = 1\"", u"14.0.3;2024-05-17");
    EXPECT_NE(id, 0u) << hostErrors_.join("; ").toStdString();
    EXPECT_TRUE(hostErrors_.isEmpty()) << hostErrors_.join("; ").toStdString();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
    return host::FrmDulvar();
}

}  // namespace zortest
