/*
 * Loads shared libraries by their Windows names and looks up functions in them. loadLibrary()
 * derives the local file name, tries the candidate folders in order and leaves the final attempt
 * to dlopen's own search. Failures end up as text in one process-wide string, which
 * lastLoadError() returns.
 */
#include "library.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>

namespace os {

namespace {
QString& lastError() {
    static QString e;
    return e;
}

QString moduleDir() {
    Dl_info info{};
    // dladdr() is given an address inside this code, so it names the module that contains it,
    // which for a plug-in is not the host executable.
    if (dladdr(reinterpret_cast<void*>(&moduleDir), &info) && info.dli_fname && *info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}

void* tryOpen(const QString& path) {
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols from resolving references in libraries loaded afterwards.
    return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}
}  // namespace

QString libraryFileName(const QString& windowsName) {
    QString base = windowsName.trimmed();
    if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive)) base.chop(4);
    // A name already ending in ".so" gets no "lib" prefix: "foo.so" stays "foo.so", while "foo"
    // becomes "libfoo.so".
    if (base.endsWith(QLatin1String(".so"))) return base;
    return QStringLiteral("lib") + base + QStringLiteral(".so");
}

LibHandle loadLibrary(const QString& windowsName) {
    lastError().clear();
    if (windowsName.trimmed().isEmpty()) {
        lastError() = QStringLiteral("Nombre de librería vacío");
        return nullptr;
    }
    if (windowsName.contains(QLatin1Char('/'))) {
        if (void* h = tryOpen(windowsName)) return h;
        lastError() = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    const QString file = libraryFileName(windowsName);
    QStringList dirs;
    const QString env = qEnvironmentVariable("ZOR_LIB_DIR");
    for (const QString& d : env.split(QLatin1Char(':'), Qt::SkipEmptyParts)) dirs << d;
    const QString own = moduleDir();
    if (!own.isEmpty()) dirs << own;
    QStringList errors;
    for (const QString& d : dirs) {
        const QString path = d + QLatin1Char('/') + file;
        // Absent files are skipped without a message, so `errors` lists only files that exist but
        // would not load.
        if (!QFileInfo::exists(path)) continue;
        if (void* h = tryOpen(path)) return h;
        errors << QString::fromLocal8Bit(dlerror());
    }
    if (void* h = tryOpen(file)) return h;
    errors << QString::fromLocal8Bit(dlerror());
    lastError() = QStringLiteral("No se pudo cargar %1 (%2): %3").arg(windowsName, file, errors.join(QStringLiteral("; ")));
    return nullptr;
}

void* getProcAddress(LibHandle lib, const char* name) {
    if (!lib || !name) {
        lastError() = QStringLiteral("Librería o función no válida");
        return nullptr;
    }
    // Discards any pending error, so that the dlerror() below can only speak of this dlsym().
    dlerror();
    void* p = dlsym(lib, name);
    if (!p) {
        const char* e = dlerror();
        lastError() = e ? QString::fromLocal8Bit(e) : QStringLiteral("La función %1 no existe").arg(QString::fromLatin1(name));
    }
    return p;
}

void freeLibrary(LibHandle lib) {
    if (lib) dlclose(lib);
}

QString lastLoadError() { return lastError(); }

}  // namespace os
