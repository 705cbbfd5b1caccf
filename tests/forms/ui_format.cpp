// ui_format [--force] FILE...: rewrites each form file as Qt Designer saves it
// (one element per line, its indentation, its order of properties). A file
// whose tree the save would change is left as it is, with what would be lost
// or added; --force writes it all the same (after reading that list).
#include "form_check.h"

#include <QApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    const bool force = files.removeAll(QStringLiteral("--force")) > 0;
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: ui_format [--force] FILE.ui...\n");
        return 2;
    }
    int status = 0;
    for (const QString& path : files) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(in.errorString()));
            status = 1;
            continue;
        }
        const QString text = QString::fromUtf8(in.readAll());
        in.close();
        QString error;
        const QString saved = formcheck::designerSave(text, &error);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
            status = 1;
            continue;
        }
        const QStringList differences = formcheck::treeDifferences(text, saved);
        if (!differences.isEmpty()) {
            std::fprintf(stderr, "%s: a Designer save would change the form:\n", qPrintable(path));
            for (const QString& d : differences) std::fprintf(stderr, "  %s\n", qPrintable(d));
            if (!force) {
                status = 1;
                continue;
            }
        }
        if (saved == text) continue;
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(saved.toUtf8()) < 0 || !out.commit()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(out.errorString()));
            status = 1;
            continue;
        }
        std::printf("%s rewritten\n", qPrintable(path));
    }
    return status;
}
