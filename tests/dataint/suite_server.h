#pragma once
// A real application server seeded with one user, two companies and a few
// third parties, the class registry pointing at it, and helpers to log in
// and to open client data sets on it.
#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "platform/db/reconcile.h"
#include "support/client_support.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <memory>

namespace dataint {

using zortest::kBridgeClass;
using zortest::kBridgeProgId;
using zortest::kDirectClass;
using zortest::kDirectProgId;
inline const QString kProvider = QStringLiteral("DtsNmTerce");

// User ANA (password "secreta", type C) with company 1 granted; company 2
// exists but is not granted. GN_TERCE rows (company, id, check digit, kind,
// name, country, updated at):
//   1 800100200 7    EPS 'SALUD TOTAL'  169 2024-03-05T10:20:30
//   1 800100300 null EPS 'SANITAS ÑÚ'   169 2024-03-06T08:00:00
//   1 900300400 1    AFP 'PROTECCION'   169 2024-03-05T00:00:00
//   1 700000000 3    EPS 'VIEJA'        169 2023-12-31T00:00:00
//   1 800100500 2    EPS 'EXTRANJERA'   170 2024-04-01T00:00:00
//   2 800100200 7    EPS 'OTRA EMPRESA' 169 2024-05-01T00:00:00
void seedSuite(zortest::ServerProcess& s);

// A classes.ini naming the two server classes with the given ports, made the
// process's registry for its lifetime.
using RegistryFile = zortest::ClassRegistryFile;

// A menu session key of `user` on the server at `port`.
inline std::string menuKey(int port, const std::string& user = "ANA", const std::string& password = "secreta") {
    return zortest::menuKey(port, user, password);
}

// The 8 login items of ProgramLogin.
rtl::Variant loginItems(const QString& menuKey, const QString& user, const QString& password, int company = 1);

// GN_TERCE of one company ordered by id, opened on provider DtsNmTerce.
std::unique_ptr<data::SClientDataSet> openThirdParties(data::SDCOMConnection& c, const QString& name, int company = 1,
                                                       bool autoApply = true);

// NOM_TERC of a third party read through a fresh data set ("" when absent).
QString nameOf(data::SDCOMConnection& c, int company, double terc);
int countOf(data::SDCOMConnection& c, int company);

// One seeded server per test, the registry pointing at it, a connection
// "DCOMCnction" to it by program id, and a fresh reconcile hook slot.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // ProgramLogin with a live menu session of ANA (result 0).
    void loginFromMenu(data::SDCOMConnection& c);
    // Replaces the registry file (the old one restores the environment first).
    void pointRegistry(int directPort, int bridgePort);

    std::unique_ptr<zortest::ServerProcess> srv_;
    std::unique_ptr<RegistryFile> registry_;
    data::SDCOMConnection conn_;

private:
    // The process's reconcile hook when the case began (the plug-in's load
    // installs one in binaries that link its registrars): a case starts
    // without one and gives the one it found back when it ends.
    db::ReconcileDialogHook savedReconcileHook_;
};

}  // namespace dataint
