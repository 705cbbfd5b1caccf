// A headless run's standard error holds only the program's own messages: the
// real zorhost with the real plug-in, without a display or a login session
// (no XDG_RUNTIME_DIR), against a real application server on the demo data.
// And the process set-up behind it: the runtime folder it falls back to is
// the user's own, and only the size-hints warning of headless platforms is
// dropped.
#include "platform/os/qtprocess.h"
#include "support/server_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr char kPasswordVar[] = "ZORNOISE_TEST_PASSWORD";
constexpr char kPassword[] = "Nomina.Demo.2024";  // the demo's password when none is given

QString dirFromEnv(const char* var, const char* fallback) {
    const char* d = std::getenv(var);
    return QString::fromLocal8Bit(d && *d ? d : fallback);
}

struct HostRun {
    int exitCode = -1;
    QString out, err;
};

class HeadlessBatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { srv_ = new zortest::ServerProcess(zortest::demoServerOptions()); }
    static void TearDownTestSuite() {
        delete srv_;
        srv_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }

    // The batch run of the demo's report with the given period. The
    // environment is a terminal's without a session: no display, no platform
    // chosen, no XDG_RUNTIME_DIR; the temporary folder (where the runtime
    // folder falls back to) and the home are the case's own.
    HostRun batch(const QString& start, const QString& end) const {
        const std::string head = srv_->queryValue(
            "SELECT A.COD_EMPL FROM NM_CONTR A, NM_CAREL C WHERE A.COD_EMPR = C.COD_EMPR AND A.COD_CARE = C.COD_CARE"
            " AND A.IND_ACTI = 'A' AND A.COD_EMPR = 1 ORDER BY A.COD_EMPL LIMIT 1");
        const QString signatory = QString::fromStdString(head).section(u'.', 0, 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE"})
            env.remove(QString::fromLatin1(var));
        env.insert(QStringLiteral("TMPDIR"), tmp_.path());
        env.insert(QStringLiteral("HOME"), tmp_.path());
        env.insert(QStringLiteral("ZOR_REGISTRY_FILE"), tmp_.filePath(QStringLiteral("registry.ini")));
        env.insert(QStringLiteral("ZOR_LIB_DIR"), dirFromEnv("ZOR_LIB_DIR", ZOR_TEST_LIB_DIR));
        env.insert(QString::fromLatin1(kPasswordVar), QString::fromLatin1(kPassword));
        const QStringList args{QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(srv_->port()),
                               QStringLiteral("--user"), QStringLiteral("NOMINA"),
                               QStringLiteral("--password-env"), QString::fromLatin1(kPasswordVar),
                               QStringLiteral("--company"), QStringLiteral("1"),
                               QStringLiteral("--type"), QStringLiteral("C"),
                               QStringLiteral("--flags"), QStringLiteral("0000S"),
                               QStringLiteral("--batch"),
                               QStringLiteral("--output"), tmp_.filePath(QStringLiteral("reporte.pdf")),
                               QStringLiteral("--kind"), QStringLiteral("0"),
                               QStringLiteral("--nature"), QStringLiteral("1"),
                               QStringLiteral("--title"), QStringLiteral("DESCUENTOS DE NÓMINA"),
                               QStringLiteral("--cdp"), QStringLiteral("CDP-2024-01"),
                               QStringLiteral("--start"), start,
                               QStringLiteral("--end"), end,
                               QStringLiteral("--accounting"), QStringLiteral("1"),
                               QStringLiteral("--process"), QStringLiteral("1"),
                               QStringLiteral("--unit"), QStringLiteral("9"),
                               QStringLiteral("--prototypes"), QStringLiteral("146,147,148,149,151,150,153,154,155,304"),
                               QStringLiteral("--signatory1"), signatory,
                               QStringLiteral("--signatory2"), signatory};
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QDir(dirFromEnv("ZOR_BIN_DIR", ZOR_TEST_BIN_DIR)).filePath(QStringLiteral("zorhost")), args);
        HostRun r;
        if (!p.waitForStarted(10000) || !p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(5000);
            r.err = QStringLiteral("zorhost did not finish: ") + p.errorString();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    static zortest::ServerProcess* srv_;
    QTemporaryDir tmp_;
};
zortest::ServerProcess* HeadlessBatch::srv_ = nullptr;

TEST_F(HeadlessBatch, ASuccessfulRunPrintsNothingOnStandardError) {
    const HostRun r = batch(QStringLiteral("01/01/2024"), QStringLiteral("30/06/2024"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_EQ(r.err.toStdString(), "");
    EXPECT_TRUE(r.out.contains(QStringLiteral("reporte escrito en"))) << r.out.toStdString();
    // The runtime folder the run used is the user's own, in the temporary folder it was given.
    struct stat st {};
    bool found = false;
    for (const QString& name : QDir(tmp_.path()).entryList({QStringLiteral("runtime-*")}, QDir::Dirs)) {
        ASSERT_EQ(::lstat(QFile::encodeName(QDir(tmp_.path()).filePath(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << name.toStdString();
        EXPECT_EQ(st.st_uid, ::geteuid());
        found = true;
    }
    EXPECT_TRUE(found) << "no runtime folder in " << tmp_.path().toStdString();
}

TEST_F(HeadlessBatch, AFailedRunPrintsOnlyTheFormsMessage) {
    const HostRun r = batch(QStringLiteral("01/01/2030"), QStringLiteral("31/01/2030"));
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_EQ(r.err.toStdString(), "No se Encontraron Datos!!\n");
}

// ---- the set-up itself, in this process

class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        savedTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp_.path()));
    }
    void TearDown() override {
        if (savedTmp_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp_);
    }
    static unsigned modeOf(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    }
    QTemporaryDir tmp_;
    QByteArray savedTmp_;
};

TEST_F(RuntimeFolder, IsMadeOwnerOnlyOrTightenedAndALinkIsRefused) {
    // Missing: made, owner-only.
    const QString dir = os::fallbackRuntimeDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(dir.startsWith(tmp_.path() + QStringLiteral("/runtime-"))) << dir.toStdString();
    EXPECT_EQ(modeOf(dir), 0700u);
    // There with a wider mode: tightened.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    EXPECT_EQ(os::fallbackRuntimeDir(), dir);
    EXPECT_EQ(modeOf(dir), 0700u);
    // A link in its place (to a folder someone else could have made): refused.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(tmp_.filePath(QStringLiteral("elsewhere"))));
    ASSERT_EQ(::symlink(QFile::encodeName(tmp_.filePath(QStringLiteral("elsewhere"))).constData(),
                        QFile::encodeName(dir).constData()),
              0);
    EXPECT_EQ(os::fallbackRuntimeDir(), QString());
}

QStringList gCaptured;
void capture(QtMsgType, const QMessageLogContext&, const QString& message) { gCaptured << message; }

TEST(QtMessages, OnlyTheSizeHintsWarningIsDropped) {
    // A runtime folder of the case's own, so that the set-up leaves the process's alone.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QtMessageHandler before = qInstallMessageHandler(&capture);
    gCaptured.clear();
    os::prepareQtProcess();
    qWarning("This plugin does not support propagateSizeHints()");
    qWarning("Otro aviso");
    qInfo("This plugin does not support propagateSizeHints()");  // not the platform's warning
    qInstallMessageHandler(before);
    EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(runtime.path())) << "a set folder is kept";
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(gCaptured, (QStringList{QStringLiteral("Otro aviso"),
                                      QStringLiteral("This plugin does not support propagateSizeHints()")}));
}

}  // namespace
