#pragma once
// What the window tests of query by example share: the Qt application, a
// temporary suite folder, and the modal scope that fails a test on a window
// nobody expected.
#include "platform/os/suitepath.h"
#include "platform/rtl/format.h"
#include "platform/vcl/modal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

namespace qbetest {

class QtApp : public ::testing::Environment {
public:
    static QApplication& get() {
        if (!app()) {
            static int argc = 1;
            static char name[] = "qbetest";
            static char* argv[] = {name, nullptr};
            app() = std::make_unique<QApplication>(argc, argv);
        }
        return *app();
    }
    void SetUp() override { get(); }
    void TearDown() override { app().reset(); }

private:
    static std::unique_ptr<QApplication>& app() {
        static std::unique_ptr<QApplication> a;
        return a;
    }
};

inline ::testing::Environment* const kQtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

// A fresh suite folder, the process's date settings restored afterwards, and
// strict modal hooks.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QtApp::get();
        ASSERT_TRUE(suite_.isValid());
        os::setSuiteRoot(suite_.path());
        savedSettings_ = rtl::formatSettings();
        rtl::formatSettings().shortDateFormat = QStringLiteral("dd/mm/yyyy");
        rtl::formatSettings().dateSeparator = u'/';
        scope_ = std::make_unique<vcl::ModalScope>([](const QString& p) { ADD_FAILURE() << p.toStdString(); });
    }
    void TearDown() override {
        scope_.reset();
        rtl::formatSettings() = savedSettings_;
    }
    QString suitePath() const { return suite_.path(); }

    QTemporaryDir suite_;
    rtl::FormatSettings savedSettings_;
    std::unique_ptr<vcl::ModalScope> scope_;
};

inline QString cell(QTableWidget* g, int row, int col) {
    auto* it = g->item(row, col);
    return it ? it->text() : QString();
}
inline void setCell(QTableWidget* g, int row, int col, const QString& text) {
    if (!g->item(row, col))
        g->setItem(row, col, new QTableWidgetItem);
    g->item(row, col)->setText(text);
}

}  // namespace qbetest
