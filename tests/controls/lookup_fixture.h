#pragma once
// What the tests of the list of values against a real application server
// share: the widget application of the binary, and a lookup button on the
// seeded server's third parties of company 1.
#include "controls/captura.h"
#include "controls/kpfield.h"
#include "platform/vcl/modal.h"
#include "suite_server.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace controlstest {

// The application exists before the first case is created (the fixtures hold
// widgets as members, built before SetUp runs) and goes after the last one,
// once the list-of-values window, which is the process's own, is gone.
class WidgetsApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "controls_test";
        static char* argv[] = {arg0, nullptr};
        if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        delete controls::TCaptura::current();
        app_.reset();
    }

private:
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kWidgetsApplication = ::testing::AddGlobalTestEnvironment(new WidgetsApplication);

// KPFTerc, logged in on the seeded server, listing code and name of company
// 1's third parties with the titles "Código" and "Nombre"; the case gives its
// Variables. Every window is answered by the case (ModalScope).
class ThirdPartyList : public dataint::ServerTest {
protected:
    void SetUp() override {
        dataint::ServerTest::SetUp();
        loginFromMenu(conn_);
        scope_ = std::make_unique<vcl::ModalScope>([](const QString& p) { ADD_FAILURE() << p.toStdString(); });
        kpf_.setServidor(&conn_);
        kpf_.SQL() << QStringLiteral("SELECT COD_TERC, NOM_TERC FROM GN_TERCE") << QStringLiteral("WHERE COD_EMPR = 1 ORDER BY COD_TERC");
        kpf_.Titulos() << QStringLiteral("Código") << QStringLiteral("Nombre");
    }
    void TearDown() override {
        scope_.reset();
        dataint::ServerTest::TearDown();
    }
    std::unique_ptr<vcl::ModalScope> scope_;
    controls::TKPField kpf_{nullptr, QStringLiteral("KPFTerc")};
};

}  // namespace controlstest
