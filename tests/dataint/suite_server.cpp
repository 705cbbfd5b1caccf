/*
 * Runs each test against its own seeded server process and offers shortcuts to log in, open
 * GN_TERCE and read it back. SetUp starts the server before writing the registry file, because
 * that file needs the port the server got. TearDown closes the connection while the server is
 * still running, then drops the server and the registry. nameOf and countOf open a new data set
 * per call, so they report what the server holds, not what a test's own data set has pending.
 */
#include "suite_server.h"

#include "platform/db/reconcile.h"

namespace dataint {

using rtl::Variant;

void seedSuite(zortest::ServerProcess& s) {
    s.addCompany(1, "Empresa Uno");
    s.addCompany(2, "Empresa Dos");
    s.addUser("ANA", "secreta", 'C');
    s.grant("ANA", 1, "0000S");
    // Id 800100200 exists in both companies, so a query that loses its company condition shows up
    // as an extra row: company 1 has five rows, company 2 has one.
    s.execSql(
        "INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, DIG_VERI, TIP_TERC, NOM_TERC, APE_TERC, CLA_TERC, COD_PAIS, ACT_HORA) VALUES "
        "(1, 800100200, 7, 'EPS', 'SALUD TOTAL', 'EPS SA', 'EPS', 169, '2024-03-05T10:20:30'),"
        "(1, 800100300, NULL, 'EPS', 'SANITAS ÑÚ', 'EPS SA', 'EPS', 169, '2024-03-06T08:00:00'),"
        "(1, 900300400, 1, 'AFP', 'PROTECCION', 'SA', 'AFP', 169, '2024-03-05T00:00:00'),"
        "(1, 700000000, 3, 'EPS', 'VIEJA', 'SA', 'EPS', 169, '2023-12-31T00:00:00'),"
        "(1, 800100500, 2, 'EPS', 'EXTRANJERA', 'SA', 'EPS', 170, '2024-04-01T00:00:00'),"
        "(2, 800100200, 7, 'EPS', 'OTRA EMPRESA', 'SA', 'EPS', 169, '2024-05-01T00:00:00');");
}

Variant loginItems(const QString& menuKey, const QString& user, const QString& password, int company) {
    return Variant(rtl::VariantArray{menuKey, user, password, QStringLiteral("C"), std::int32_t(company),
                                     QStringLiteral("CDULVAR"), QStringLiteral("127.0.0.1"), QStringLiteral("DCOM")});
}

std::unique_ptr<data::SClientDataSet> openThirdParties(data::SDCOMConnection& c, const QString& name, int company, bool autoApply) {
    auto ds = std::make_unique<data::SClientDataSet>();
    ds->setName(name);
    ds->setRemoteServer(&c);
    ds->setProviderName(kProvider);
    ds->setAutoApply(autoApply);
    ds->setCommandText(QStringLiteral("SELECT * FROM GN_TERCE WHERE COD_EMPR = :P_COD_EMPR ORDER BY COD_TERC"));
    // Must follow setCommandText, whose text supplies the name looked up here. The cast to 16 bits
    // limits company to 32767.
    ds->params().paramByName(QStringLiteral("P_COD_EMPR")).setAsSmallInt(std::int16_t(company));
    ds->open();
    return ds;
}

QString nameOf(data::SDCOMConnection& c, int company, double terc) {
    auto ds = openThirdParties(c, QStringLiteral("CdsLectura"), company);
    return ds->locate(QStringLiteral("COD_TERC"), terc) ? ds->fieldByName(QStringLiteral("NOM_TERC")).asString() : QString();
}

int countOf(data::SDCOMConnection& c, int company) { return openThirdParties(c, QStringLiteral("CdsLectura"), company)->recordCount(); }

void ServerTest::SetUp() {
    // Read the hook before clearing it, or TearDown would have nothing to give back.
    savedReconcileHook_ = db::reconcileDialogHook();
    db::setReconcileDialogHook(nullptr);
    zortest::ServerOptions o;
    o.seed = seedSuite;
    // The data-set cases edit third parties besides the notes' tables.
    o.extraArgs = {"--delta-tables", "GN_NOTAS, GN_NFILE, GN_CONOT, GN_TERCE"};
    srv_ = std::make_unique<zortest::ServerProcess>(o);
    registry_ = std::make_unique<RegistryFile>(srv_->port(), 1);
    conn_.setObjectName(QStringLiteral("DCOMCnction"));
    conn_.setServerName(kDirectProgId);
}

void ServerTest::TearDown() {
    db::setReconcileDialogHook(std::move(savedReconcileHook_));
    conn_.close();
    srv_.reset();
    registry_.reset();
}

void ServerTest::pointRegistry(int directPort, int bridgePort) {
    // Destroy the old file first. Plain assignment would build the new one and only then run the
    // old destructor, whose restore would undo the new setting.
    registry_.reset();
    registry_ = std::make_unique<RegistryFile>(directPort, bridgePort);
}

void ServerTest::loginFromMenu(data::SDCOMConnection& c) {
    Variant result;
    QString error;
    const int r = c.appServer().ProgramLogin(loginItems(QString::fromStdString(menuKey(srv_->port())), "ANA", "secreta"), result, error);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(r, 0) << error.toStdString();
}

}  // namespace dataint
