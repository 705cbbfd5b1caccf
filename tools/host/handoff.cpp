#include "handoff.h"

#include "platform/bstr/zorbstr.h"
#include "zorcompanions.h"

#ifdef ZOR_HAVE_OS
#include "platform/os/library.h"
#include "platform/os/registry.h"
#endif

#include <QDir>

#include <dlfcn.h>

namespace zorhost {

namespace {

// The parameters library, by its Windows name where the system's library
// loader is built in; else first beside the plug-in, then on the search path.
void* openParamsLibrary(const QString& libDir) {
#ifdef ZOR_HAVE_OS
    if (qEnvironmentVariableIsEmpty("ZOR_LIB_DIR")) qputenv("ZOR_LIB_DIR", libDir.toLocal8Bit());
    return os::loadLibrary(QStringLiteral("ZorParams.dll"));
#else
    const QString beside = QDir(libDir).filePath(QStringLiteral("libZorParams.so"));
    if (void* h = dlopen(beside.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL)) return h;
    return dlopen("libZorParams.so", RTLD_NOW | RTLD_LOCAL);
#endif
}

void* symbol(void* h, const char* name) {
#ifdef ZOR_HAVE_OS
    return os::getProcAddress(h, name);
#else
    return dlsym(h, name);
#endif
}

void release(void* h) {
#ifdef ZOR_HAVE_OS
    os::freeLibrary(h);
#else
    release(h);
#endif
}

}  // namespace

QString writeParams(const QString& libDir, const QString& text) {
    void* h = openParamsLibrary(libDir);
    if (!h)
        return QStringLiteral("No ha sido posible encontrar la librería de parámetros Orvane Teluma: ZorParams.dll");
    auto set = reinterpret_cast<ZorSetParamsFn>(symbol(h, "SetParams"));
    if (!set) {
        release(h);
        return QStringLiteral("La librería ZorParams.dll no tiene la función SetParams.");
    }
    set(reinterpret_cast<const char16_t*>(text.utf16()));
    release(h);
    return {};
}

QString writeRegistryMark(const QString& value) {
#ifdef ZOR_HAVE_OS
    try {
        os::Registry registry;
        if (!registry.openKey(QStringLiteral("CoSymUndoAsq"), true))
            return QStringLiteral("No fue posible abrir la clave CoSymUndoAsq del registro.");
        registry.writeString(QStringLiteral("CusVerK"), value);
        registry.closeKey();
        return {};
    } catch (const std::exception& e) {
        return QStringLiteral("No fue posible escribir CusVerK: %1").arg(QString::fromLocal8Bit(e.what()));
    }
#else
    Q_UNUSED(value);
    return QStringLiteral("Este menú se compiló sin el almacén de registro: CusVerK no se escribió.");
#endif
}

}  // namespace zorhost
