#pragma once
#include <QApplication>

// One widget application for the whole test binary.
inline QApplication& testApp() {
    static int argc = 1;
    static char arg0[] = "test_vcl";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
