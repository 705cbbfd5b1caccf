#pragma once
// Test support for the client side of a real application server: the class
// registry pointing at it, and the modal service in strict mode.
//
//   zortest::ServerProcess srv;
//   zortest::ClassRegistryFile registry(srv.port());   // KDulvar.KDulvarDmr -> srv
//   zortest::strictModalHooks();                       // an unexpected window fails the test
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zortest {

// The server classes the plug-in looks up: the application server (direct)
// and the local bridge.
inline const QString kDirectClass = QStringLiteral("{892AEB17-966F-449F-B417-2675417F8AE4}");
inline const QString kBridgeClass = QStringLiteral("{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}");
inline const QString kDirectProgId = QStringLiteral("KDulvar.KDulvarDmr");
inline const QString kBridgeProgId = QStringLiteral("KDulvarBD.KDulvar");

// A classes.ini naming the direct class at `directPort` and, when
// `bridgePort` is not 0, the bridge class at `bridgePort`, made the process's
// class registry (ZOR_CLASS_REGISTRY) for the object's lifetime; the registry
// of before comes back at its end.
class ClassRegistryFile {
public:
    explicit ClassRegistryFile(int directPort, int bridgePort = 0);
    ~ClassRegistryFile();
    ClassRegistryFile(const ClassRegistryFile&) = delete;
    ClassRegistryFile& operator=(const ClassRegistryFile&) = delete;

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

// The modal service from a clean state in strict mode: no expectations, and
// a window nobody expected fails the running test (it is answered mrCancel).
void strictModalHooks();

}  // namespace zortest
