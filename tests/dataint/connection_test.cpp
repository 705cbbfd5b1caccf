// Connections by class registry (direct and through the bridge), the program
// login as the plug-in reads it, the named methods, and what the caller sees
// when the server cannot be reached or dies mid-session.
#include "suite_server.h"

#include "platform/remote/classregistry.h"

#include <gmock/gmock.h>

#include <QDateTime>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace dataint;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using rtl::Variant;
using rtl::VariantArray;
using rtl::VarType;

namespace {

// Converts to std::string so that gtest and gmock can compare the text and print it readably; the
// accented Spanish messages are compared as UTF-8.
std::string msg(const rtl::Exception& e) { return e.message().toStdString(); }

// A loopback port that is bound but not listening: connecting is refused
// for as long as the object lives.
class DeadPort {
public:
    DeadPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 makes the system pick a free port at bind time, so parallel runs do not fight
        // over a fixed number.
        a.sin_port = 0;
        // The result of socket() is tested first, so bind() is not called on an invalid
        // descriptor. listen() is deliberately absent: without it the system refuses each
        // connection to the port.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        // In and out: getsockname() reads the buffer size from n and writes back the length it
        // used. The call replaces the zero port in `a` with the one the system assigned.
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    // Closing gives the port back, after which another process may listen on it. The object must
    // therefore outlive every connection attempt that is expected to be refused.
    ~DeadPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// What a working session can do: the date, a data set, an applied edit.
void expectWorkingSession(data::SDCOMConnection& c, zortest::ServerProcess& srv) {
    // The connection must already hold a session: without a login the server refuses even this
    // call.
    const Variant now = c.appServer().BuscarFechaServidor();
    EXPECT_EQ(now.type(), VarType::DateTime);
    // The five rows are the seed records of company 1. Tests that add or remove third parties must
    // restore the count before relying on this helper.
    auto ds = openThirdParties(c, QStringLiteral("QryTerceros"));
    EXPECT_EQ(ds->recordCount(), 5);
    ASSERT_TRUE(ds->locate(QStringLiteral("COD_TERC"), 900300400.0));
    ds->edit();
    ds->fieldByName(QStringLiteral("NOM_TERC")).setValue(QStringLiteral("PROTECCION SA"));
    ds->post();
    // post() has already sent the edit, since the data set applies automatically when opened this
    // way. A value of 1 here would mean the change is only held locally.
    EXPECT_EQ(ds->changeCount(), 0);
    // Asks the server process for the stored value instead of the data set, which would show the
    // new name even if nothing had been written.
    EXPECT_EQ(srv.queryValue("SELECT NOM_TERC FROM GN_TERCE WHERE COD_EMPR = 1 AND COD_TERC = 900300400"), "PROTECCION SA");
}

}  // namespace

// ---------------------------------------------------------------- direct

struct DirectCase {
    // Also becomes the suffix of the gtest name, so it must be unique in its suite and hold only
    // letters, digits and underscores.
    const char* name;
    bool byClassId;     // ServerGUID set instead of ServerName
    bool explicitPort;  // "127.0.0.1:<port>", the registry pointing elsewhere
    bool hostOnly;      // "127.0.0.1", the registry's port
};
// gtest finds this overload by argument lookup and prints the case name in failures instead of the
// raw bytes of the struct.
void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }

// ServerTest is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DirectConnection : public ServerTest, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(DirectConnection, ReachesTheServerTheRegistryOrComputerNameNames) {
    const DirectCase& c = GetParam();
    DeadPort elsewhere;
    // With an explicit port the registry names a port that refuses connections. The case can then
    // pass only if the port in the computer name wins over the registry's.
    pointRegistry(c.explicitPort ? elsewhere.port() : srv_->port(), 1);
    data::SDCOMConnection conn;
    conn.setObjectName(QStringLiteral("DCOMCnction"));
    // The class id is given in lower case, so the lookup has to accept that spelling too.
    if (c.byClassId) conn.setServerGUID(kDirectClass.toLower());
    else
        conn.setServerName(kDirectProgId);
    // When neither this nor the next condition holds, the computer name stays empty and the
    // registry alone decides where to connect.
    if (c.explicitPort) conn.setComputerName(QStringLiteral("127.0.0.1:%1").arg(srv_->port()));
    if (c.hostOnly) conn.setComputerName(QStringLiteral("127.0.0.1"));
    conn.setConnected(true);
    EXPECT_TRUE(conn.connected());
    loginFromMenu(conn);
    expectWorkingSession(conn, *srv_);
    conn.setConnected(false);
    EXPECT_FALSE(conn.connected());
}

INSTANTIATE_TEST_SUITE_P(Registry, DirectConnection,
                         ::testing::Values(DirectCase{"LocalMachineByProgId", false, false, false},
                                           DirectCase{"LocalMachineByClassId", true, false, false},
                                           DirectCase{"HostWithRegistryPort", false, false, true},
                                           DirectCase{"HostAndPortOverrideRegistry", false, true, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- bridge

TEST_F(ServerTest, BridgeForwardsEveryCallToTheServerNamedBySetAppserver) {
    zortest::BridgeProcess bridge({"--upstream-port", std::to_string(srv_->port())});
    // The first port belongs to the direct class and the second to the bridge class. Port 1 is not
    // the test server's port, so reaching the server through the direct entry by mistake would
    // show up as a failure.
    pointRegistry(1, bridge.port());
    data::SDCOMConnection conn;
    conn.setObjectName(QStringLiteral("DCOMCnction"));
    conn.setServerName(kBridgeProgId);  // empty computer name: the local bridge

    // Before the client named its server the bridge refuses to guess.
    Variant result;
    QString error;
    try {
        conn.appServer().ProgramLogin(loginItems({}, "ANA", "secreta"), result, error);
        // ADD_FAILURE records the failure without throwing, so the handler below does not swallow
        // it.
        ADD_FAILURE() << "a call before Set_Appserver went through";
    } catch (const rtl::Exception& e) {
        EXPECT_THAT(msg(e), HasSubstr("Set_Appserver"));
    }

    // The same connection object goes on after the refused login; the route is set on it and holds
    // for the calls that follow.
    conn.appServer().Set_Appserver(QStringLiteral("TCPIP"), QStringLiteral("127.0.0.1:%1").arg(srv_->port()));
    loginFromMenu(conn);
    expectWorkingSession(conn, *srv_);

    // A second client of the same bridge is routed on its own.
    data::SDCOMConnection other;
    // Set_Appserver is not called on this connection. The call must fail even though the bridge
    // already has a route for `conn`.
    other.setServerName(kBridgeProgId);
    EXPECT_THROW(other.appServer().BuscarFechaServidor(), rtl::Exception);

    // The upstream gone: the bridge's answer reaches the caller as an error.
    const int port = srv_->port();
    srv_->kill();
    try {
        conn.appServer().BuscarFechaServidor();
        ADD_FAILURE() << "a call to a dead upstream succeeded";
    } catch (const rtl::Exception& e) {
        EXPECT_THAT(msg(e), HasSubstr("No se pudo comunicar con el servidor de aplicaciones 127.0.0.1:" + std::to_string(port)));
    }
}

// ---------------------------------------------------------------- login

struct LoginCase {
    const char* name;
    const char* user;
    const char* password;
    bool withMenuKey;
    // The status ProgramLogin returns: 0 for a login with a valid menu key, 2 for a login without
    // one, 1 for a refusal. Both 0 and 2 open a session and fill the result array.
    int expected;
    const char* error;
};
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class ProgramLogin : public ServerTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(ProgramLogin, AnswersTheResultArrayAndErrorTheFormReads) {
    const LoginCase& c = GetParam();
    const QString key = c.withMenuKey ? QString::fromStdString(menuKey(srv_->port())) : QString();
    Variant result;
    // Starts non-empty so that a successful login is seen to clear the text; an untouched variable
    // would still hold \"stale\".
    QString error = QStringLiteral("stale");
    const int r = conn_.appServer().ProgramLogin(loginItems(key, c.user, c.password), result, error);
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(error.toStdString(), c.error);
    // Branches on the actual status, not the expected one: EXPECT_EQ above does not stop the test,
    // and a refused login has no array to inspect.
    if (r == 1) {
        // No session was opened: the next call is refused.
        try {
            conn_.appServer().BuscarFechaServidor();
            ADD_FAILURE() << "a call without a session was answered";
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(msg(e), "Sesión no válida o vencida");
        }
        return;
    }
    ASSERT_TRUE(result.isArray());
    // Must be an ASSERT, because the checks below index up to element 15.
    ASSERT_EQ(result.arrayLength(), 16u);
    EXPECT_EQ(result[0].toString(), "SQLITE");
    EXPECT_EQ(result[4].type(), VarType::Boolean);
    EXPECT_FALSE(result[4].toBool());
    EXPECT_TRUE(result[6].toBool());
    EXPECT_EQ(result[7].toString(), "1");
    EXPECT_EQ(result[8].toString(), "Empresa Uno");
    EXPECT_EQ(result[11].toString(), "1C0000S");
    EXPECT_FALSE(result[13].toString().isEmpty());
    EXPECT_EQ(result[14].type(), VarType::SmallInt);
    EXPECT_EQ(result[15].type(), VarType::Boolean);
    // Proves that the login opened a session on this connection, for status 2 as much as for 0.
    EXPECT_EQ(conn_.appServer().BuscarFechaServidor().type(), VarType::DateTime);
}

// A wrong password with a valid menu key and an unknown user without one get the same status and
// text, so the answer does not tell which part was wrong. \"ana\" logs in like \"ANA\": user names
// ignore case.
INSTANTIATE_TEST_SUITE_P(Results, ProgramLogin,
                         ::testing::Values(LoginCase{"FromMenu", "ANA", "secreta", true, 0, ""},
                                           LoginCase{"LowerCaseUserFromMenu", "ana", "secreta", true, 0, ""},
                                           LoginCase{"WithoutMenuSession", "ANA", "secreta", false, 2, ""},
                                           LoginCase{"WrongPassword", "ANA", "otra", true, 1, "Usuario o clave incorrectos"},
                                           LoginCase{"UnknownUser", "NADIE", "secreta", false, 1, "Usuario o clave incorrectos"}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- methods

TEST_F(ServerTest, GenericStoresAndReadsTheSettingsFileOfTheCompany) {
    loginFromMenu(conn_);
    // CRLF line ends, accented letters and a semicolon are included because the text must come
    // back unchanged: a converted line end or a lost character breaks the comparison below.
    const QString ini = QStringLiteral("[PARAMETROS]\r\nTitulo=Descuentos Nómina Ñ\r\nSeparador=;\r\n");
    Variant out;

    // The first array item names the operation and the second the company. The return value is the
    // status, and `out` receives the error text at index 0 and the file's text at index 1.
    EXPECT_EQ(conn_.appServer().Generic(Variant(VariantArray{QStringLiteral("LeerArchivoIni"), std::int32_t(1)}), out), 0);
    ASSERT_TRUE(out.isArray());
    ASSERT_EQ(out.arrayLength(), 2u);
    EXPECT_EQ(out[1].toString(), "");  // nothing stored yet

    EXPECT_EQ(conn_.appServer().Generic(Variant(VariantArray{QStringLiteral("GuardarArchivoIni"), std::int32_t(1), ini}), out), 0);
    ASSERT_TRUE(out.isArray());
    EXPECT_EQ(out[0].toString(), "");

    EXPECT_EQ(conn_.appServer().Generic(Variant(VariantArray{QStringLiteral("LeerArchivoIni"), std::int32_t(1)}), out), 0);
    ASSERT_EQ(out.arrayLength(), 2u);
    EXPECT_EQ(out[0].toString(), "");
    EXPECT_EQ(out[1].toString(), ini);

    // A company the user does not hold: a status and an error text, no exception.
    EXPECT_NE(conn_.appServer().Generic(Variant(VariantArray{QStringLiteral("LeerArchivoIni"), std::int32_t(2)}), out), 0);
    ASSERT_TRUE(out.isArray());
    EXPECT_EQ(out[0].toString(), "El usuario ANA no tiene permisos para la empresa 2");
}

TEST_F(ServerTest, ServerDateIsCloseToNow) {
    loginFromMenu(conn_);
    // The two local readings bracket the call, so a slow round trip does not make the test fail.
    const QDateTime before = QDateTime::currentDateTime();
    const Variant d = conn_.appServer().BuscarFechaServidor();
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(d.type(), VarType::DateTime);
    const QDateTime server = d.toQDateTime();
    // Lets the server's time lie up to one second after the second reading: 400 ms later gives
    // -400, which passes.
    EXPECT_GE(server.msecsTo(after), -1000) << server.toString(Qt::ISODateWithMs).toStdString();
    // Lets it lie up to one second before the first reading. A server time cut to whole seconds
    // needs this: 12:00:05.000 against a local 12:00:05.800 gives -800.
    EXPECT_GE(before.msecsTo(server), -1000) << server.toString(Qt::ISODateWithMs).toStdString();
}

// ---------------------------------------------------------------- failures

struct UnreachableCase {
    const char* name;
    bool viaRegistry;  // empty computer name, the registry naming the dead port
    const char* progId;
    // What the message shows as the computer: the given name, or \"LocalMachine\" when the name is
    // empty. \"<dead>\" stands for the address, whose port is known only at run time.
    const char* computerShown;
    const char* cause;
};
void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

class UnreachableServer : public ServerTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableServer, ConnectRaisesTheReadableFailureMessage) {
    const UnreachableCase& c = GetParam();
    DeadPort dead;
    // Both the direct and the bridge class point at the dead port, so the same test body serves
    // program ids of either kind.
    pointRegistry(dead.port(), dead.port());
    data::SDCOMConnection conn;
    conn.setObjectName(QStringLiteral("DCOMCnction"));
    conn.setServerName(QString::fromUtf8(c.progId));
    const QString where = QStringLiteral("127.0.0.1:%1").arg(dead.port());
    if (!c.viaRegistry) conn.setComputerName(where);
    const QString computer = QString::fromUtf8(c.computerShown).replace(QStringLiteral("<dead>"), where);
    const QString cause = QString::fromUtf8(c.cause).replace(QStringLiteral("<dead>"), where);
    // The message separates its lines with a bare carriage return, without a line feed; the exact
    // comparison below depends on it.
    const QChar cr(13);
    const QString expected = QStringLiteral("SDCOM DCOMCnction. Non successful connection Server!") + cr + cr +
                             QStringLiteral("ComputerName: ") + computer + cr + QStringLiteral("Server Name: ") + c.progId + cr +
                             cr + QStringLiteral("Error message:") + cr + cause;
    try {
        conn.setConnected(true);
        ADD_FAILURE() << "connected to nothing";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message().toStdString(), expected.toStdString());
    }
    EXPECT_FALSE(conn.connected());
    // The methods connect first, and fail the same way.
    EXPECT_THROW(conn.appServer(), rtl::Exception);
}

// The unknown program id fails in the registry lookup, before any connection is tried, so its
// cause names the class string and no address. The other cases get as far as the refused port.
INSTANTIATE_TEST_SUITE_P(
    Connect, UnreachableServer,
    ::testing::Values(
        UnreachableCase{"ComputerNameGiven", false, "KDulvar.KDulvarDmr", "<dead>",
                        "No se pudo comunicar con el servidor de aplicaciones en <dead>: conexión rechazada o inalcanzable"},
        UnreachableCase{"LocalMachineFromRegistry", true, "KDulvar.KDulvarDmr", "LocalMachine",
                        "No se pudo comunicar con el servidor de aplicaciones en <dead>: conexión rechazada o inalcanzable"},
        UnreachableCase{"BridgeFromRegistry", true, "KDulvarBD.KDulvar", "LocalMachine",
                        "No se pudo comunicar con el servidor de aplicaciones en <dead>: conexión rechazada o inalcanzable"},
        UnreachableCase{"UnknownProgramId", true, "KDulvar.NoExiste", "LocalMachine",
                        "Cadena de clase no válida: 'KDulvar.NoExiste'"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(ServerTest, ServerKilledMidSessionGivesClearErrorsAndKeepsPendingChanges) {
    loginFromMenu(conn_);
    // Opened before the kill, so its rows are already in memory and can still be located and
    // edited afterwards.
    auto ds = openThirdParties(conn_, QStringLiteral("QryTerceros"));
    const std::string where = "127.0.0.1:" + std::to_string(srv_->port());
    srv_->kill();

    try {
        conn_.appServer().BuscarFechaServidor();
        ADD_FAILURE() << "a dead server answered";
    } catch (const rtl::EOleException& e) {
        // Only the start is fixed: the part after the colon gives the reason, which this test
        // leaves open.
        EXPECT_THAT(msg(e), StartsWith("No se pudo comunicar con el servidor de aplicaciones en " + where + ": "));
    }

    // A post that changes nothing sends nothing, so it does not fail.
    ASSERT_TRUE(ds->locate(QStringLiteral("COD_TERC"), 800100200.0));
    ds->edit();
    // This is the name the row already has, so the edit produces no difference to send.
    ds->fieldByName(QStringLiteral("NOM_TERC")).setValue(QStringLiteral("SALUD TOTAL"));
    EXPECT_NO_THROW(ds->post());
    EXPECT_EQ(ds->changeCount(), 0);

    // The edit is posted locally, the apply fails, the change stays.
    ds->edit();
    ds->fieldByName(QStringLiteral("NOM_TERC")).setValue(QStringLiteral("NO LLEGA"));
    try {
        ds->post();
        ADD_FAILURE() << "an apply to a dead server succeeded";
    } catch (const rtl::Exception& e) {
        // An error raised by post() carries the data set's name in front, unlike the direct method
        // call above.
        EXPECT_THAT(msg(e), StartsWith("QryTerceros: No se pudo comunicar con el servidor de aplicaciones en " + where));
    }
    EXPECT_EQ(ds->changeCount(), 1);
    // The typed value must survive the failed apply, so the user can retry without entering it
    // again.
    EXPECT_EQ(ds->fieldByName(QStringLiteral("NOM_TERC")).asString(), "NO LLEGA");

    // Opening another data set fails and leaves it closed.
    data::SClientDataSet other;
    other.setName(QStringLiteral("QryOtra"));
    other.setRemoteServer(&conn_);
    other.setProviderName(kProvider);
    other.setCommandText(QStringLiteral("SELECT COD_TERC FROM GN_TERCE"));
    EXPECT_THROW(other.open(), rtl::Exception);
    EXPECT_FALSE(other.active());
}
