// The deductions processing against a real application server on the small
// fixture database of fixture.sql: the rows of every report kind, an empty
// period, the split, the employee and municipality details, the refund
// concepts, the social-security prefixes and totals, the document number and
// retroactive filters, the customer flags, and a stop between items.
#include "report_fixture.h"
#include "support/frminfop50_1_ui.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

using namespace reporttest;
using report::TDtmDulvar;
using enum report::ReportKind;

namespace {

class Procesamiento : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env_ = new ModuloEnServidor(
            [](zortest::ServerProcess& s) {
                s.addCompany(1, "Empresa Uno");
                s.addUser("ANA", "secreta", 'C');
                s.grant("ANA", 1, "0000S");
                s.execSqlFile(std::string(ZOR_TEST_SOURCE_DIR) + "/tests/report/fixture.sql");
            },
            "ANA", "secreta");
    }
    static void TearDownTestSuite() {
        delete env_;
        env_ = nullptr;
    }
    void SetUp() override {
        env_->run = parametros(2024, 1, 1, 2024, 1, 31);
        env_->controles = Controles{};
        dtm().gBoRetro = false;
    }
    TDtmDulvar& dtm() { return *env_->dtm; }
    Controles& controles() { return env_->controles; }
    std::vector<Fila> generar(report::ReportKind kind) {
        EXPECT_TRUE(env_->generar(kind)) << kindName(kind);
        return filas(*dtm().CdsDulvar);
    }
    // Runs `kind` and clicks "Detener Proceso" the first time the progress
    // window emits `signal`; returns how often it was emitted.
    template <typename Signal>
    int generarDeteniendoAlPrimero(Signal signal, report::ReportKind kind) {
        auto* info = dtm().FrmInfoP50_1();
        int veces = 0;
        auto c = QObject::connect(info, signal, info, [&](const QString&) {
            if (++veces == 1) info->ui()->BDetenerProceso->click();
        });
        EXPECT_TRUE(env_->generar(kind)) << kindName(kind);
        QObject::disconnect(c);
        return veces;
    }
    static ModuloEnServidor* env_;
};
ModuloEnServidor* Procesamiento::env_ = nullptr;

// Shorthand for a third-party row: code and names twice, no municipality.
Fila tercero(int tern, const char* nomTern, const char* tip, long long terc, const char* nombre, long long cts) {
    return {tern, nomTern, tip, terc, terc, nombre, nombre, "", "", cts, 0};
}

TEST_F(Procesamiento, TercerosSumsEachCategoryAndSplitsTheUnionsLoansAndContributions) {
    const std::vector<Fila> esperado{
        tercero(2, "Reintegros", "C", 800000001, "PEREZ JUAN", 7000),
        tercero(2, "Reintegros", "N", 900000003, "EPS SANITAS", 1500),
        tercero(3, "Embargos", "C", 800000001, "PEREZ JUAN", 3333),
        tercero(5, "Aportes Voluntarios", "N", 860512377, "SINTRAKOVE", 50000),  // category 5: never split
        tercero(6, "Fomento a la Construcción", "C", 800000001, "PEREZ JUAN", 12010),
        tercero(7, "Libranzas", "C", 800000001, "PEREZ JUAN", 29425),
        tercero(7, "Libranzas", "N", 860512377, "SINTRAKOVE", 95000),
        tercero(7, "Libranzas", "N", 899304128, "FONDO RECEPTOR", 5000),
        tercero(8, "Aportes", "N", 860512377, "SINTRAKOVE", 1000),   // 9.5 -> 10
        tercero(8, "Aportes", "N", 899304128, "FONDO RECEPTOR", 0),  // 0.5 -> 0
    };
    EXPECT_EQ(generar(ThirdParties), esperado);
}

TEST_F(Procesamiento, WithoutTheSplitBoxTheUnionKeepsItsWholeSums) {
    controles().valSint = false;
    const auto f = generar(ThirdParties);
    std::vector<Fila> sindicato;
    std::copy_if(f.begin(), f.end(), std::back_inserter(sindicato), [](const Fila& r) { return r.codTerc != 800000001 && r.codTerc != 900000003; });
    const std::vector<Fila> esperado{
        tercero(5, "Aportes Voluntarios", "N", 860512377, "SINTRAKOVE", 50000),
        tercero(7, "Libranzas", "N", 860512377, "SINTRAKOVE", 100000),
        tercero(8, "Aportes", "N", 860512377, "SINTRAKOVE", 1000),
    };
    EXPECT_EQ(sindicato, esperado);
}

TEST_F(Procesamiento, DocumentNumberRestrictsMovements) {
    controles().documento = QStringLiteral("20240101");
    const auto f = generar(ThirdParties);
    const auto it = std::find_if(f.begin(), f.end(), [](const Fila& r) { return r.codTern == 7 && r.codTerc == 800000001; });
    ASSERT_NE(it, f.end());
    EXPECT_EQ(it->valTran, 25025);  // the 44.00 of document 20240199 left out
}

TEST_F(Procesamiento, DetalleTercerosListsEmployeesWhenThereAreAccumulations) {
    const std::vector<Fila> esperado{
        {5, "Aportes Voluntarios", "C", 860512377, 1002, "SINTRAKOVE", "DIAZ LUIS", "", "", 20000, 0},
        {5, "Aportes Voluntarios", "C", 860512377, 1001, "SINTRAKOVE", "GOMEZ ANA", "", "", 30000, 0},
        tercero(6, "Fomento a la Construcción", "C", 800000001, "PEREZ JUAN", 12010),
    };
    EXPECT_EQ(generar(ThirdPartyDetail), esperado);
}

TEST_F(Procesamiento, RetroactiveBoxRestrictsOnlyTheAccumulations) {
    dtm().gBoRetro = true;
    const std::vector<Fila> esperado{
        {5, "Aportes Voluntarios", "C", 860512377, 1001, "SINTRAKOVE", "GOMEZ ANA", "", "", 10000, 0},
        tercero(6, "Fomento a la Construcción", "C", 800000001, "PEREZ JUAN", 12010),
    };
    EXPECT_EQ(generar(ThirdPartyDetail), esperado);
}

TEST_F(Procesamiento, DocumentNumberRestrictsAccumulationsThroughStrRes3) {
    controles().documento = QStringLiteral("20240101");
    const std::vector<Fila> esperado{
        {5, "Aportes Voluntarios", "C", 860512377, 1001, "SINTRAKOVE", "GOMEZ ANA", "", "", 30000, 0},
        tercero(6, "Fomento a la Construcción", "C", 800000001, "PEREZ JUAN", 12010),
    };
    EXPECT_EQ(generar(ThirdPartyDetail), esperado);
}

TEST_F(Procesamiento, SegSocialPrefixesTheFundsAndPutsEachTotalOnItsLastRow) {
    const std::vector<Fila> esperado{
        {1, "AFP", "N", 900000002, 900000002, "A.F.P. AFP PORVENIR", "A.F.P. AFP PORVENIR", "", "", 10000, 0},
        {1, "AFP", "N", 900000002, 900000002, "A.F.P. FDO SOLID. AFP PORVENIR", "A.F.P. FDO SOLID. AFP PORVENIR", "", "", 2000, 0},
        {1, "AFP", "N", 900000002, 900000002, "A.F.P. FDO SUBSI. AFP PORVENIR", "A.F.P. FDO SUBSI. AFP PORVENIR", "", "", 500, 12500},
        {2, "EPS", "N", 900000003, 900000003, "EPS SANITAS", "EPS SANITAS", "", "", 30000, 30000},
    };
    EXPECT_EQ(generar(SocialSecurity), esperado);
    EXPECT_EQ(dtm().CdsDulvar->indexFieldNames(), "COD_TERN;COD_TERC");
}

// Each third party lists only its own refund movements: the concepts of
// 800000001 (604) and of 900000003 (611) are not repeated under the other,
// and the report's total is the category total of "Terceros".
TEST_F(Procesamiento, DetalleReintegrosListsEachThirdPartysOwnConceptSums) {
    const std::vector<Fila> esperado{
        {2, "Reintegros", "C", 800000001, 800000001, "PEREZ JUAN", "REINTEGRO SALUD", "", "", 7000, 0},
        {2, "Reintegros", "N", 900000003, 900000003, "EPS SANITAS", "REINTEGRO PENSION", "", "", 1500, 0},
    };
    auto f = generar(RefundDetail);
    std::sort(f.begin(), f.end());
    auto e = esperado;
    std::sort(e.begin(), e.end());
    EXPECT_EQ(f, e);
    long long reintegrosTerceros = 0;
    for (const Fila& r : generar(ThirdParties))
        if (r.codTern == 2) reintegrosTerceros += r.valTran;
    EXPECT_EQ(totalCents(f), reintegrosTerceros);
}

TEST_F(Procesamiento, EmpleadosPorTerceroListsEachAccumulationWithItsMunicipality) {
    const std::vector<Fila> esperado{
        tercero(7, "Libranzas", "C", 800000001, "PEREZ JUAN", 29425),
        {7, "Libranzas", "C", 860512377, 1002, "SINTRAKOVE", "DIAZ LUIS", "05001", "MEDELLIN", 60000, 0},
        {7, "Libranzas", "C", 860512377, 1001, "SINTRAKOVE", "GOMEZ ANA", "11001", "BOGOTA", 40000, 0},
        tercero(8, "Aportes", "N", 860512377, "SINTRAKOVE", 1000),  // no split in this kind
    };
    EXPECT_EQ(generar(EmployeesByThirdParty), esperado);
}

TEST_F(Procesamiento, EmpleadosPorTerceroWithoutUnitLeavesTheUnitOutEverywhere) {
    controles().unitEmpty = true;
    env_->run.gInCodUcco = 5;  // a stale unit (cost centre 300 only) that must not be used
    auto f = generar(EmployeesByThirdParty);
    std::sort(f.begin(), f.end());
    std::vector<Fila> esperado{
        tercero(7, "Libranzas", "C", 800000001, "PEREZ JUAN", 107125),
        {7, "Libranzas", "C", 860512377, 1002, "SINTRAKOVE", "DIAZ LUIS", "05001", "MEDELLIN", 60000, 0},
        {7, "Libranzas", "C", 860512377, 1001, "SINTRAKOVE", "GOMEZ ANA", "11001", "BOGOTA", 40000, 0},
        {7, "Libranzas", "C", 860512377, 1001, "SINTRAKOVE", "GOMEZ ANA", "11001", "BOGOTA", 5000, 0},
        tercero(8, "Aportes", "N", 860512377, "SINTRAKOVE", 1000),
    };
    std::sort(esperado.begin(), esperado.end());
    EXPECT_EQ(f, esperado);
    EXPECT_EQ(dtm().QryTerce->params().findParam(QStringLiteral("P_COD_UCCO")), nullptr);
    EXPECT_EQ(dtm().QryNmAcum2->params().findParam(QStringLiteral("P_COD_UCCO")), nullptr);
}

TEST_F(Procesamiento, AnEmptyPeriodGivesNoRowsForEveryKind) {
    env_->run = parametros(2023, 1, 1, 2023, 1, 31);
    for (const report::ReportKindInfo& k : report::kReportKinds) {
        dtm().CdsDulvar->appendRecord({std::int16_t(99), "x", "x", 1.0, "x", 1.0, "x", "", "", 1.0, 0.0});
        EXPECT_FALSE(env_->generar(k.kind)) << kindName(k.kind);
        EXPECT_EQ(dtm().CdsDulvar->recordCount(), 0) << kindName(k.kind);
    }
}

TEST_F(Procesamiento, AStopBetweenItemsEndsTheRunAndKeepsWhatWasWritten) {
    auto* info = dtm().FrmInfoP50_1();
    const int items = generarDeteniendoAlPrimero(&support::TFrmInfoP50_1::itemIniciado, ThirdParties);
    // The first third party of the first category (Libranzas, type C first) was
    // finished; nothing else ran.
    EXPECT_EQ(items, 1);
    EXPECT_EQ(filas(*dtm().CdsDulvar), (std::vector<Fila>{tercero(7, "Libranzas", "C", 800000001, "PEREZ JUAN", 29425)}));
    // Later categories found rows but ran none of them: the flag stays down
    // until a fresh start, and the window ends ready to close.
    EXPECT_FALSE(info->ContinuarProceso());
    EXPECT_EQ(info->posicionAvance(), 0);
    EXPECT_TRUE(info->ui()->BSalir->isEnabled());
    // The next generation starts afresh.
    EXPECT_EQ(generar(ThirdParties).size(), 10u);
    EXPECT_TRUE(info->ContinuarProceso());
}

// Each third party's detail is asked for while the one before it is copied,
// and the next category's third parties after the last one (at once for the
// kinds without details, but not beside the split's name query), on a second
// connection: the rows and their order are those of a run that asks for
// each answer only when it needs it, whatever the filters, and the answers
// asked for ahead are taken.
TEST_F(Procesamiento, AnswersAskedForAheadGiveTheSameRowsAsAnswersAskedInTurn) {
    struct Caso {
        report::ReportKind kind;
        bool retro, unitEmpty, split;
        const char* documento;
        int adelantados;
    };
    const Caso casos[] = {
        // three categories: one detail (the second third party of
        // Libranzas) and the next two categories' third parties
        {EmployeesByThirdParty, false, false, false, "", 3},
        {EmployeesByThirdParty, false, true, false, "", 3},
        {EmployeesByThirdParty, true, false, false, "20240101", 3},
        // one category with two third parties
        {RefundDetail, false, false, false, "", 1},
        {RefundDetail, false, false, false, "20240101", 1},
        // two categories of one third party each
        {ThirdPartyDetail, false, false, false, "", 1},
        {ThirdPartyDetail, true, false, false, "20240101", 1},
        // the next category's third parties while the current ones are written
        {ThirdParties, false, false, false, "", int(report::kindInfo(ThirdParties).categories.size()) - 1},
        {ThirdParties, false, false, true, "", 0},
        {SocialSecurity, false, false, false, "", int(report::kindInfo(SocialSecurity).categories.size()) - 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(kindName(c.kind) + " retro " + std::to_string(c.retro) + " sin unidad " + std::to_string(c.unitEmpty) +
                     " reparto " + std::to_string(c.split) + " documento '" + c.documento + "'");
        dtm().gBoRetro = c.retro;
        controles().unitEmpty = c.unitEmpty;
        controles().valSint = c.split;
        controles().documento = QString::fromLatin1(c.documento);
        dtm().pedirAdelantado = false;
        const auto enSuTurno = generar(c.kind);
        EXPECT_EQ(dtm().detallesAdelantados(), 0);
        dtm().pedirAdelantado = true;
        EXPECT_EQ(generar(c.kind), enSuTurno);
        EXPECT_EQ(dtm().detallesAdelantados(), c.adelantados);
        // The queries have their connection back after the run.
        for (auto* q : {dtm().QryTerce, dtm().QryNmAcum1, dtm().QryNmAcum2, dtm().QryReint}) EXPECT_EQ(q->remoteServer(), &env_->conn);
    }
}

// A stop while the next third party's detail is on its way ends the run as
// before: the request in flight is dropped, not copied.
TEST_F(Procesamiento, AStopWithADetailOnItsWayDropsItAndTheNextRunTakesItsOwn) {
    auto* info = dtm().FrmInfoP50_1();
    EXPECT_GE(generarDeteniendoAlPrimero(&support::TFrmInfoP50_1::detalleIniciado, RefundDetail), 1);
    EXPECT_EQ(dtm().detallesAdelantados(), 0);
    const auto parcial = filas(*dtm().CdsDulvar);
    ASSERT_EQ(parcial.size(), 1u);
    EXPECT_EQ(parcial[0].codTerc, parcial[0].codEmpl);
    const auto todo = generar(RefundDetail);
    EXPECT_EQ(todo.size(), 2u);
    EXPECT_EQ(todo[0], parcial[0]);
    EXPECT_EQ(dtm().detallesAdelantados(), 1);
    EXPECT_TRUE(info->ContinuarProceso());
}

TEST_F(Procesamiento, ProgressWindowCountsTheThirdPartiesOfTheLastCategory) {
    generar(RefundDetail);
    auto* info = dtm().FrmInfoP50_1();
    EXPECT_EQ(info->itemsAProcesar(), 2);
    EXPECT_EQ(info->posicionAvance(), 2);
    EXPECT_EQ(info->ui()->LMensajeDelProceso->text(), "PROCESO TERMINADO");
}

// ------------------------------------------------------------------ flags

TEST_F(Procesamiento, CustomerFlagsPreferTheCompanyGroupAndTrimTheValue) {
    auto* emp = dtm().QryGnEmpre;
    emp->close();
    emp->params().paramByName(QStringLiteral("P_COD_EMPR")).setAsSmallInt(1);
    emp->open();
    EXPECT_EQ(dtm().VerBrelFlags(QStringLiteral("K0000017")), "S");
    EXPECT_EQ(dtm().VerBrelFlags(QStringLiteral("K0000099")), "GRUPO");
    EXPECT_EQ(dtm().VerBrelFlags(QStringLiteral("K0000098")), "N");  // another country
    EXPECT_EQ(dtm().VerBrelFlags(QStringLiteral("NOEXISTE")), "N");
    EXPECT_FALSE(dtm().QryGnBrelf->active());
}

TEST_F(Procesamiento, AFailureReadingAFlagNamesTheQuotedCode) {
    // The server refuses an unknown provider; its message follows the prefix.
    auto* q = dtm().QryGnBrelf;
    const QString provider = q->providerName();
    q->setProviderName(QStringLiteral("DtsNoExiste"));
    QString message;
    try {
        dtm().VerBrelFlags(QStringLiteral("K'17"));
    } catch (const rtl::Exception& e) {
        message = e.message();
    }
    q->setProviderName(provider);
    const QString prefix = QStringLiteral("Error leyendo BRELFLAG 'K''17': ");
    EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    EXPECT_GT(message.size(), prefix.size());
}

TEST_F(Procesamiento, AnOutOfRangeCodeFailsInsteadOfWrappingRound) {
    env_->run.gInCodCont = 70000;  // 70000 - 65536 = 4464 would be another accounting
    EXPECT_THROW(env_->generar(ThirdParties), rtl::Exception);
}

// ------------------------------------------------------------------ check queries

TEST_F(Procesamiento, CheckQueriesFindTheCatalogueRows) {
    for (auto* q : dtm().prototipos()) {
        q->close();
        q->params().paramByName(QStringLiteral("P_COD_EMPR")).setAsSmallInt(1);
        q->params().paramByName(QStringLiteral("P_COD_PROT")).setAsSmallInt(153);
        q->open();
        ASSERT_EQ(q->recordCount(), 1) << q->objectName().toStdString();
        EXPECT_EQ(q->fieldByName(QStringLiteral("NOM_PROT")).asString(), "DLIB");
    }
    auto* u = dtm().QryNmUccos;
    u->close();
    u->params().paramByName(QStringLiteral("P_COD_EMPR")).setAsSmallInt(1);
    u->params().paramByName(QStringLiteral("P_COD_UCCO")).setAsSmallInt(9);
    u->open();
    EXPECT_EQ(u->fieldByName(QStringLiteral("NOM_UCCO")).asString().trimmed(), "TODA LA ENTIDAD");
    dtm().QryDulvar->open();
    EXPECT_EQ(dtm().QryDulvar->recordCount(), 1);
}

}  // namespace

namespace {

// A bridge routes each call by the client's id: the second connection of the
// request ahead is the same client to it, and its answers are taken.
TEST(ProcesamientoPorPuente, DetailsAskedForAheadTravelThroughTheBridgeAsTheSameClient) {
    zortest::QtApp::get();
    zortest::ServerOptions o;
    o.seed = [](zortest::ServerProcess& s) {
        s.addCompany(1, "Empresa Uno");
        s.addUser("ANA", "secreta", 'C');
        s.grant("ANA", 1, "0000S");
        s.execSqlFile(std::string(ZOR_TEST_SOURCE_DIR) + "/tests/report/fixture.sql");
    };
    zortest::ServerProcess srv(o);
    zortest::BridgeProcess bridge({"--upstream-port", std::to_string(srv.port())});
    dataint::RegistryFile registry(srv.port(), bridge.port());
    data::SDCOMConnection conn;
    conn.setObjectName(QStringLiteral("DCOMCnction"));
    conn.setServerName(dataint::kBridgeProgId);
    conn.appServer().Set_Appserver(QStringLiteral("TCPIP"), QStringLiteral("127.0.0.1:%1").arg(srv.port()));
    rtl::Variant result;
    QString error;
    ASSERT_EQ(conn.appServer().ProgramLogin(dataint::loginItems(QString::fromStdString(dataint::menuKey(srv.port(), "ANA", "secreta")),
                                                                QStringLiteral("ANA"), QStringLiteral("secreta"), 1),
                                            result, error),
              0)
        << error.toStdString();
    session::current().gStCodEmpr = QStringLiteral("1");
    report::TDtmDulvar dtm;
    dtm.setConnection(&conn);
    Controles controles;
    dtm.setControles(&controles);
    const report::ReportParameters run = parametros(2024, 1, 1, 2024, 1, 31);
    dtm.pedirAdelantado = false;
    ASSERT_TRUE(dtm.ProceData(EmployeesByThirdParty, run));
    const auto enSuTurno = filas(*dtm.CdsDulvar);
    EXPECT_EQ(enSuTurno.size(), 4u);
    dtm.pedirAdelantado = true;
    ASSERT_TRUE(dtm.ProceData(EmployeesByThirdParty, run));
    EXPECT_EQ(filas(*dtm.CdsDulvar), enSuTurno);
    EXPECT_EQ(dtm.detallesAdelantados(), 3);
    conn.close();
}

// A third party whose accumulations cannot be summed (the sum leaves the
// 64-bit range, and SQLite refuses it) after one that can: its detail is the
// one asked for ahead, and its error is raised by the open that takes it,
// with the rows before it kept, as when each detail is asked for in turn.
TEST(ProcesamientoConError, TheErrorOfADetailAskedForAheadIsRaisedInItsTurn) {
    ModuloEnServidor env(
        [](zortest::ServerProcess& s) {
            s.addCompany(1, "Empresa Uno");
            s.addUser("ANA", "secreta", 'C');
            s.grant("ANA", 1, "0000S");
            s.execSqlFile(std::string(ZOR_TEST_SOURCE_DIR) + "/tests/report/fixture.sql");
            s.execSql(
                "INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, TIP_TERC, NOM_TERC, APE_TERC) VALUES (1, 800000009, 'T', 'DESBORDE', 'FONDO');"
                "INSERT INTO NM_NCMOV (COD_EMPR, NRO_MOVI, COD_EMPL, NRO_CONT, TIP_CONT, FEC_PROC, NAT_TRAN, COD_CONT, COD_IPRO, "
                "COD_CCOS, COD_CONC, COD_TERC, NRO_DOCU, VAL_TRAN) VALUES "
                "(1, 30, 1001, 'C1', 'N', '2024-01-31T00:00:00', 'C', 1, 1, 100, 607, 800000009, '20240101', 1.00);"
                "INSERT INTO NM_ACUMU (COD_EMPR, NRO_ACUM, COD_EMPL, NRO_CONT, COD_CONC, FEC_ACUM, COD_TERC, COD_CCOS, RMT_NIVE, "
                "VAL_ACUM, STR_RES2, STR_RES3) VALUES "
                "(1, 30, 1001, 'C1', 607, '2024-01-31T00:00:00', 800000009, 100, 1, 9223372036854775807, NULL, '20240101'),"
                "(1, 31, 1001, 'C1', 607, '2024-01-30T00:00:00', 800000009, 100, 1, 1, NULL, '20240101');");
        },
        "ANA", "secreta");
    env.run = parametros(2024, 1, 1, 2024, 1, 31);
    struct Fallo {
        std::string mensaje;
        std::vector<Fila> filas;
    };
    auto fallo = [&](bool adelantado) {
        env.dtm->pedirAdelantado = adelantado;
        Fallo f;
        try {
            env.generar(report::ReportKind::ThirdPartyDetail);
            ADD_FAILURE() << "the run did not fail";
        } catch (const rtl::EDatabaseError& e) { f.mensaje = e.message().toStdString(); }
        f.filas = filas(*env.dtm->CdsDulvar);
        return f;
    };
    const Fallo enSuTurno = fallo(false), adelantado = fallo(true);
    EXPECT_NE(enSuTurno.mensaje.find("overflow"), std::string::npos) << enSuTurno.mensaje;
    EXPECT_EQ(adelantado.mensaje, enSuTurno.mensaje);
    ASSERT_EQ(enSuTurno.filas.size(), 2u);  // 860512377's two employees
    EXPECT_EQ(adelantado.filas, enSuTurno.filas);
    // The module works on after the failure, the request ahead included.
    env.dtm->pedirAdelantado = true;
    EXPECT_THROW(env.generar(report::ReportKind::ThirdPartyDetail), rtl::EDatabaseError);
    EXPECT_TRUE(env.generar(report::ReportKind::EmployeesByThirdParty));
    EXPECT_EQ(env.dtm->detallesAdelantados(), 3);
}

TEST(ModuloSinServidor, NamesItsComponentsAndKeepsTheResultTableOpen) {
    zortest::QtApp::get();
    report::TDtmDulvar dtm;
    EXPECT_EQ(dtm.objectName(), "DtmDulvar");
    for (const char* n : {"QryDulvar", "QryNmNccon", "QryNmNcipr", "QryNmUccos", "QryProLibr", "QryProApvo", "QryFirm1", "QryFirm2",
                          "QryNmJedes", "QryNmCarel", "QryGnBrelf", "QryGnEmpre", "QryNomTerc", "QryTerce", "QryNmAcum1",
                          "QryNmAcum2", "QryReint", "CdsDulvar"})
        EXPECT_NE(dtm.findComponent(QString::fromLatin1(n)), nullptr) << n;
    const std::vector<std::pair<const char*, const char*>> providers{
        {"QryProLibr", "DtsProDLib"},
        {"QryProDLib", "DtsProDLib"},
        {"QryProEmba", "DtsNmProEmba"},
        {"QryProAvol", "DtsProavol"},
        {"QryGnEmpre", "DtsGnEmpr"},
        {"QryTerce", "DtsNmTerce"},
        {"QryNmAcum1", "dtsNmAcumu1"},
        {"QryNmAcum2", "DtsNmAcum2"},
        {"QryReint", "DtsNmReint"},
        {"QryDulvar", "DtsDulvar"}};
    for (const auto& [q, p] : providers)
        EXPECT_EQ(qobject_cast<data::SClientDataSet*>(dtm.findComponent(QString::fromLatin1(q)))->providerName(), p) << q;
    ASSERT_NE(dtm.dataSource(QStringLiteral("DtsProDAvo")), nullptr);
    EXPECT_EQ(dtm.dataSource(QStringLiteral("DtsProDAvo"))->dataSet(), dtm.QryProDAVo);
    EXPECT_TRUE(dtm.CdsDulvar->active());
    EXPECT_EQ(dtm.CdsDulvar->indexFieldNames(), "COD_TERN");
    QStringList names;
    for (const auto& f : dtm.CdsDulvar->fields()) names << f->fieldName();
    EXPECT_EQ(names.join(','), "COD_TERN,NOM_TERN,TIP_TERC,COD_TERC,NOM_TERC,COD_EMPL,NOM_EMPL,COD_MPIO,NOM_MPIO,VAL_TRAN,TOT_TRAN");
    EXPECT_FALSE(dtm.gBoRetro);
    EXPECT_FALSE(dtm.FrmInfoP50_1()->isVisible());
}

}  // namespace
