/*
 * Keeps one text in a file under the runtime folder, or the temporary folder when there is none:
 * SetParams writes it, GetParams reads it back, and a missing file reads as an empty text.
 */
#include "zorcompanions.h"

#include "common.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString paramsFile() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("ZorParams.txt"));
}

}  // namespace

extern "C" {

void GetParams(BSTR* result) {
    try {
        QString value;
        QFile f(paramsFile());
        if (f.open(QIODevice::ReadOnly)) value = QString::fromUtf8(f.readAll());
        companion::storeBstr(result, value);
    } catch (...) {
    }
}

void SetParams(const char16_t* text) {
    try {
        const QString value = companion::text(text);
        const QString path = paramsFile();
        if (value.isEmpty()) {
            QFile::remove(path);
            return;
        }
        // QSaveFile replaces the target only at commit, so a reader finds the old text or the new
        // one, not half of it.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(value.toUtf8());
        f.commit();
    } catch (...) {
    }
}

}  // extern "C"
