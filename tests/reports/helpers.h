/*
 * Gives report tests a shared QApplication and reads the text items of prepared pages.
 */
#pragma once
#include "platform/reports/report.h"

#include <QApplication>

namespace zortest {

inline void ensureApp() {
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "reports_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

// All texts of a page, top to bottom, left to right.
inline QStringList pageTexts(const reports::PreparedPage& p) {
    QStringList out;
    for (const auto& it : p.items)
        if (it.kind == reports::PreparedItem::Kind::Text) out << p.plainText(it);
    return out;
}

// Counts items whose whole plain text equals the given one, across pages; a substring does not
// count.
inline int countText(const reports::PreparedReport& r, const QString& text) {
    int n = 0;
    for (const auto& p : r.pages)
        for (const auto& it : p.items)
            if (it.kind == reports::PreparedItem::Kind::Text && p.plainText(it) == text) ++n;
    return n;
}

}  // namespace zortest
