// ProceData for report kinds 0 and 4 on a size-100 demo database through the
// application server, against the same statements run in-process on the
// SQLite file. Prints both times and their ratio.
//
//   processing_bench [--runs N]
//
// The database is generated once into ZOR_BENCH_CACHE_DIR/demo100.db (several
// minutes) and reused by later runs.
#include "platform/rtl/format.h"
#include "report/dulvar_rules.h"
#include "report/report_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using report::dulvar::Centavos;

std::string demoDatabase() {
    const std::string dir = ZOR_BENCH_CACHE_DIR;
    QDir().mkpath(QString::fromStdString(dir));
    const std::string db = dir + "/demo100.db";
    if (QFile::exists(QString::fromStdString(db))) return db;
    const std::string tmp = db + ".part";
    QFile::remove(QString::fromStdString(tmp));
    std::fprintf(stderr, "generating the size-100 demo database into %s ...\n", db.c_str());
    const std::string cmd = std::string(ZOR_BENCH_BIN_DIR) + "/zordemo --db '" + tmp + "' --size 100 > /dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zordemo failed");
    if (!QFile::rename(QString::fromStdString(tmp), QString::fromStdString(db))) throw std::runtime_error("cannot store " + db);
    return db;
}

// ------------------------------------------------------------------ in-process

class Sqlite {
public:
    explicit Sqlite(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) throw std::runtime_error("sqlite open");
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

Centavos cents(sqlite3_stmt* s, int col) {
    if (sqlite3_column_type(s, col) == SQLITE_INTEGER) return sqlite3_column_int64(s, col) * 100;
    return rtl::roundHalfEven(sqlite3_column_double(s, col) * 100.0);
}

// What ProceData reads and writes, done straight on the file: rows and total.
std::pair<long, Centavos> directo(sqlite3* db, int kind) {
    report::dulvar::OpcionesConsulta o;
    o.reporte = kind;
    Stmt terce(db, report::dulvar::sqlTerce(o));
    Stmt acum(db, report::dulvar::sqlNmAcum2(o));
    const std::string ini = "2024-01-01T00:00:00", fin = "2024-12-31T00:00:00";
    long rows = 0;
    Centavos total = 0;
    for (const auto& cat : report::dulvar::categoriasDe(kind)) {
        terce.reset();
        terce.bind(":P_COD_EMPR", 1);
        terce.bind(":P_FEC_INIC", ini);
        terce.bind(":P_FEC_FINA", fin);
        terce.bind(":P_NAT_TRAN", std::string("C"));
        terce.bind(":P_COD_CONT", 1);
        terce.bind(":P_COD_IPRO", 1);
        terce.bind(":P_COD_UCCO", 9);
        terce.bind(":P_COD_PROT", int(*cat.prototipo));
        const int cTerc = terce.column("COD_TERC"), cVal = terce.column("VAL_TRAN");
        while (terce.step()) {
            if (kind == 0) {
                ++rows;
                total += cents(terce.get(), cVal);
                continue;
            }
            acum.reset();
            acum.bind(":P_COD_EMPR", 1);
            acum.bind(":P_COD_TERC", sqlite3_column_double(terce.get(), cTerc));
            acum.bind(":P_FEC_INIC", ini);
            acum.bind(":P_FEC_FINA", fin);
            acum.bind(":P_COD_PROT", int(*cat.prototipo));
            acum.bind(":P_COD_UCCO", 9);
            const int cAcum = acum.column("VAL_ACUM");
            bool any = false;
            while (acum.step()) {
                any = true;
                ++rows;
                total += cents(acum.get(), cAcum);
            }
            if (!any) {
                ++rows;
                total += cents(terce.get(), cVal);
            }
        }
    }
    return {rows, total};
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("ZOR_BIN_DIR")) qputenv("ZOR_BIN_DIR", ZOR_BENCH_BIN_DIR);
    QApplication app(argc, argv);
    try {
        const std::string db = demoDatabase();
        zortest::ServerOptions so;
        so.extraArgs = {"--db", db};
        so.startTimeoutMs = 120000;
        reporttest::ModuloEnServidor m(so, "NOMINA", "Nomina.Demo.2024");
        m.controles.valSint = false;
        reporttest::parametros(2024, 1, 1, 2024, 12, 31);
        report::TDtmDulvar& dtm = *m.dtm;
        Sqlite lite(db);

        std::printf("%-6s %12s %12s %8s %10s %16s\n", "kind", "server s", "direct s", "ratio", "rows", "total");
        for (int kind : {0, 4}) {
            Clock::duration bestServer = Clock::duration::max(), bestDirect = Clock::duration::max();
            long rowsServer = 0, rowsDirect = 0;
            Centavos totalServer = 0, totalDirect = 0;
            for (int r = 0; r < runs; ++r) {
                auto t0 = Clock::now();
                dtm.ProceData(kind);
                bestServer = std::min(bestServer, Clock::now() - t0);
                rowsServer = dtm.CdsDulvar->recordCount();
                totalServer = 0;
                dtm.CdsDulvar->first();
                while (!dtm.CdsDulvar->eof()) {
                    totalServer += report::dulvar::centavosDe(dtm.CdsDulvar->fieldByName(QStringLiteral("VAL_TRAN")).value());
                    dtm.CdsDulvar->next();
                }
                t0 = Clock::now();
                std::tie(rowsDirect, totalDirect) = directo(lite.get(), kind);
                bestDirect = std::min(bestDirect, Clock::now() - t0);
            }
            std::printf("%-6d %12.3f %12.3f %8.2f %10ld %16.2f\n", kind, seconds(bestServer), seconds(bestDirect),
                        seconds(bestServer) / seconds(bestDirect), rowsServer, double(totalServer) / 100.0);
            if (rowsServer != rowsDirect || totalServer != totalDirect)
                std::printf("       MISMATCH: direct gives %ld rows, %.2f\n", rowsDirect, double(totalDirect) / 100.0);
        }
        std::printf("goal: ratio <= 1.30 (best of %d runs)\n", runs);
        dtm.FrmInfoP50_1()->hide();
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "processing_bench: %s\n", e.message().toStdString().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "processing_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
