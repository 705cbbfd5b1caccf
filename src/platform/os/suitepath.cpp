/*
 * Maps the suite's Windows paths onto a local root folder. suiteRoot() picks the root anew on each
 * call, the override coming before the environment; suitePath() then walks down from it one
 * component at a time, reading each existing folder to find the real spelling.
 */
#include "suitepath.h"

#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace os {

namespace {
QString& overrideRoot() {
    static QString r;
    return r;
}
}  // namespace

QString suiteRoot() {
    if (!overrideRoot().isEmpty()) return overrideRoot();
    const QString env = qEnvironmentVariable("ZOR_SUITE_ROOT");
    if (!env.isEmpty()) return QDir::cleanPath(env);
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty()) return QDir::cleanPath(xdg + QStringLiteral("/orvane"));
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share/orvane"));
}

void setSuiteRoot(const QString& root) { overrideRoot() = root.isEmpty() ? QString() : QDir::cleanPath(root); }

QString suitePath(const QString& windowsPath) {
    QString p = windowsPath.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only the drive goes, the folders stay: "c:\Orvane\a.ini" ends up as "Orvane/a.ini" below the
    // root.
    if (p.size() >= 2 && p[1] == ':' && p[0].isLetter()) p = p.mid(2);
    const bool trailing = p.endsWith(QLatin1Char('/'));
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur = suiteRoot();
    bool exists = QFileInfo(cur).isDir();
    for (const QString& part : parts) {
        if (part == QLatin1String(".")) continue;
        // Refused wherever it occurs, even in "a\..\b", which would not leave the root.
        if (part == QLatin1String(".."))
            throw rtl::EOSError(QStringLiteral("La ruta '%1' sale de la carpeta de la suite").arg(windowsPath));
        QString name = part;
        // Once a component is missing or is not a folder there is nothing to list below it, so the
        // remaining ones are appended as given.
        if (exists) {
            const QDir dir(cur);
            const QStringList entries =
                dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            bool found = false;
            if (entries.contains(part)) found = true;  // exact spelling first
            else
                for (const QString& e : entries)
                    if (e.compare(part, Qt::CaseInsensitive) == 0) {
                        name = e;
                        found = true;
                        break;
                    }
            exists = found && QFileInfo(cur + QLatin1Char('/') + name).isDir();
        }
        cur += QLatin1Char('/') + name;
    }
    // The split dropped empty parts and with them the final separator, which callers may need when
    // they append a file name.
    if (trailing) cur += QLatin1Char('/');
    return cur;
}

}  // namespace os
