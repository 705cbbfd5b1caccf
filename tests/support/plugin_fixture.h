#pragma once
// The plug-in as the host loads it, against a real application server on the
// demo data: one server per test suite; for each case a fresh suite folder,
// per-user registry and class registry in a temporary folder, the modal
// service in strict mode, and the entry points' error box and the suite's
// error dialog (ZorError) reporting to the test instead of showing.
//
//   class Forma : public zortest::PluginLoadTest {};
//   TEST_F(Forma, ...) {
//       auto* f = qobject_cast<report::TFrmDulvar*>(loadPlugin("NOMINA", u"1C0000S"));
//   }
//
// The test binary links the plug-in's classes (zor_host_full, the registrars)
// so that the load creates the real form.
#include "support/client_support.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QWidget;

namespace zortest {

// The password of every demo user (server/demo/README.md).
inline constexpr const char* kDemoPassword = "Nomina.Demo.2024";

class PluginLoadTest : public ::testing::Test {
protected:
    // The Qt application and a server on the demo data (demoServerOptions).
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    // Unloads the plug-in, then takes the hooks and the registry back.
    void TearDown() override;

    // The host's load as `user` of the demo with `profile` (company code
    // first, as the menu passes it): a menu log-in, then ZorLoadDllW. Answers
    // the window the load created (null when none); an error the load
    // reported on the host's box or the suite's error dialog fails the test.
    QWidget* loadPlugin(const char* user, const char16_t* profile);

    static ServerProcess* srv_;
    QTemporaryDir dir_;
    QStringList hostErrors_;  // texts of the entry points' error box
    QStringList errors_;      // messages of the suite's error dialog

private:
    std::unique_ptr<ClassRegistryFile> registry_;
    void* errorLib_ = nullptr;
};

}  // namespace zortest
