#pragma once
// The test's Qt application, created on first use and destroyed when the
// tests end (before the process's static destructors, which Qt's own globals
// must outlive).
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace zortest {

class QtApp : public ::testing::Environment {
public:
    // The application of the process: the one a program made itself, else
    // this one.
    static QApplication& get() {
        if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
        if (!app()) {
            static int argc = 1;
            static char name[] = "zortest";
            static char* argv[] = {name, nullptr};
            app() = std::make_unique<QApplication>(argc, argv);
        }
        return *app();
    }
    void TearDown() override { app().reset(); }

private:
    static std::unique_ptr<QApplication>& app() {
        static std::unique_ptr<QApplication> a;
        return a;
    }
};

inline ::testing::Environment* const kQtAppEnvironment = ::testing::AddGlobalTestEnvironment(new QtApp);

}  // namespace zortest
