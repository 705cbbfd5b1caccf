// The menu host stand-in (zorhost) as a program, headless, against a real
// application server: the menu session, the hand-off it leaves for the
// program, the load, embedding and unload of the real libCDulvar.so, and the
// failures that must stop it before any plug-in is loaded.
#include "host/session.h"
#include "platform/bstr/zorbstr.h"
#include "platform/os/library.h"
#include "platform/os/registry.h"
#include "support/server_process.h"
#include "zorcompanions.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr char kUser[] = "ANA";
constexpr char kPassword[] = "Clave.Menu.7";
constexpr char kPasswordVar[] = "ZORHOST_TEST_PASSWORD";

QString binDir() {
    const char* d = std::getenv("ZOR_BIN_DIR");
    return QString::fromLocal8Bit(d && *d ? d : ZOR_TEST_BIN_DIR);
}
QString libDir() {
    const char* d = std::getenv("ZOR_LIB_DIR");
    return QString::fromLocal8Bit(d && *d ? d : ZOR_TEST_LIB_DIR);
}

struct HostRun {
    int exitCode = -1;
    bool finished = false;
    QString out, err;
};

QString u16(const char16_t* s) { return QString::fromUtf16(s); }

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        runtime_ = tmp_.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime_));
        ::chmod(QFile::encodeName(runtime_).constData(), 0700);
        registry_ = tmp_.filePath(QStringLiteral("registry.ini"));
        mark_ = tmp_.filePath(QStringLiteral("probe-loaded"));
        // The test reads the hand-off where the host writes it.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
        qputenv("ZOR_REGISTRY_FILE", QFile::encodeName(registry_));
        qputenv("ZOR_LIB_DIR", QFile::encodeName(libDir()));
    }

    static void seed(zortest::ServerProcess& s) {
        s.addCompany(1, "Empresa Uno");
        s.addUser(kUser, kPassword, 'C');
        s.grant(kUser, 1, "0000S");
    }
    // Besides ANA: CONSULTA, whose profile denies the program, and NOMINA,
    // holding the program on companies 1 to 3 (as in the demo data).
    static void seedUsers(zortest::ServerProcess& s) {
        seed(s);
        s.addCompany(2, "Empresa Dos");
        s.addCompany(3, "Empresa Tres");
        s.addUser("CONSULTA", kPassword, 'C');
        s.grant("CONSULTA", 1, "0000N");
        s.addUser("NOMINA", kPassword, 'C');
        for (int e : {1, 2, 3}) s.grant("NOMINA", e, "0000S");
    }

    HostRun host(const QStringList& args, const QString& password = QString::fromLatin1(kPassword)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        env.insert(QStringLiteral("ZOR_REGISTRY_FILE"), registry_);
        env.insert(QStringLiteral("ZOR_LIB_DIR"), libDir());
        env.insert(QStringLiteral("ZOR_PROBE_MARK"), mark_);
        env.insert(QString::fromLatin1(kPasswordVar), password);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QDir(binDir()).filePath(QStringLiteral("zorhost")), args);
        HostRun r;
        if (!p.waitForStarted(10000)) {
            r.err = p.errorString();
            return r;
        }
        r.finished = p.waitForFinished(120000);
        if (!r.finished) p.kill(), p.waitForFinished(5000);
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    static QStringList args(int port, const QStringList& more = {}, const QString& user = QString::fromLatin1(kUser),
                            const QString& company = QStringLiteral("1")) {
        return QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
                           QStringLiteral("--user"), user,
                           QStringLiteral("--password-env"), QString::fromLatin1(kPasswordVar),
                           QStringLiteral("--company"), company,
                           QStringLiteral("--type"), QStringLiteral("C"),
                           QStringLiteral("--flags"), QStringLiteral("0000S")} +
               more;
    }

    // The parameter text as the program reads it: GetParams of the library
    // loaded by its Windows name.
    static QString paramsText() {
        os::LibHandle h = os::loadLibrary(u16(session::kParamsLibrary));
        EXPECT_NE(h, nullptr) << os::lastLoadError().toStdString();
        if (!h) return {};
        auto get = reinterpret_cast<ZorGetParamsFn>(os::getProcAddress(h, "GetParams"));
        QString text;
        if (get) {
            BSTR v = nullptr;
            get(&v);
            if (v) text = QString::fromUtf16(v, SysStringLen(v));
            SysFreeString(v);
        }
        os::freeLibrary(h);
        return text;
    }

    // The registry value as the program reads it; null when the key is missing.
    static QString handOffValue() {
        os::Registry r;
        if (!r.openKey(u16(session::kMenuHandOffKey), false)) return QString();
        const QString v = r.readString(u16(session::kMenuHandOffValue));
        r.closeKey();
        return v.isNull() ? QStringLiteral("") : v;
    }

    bool handOffLeft() const {
        return QFileInfo::exists(QDir(runtime_).filePath(QStringLiteral("ZorParams.txt"))) ||
               QFileInfo::exists(registry_);
    }

    QTemporaryDir tmp_;
    QString runtime_, registry_, mark_;
};

TEST_F(HostProgram, OpensAMenuSessionLeavesTheHandOffLoadsEmbedsAndUnloadsThePlugin) {
    zortest::ServerProcess srv(zortest::ServerOptions{{}, false, &HostProgram::seed, {}, 20000});
    const QString png = tmp_.filePath(QStringLiteral("window.png"));
    const HostRun r = host(args(srv.port(), {QStringLiteral("--grab"), png}));
    ASSERT_TRUE(r.finished) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral(" incrustada"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("programa descargado al cerrar la ventana"))) << r.out.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("zorhost:"))) << r.err.toStdString();

    // One live menu session for the user on the server.
    EXPECT_EQ(srv.queryValue("SELECT COUNT(*) FROM SV_SESSI WHERE TIP_SESI = 'M' AND TRIM(COD_USUA) = 'ANA'"), "1");

    // The hand-off: the form's start-up reads both and consumes them, so both
    // are empty after the run (the parameters file is gone).
    EXPECT_EQ(paramsText(), QString());
    EXPECT_FALSE(QFileInfo::exists(QDir(runtime_).filePath(QStringLiteral("ZorParams.txt"))));
    EXPECT_EQ(handOffValue(), QString());
    // The password travels only in the environment and the server's hash:
    // neither the hand-off nor the registry holds it.
    QFile reg(registry_);
    ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
    EXPECT_FALSE(reg.readAll().contains(kPassword));

    // The picture is the host window with the form in it.
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), 640);
    EXPECT_GE(picture.height(), 480);
    bool varied = false;
    for (int y = 0; y < picture.height() && !varied; y += 2)
        for (int x = 0; x < picture.width() && !varied; x += 2) varied = picture.pixel(x, y) != picture.pixel(0, 0);
    EXPECT_TRUE(varied) << "the picture is one flat colour";

    // The same load without a picture.
    const HostRun again = host(args(srv.port(), {QStringLiteral("--quit-after-load")}));
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("programa descargado al cerrar la ventana"))) << again.out.toStdString();
}

TEST_F(HostProgram, AWrongPasswordStopsBeforeTheHandOffAndThePlugin) {
    zortest::ServerProcess srv(zortest::ServerOptions{{}, false, &HostProgram::seed, {}, 20000});
    const QStringList probe = {QStringLiteral("--plugin"), QStringLiteral(ZOR_HOSTINT_PROBE),
                               QStringLiteral("--quit-after-load")};

    const HostRun r = host(args(srv.port(), probe), QStringLiteral("otra-clave"));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("(401)"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Usuario o clave incorrectos"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QString::fromLatin1(kPassword)));
    EXPECT_FALSE(QFileInfo::exists(mark_)) << "the plug-in was loaded";
    EXPECT_FALSE(handOffLeft());
    EXPECT_EQ(srv.queryValue("SELECT COUNT(*) FROM SV_SESSI WHERE TIP_SESI = 'M'"), "0");

    // The probe does notice a load: with the right password the host loads it
    // and then refuses it for lacking the entry points.
    const HostRun loaded = host(args(srv.port(), probe));
    EXPECT_EQ(loaded.exitCode, 1);
    EXPECT_TRUE(loaded.err.contains(QStringLiteral("ZorLoadDllW"))) << loaded.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(mark_));
}

TEST_F(HostProgram, AnUnreachableServerStopsBeforeTheHandOffAndThePlugin) {
    // A port held by a socket that never listens: connecting is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);

    const HostRun r = host(args(port, {QStringLiteral("--plugin"), QStringLiteral(ZOR_HOSTINT_PROBE),
                                       QStringLiteral("--quit-after-load")}));
    ::close(fd);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("No fue posible conectar con el servidor 127.0.0.1:%1").arg(port)))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(mark_)) << "the plug-in was loaded";
    EXPECT_FALSE(handOffLeft());
}

TEST_F(HostProgram, AUserWithoutPermissionSeesTheMessageAndNothingIsEmbedded) {
    zortest::ServerProcess srv(zortest::ServerOptions{{}, false, &HostProgram::seedUsers, {}, 20000});
    const QString denied = QStringLiteral("El usuario No Tiene Permisos Para Acceder Al programa");

    const HostRun r = host(args(srv.port(), {QStringLiteral("--quit-after-load")}, QStringLiteral("CONSULTA")));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(denied)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("el programa no pudo iniciar"))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral(" incrustada"))) << r.out.toStdString();

    // The batch ends the same way, with the message and no report.
    const QString pdf = tmp_.filePath(QStringLiteral("reporte.pdf"));
    const HostRun b = host(args(srv.port(), {QStringLiteral("--batch"), QStringLiteral("--output"), pdf},
                                QStringLiteral("CONSULTA")));
    ASSERT_TRUE(b.finished);
    EXPECT_NE(b.exitCode, 0) << b.out.toStdString() << b.err.toStdString();
    EXPECT_TRUE(b.err.contains(denied)) << b.err.toStdString();
    EXPECT_FALSE(b.out.contains(QStringLiteral("reporte escrito"))) << b.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST_F(HostProgram, AStartUpThatFailsEmbedsNothing) {
    zortest::ServerProcess srv(zortest::ServerOptions{{}, false, &HostProgram::seedUsers, {}, 20000});
    // No bridge: the protocol sends the program to a local bridge nobody runs.
    const HostRun r = host(args(srv.port(), {QStringLiteral("--protocol"), QStringLiteral("NET"),
                                             QStringLiteral("--quit-after-load")}));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Non successful connection Server!"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("el programa no pudo iniciar"))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral(" incrustada"))) << r.out.toStdString();

    // A profile without a type letter.
    const HostRun p = host(args(srv.port(), {QStringLiteral("--profile"), QStringLiteral("10000S"),
                                             QStringLiteral("--quit-after-load")}));
    ASSERT_TRUE(p.finished);
    EXPECT_EQ(p.exitCode, 1) << p.out.toStdString() << p.err.toStdString();
    EXPECT_TRUE(p.err.contains(QStringLiteral("Tipo de Usuario Invalido"))) << p.err.toStdString();
    EXPECT_FALSE(p.out.contains(QStringLiteral(" incrustada"))) << p.out.toStdString();
}

TEST_F(HostProgram, TheServersFallbackCompanyIsCheckedOnItsOwnProfile) {
    zortest::ServerProcess srv(zortest::ServerOptions{{}, false, &HostProgram::seedUsers, {}, 20000});
    // Company 12 is not NOMINA's: the server answers the profile of company 1.
    const HostRun r = host(args(srv.port(), {QStringLiteral("--quit-after-load")}, QStringLiteral("NOMINA"),
                                QStringLiteral("12")));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral(" incrustada"))) << r.out.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("No Tiene Permisos"))) << r.err.toStdString();
}

}  // namespace
