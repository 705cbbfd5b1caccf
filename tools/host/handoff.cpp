/*
 * Leaves the same kind of text in two places for the program about to start: the parameters
 * library, through its SetParams function, and a value in the registry. Library and value names
 * come from session.h, so both sides must keep using those constants. The two writers do not
 * depend on each other, and each reports failure as a returned text, so a caller can go on with
 * one after the other has failed.
 */
#include "handoff.h"

#include "host/session.h"
#include "platform/os/library.h"
#include "platform/os/registry.h"
#include "platform/rtl/exceptions.h"
#include "zorcompanions.h"

#include <exception>

namespace zorhost {

namespace {

QString u16(const char16_t* s) { return QString::fromUtf16(s); }

}  // namespace

QString writeParams(const QString& libDir, const QString& text) {
    // The plug-in loads the library from its own folder; the menu looks in the
    // same place, so both see one parameters library.
    if (qEnvironmentVariableIsEmpty("ZOR_LIB_DIR")) qputenv("ZOR_LIB_DIR", libDir.toLocal8Bit());
    // The name has no folder, so the search depends on ZOR_LIB_DIR, which has to be set before
    // this load. A value already in the environment wins over libDir.
    const QString name = u16(session::kParamsLibrary);
    os::LibHandle h = os::loadLibrary(name);
    if (!h)
        return QStringLiteral("No ha sido posible encontrar la librería de parámetros Orvane Teluma: %1 (%2)")
            .arg(name, os::lastLoadError());
    auto set = reinterpret_cast<ZorSetParamsFn>(os::getProcAddress(h, "SetParams"));
    if (!set) {
        // The reason is read before freeLibrary so that the unload cannot replace the last error.
        const QString why = os::lastLoadError();
        os::freeLibrary(h);
        return QStringLiteral("La librería %1 no tiene la función SetParams (%2).").arg(name, why);
    }
    set(reinterpret_cast<const char16_t*>(text.utf16()));
    os::freeLibrary(h);
    return {};
}

QString writeRegistryMark(const QString& value) {
    const QString key = u16(session::kMenuHandOffKey);
    const QString valueName = u16(session::kMenuHandOffValue);
    try {
        os::Registry registry;
        if (!registry.openKey(key, true))
            return QStringLiteral("No fue posible abrir la clave %1 del registro (%2).").arg(key, os::Registry::storeFile());
        registry.writeString(valueName, value);
        registry.closeKey();
        return {};
    } catch (const rtl::Exception& e) {
        // This type carries its message as a QString, while the handler below has to convert
        // what() from the local 8-bit encoding.
        return QStringLiteral("No fue posible escribir %1 en %2: %3").arg(valueName, key, e.message());
    } catch (const std::exception& e) {
        return QStringLiteral("No fue posible escribir %1 en %2: %3").arg(valueName, key, QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace zorhost
