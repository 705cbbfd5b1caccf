// The host's batch run as the payroll office schedules it: the real zorhost
// with the real plug-in, headless, against a real application server on the
// demo database. Each report kind is written to PDF and its "GRAN TOTAL" read
// back equals the sum computed directly on the database file; failing runs
// (refused values, no data, another company) exit non-zero with a Spanish
// message and leave an earlier report as it was; the remittance lists add up
// to the grand total; the title is stored only when asked; progress shows
// only on a terminal.
#include "report/report_kinds.h"
#include "support/server_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr char kUser[] = "NOMINA";
constexpr char kPassword[] = "Nomina.Demo.2024";  // the demo's password when none is given
constexpr char kPasswordVar[] = "ZORBATCH_TEST_PASSWORD";
const QString kPrototipos = QStringLiteral("146,147,148,149,151,150,153,154,155,304");

QString dirFromEnv(const char* var, const char* fallback) {
    const char* d = std::getenv(var);
    return QString::fromLocal8Bit(d && *d ? d : fallback);
}
QString binDir() { return dirFromEnv("ZOR_BIN_DIR", ZOR_TEST_BIN_DIR); }
QString libDir() { return dirFromEnv("ZOR_LIB_DIR", ZOR_TEST_LIB_DIR); }

struct Ejecucion {
    int exitCode = -1;
    QString out, err;
};

// ---- direct sums on the database: the period 2024-01-01 .. 2024-06-30 of
// company 1, accounting 1, process 1, unit 9, nature "Egreso" (C).

std::string proto(int p) { return "SELECT COD_CONC FROM NM_PROTO WHERE COD_EMPR = 1 AND COD_PROT = " + std::to_string(p); }

std::string periodo(const char* campo) {
    return std::string(" AND A.") + campo + " >= '2024-01-01T00:00:00' AND A." + campo + " <= '2024-06-30T00:00:00'";
}
const std::string kUnidad = " AND A.COD_CCOS IN (SELECT COD_CCOS FROM NM_DUCCO WHERE COD_EMPR = 1 AND COD_UCCO = 9)";

// The movements of the third parties on the given concepts.
std::string movimientos(const std::string& concepts) {
    return " FROM NM_NCMOV A, GN_TERCE B WHERE A.COD_EMPR = B.COD_EMPR AND A.COD_TERC = B.COD_TERC AND A.COD_EMPR = 1"
           " AND A.TIP_CONT = 'N'" +
           periodo("FEC_PROC") + " AND A.NAT_TRAN = 'C' AND A.COD_CONT = 1 AND A.COD_IPRO = 1" +
           kUnidad + " AND A.COD_CONC IN (" + concepts + ")";
}

class Demo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zortest::ServerOptions o;
        o.seed = [](zortest::ServerProcess& s) {
            const std::string resumen = s.dir() + "/demo.txt";
            const std::string cmd = (binDir() + "/zordemo").toStdString() + " --db '" + s.dbPath() + "' --size 1 > '" + resumen + "'";
            if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zordemo failed");
            // The signatories the generator suggests: company 1's heads.
            QFile f(QString::fromStdString(resumen));
            if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no demo summary");
            static const QRegularExpression jefe(QStringLiteral("^\\s*empresa 1\\s+(\\d+)\\s.*\\(jefatura\\)"));
            for (const QString& linea : QString::fromUtf8(f.readAll()).split(u'\n'))
                if (const auto m = jefe.match(linea); m.hasMatch()) jefes_ << m.captured(1);
            if (jefes_.size() < 2) throw std::runtime_error("the demo summary names no two heads of company 1");
            // A payroll user of company 2 alone.
            s.addUser("SOLODOS", kPassword, 'C');
            s.grant("SOLODOS", 2, "0000S");
        };
        srv_ = new zortest::ServerProcess(o);
    }
    static void TearDownTestSuite() {
        delete srv_;
        srv_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        runtime_ = tmp_.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime_));
        ::chmod(QFile::encodeName(runtime_).constData(), 0700);
    }

    // Cents of a direct SQL sum.
    static long long centavos(const std::string& sql) {
        const std::string v = srv_->queryValue(sql);
        return v.empty() || v == "NULL" ? 0 : std::llround(std::stod(v) * 100.0);
    }
    static long long cuenta(const std::string& sql) {
        const std::string v = srv_->queryValue(sql);
        return v.empty() || v == "NULL" ? 0 : std::stoll(v);
    }
    // A third party's accumulations on prototype p replace its movement
    // total when it has any (the detail kinds list them per employee).
    static long long conDetalle(int p) {
        const std::string acumulados =
            "SELECT SUM(X.VAL_ACUM) FROM NM_ACUMU X, BI_EMPLE Y, NM_RARDP Z, GN_DIVIP W WHERE X.COD_EMPR = Y.COD_EMPR"
            " AND X.COD_EMPL = Y.COD_EMPL AND X.COD_EMPR = Z.COD_EMPR AND X.RMT_NIVE = Z.RMT_NIVE AND Z.COD_PAIS = W.COD_PAIS"
            " AND Z.COD_DPTO = W.COD_DPTO AND Z.COD_MPIO = W.COD_MPIO AND W.COD_LOCA = 0 AND X.COD_EMPR = 1"
            " AND X.COD_TERC = A.COD_TERC AND X.FEC_ACUM >= '2024-01-01T00:00:00' AND X.FEC_ACUM <= '2024-06-30T00:00:00'"
            " AND X.COD_CCOS IN (SELECT COD_CCOS FROM NM_DUCCO WHERE COD_EMPR = 1 AND COD_UCCO = 9)"
            " AND X.COD_CONC IN (" +
            proto(p) + ")";
        return centavos("SELECT SUM(COALESCE(T.ACU, T.MOV)) FROM (SELECT A.COD_TERC, SUM(A.VAL_TRAN) MOV, (" + acumulados +
                        ") ACU" + movimientos(proto(p)) + " GROUP BY A.COD_TERC) T");
    }
    // What the kind's "GRAN TOTAL" must be: the sum of its rows, computed
    // from the database alone.
    static long long granTotal(report::ReportKind kind) {
        using enum report::ReportKind;
        long long t = 0;
        switch (kind) {
            case ThirdParties:  // each category's movements, in full (a split keeps the sum)
                for (int p : {153, 154, 155, 147, 148, 149, 151, 150, 304})
                    t += centavos("SELECT SUM(A.VAL_TRAN)" + movimientos(proto(p)));
                break;
            case ThirdPartyDetail:
                for (int p : {151, 150}) t += conDetalle(p);
                break;
            case SocialSecurity:  // the three pension fund groups and health
                for (const char* c : {"4501, 2501, 3501", "4502, 2502, 3502", "4503, 2503, 3503", "4500, 2500, 3500"})
                    t += centavos("SELECT SUM(A.VAL_TRAN)" + movimientos(c));
                break;
            case RefundDetail:  // each third party's own refund movements: the refunds category of the third-party totals
                t = centavos("SELECT SUM(A.VAL_TRAN)" + movimientos(proto(147)));
                break;
            case EmployeesByThirdParty:
                for (int p : {153, 154, 155}) t += conDetalle(p);
                break;
        }
        return t;
    }

    QStringList argumentos(const QStringList& more, const QString& usuario = QString::fromLatin1(kUser)) const {
        return QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(srv_->port()),
                           QStringLiteral("--user"), usuario,
                           QStringLiteral("--password-env"), QString::fromLatin1(kPasswordVar),
                           QStringLiteral("--company"), QStringLiteral("1"),
                           QStringLiteral("--type"), QStringLiteral("C"),
                           QStringLiteral("--flags"), QStringLiteral("0000S"),
                           QStringLiteral("--batch")} +
               more;
    }
    // The demo's report run; `cambios` replaces or adds options after it.
    QStringList demoRun(report::ReportKind kind, const QString& salida, const QStringList& cambios = {}) const {
        return argumentos(QStringList{QStringLiteral("--output"), salida, QStringLiteral("--kind"), QString::number(report::kindIndex(kind)),
                                      QStringLiteral("--start"), QStringLiteral("01/01/2024"),
                                      QStringLiteral("--end"), QStringLiteral("30/06/2024"),
                                      QStringLiteral("--accounting"), QStringLiteral("1"),
                                      QStringLiteral("--process"), QStringLiteral("1"),
                                      QStringLiteral("--unit"), QStringLiteral("9"),
                                      QStringLiteral("--nature"), QStringLiteral("Egreso"),
                                      QStringLiteral("--prototypes"), kPrototipos,
                                      QStringLiteral("--title"), QStringLiteral("DESCUENTOS DE NÓMINA"),
                                      QStringLiteral("--cdp"), QStringLiteral("CDP-2024-17"),
                                      QStringLiteral("--signatory1"), jefes_.value(0),
                                      QStringLiteral("--signatory2"), jefes_.value(1)} +
                          cambios);
    }

    Ejecucion host(const QStringList& args, bool umask022 = false) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // a batch run goes offscreen by itself
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        env.insert(QStringLiteral("ZOR_REGISTRY_FILE"), tmp_.filePath(QStringLiteral("registry.ini")));
        env.insert(QStringLiteral("ZOR_LIB_DIR"), libDir());
        env.insert(QStringLiteral("HOME"), tmp_.path());
        env.insert(QString::fromLatin1(kPasswordVar), QString::fromLatin1(kPassword));
        QProcess p;
        p.setProcessEnvironment(env);
        if (umask022) p.setChildProcessModifier([] { ::umask(022); });
        p.start(QDir(binDir()).filePath(QStringLiteral("zorhost")), args);
        Ejecucion r;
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

    static QString textoPdf(const QString& pdf) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The amount on the "GRAN TOTAL" line, in cents (amounts print with two
    // decimals, so its digits are the cents whatever the separators); -1
    // when there is no such line.
    static long long granTotalImpreso(const QString& texto) {
        for (const QString& linea : texto.split(u'\n')) {
            const qsizetype i = linea.indexOf(QStringLiteral("GRAN TOTAL"));
            if (i < 0) continue;
            const QString resto = linea.mid(i + 10);
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(-?)[\\d.,]*\\d[.,]\\d\\d")).match(resto);
            if (!m.hasMatch()) return -1;
            QString digitos = m.captured(0);
            digitos.remove(QRegularExpression(QStringLiteral("[^\\d]")));
            return (m.captured(1).isEmpty() ? 1 : -1) * digitos.toLongLong();
        }
        return -1;
    }

    static zortest::ServerProcess* srv_;
    static QStringList jefes_;
    QTemporaryDir tmp_;
    QString runtime_;
};
zortest::ServerProcess* Demo::srv_ = nullptr;
QStringList Demo::jefes_;

// The kinds of the table, printed by their label; `lists`: only those with remittance lists.
std::vector<report::ReportKind> kinds(bool lists) {
    std::vector<report::ReportKind> out;
    for (const report::ReportKindInfo& k : report::kReportKinds)
        if (!lists || k.perThirdPartyLists) out.push_back(k.kind);
    return out;
}
std::string kindName(const ::testing::TestParamInfo<report::ReportKind>& i) {
    std::string n;
    for (const QChar c : QString::fromUtf16(report::kindInfo(i.param).label).normalized(QString::NormalizationForm_D))
        if (c.unicode() < 128 && c.isLetterOrNumber()) n += char(c.unicode());
    return n;
}

class EachKind : public Demo, public ::testing::WithParamInterface<report::ReportKind> {};

TEST_P(EachKind, WritesThePdfWhoseGrandTotalIsTheDatabaseSum) {
    const report::ReportKind kind = GetParam();
    const long long esperado = granTotal(kind);
    ASSERT_GT(esperado, 0) << "the demo has data for kind " << report::kindIndex(kind);
    const QString pdf = tmp_.filePath(QStringLiteral("reporte.pdf"));
    const Ejecucion r = host(demoRun(kind, pdf));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    ASSERT_TRUE(QFile::exists(pdf));
    const QString texto = textoPdf(pdf);
    EXPECT_EQ(granTotalImpreso(texto), esperado) << texto.left(3000).toStdString();
    RecordProperty("gran_total_centavos", std::to_string(esperado));
    // Only the report is left in the folder: no partial file beside it.
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("reporte")).size(), 1);
}
INSTANTIATE_TEST_SUITE_P(Batch, EachKind, ::testing::ValuesIn(kinds(false)), kindName);

// The file's extension chooses what is written.
TEST_F(Demo, SpreadsheetOutputsByExtension) {
    struct Caso {
        const char* nombre;
        QByteArray comienzo;
    };
    for (const Caso& c : {Caso{"reporte.xlsx", QByteArray("PK")}, Caso{"reporte.xml", QByteArray("<?xml")}}) {
        const QString salida = tmp_.filePath(QString::fromLatin1(c.nombre));
        const Ejecucion r = host(demoRun(report::ReportKind::ThirdParties, salida));
        ASSERT_EQ(r.exitCode, 0) << c.nombre << ": " << r.err.toStdString();
        QFile f(salida);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.nombre;
        EXPECT_TRUE(f.read(16).startsWith(c.comienzo)) << c.nombre;
    }
}

// The values may come from a parameters file; the command line wins over it.
TEST_F(Demo, ParametersFileGivesTheSameRun) {
    const QString params = tmp_.filePath(QStringLiteral("cierre.params"));
    QFile f(params);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "# month-end run\nkind=2\nstart=01/01/2024\nend=30/06/2024\naccounting=1\nprocess=1\nunit=9\n"
        "nature=Egreso\nretroactive=N\ntitle=DESCUENTOS\ncdp=CDP-1\n");
    f.write(("signatory1=" + jefes_.value(0) + "\nsignatory2=" + jefes_.value(1) + "\n").toUtf8());
    f.close();
    const QString pdf = tmp_.filePath(QStringLiteral("seg.pdf"));
    const Ejecucion r = host(argumentos({QStringLiteral("--output"), pdf, QStringLiteral("--params"), params,
                                         QStringLiteral("--kind"), QStringLiteral("0"), QStringLiteral("--prototypes"), kPrototipos}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(granTotalImpreso(textoPdf(pdf)), granTotal(report::ReportKind::ThirdParties));
}

struct Fallo {
    const char* caso;
    QStringList cambios;
    const char* mensaje;  // the form's own text on stderr
};
void PrintTo(const Fallo& f, std::ostream* os) { *os << f.caso; }

class FailingRun : public Demo, public ::testing::WithParamInterface<Fallo> {};

TEST_P(FailingRun, ExitsNonZeroWithTheMessageAndLeavesTheEarlierReport) {
    const QString pdf = tmp_.filePath(QStringLiteral("reporte.pdf"));
    {  // a report of an earlier run under the same name must not survive
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("%PDF-1.4 earlier run");
    }
    const Ejecucion r = host(demoRun(report::ReportKind::ThirdParties, pdf, GetParam().cambios));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_GT(r.exitCode, 0) << "a clean exit, not a crash";
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().mensaje))) << r.err.toStdString();
    // Last month's report is still there, as it was, and nothing beside it.
    QFile old(pdf);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("%PDF-1.4 earlier run"));
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("reporte")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Batch, FailingRun,
    ::testing::Values(
        Fallo{"WordForANumber", {QStringLiteral("--accounting"), QStringLiteral("uno")}, "El valor de --accounting ('uno') no es un número"},
        Fallo{"LetterInAPrototype", {QStringLiteral("--prototypes"), QStringLiteral("146,14x")}, "El valor de --prototypes ('14x') no es un número"},
        Fallo{"CdpLongerThanItsField", {QStringLiteral("--cdp"), QStringLiteral("CDP-2024-0000000000000017")}, "El valor de --cdp tiene 25 caracteres; el campo admite 15."},
        Fallo{"ShortDate", {QStringLiteral("--start"), QStringLiteral("1/1/24")}, "El valor de --start ('1/1/24') no es una fecha en la forma dd/mm/aaaa"},
        Fallo{"ImpossibleDate", {QStringLiteral("--end"), QStringLiteral("31/02/2024")}, "El valor de --end ('31/02/2024') no es una fecha en la forma dd/mm/aaaa"},
        Fallo{"ListsOfAnotherKind", {QStringLiteral("--kind"), QStringLiteral("0"), QStringLiteral("--per-third-party"), QStringLiteral("listas")}, "--per-third-party es de los reportes Detalle Terceros y Detalle Empleados X Tercero"},
        Fallo{"EmptyPeriod",
              {QStringLiteral("--start"), QStringLiteral("01/01/2023"), QStringLiteral("--end"), QStringLiteral("31/01/2023")},
              "No se Encontraron Datos!!"}),
    [](const ::testing::TestParamInfo<Fallo>& i) { return std::string(i.param.caso); });

// A company the user does not hold ends the run: the form would fall back to
// the user's own company, which a scheduled run must not print instead.
TEST_F(Demo, ACompanyTheUserDoesNotHoldEndsTheRun) {
    const QString pdf = tmp_.filePath(QStringLiteral("otra.pdf"));
    QStringList args = demoRun(report::ReportKind::ThirdParties, pdf);
    args = argumentos(args.mid(args.indexOf(QStringLiteral("--batch")) + 1), QStringLiteral("SOLODOS"));
    const Ejecucion r = host(args);
    EXPECT_GT(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("empresa 1"))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("reporte escrito"))) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(pdf));
}

// A run replaces an earlier report under its name; every output gets the
// mode the umask gives a new file.
TEST_F(Demo, ASuccessfulRunReplacesTheReportAndEveryOutputFollowsTheUmask) {
    for (const char* nombre : {"reporte.pdf", "reporte.xlsx", "reporte.xml"}) {
        const QString salida = tmp_.filePath(QString::fromLatin1(nombre));
        QFile::remove(salida);
        const Ejecucion r = host(demoRun(report::ReportKind::ThirdParties, salida), true);
        ASSERT_EQ(r.exitCode, 0) << nombre << ": " << r.err.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(salida).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << nombre;
    }
    const QString pdf = tmp_.filePath(QStringLiteral("reporte.pdf"));
    {
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("%PDF-1.4 earlier run");
    }
    const Ejecucion r = host(demoRun(report::ReportKind::SocialSecurity, pdf));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(granTotalImpreso(textoPdf(pdf)), granTotal(report::ReportKind::SocialSecurity));
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("parcial")).size(), 0);
}

// The refunds category of "Terceros" and the grand total of "Detalle Reintegros" are the same sum, and
// equal an independent sum of the refund movements.
TEST_F(Demo, RefundsOfTheThirdPartiesAndTheRefundDetailAgree) {
    const QString k0 = tmp_.filePath(QStringLiteral("k0.pdf")), k3 = tmp_.filePath(QStringLiteral("k3.pdf"));
    ASSERT_EQ(host(demoRun(report::ReportKind::ThirdParties, k0)).exitCode, 0);
    ASSERT_EQ(host(demoRun(report::ReportKind::RefundDetail, k3)).exitCode, 0);
    long long reintegros = -1;
    for (const QString& linea : textoPdf(k0).split(u'\n'))
        if (linea.contains(QStringLiteral("TOTAL REINTEGROS"))) {
            QString d = linea.mid(linea.indexOf(QStringLiteral("REINTEGROS")));
            d.remove(QRegularExpression(QStringLiteral("[^\\d]")));
            reintegros = d.toLongLong();
        }
    const long long esperado = centavos("SELECT SUM(A.VAL_TRAN)" + movimientos(proto(147)));
    ASSERT_GT(esperado, 0);
    EXPECT_EQ(reintegros, esperado);
    EXPECT_EQ(granTotalImpreso(textoPdf(k3)), esperado);
}

// The title becomes the company's default only with --save-title.
TEST_F(Demo, TheTitleIsStoredOnlyWhenAsked) {
    const auto guardado = [] {
        return srv_->queryValue("SELECT GROUP_CONCAT(TXT_ARCH, '|') FROM SV_ARINI WHERE COD_EMPR = 1");
    };
    const QString pdf = tmp_.filePath(QStringLiteral("t.pdf"));
    const std::string antes = guardado();
    ASSERT_EQ(host(demoRun(report::ReportKind::ThirdParties, pdf, {QStringLiteral("--title"), QStringLiteral("TITULO DE UNA PRUEBA")})).exitCode, 0);
    EXPECT_EQ(guardado(), antes);
    const Ejecucion r = host(demoRun(report::ReportKind::ThirdParties, pdf, {QStringLiteral("--title"), QStringLiteral("TITULO GUARDADO"), QStringLiteral("--save-title")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_NE(guardado().find("TITULO GUARDADO"), std::string::npos) << guardado();
}

// Progress goes to standard error only when it is a terminal.
TEST_F(Demo, ProgressOnlyOnATerminal) {
    const QString pdf = tmp_.filePath(QStringLiteral("p.pdf"));
    const Ejecucion sin = host(demoRun(report::ReportKind::EmployeesByThirdParty, pdf));
    ASSERT_EQ(sin.exitCode, 0) << sin.err.toStdString();
    EXPECT_FALSE(sin.err.contains(u'%')) << sin.err.toStdString();
    // Under a pseudo-terminal (script(1)) the category and its percentage show.
    QString comando = QDir(binDir()).filePath(QStringLiteral("zorhost"));
    for (const QString& a : demoRun(report::ReportKind::EmployeesByThirdParty, pdf)) comando += QStringLiteral(" '") + QString(a).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    env.insert(QStringLiteral("ZOR_REGISTRY_FILE"), tmp_.filePath(QStringLiteral("registry.ini")));
    env.insert(QStringLiteral("ZOR_LIB_DIR"), libDir());
    env.insert(QStringLiteral("HOME"), tmp_.path());
    env.insert(QString::fromLatin1(kPasswordVar), QString::fromLatin1(kPassword));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("script"), {QStringLiteral("-qefc"), comando, QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString salida = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << salida.toStdString();
    EXPECT_TRUE(salida.contains(QStringLiteral("Libranzas: 100%"))) << salida.toStdString();
}

// Remittance lists of the kinds that have them: one PDF and one XLSX per third party, and a
// summary whose totals add up, to the cent, to an independent sum of the
// database and to each third party's own list.
class Listas : public Demo, public ::testing::WithParamInterface<report::ReportKind> {};

TEST_P(Listas, PerThirdPartyAddUpToTheGrandTotal) {
    const report::ReportKind kind = GetParam();
    const QString carpeta = tmp_.filePath(QStringLiteral("listas"));
    const QString pdf = tmp_.filePath(QStringLiteral("reporte.pdf"));
    const Ejecucion r = host(demoRun(kind, pdf, {QStringLiteral("--per-third-party"), carpeta}), true);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile csv(QDir(carpeta).filePath(QStringLiteral("resumen_terceros.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lineas = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(lineas.size(), 3);
    EXPECT_EQ(lineas[0], QStringLiteral("NIT,TIPO,NOMBRE,CATEGORIA,TOTAL"));
    std::map<QString, long long> porNit;
    long long suma = 0;
    for (int i = 1; i < lineas.size(); ++i) {
        const QString total = lineas[i].section(u',', -1);
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d\\d$")).match(total).hasMatch()) << lineas[i].toStdString();
        const long long c = QString(total).remove(u'.').toLongLong();
        porNit[lineas[i].section(u',', 0, 0)] += c;
        suma += c;
    }
    EXPECT_EQ(suma, granTotal(kind));
    EXPECT_EQ(suma, granTotalImpreso(textoPdf(pdf)));
    // Each third party's files: its NIT leads the name; its PDF's grand total is its own.
    const QStringList archivos = QDir(carpeta).entryList(QDir::Files);
    for (const auto& [nit, total] : porNit) {
        const QStringList suyos = archivos.filter(QRegularExpression(QStringLiteral("^%1_[A-Z0-9_]+\\.(pdf|xlsx)$").arg(nit)));
        ASSERT_EQ(suyos.size(), 2) << nit.toStdString() << ": " << archivos.join(u' ').toStdString();
        for (const QString& a : suyos) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(QDir(carpeta).filePath(a)).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0644u) << a.toStdString();
            if (a.endsWith(QStringLiteral(".pdf"))) {
                const QString texto = textoPdf(QDir(carpeta).filePath(a));
                EXPECT_EQ(granTotalImpreso(texto), total) << a.toStdString();
                EXPECT_TRUE(texto.contains(QStringLiteral("TOTAL ")) && texto.contains(QStringLiteral("Descuentos Nómina Terceros")))
                    << a.toStdString();
            }
        }
    }
    EXPECT_EQ(archivos.size(), int(porNit.size()) * 2 + 1);
}
INSTANTIATE_TEST_SUITE_P(Batch, Listas, ::testing::ValuesIn(kinds(true)), kindName);

}  // namespace
