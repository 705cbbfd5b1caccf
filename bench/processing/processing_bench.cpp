// ProceData for report kinds 0 and 4 on a size-100 demo database through the
// application server, against the same statements run in-process on the
// SQLite file with the server's connection settings (mmap and page cache,
// busy time-out, progress handler), building the same result table (a client
// data set with CdsDulvar's fields, the same rows and values). The two sides
// alternate run by run; the benchmark checks both tables hold the same rows
// and prints the best and median times and their ratio, and the processor
// time the application server and this process spent on the server side's
// runs (medians): the server's statements and answers, and the client's
// reading of the answers and building of the table.
//
//   processing_bench [--runs N] [--no-ahead]
//
// --no-ahead: the server side asks for each detail only when it needs it
// (no request ahead on a second connection), for comparison.
//
// Goal: both kinds at most 1.15x the direct side (median times); exits 1 when
// missed or when the tables differ.
//
// The database is generated once into ZOR_BENCH_CACHE_DIR/demo100.db (several
// minutes) and reused by later runs.
#include "platform/db/clientdataset.h"
#include "platform/rtl/format.h"
#include "report/dtmdulvar.h"
#include "report/dulvar_rules.h"
#include "report/report_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <time.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using report::dulvar::Cents;

std::string demoDatabase() {
    const std::string dir = ZOR_BENCH_CACHE_DIR;
    QDir().mkpath(QString::fromStdString(dir));
    const std::string db = dir + "/demo100.db";
    if (QFile::exists(QString::fromStdString(db))) return db;
    const std::string tmp = db + ".part";
    QFile::remove(QString::fromStdString(tmp));
    std::fprintf(stderr, "generating the size-100 demo database into %s ...\n", db.c_str());
    // The generator's summary is kept beside it (the batch benchmark reads the signatories there).
    const std::string cmd = std::string(ZOR_BENCH_BIN_DIR) + "/zordemo --db '" + tmp + "' --size 100 > '" + dir + "/demo100.txt'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zordemo failed");
    if (!QFile::rename(QString::fromStdString(tmp), QString::fromStdString(db))) throw std::runtime_error("cannot store " + db);
    return db;
}

// ------------------------------------------------------------------ in-process

class Sqlite {
public:
    explicit Sqlite(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error("sqlite open");
        // What server/src/sqlite_backend.cpp sets on each of its connections
        // and bears on reading.
        sqlite3_busy_timeout(db_, 10000);
        exec("PRAGMA mmap_size=1073741824");
        exec("PRAGMA cache_size=-65536");
        sqlite3_progress_handler(
            db_, 1000, [](void*) { return 0; }, nullptr);
    }
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~Sqlite() { sqlite3_close(db_); }
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Stmt {
public:
    Stmt(sqlite3* db, const QStringList& lines) {
        const QByteArray sql = lines.join(QLatin1Char('\n')).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s_, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s_); }
    void reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    void bind(const char* name, int v) {
        if (int i = sqlite3_bind_parameter_index(s_, name)) sqlite3_bind_int(s_, i, v);
    }
    void bind(const char* name, double v) {
        if (int i = sqlite3_bind_parameter_index(s_, name)) sqlite3_bind_double(s_, i, v);
    }
    void bind(const char* name, const std::string& v) {
        if (int i = sqlite3_bind_parameter_index(s_, name)) sqlite3_bind_text(s_, i, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
    }
    bool step() { return sqlite3_step(s_) == SQLITE_ROW; }
    int column(const char* name) const {
        for (int i = 0; i < sqlite3_column_count(s_); ++i)
            if (std::string(sqlite3_column_name(s_, i)) == name) return i;
        throw std::runtime_error(std::string("no column ") + name);
    }
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_ = nullptr;
};

Cents cents(sqlite3_stmt* s, int col) {
    if (sqlite3_column_type(s, col) == SQLITE_INTEGER) return sqlite3_column_int64(s, col) * 100;
    return rtl::roundHalfEven(sqlite3_column_double(s, col) * 100.0);
}

QString text(sqlite3_stmt* s, int col) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(s, col)) : QString();
}

// A table with CdsDulvar's fields, index and settings.
std::unique_ptr<db::ClientDataSet> resultTable() {
    auto t = std::make_unique<db::ClientDataSet>();
    report::defineResultTable(*t);
    return t;
}

// What ProceData reads and builds (kinds 0 and 4, no split), done straight
// on the file into `table`.
void computeDirectly(sqlite3* db, int kind, const report::ReportParameters& run, db::ClientDataSet& table) {
    using report::dulvar::toReal;
    table.emptyDataSet();
    report::dulvar::QueryOptions o;
    o.kind = report::kindOrRaise(kind);
    Stmt terce(db, report::dulvar::sqlTerce(o));
    Stmt acum(db, report::dulvar::sqlNmAcum2(o));
    const std::string ini = "2024-01-01T00:00:00", fin = "2024-12-31T00:00:00";
    const int cTerc = terce.column("COD_TERC"), cVal = terce.column("VAL_TRAN"), cTip = terce.column("TIP_TERC"),
              cNom = terce.column("NOM_TERC"), cApe = terce.column("APE_TERC");
    const int aApe = acum.column("APE_EMPL"), aNom = acum.column("NOM_EMPL"), aCod = acum.column("COD_EMPL"),
              aVal = acum.column("VAL_ACUM"), aDpto = acum.column("COD_DPTO"), aMpio = acum.column("COD_MPIO"),
              aNomMpio = acum.column("NOM_MPIO");
    const QString kindC = QStringLiteral("C");
    for (const auto& cat : report::kindInfo(o.kind).categories) {
        const QString nomTern = QString::fromUtf16(cat.name);
        terce.reset();
        terce.bind(":P_COD_EMPR", 1);
        terce.bind(":P_FEC_INIC", ini);
        terce.bind(":P_FEC_FINA", fin);
        terce.bind(":P_NAT_TRAN", std::string("C"));
        terce.bind(":P_COD_CONT", 1);
        terce.bind(":P_COD_IPRO", 1);
        terce.bind(":P_COD_UCCO", 9);
        terce.bind(":P_COD_PROT", int(run[cat.prototype]));
        while (terce.step()) {
            const QString tipTerc = text(terce.get(), cTip);
            const double codTerc = sqlite3_column_double(terce.get(), cTerc);
            const QString name = report::dulvar::composedName(tipTerc, text(terce.get(), cNom), text(terce.get(), cApe));
            const Cents sum = cents(terce.get(), cVal);
            auto addRow = [&](const QString& tip, double codEmpl, const QString& nomEmpl, const QString& codMpio, const QString& nomMpio,
                              Cents val) {
                table.appendRecord({cat.code, nomTern, tip, codTerc, name, codEmpl, nomEmpl, codMpio, nomMpio, toReal(val), toReal(0)});
            };
            if (kind == 0) {
                addRow(tipTerc, codTerc, name, {}, {}, sum);
                continue;
            }
            acum.reset();
            acum.bind(":P_COD_EMPR", 1);
            acum.bind(":P_COD_TERC", codTerc);
            acum.bind(":P_FEC_INIC", ini);
            acum.bind(":P_FEC_FINA", fin);
            acum.bind(":P_COD_PROT", int(run[cat.prototype]));
            acum.bind(":P_COD_UCCO", 9);
            bool any = false;
            while (acum.step()) {
                any = true;
                addRow(kindC, sqlite3_column_double(acum.get(), aCod), text(acum.get(), aApe) + QStringLiteral(" ") + text(acum.get(), aNom),
                       text(acum.get(), aDpto) + text(acum.get(), aMpio), text(acum.get(), aNomMpio), cents(acum.get(), aVal));
            }
            if (!any) addRow(tipTerc, codTerc, name, {}, {}, sum);
        }
    }
}

// Rows and total of a result table, and the first row where two differ.
struct Comparison {
    long rows = 0;
    Cents total = 0;
    QString difference;
};

Comparison compare(db::ClientDataSet& a, db::ClientDataSet& b) {
    Comparison c;
    c.rows = a.recordCount();
    if (a.recordCount() != b.recordCount())
        c.difference = QStringLiteral("%1 rows against %2").arg(a.recordCount()).arg(b.recordCount());
    a.first();
    b.first();
    const int fields = a.fields().count();
    for (long row = 1; !a.eof() && !b.eof(); ++row, a.next(), b.next()) {
        c.total += report::dulvar::centsOf(a.fieldByName(QStringLiteral("VAL_TRAN")).value());
        for (int f = 0; f < fields && c.difference.isEmpty(); ++f)
            if (a.fields()[f].asString() != b.fields()[f].asString())
                c.difference = QStringLiteral("row %1, %2: '%3' against '%4'")
                                   .arg(row)
                                   .arg(a.fields()[f].fieldName(), a.fields()[f].asString(), b.fields()[f].asString());
    }
    return c;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor seconds this process has used so far (all its threads).
double ownCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    bool ahead = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--no-ahead") ahead = false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("ZOR_BIN_DIR")) qputenv("ZOR_BIN_DIR", ZOR_BENCH_BIN_DIR);
    QApplication app(argc, argv);
    int status = 0;
    try {
        const std::string db = demoDatabase();
        zortest::ServerOptions so;
        so.extraArgs = {"--db", db};
        so.startTimeoutMs = 120000;
        reporttest::ModuloEnServidor m(so, "NOMINA", "Nomina.Demo.2024");
        m.controles.valSint = false;
        m.run = reporttest::parametros(2024, 1, 1, 2024, 12, 31);
        report::TDtmDulvar& dtm = *m.dtm;
        dtm.pedirAdelantado = ahead;
        Sqlite lite(db);

        auto direct = resultTable();
        bool ok = true;
        std::printf("%-6s %12s %12s %8s %12s %12s %8s %12s %12s %10s %16s\n", "kind", "server s", "direct s", "ratio", "server med",
                    "direct med", "ratio", "srv cpu med", "cli cpu med", "rows", "total");
        for (int kind : {0, 4}) {
            std::vector<double> server, directs, serverCpu, clientCpu;
            for (int r = 0; r < runs; ++r) {
                const double cpu0 = zortest::processCpuSeconds(m.srv->pid()), own0 = ownCpuSeconds();
                auto t0 = Clock::now();
                dtm.ProceData(report::kindOrRaise(kind), m.run);
                server.push_back(seconds(Clock::now() - t0));
                serverCpu.push_back(zortest::processCpuSeconds(m.srv->pid()) - cpu0);
                clientCpu.push_back(ownCpuSeconds() - own0);
                t0 = Clock::now();
                computeDirectly(lite.get(), kind, m.run, *direct);
                directs.push_back(seconds(Clock::now() - t0));
            }
            std::printf("       kind %d runs (server / direct s):", kind);
            for (std::size_t r = 0; r < server.size(); ++r) std::printf(" %.3f/%.3f", server[r], directs[r]);
            std::printf("\n");
            const Comparison c = compare(*dtm.CdsDulvar, *direct);
            const double best = *std::min_element(server.begin(), server.end()) / *std::min_element(directs.begin(), directs.end());
            const double med = median(server) / median(directs);
            std::printf("%-6d %12.3f %12.3f %8.2f %12.3f %12.3f %8.2f %12.3f %12.3f %10ld %16.2f\n", kind,
                        *std::min_element(server.begin(), server.end()), *std::min_element(directs.begin(), directs.end()), best,
                        median(server), median(directs), med, median(serverCpu), median(clientCpu), c.rows, double(c.total) / 100.0);
            if (!c.difference.isEmpty()) {
                std::printf("       MISMATCH: %s\n", c.difference.toStdString().c_str());
                ok = false;
            }
            if (med > 1.15) ok = false;
        }
        std::printf("goal: ratio <= 1.15 (medians of %d alternating runs): %s\n", runs, ok ? "met" : "NOT met");
        if (!ok) status = 1;
        dtm.FrmInfoP50_1()->hide();
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "processing_bench: %s\n", e.message().toStdString().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "processing_bench: %s\n", e.what());
        return 1;
    }
    return status;
}
