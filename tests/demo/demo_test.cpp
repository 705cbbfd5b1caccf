// Schema loading, determinism, consistency and scaling of the demo data.
#include "generator.h"
#include "sqlitesink.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sodium.h>
#include <sqlite3.h>

#include <map>

namespace {

// A variable that is set but empty counts as unset and gives the fallback. The two sources differ
// in encoding: the environment is in the local 8-bit one, the compiled-in fallback in UTF-8.
QString envOr(const char* name, const char* fallback) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QString::fromUtf8(fallback) : QString::fromLocal8Bit(v);
}
QString sourceDir() { return envOr("ZOR_SOURCE_DIR", ZOR_FALLBACK_SOURCE_DIR); }
QString binDir() { return envOr("ZOR_BIN_DIR", ZOR_FALLBACK_BIN_DIR); }
QString schemaFile() { return QDir(sourceDir()).filePath(QStringLiteral("server/schema/suite.sql")); }

// Read-side view of a database file for the checks. It owns its connection from construction to
// destruction, so a block around a Db decides when the file is let go.
struct Db {
    sqlite3* h = nullptr;
    // sqlite3_open creates the file when there is none, which TheDemoDatabaseHoldsNoSessions
    // relies on. The check is an EXPECT because a fatal ASSERT cannot be used in a constructor.
    explicit Db(const QString& path) { EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &h), SQLITE_OK); }
    ~Db() { sqlite3_close(h); }
    // First column of every row of a query, as text.
    std::vector<QString> column(const char* sql) const {
        std::vector<QString> out;
        sqlite3_stmt* st = nullptr;
        // SQL that does not compile leaves st null: the loop is skipped, finalizing null does
        // nothing, and the caller gets an empty list next to the failed expectation.
        EXPECT_EQ(sqlite3_prepare_v2(h, sql, -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(h);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        sqlite3_finalize(st);
        return out;
    }
    // No row gives -1, a value COUNT(*) cannot return. A query that fails to compile therefore
    // also fails the callers' comparisons with 0, instead of looking like a clean zero.
    long long scalar(const char* sql) const {
        const auto v = column(sql);
        return v.empty() ? -1 : v[0].toLongLong();
    }
    // Checksum of a table's rows in key order, leaving out the given columns.
    QByteArray checksum(const QString& table, const QStringList& skip = {}) const {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        sqlite3_stmt* st = nullptr;
        // The numbers name the first three result columns, so a table passed here needs at least
        // three; SQLite rejects an ORDER BY position beyond the last column. Without the order,
        // equal tables could hash differently.
        const QByteArray sql = QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(table).toUtf8();
        EXPECT_EQ(sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (skip.contains(QString::fromUtf8(sqlite3_column_name(st, c)))) continue;
                // Reading as a blob gives the stored bytes of texts and blobs and the text form of
                // numbers. It is fetched before its length, since the first call may convert the
                // value and change the size.
                const void* b = sqlite3_column_blob(st, c);
                hash.addData(QByteArrayView(static_cast<const char*>(b), sqlite3_column_bytes(st, c)));
                // The mark after each cell, and another after each row, keep the borders in the
                // hash: without them the cells 'ab','c' and 'a','bc' would give the same sum. A
                // null cell adds only its mark.
                hash.addData(QByteArrayView("\x1f", 1));
            }
            hash.addData(QByteArrayView("\x1e", 1));
        }
        sqlite3_finalize(st);
        return hash.result().toHex();
    }
};

// Used both to check that the schema creates each table and to compare databases built from seeds.
// GN_NOTAS, GN_NFILE and GN_CONOT are only in this list: the test that demands rows in the tables
// leaves them out.
const QStringList kTables = {"GN_EMPRE", "GN_USUAR", "GN_UEMPR", "GN_TERCE", "GN_BRELF", "GN_WEBSE", "GN_DIVIP", "GN_NOTAS", "GN_NFILE",
                             "GN_CONOT", "BI_EMPLE", "BI_CARGO", "NM_CONTR", "NM_NCMOV", "NM_ACUMU", "NM_PROTO", "NM_TPROT", "NM_CONCE",
                             "NM_NCCON", "NM_NCIPR", "NM_UCCOS", "NM_DUCCO", "NM_RARDP", "NM_EASIG", "NM_JEDES", "NM_CAREL"};

// Runs the generator binary; answers its exit code and fills its output.
int runDemo(const QString& db, const QStringList& extra, QString* out = nullptr, QString* err = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password travels in the child's environment; the command line carries only the name of
    // the variable. UsersSignatoriesAndLogos verifies the stored hashes against this same text, so
    // both must change together.
    env.insert(QStringLiteral("ZOR_TEST_DEMO_PASSWORD"), QStringLiteral("clave-de-prueba"));
    p.setProcessEnvironment(env);
    p.start(QDir(binDir()).filePath(QStringLiteral("zordemo")),
            QStringList{"--db", db, "--fast-hash", "--password-env", "ZOR_TEST_DEMO_PASSWORD"} + extra);
    // Gives the generator four minutes. A program that cannot be started also ends here, and both
    // cases answer -1, apart from the 0, 1 and 2 the tests expect. The second wait lets the killed
    // process end before QProcess is destroyed. out and err stay untouched on this path.
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    // After a crash exitCode() means nothing, so a crash is reported as -1 too.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// One size-1 demo database shared by the consistency checks.
class DemoData : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since building the database takes a whole
    // generator run. It only records the outcome; SetUp judges it for each test. The tests share
    // the file and therefore only read from it.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        path_ = dir_->filePath(QStringLiteral("demo.db"));
        QString out, err;
        code_ = runDemo(path_, {"--seed", "7"}, &out, &err);
        out_ = out + err;
    }
    // Deleting the QTemporaryDir also removes the folder on disk with the database in it.
    static void TearDownTestSuite() { delete dir_; }
    // A fatal failure here keeps the test body from running, so a failed generation shows up with
    // the generator's own output and not as a row of failed queries. code_ starts at -1, so a run
    // that was never made fails as well.
    void SetUp() override { ASSERT_EQ(code_, 0) << out_.toStdString(); }
    static inline QTemporaryDir* dir_ = nullptr;
    static inline QString path_, out_;
    static inline int code_ = -1;
};

TEST(DemoSchema, LoadsThroughTheGeneratorsLoaderTwiceAndHoldsEveryTable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.db"));
    zor::demo::SqliteSink sink(path, false);
    zor::demo::loadSchemaFile(sink.handle(), schemaFile());
    zor::demo::loadSchemaFile(sink.handle(), schemaFile());  // idempotent
    for (const QString& t : kTables) EXPECT_TRUE(sink.hasTable(t)) << t.toStdString();
    EXPECT_FALSE(sink.hasTable(QStringLiteral("NO_TABLA")));
}

TEST(DemoSchema, SplitterDropsCommentsAndKeepsStatements) {
    // Shows the splitter's rules together: a comment goes whether it fills the line or ends it,
    // blank lines vanish, each line is trimmed ('  Y INTEGER -- y' becomes 'Y INTEGER') and the
    // closing semicolon is cut. The comment after the last semicolon must not become a third
    // statement.
    const QStringList s = zor::demo::splitSchemaStatements(
        QStringLiteral("-- cabecera\nCREATE TABLE A (X INTEGER); -- fin\n\nCREATE TABLE B (\n  Y INTEGER -- y\n);\n-- solo comentario\n"));
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0], QStringLiteral("CREATE TABLE A (X INTEGER)"));
    EXPECT_EQ(s[1], QStringLiteral("CREATE TABLE B (\nY INTEGER\n)"));
}

TEST(DemoSchema, BrokenSchemaFileFailsWithClearMessage) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("bad.sql")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first statement is valid and only the second is broken, so the message has to quote the
    // statement that failed and not just the start of the file.
    f.write("CREATE TABLE OK_TABL (A INTEGER);\nCREATE TABLA MAL (B);\n");
    f.close();
    zor::demo::SqliteSink sink(dir.filePath(QStringLiteral("x.db")), false);
    try {
        zor::demo::loadSchemaFile(sink.handle(), f.fileName());
        // Reached only when the load returns without throwing. The handler takes
        // rtl::EDatabaseError alone; an exception of another type would escape it and be reported
        // by the test framework.
        FAIL() << "se esperaba un error";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Error cargando el esquema"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("CREATE TABLA MAL")));
    }
}

TEST(DemoUtil, NitCheckDigitsMatchPublishedOnes) {
    // Tax ids with their published check digits.
    const std::vector<std::pair<std::int64_t, int>> cases = {{800197268, 4}, {899999284, 4}, {860034313, 7}, {890903938, 8}};
    // ReferentialConsistency judges the generated digits with this same function, so it is first
    // tied here to values that come from outside the program.
    for (const auto& [nit, dv] : cases) EXPECT_EQ(zor::demo::nitCheckDigit(nit), dv) << nit;
}

TEST(DemoCli, RejectsBadOptionsAndAFilledDatabase) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("c.db"));
    QString err;
    // The exit codes keep two kinds of refusal apart: 2 for options that cannot be used, 1 for a
    // database that already has data. The bad calls come first on the same path, so the good run
    // after them also shows that they left nothing in its way.
    EXPECT_EQ(runDemo(db, {"--size", "0"}, nullptr, &err), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("tamaño"))) << err.toStdString();
    EXPECT_EQ(runDemo(db, {"--seed", "abc"}, nullptr, &err), 2);
    EXPECT_EQ(runDemo(db, {"--bogus"}, nullptr, &err), 2);
    ASSERT_EQ(runDemo(db, {"--seed", "3"}), 0);
    Db d(db);
    // Counted before the refused run, to compare with the count after it.
    const long long movements = d.scalar("SELECT COUNT(*) FROM NM_NCMOV");
    EXPECT_EQ(runDemo(db, {"--seed", "4"}, nullptr, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("ya tiene datos"))) << err.toStdString();
    EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM NM_NCMOV"), movements);  // nothing lost or added
}

TEST(DemoCli, SameSeedSameDataOtherSeedOtherDataAndSizeScales) {
    QTemporaryDir dir;
    // a and b share seed 11 and must agree; c differs from a only in the seed, and big only in the
    // size. Each comparison below thus varies one thing.
    const QString a = dir.filePath(QStringLiteral("a.db")), b = dir.filePath(QStringLiteral("b.db"));
    const QString c = dir.filePath(QStringLiteral("c.db")), big = dir.filePath(QStringLiteral("d.db"));
    ASSERT_EQ(runDemo(a, {"--seed", "11"}), 0);
    ASSERT_EQ(runDemo(b, {"--seed", "11"}), 0);
    ASSERT_EQ(runDemo(c, {"--seed", "12"}), 0);
    ASSERT_EQ(runDemo(big, {"--seed", "11", "--size", "2"}), 0);
    Db da(a), db(b), dc(c), dd(big);
    bool anyDiffers = false;
    for (const QString& t : kTables) {
        // Password hashes are salted at random, so this column differs between two runs of one
        // seed and is left out. The remaining columns of GN_USUAR are still compared.
        const QStringList skip = t == QLatin1String("GN_USUAR") ? QStringList{"CLA_HASH"} : QStringList{};
        EXPECT_EQ(da.checksum(t, skip), db.checksum(t, skip)) << t.toStdString();
        // One differing table is enough here, since a table may hold fixed content that no seed
        // changes. The movements, checked after the loop, must differ.
        if (da.checksum(t, skip) != dc.checksum(t, skip)) anyDiffers = true;
    }
    EXPECT_TRUE(anyDiffers);
    EXPECT_NE(da.checksum(QStringLiteral("NM_NCMOV")), dc.checksum(QStringLiteral("NM_NCMOV")));
    const double e1 = double(da.scalar("SELECT COUNT(*) FROM BI_EMPLE"));
    const double e2 = double(dd.scalar("SELECT COUNT(*) FROM BI_EMPLE"));
    // Asks for a base large enough for the ratio to mean something: with 400 employees at size 1,
    // size 2 must give between 780 and 820.
    EXPECT_GT(e1, 300);
    EXPECT_NEAR(e2 / e1, 2.0, 0.05);
    const double m1 = double(da.scalar("SELECT COUNT(*) FROM NM_NCMOV"));
    const double m2 = double(dd.scalar("SELECT COUNT(*) FROM NM_NCMOV"));
    // Movements get a wider margin than employees: a ratio from 1.8 to 2.2 passes, against 1.95 to
    // 2.05 above.
    EXPECT_NEAR(m2 / m1, 2.0, 0.2);
}

// A database that a server once served may hold its sessions: the demo
// built on it ships none.
TEST(DemoCli, TheDemoDatabaseHoldsNoSessions) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sesiones.db"));
    {
        QFile f(QDir(sourceDir()).filePath(QStringLiteral("server/schema/server.sql")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray schema = f.readAll();
        // The inner block closes this connection before the generator, a separate process, opens
        // the same file.
        Db db(path);
        ASSERT_EQ(sqlite3_exec(db.h, schema.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        // One session row is put in first; on an empty table the final count of 0 would prove
        // nothing.
        ASSERT_EQ(sqlite3_exec(db.h,
                               "INSERT INTO SV_SESSI (TOK_HASH, TIP_SESI, COD_USUA, COD_EMPR, COD_PROG, FEC_CREA, FEC_ULTI, FEC_VENC) "
                               "VALUES ('ab12', 'M', 'ADMIN', 0, '', 1, 1, 4102444800)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    QString out, err;
    // Server tables alone do not make a database filled: the run must succeed here, whereas a
    // second demo run on the same file ends with 1.
    ASSERT_EQ(runDemo(path, {}, &out, &err), 0) << (out + err).toStdString();
    Db db(path);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM SV_SESSI"), 0);
    // Only the sessions may go: a run that left SV_PROGR empty would fail here.
    EXPECT_GT(db.scalar("SELECT COUNT(*) FROM SV_PROGR"), 0);
}

TEST_F(DemoData, EveryTableOfTheReportIsFilledAndSummaryPrinted) {
    Db d(path_);
    for (const char* t : {"GN_EMPRE", "GN_USUAR", "GN_UEMPR", "GN_TERCE", "GN_BRELF", "GN_WEBSE", "GN_DIVIP", "BI_EMPLE", "BI_CARGO", "NM_CONTR",
                          "NM_NCMOV", "NM_ACUMU", "NM_PROTO", "NM_TPROT", "NM_CONCE", "NM_NCCON", "NM_NCIPR", "NM_UCCOS", "NM_DUCCO",
                          "NM_RARDP", "NM_EASIG", "NM_JEDES", "NM_CAREL"}) {
        // A table name cannot be a bound parameter, so it is put into the text; the names come
        // from the fixed list above.
        const QByteArray sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(t)).toUtf8();
        EXPECT_GT(d.scalar(sql.constData()), 0) << t;
        // out_ joins standard output and standard error, so the summary may name the table in
        // either.
        EXPECT_TRUE(out_.contains(QString::fromLatin1(t))) << t;
    }
    // Neither stream may show the password handed over in the environment.
    EXPECT_FALSE(out_.contains(QStringLiteral("clave-de-prueba")));
}

TEST_F(DemoData, ReferentialConsistency) {
    // Orphans are counted with NOT EXISTS, so a parent found twice does no harm and each child row
    // counts once. The cost-centre rule leaves out unit 9, the whole-entity unit: a centre listed
    // only there would otherwise pass as belonging to a unit.
    Db d(path_);
    // Each check counts the rows that break a rule; all must be zero.
    const std::vector<std::pair<const char*, const char*>> checks = {
        {"movement without a contract of its employee in the company",
         "SELECT COUNT(*) FROM NM_NCMOV M WHERE NOT EXISTS (SELECT 1 FROM NM_CONTR C WHERE C.COD_EMPR = M.COD_EMPR AND C.COD_EMPL = M.COD_EMPL AND C.NRO_CONT = M.NRO_CONT)"},
        {"movement of an unknown employee",
         "SELECT COUNT(*) FROM NM_NCMOV M WHERE NOT EXISTS (SELECT 1 FROM BI_EMPLE E WHERE E.COD_EMPR = M.COD_EMPR AND E.COD_EMPL = M.COD_EMPL)"},
        {"movement with an unknown third party",
         "SELECT COUNT(*) FROM NM_NCMOV M WHERE M.COD_TERC IS NOT NULL AND NOT EXISTS (SELECT 1 FROM GN_TERCE T WHERE T.COD_EMPR = M.COD_EMPR AND T.COD_TERC = M.COD_TERC)"},
        {"deduction without a third party", "SELECT COUNT(*) FROM NM_NCMOV WHERE NAT_TRAN = 'C' AND COD_TERC IS NULL"},
        {"movement of an unknown concept",
         "SELECT COUNT(*) FROM NM_NCMOV M WHERE NOT EXISTS (SELECT 1 FROM NM_CONCE C WHERE C.COD_EMPR = M.COD_EMPR AND C.COD_CONC = M.COD_CONC)"},
        {"movement outside every cost-centre unit",
         "SELECT COUNT(*) FROM NM_NCMOV M WHERE NOT EXISTS (SELECT 1 FROM NM_DUCCO U WHERE U.COD_EMPR = M.COD_EMPR AND U.COD_CCOS = M.COD_CCOS AND U.COD_UCCO <> 9)"},
        {"movement of an unknown accounting or process",
         "SELECT COUNT(*) FROM NM_NCMOV M WHERE NOT EXISTS (SELECT 1 FROM NM_NCCON C WHERE C.COD_EMPR = M.COD_EMPR AND C.COD_CONT = M.COD_CONT) "
         "OR NOT EXISTS (SELECT 1 FROM NM_NCIPR P WHERE P.COD_EMPR = M.COD_EMPR AND P.COD_IPRO = M.COD_IPRO)"},
        {"movement dated outside midnight", "SELECT COUNT(*) FROM NM_NCMOV WHERE FEC_PROC NOT LIKE '____-__-__T00:00:00'"},
        {"prototype concept that does not exist",
         "SELECT COUNT(*) FROM NM_PROTO P WHERE NOT EXISTS (SELECT 1 FROM NM_CONCE C WHERE C.COD_EMPR = P.COD_EMPR AND C.COD_CONC = P.COD_CONC)"},
        {"prototype concept without a prototype name",
         "SELECT COUNT(*) FROM NM_PROTO P WHERE NOT EXISTS (SELECT 1 FROM NM_TPROT T WHERE T.COD_EMPR = P.COD_EMPR AND T.COD_PROT = P.COD_PROT)"},
        {"accumulation whose dependency has no municipality",
         "SELECT COUNT(*) FROM NM_ACUMU A WHERE NOT EXISTS (SELECT 1 FROM NM_RARDP C, GN_DIVIP D WHERE C.COD_EMPR = A.COD_EMPR AND C.RMT_NIVE = A.RMT_NIVE "
         "AND C.COD_PAIS = D.COD_PAIS AND C.COD_DPTO = D.COD_DPTO AND C.COD_MPIO = D.COD_MPIO AND D.COD_LOCA = 0)"},
        {"contract position without its relation",
         "SELECT COUNT(*) FROM NM_CONTR A WHERE NOT EXISTS (SELECT 1 FROM NM_CAREL C WHERE C.COD_EMPR = A.COD_EMPR AND C.COD_CARE = A.COD_CARE)"},
        {"user-company row of an unknown user or company",
         "SELECT COUNT(*) FROM GN_UEMPR U WHERE NOT EXISTS (SELECT 1 FROM GN_USUAR S WHERE S.COD_USUA = U.COD_USUA) "
         "OR NOT EXISTS (SELECT 1 FROM GN_EMPRE E WHERE E.COD_EMPR = U.COD_EMPR)"},
        {"third party with a wrong NIT check digit", "SELECT COUNT(*) FROM GN_TERCE WHERE TIP_TERC = 'N' AND DIG_VERI IS NULL"},
    };
    // The comparison is with exactly 0, so a query that cannot be compiled, for which scalar
    // answers -1, fails its check too.
    for (const auto& [what, sql] : checks) EXPECT_EQ(d.scalar(sql), 0) << what;
    // Recomputes the digit of each NIT third party. A row arrives as number and digit joined, such
    // as '800197268:4'; the cast keeps a code stored as a real from reading '800197268.0', which
    // toLongLong would turn into 0.
    for (const QString& row : d.column("SELECT CAST(COD_TERC AS INTEGER) || ':' || DIG_VERI FROM GN_TERCE WHERE TIP_TERC = 'N'")) {
        const auto parts = row.split(QLatin1Char(':'));
        EXPECT_EQ(zor::demo::nitCheckDigit(parts[0].toLongLong()), parts[1].toInt()) << row.toStdString();
    }
}

TEST_F(DemoData, AccumulationsEqualTheSumsOfTheirMovements) {
    Db d(path_);
    // Totals per company, employee, concept, date and third party must match
    // both ways, and the grand totals too.
    const char* movements =
        "SELECT COD_EMPR, COD_EMPL, COD_CONC, FEC_PROC, IFNULL(COD_TERC, 0), NRO_DOCU, ROUND(SUM(VAL_TRAN), 2) FROM NM_NCMOV"
        " GROUP BY COD_EMPR, COD_EMPL, COD_CONC, FEC_PROC, IFNULL(COD_TERC, 0), NRO_DOCU";
    // EXCEPT compares by position, so both column lists must keep the same order: FEC_ACUM stands
    // against FEC_PROC and STR_RES3 against NRO_DOCU. IFNULL puts a missing third party together
    // with code 0, and rounding to 2 decimals removes differences that come only from adding in
    // another order.
    const char* accumulations =
        "SELECT COD_EMPR, COD_EMPL, COD_CONC, FEC_ACUM, IFNULL(COD_TERC, 0), STR_RES3, ROUND(SUM(VAL_ACUM), 2) FROM NM_ACUMU"
        " GROUP BY COD_EMPR, COD_EMPL, COD_CONC, FEC_ACUM, IFNULL(COD_TERC, 0), STR_RES3";
    // Each EXCEPT sits in its own SELECT because SQLite runs compound operators from left to right
    // with equal rank; unwrapped, the last EXCEPT would act on everything before it. A group with
    // 100.00 on one side and 100.01 on the other counts twice, once each way.
    const QByteArray diff = QStringLiteral("SELECT COUNT(*) FROM (SELECT * FROM (%1 EXCEPT %2) UNION ALL SELECT * FROM (%2 EXCEPT %1))")
                                .arg(QString::fromLatin1(movements), QString::fromLatin1(accumulations))
                                .toUtf8();
    EXPECT_EQ(d.scalar(diff.constData()), 0);
    // An accumulation marked 'R' needs at least one movement with IND_RETR 'S' for the same
    // company, employee, concept and date.
    EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM NM_ACUMU A WHERE STR_RES2 = 'R' AND NOT EXISTS (SELECT 1 FROM NM_NCMOV M WHERE M.COD_EMPR = A.COD_EMPR "
                       "AND M.COD_EMPL = A.COD_EMPL AND M.COD_CONC = A.COD_CONC AND M.FEC_PROC = A.FEC_ACUM AND M.IND_RETR = 'S')"),
              0);
    // Without any 'R' rows the check above would hold trivially.
    EXPECT_GT(d.scalar("SELECT COUNT(*) FROM NM_ACUMU WHERE STR_RES2 = 'R'"), 0);
}

TEST_F(DemoData, SpecialCreditorsSocialSecurityAndCustomerFlag) {
    Db d(path_);
    for (int company = 1; company <= 3; ++company) {
        const QByteArray c = QByteArray::number(company);
        EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM GN_TERCE WHERE COD_EMPR = " + c + " AND COD_TERC IN (860512377, 899304128)"), 2) << company;
        // The expected count is the length of the code list, here 12 and in the next check 11; a
        // code added to a list must raise its number too.
        EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM NM_CONCE WHERE COD_EMPR = " + c + " AND COD_CONC IN (4500,4501,4502,4503,2500,2501,2502,2503,3500,3501,3502,3503)"), 12);
        EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM NM_TPROT WHERE COD_EMPR = " + c + " AND COD_PROT IN (146,147,148,149,150,151,152,153,154,155,304)"), 11);
        // The split creditor has libranza, aportes and aportes voluntarios movements.
        for (const char* proto : {"153", "154", "155"})
            EXPECT_GT(d.scalar("SELECT COUNT(*) FROM NM_NCMOV A WHERE A.COD_EMPR = " + c + " AND A.COD_TERC = 860512377 AND A.COD_CONC IN "
                                                                                           "(SELECT COD_CONC FROM NM_PROTO WHERE COD_EMPR = " +
                               c + " AND COD_PROT = " + proto + ")"),
                      0)
                << proto;
        // Pension, solidarity and subsistence go to the employee's AFP, health to an EPS.
        EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM NM_NCMOV M JOIN GN_TERCE T ON T.COD_EMPR = M.COD_EMPR AND T.COD_TERC = M.COD_TERC WHERE M.COD_EMPR = " + c +
                           " AND ((M.COD_CONC IN (4501,4502,4503,2501,2502,2503,3501,3502,3503) AND T.CLA_TERC <> 'AFP') OR (M.COD_CONC IN (4500,2500,3500) AND T.CLA_TERC <> 'EPS'))"),
                  0);
    }
    // The customer flag query as the report form runs it.
    const char* flag =
        "SELECT VAL_VARI FROM GN_BRELF WHERE COD_VARI = 'K0000017' AND (PAI_VARI = %1 OR PAI_VARI = 0) AND (EMP_VARI = 0 OR "
        "EMP_VARI = (SELECT COD_BRFL FROM GN_EMPRE WHERE COD_EMPR = %2))";
    // Fills in country 169 and the company. No matching row reads as 'N', so a customer without
    // the flag needs no row of its own; a stored value is trimmed before it is compared.
    auto flagOf = [&](int company) {
        const QByteArray sql = QString::fromLatin1(flag).arg(169).arg(company).toUtf8();
        const auto v = d.column(sql.constData());
        return v.empty() ? QStringLiteral("N") : v[0].trimmed();
    };
    EXPECT_EQ(flagOf(1), QStringLiteral("S"));
    EXPECT_EQ(flagOf(2), QStringLiteral("S"));
    EXPECT_EQ(flagOf(3), QStringLiteral("N"));
    // Exactly one mail service row may exist, whatever the case of its type.
    EXPECT_EQ(d.column("SELECT WES_URLU FROM GN_WEBSE WHERE UPPER(TIP_SERV) = 'EML'").size(), 1u);
}

TEST_F(DemoData, ReportQueriesFindRowsForEveryKind) {
    Db d(path_);
    // The processing's grouped query for one category, company 1, March,
    // deductions of the monthly payroll, whole-entity unit 9.
    auto terce = [&](const QString& conceptCondition) {
        // Counts third parties, not movements, because the inner query gives one row for each
        // COD_TERC. The join drops movements without a third party. Dates are ISO texts, which
        // compare in date order, and the upper bound at midnight still takes in March 31 because
        // movements are dated at midnight, as ReferentialConsistency checks.
        const QString sql = QStringLiteral(
                                "SELECT COUNT(*) FROM (SELECT A.COD_TERC, SUM(A.VAL_TRAN) FROM NM_NCMOV A, GN_TERCE B WHERE A.COD_EMPR = B.COD_EMPR AND A.COD_TERC = B.COD_TERC "
                                "AND A.COD_EMPR = 1 AND A.TIP_CONT = 'N' AND (A.FEC_PROC >= '2024-03-01T00:00:00' AND A.FEC_PROC <= '2024-03-31T00:00:00') AND A.NAT_TRAN = 'C' "
                                "AND A.COD_CONT = 1 AND A.COD_IPRO = 1 AND A.COD_CCOS IN (SELECT COD_CCOS FROM NM_DUCCO WHERE COD_EMPR = 1 AND COD_UCCO = 9) AND %1 "
                                "GROUP BY A.COD_TERC)")
                                .arg(conceptCondition);
        return d.scalar(sql.toUtf8().constData());
    };
    // Selects concepts through their prototype, so the test follows the generated NM_PROTO rows;
    // the loop after the next one names concept codes directly.
    auto proto = [](int p) { return QStringLiteral("A.COD_CONC IN (SELECT COD_CONC FROM NM_PROTO WHERE COD_EMPR = 1 AND COD_PROT = %1)").arg(p); };
    for (int p : {153, 154, 155, 147, 149, 150, 151}) EXPECT_GT(terce(proto(p)), 0) << p;
    for (const char* set : {"A.COD_CONC IN (4501, 2501, 3501)", "A.COD_CONC IN (4502, 2502, 3502)", "A.COD_CONC IN (4503, 2503, 3503)",
                            "A.COD_CONC IN (4500, 2500, 3500)"})
        EXPECT_GT(terce(QString::fromLatin1(set)), 0) << set;
    // Employee detail: accumulations of the split creditor by municipality.
    EXPECT_GT(d.scalar("SELECT COUNT(*) FROM NM_ACUMU A, BI_EMPLE B, NM_RARDP C, GN_DIVIP D WHERE A.COD_EMPR = B.COD_EMPR AND A.COD_EMPL = B.COD_EMPL "
                       "AND A.COD_EMPR = C.COD_EMPR AND A.RMT_NIVE = C.RMT_NIVE AND C.COD_PAIS = D.COD_PAIS AND C.COD_DPTO = D.COD_DPTO AND C.COD_MPIO = D.COD_MPIO "
                       "AND D.COD_LOCA = 0 AND A.COD_EMPR = 1 AND A.COD_TERC = 860512377 AND A.FEC_ACUM >= '2024-03-01T00:00:00' AND A.FEC_ACUM <= '2024-03-31T00:00:00' "
                       "AND A.COD_CONC IN (SELECT COD_CONC FROM NM_PROTO WHERE COD_EMPR = 1 AND COD_PROT = 153)"),
              0);
}

TEST_F(DemoData, UsersSignatoriesAndLogos) {
    Db d(path_);
    // DISTINCT over the sorted inner query gives one text, so a missing type and an unexpected
    // extra one both fail.
    EXPECT_EQ(d.column("SELECT GROUP_CONCAT(DISTINCT TIP_USUA) FROM (SELECT TIP_USUA FROM GN_USUAR ORDER BY TIP_USUA)")[0], QStringLiteral("A,C,D"));
    EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM GN_USUAR WHERE IND_ACTI = 'N'"), 1);
    EXPECT_EQ(d.scalar("SELECT COUNT(DISTINCT COD_LANG) FROM GN_USUAR"), 3);
    EXPECT_GT(d.scalar("SELECT COUNT(*) FROM GN_UEMPR WHERE SUBSTR(PER_USUA, 5, 1) = 'N'"), 0);
    // sodium_init answers 0 the first time and 1 when the library is already set up; only a
    // negative value is a failure.
    ASSERT_EQ(sodium_init() >= 0, true);
    for (const QString& h : d.column("SELECT CLA_HASH FROM GN_USUAR")) {
        const QByteArray hash = h.toLatin1();
        // The numbers are the password lengths in bytes, 15 and 4, and must follow the texts. A
        // match answers 0, so the wrong password has to give something else.
        EXPECT_EQ(crypto_pwhash_str_verify(hash.constData(), "clave-de-prueba", 15), 0);
        EXPECT_NE(crypto_pwhash_str_verify(hash.constData(), "otra", 4), 0);
        EXPECT_FALSE(h.contains(QStringLiteral("clave-de-prueba")));
    }
    // A current head assignment, as the signatory check reads it.
    EXPECT_GT(d.scalar("SELECT COUNT(*) FROM NM_CONTR A, BI_CARGO C, NM_EASIG D, NM_JEDES E WHERE A.COD_EMPR = D.COD_EMPR AND A.COD_EMPL = D.COD_EMPL "
                       "AND A.NRO_CONT = D.NRO_CONT AND C.COD_EMPR = D.COD_EMPR AND C.COD_CARG = D.COD_CDES AND C.IND_ROLL = 'N' AND E.COD_EMPR = D.COD_EMPR "
                       "AND E.COD_JEDE = D.COD_JEDE AND E.TIP_JEDE = 'D' AND A.IND_ACTI = 'A' AND D.EST_REGI = 'A' "
                       "AND '2030-05-05T10:00:00' BETWEEN D.FEC_DESD AND D.FEC_HAST AND A.COD_EMPR = 1"),
              0);
    // Compares the first eight bytes of each logo, written in hex, with the signature that opens a
    // PNG file.
    for (const QString& png : d.column("SELECT HEX(SUBSTR(BMP_REPO, 1, 8)) FROM GN_EMPRE")) EXPECT_EQ(png, QStringLiteral("89504E470D0A1A0A"));
}

}  // namespace
