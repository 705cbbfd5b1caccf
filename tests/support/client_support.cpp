/*
 * Points ZOR_CLASS_REGISTRY at a classes.ini written into a temporary folder and reloads the
 * process-wide registry, then puts the variable back and reloads again on destruction.
 */
#include "client_support.h"

#include "platform/remote/classregistry.h"

#include <QFile>

#include <stdexcept>

namespace zortest {

ClassRegistryFile::ClassRegistryFile(int directPort, int bridgePort) {
    // Kept apart from the value, because qgetenv gives an empty array for an unset variable as
    // well as for an empty one.
    hadPrevious_ = qEnvironmentVariableIsSet("ZOR_CLASS_REGISTRY");
    previous_ = qgetenv("ZOR_CLASS_REGISTRY");
    QString text = QStringLiteral("[%1]\r\nProgID=%2\r\nPort=%3\r\n").arg(kDirectClass, kDirectProgId).arg(directPort);
    if (bridgePort != 0)
        text += QStringLiteral("\r\n[%1]\r\nProgID=%2\r\nPort=%3\r\n").arg(kBridgeClass, kBridgeProgId).arg(bridgePort);
    const QString path = dir_.filePath(QStringLiteral("classes.ini"));
    QFile f(path);
    if (!dir_.isValid() || !f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write classes.ini");
    f.write(text.toUtf8());
    // Closing flushes the text, so the file is complete before the reload.
    f.close();
    qputenv("ZOR_CLASS_REGISTRY", path.toLocal8Bit());
    remote::ClassRegistry::instance().reload();
}

ClassRegistryFile::~ClassRegistryFile() {
    if (hadPrevious_)
        qputenv("ZOR_CLASS_REGISTRY", previous_);
    else
        qunsetenv("ZOR_CLASS_REGISTRY");
    remote::ClassRegistry::instance().reload();
}

}  // namespace zortest
