#include "qtprocess.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace os {

namespace {

QtMessageHandler gPrevious = nullptr;

void dropHeadlessNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
    if (gPrevious) {
        gPrevious(type, context, message);
        return;
    }
    const QString line = qFormatLogMessage(type, context, message);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// A folder only the effective user may enter: made if missing, its mode set
// to 0700 if wider; false when it is not a folder (a link, a file) or belongs
// to someone else.
bool ownPrivateFolder(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) return false;
    return true;
}

}  // namespace

QString fallbackRuntimeDir() {
    // The name Qt itself gives it: the temporary folder, "runtime-" and the user's name.
    QString user;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) user = QString::fromLocal8Bit(pw->pw_name);
    const QString dir = QDir::tempPath() + QStringLiteral("/runtime-") + user;
    return ownPrivateFolder(QFile::encodeName(dir)) ? dir : QString();
}

void prepareQtProcess() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            const QString dir = fallbackRuntimeDir();
            if (!dir.isEmpty()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
        }
        gPrevious = qInstallMessageHandler(&dropHeadlessNoise);
    });
}

}  // namespace os
