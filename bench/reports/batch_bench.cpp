// The full-year batch of the employees-by-third-party report (kind 4) on a
// demo database of the given size (default 100), end to end: the real
// application server on the database and the host's --batch run writing the
// PDF. Prints the run's wall time and the peak memory of the host process
// (best time and highest peak over the runs), when each run's PDF export
// starts (the time before it is processing and preparation), the PDF's
// pages, and checks its
// "GRAN TOTAL" against the same sum computed on the database alone.
//
//   batch_bench [--size N] [--runs R] [--keep FILE]
//
// --keep copies the PDF of the last run to FILE (to compare outputs).
//
// Goals: size 100 in at most 8 s and 300 MB; any other size at most 300 MB.
// Exits 1 when a goal is missed or the total differs. The database is
// generated once into ZOR_BENCH_CACHE_DIR/demo<N>.db and reused.
#include "support/server_process.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string demoDatabase(int size) {
    const std::string dir = ZOR_BENCH_CACHE_DIR;
    std::system(("mkdir -p '" + dir + "'").c_str());
    const std::string db = dir + "/demo" + std::to_string(size) + ".db";
    if (QFile::exists(QString::fromStdString(db))) return db;
    const std::string tmp = db + ".part";
    QFile::remove(QString::fromStdString(tmp));
    std::fprintf(stderr, "generating the size-%d demo database into %s ...\n", size, db.c_str());
    // The generator's summary (users, heads of each company) is kept beside it.
    const std::string cmd = std::string(ZOR_BENCH_BIN_DIR) + "/zordemo --db '" + tmp + "' --size " + std::to_string(size) + " > '" + dir +
                            "/demo" + std::to_string(size) + ".txt'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zordemo failed");
    if (!QFile::rename(QString::fromStdString(tmp), QString::fromStdString(db))) throw std::runtime_error("cannot store " + db);
    return db;
}

// The kind-4 "GRAN TOTAL" from the database alone, in cents: per third party
// of each category, its accumulations on the prototype's concepts, else its
// movements (company 1, 2024, accounting 1, process 1, unit 9, nature C).
long long expectedTotal(const std::string& db) {
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) throw std::runtime_error("sqlite open");
    const std::string unidad = " IN (SELECT COD_CCOS FROM NM_DUCCO WHERE COD_EMPR = 1 AND COD_UCCO = 9)";
    long long total = 0;
    for (int p : {153, 154, 155}) {
        const std::string proto = "SELECT COD_CONC FROM NM_PROTO WHERE COD_EMPR = 1 AND COD_PROT = " + std::to_string(p);
        const std::string acumulados =
            "SELECT SUM(X.VAL_ACUM) FROM NM_ACUMU X, BI_EMPLE Y, NM_RARDP Z, GN_DIVIP W WHERE X.COD_EMPR = Y.COD_EMPR"
            " AND X.COD_EMPL = Y.COD_EMPL AND X.COD_EMPR = Z.COD_EMPR AND X.RMT_NIVE = Z.RMT_NIVE AND Z.COD_PAIS = W.COD_PAIS"
            " AND Z.COD_DPTO = W.COD_DPTO AND Z.COD_MPIO = W.COD_MPIO AND W.COD_LOCA = 0 AND X.COD_EMPR = 1"
            " AND X.COD_TERC = A.COD_TERC AND X.FEC_ACUM >= '2024-01-01T00:00:00' AND X.FEC_ACUM <= '2024-12-31T00:00:00'"
            " AND X.COD_CCOS" +
            unidad + " AND X.COD_CONC IN (" + proto + ")";
        const std::string sql =
            "SELECT SUM(COALESCE(T.ACU, T.MOV)) FROM (SELECT A.COD_TERC, SUM(A.VAL_TRAN) MOV, (" + acumulados +
            ") ACU FROM NM_NCMOV A, GN_TERCE B WHERE A.COD_EMPR = B.COD_EMPR AND A.COD_TERC = B.COD_TERC AND A.COD_EMPR = 1"
            " AND A.TIP_CONT = 'N' AND A.FEC_PROC >= '2024-01-01T00:00:00' AND A.FEC_PROC <= '2024-12-31T00:00:00'"
            " AND A.NAT_TRAN = 'C' AND A.COD_CONT = 1 AND A.COD_IPRO = 1 AND A.COD_CCOS" +
            unidad +
            " AND A.COD_CONC IN (" + proto + ") GROUP BY A.COD_TERC) T";
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(h));
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
            total += std::llround(sqlite3_column_double(s, 0) * 100.0);
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return total;
}

QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The amount on the "GRAN TOTAL" line, in cents; -1 when there is none.
long long printedTotal(const QString& text) {
    for (const QString& line : text.split(u'\n')) {
        const qsizetype i = line.indexOf(QStringLiteral("GRAN TOTAL"));
        if (i < 0) continue;
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(-?)[\\d.,]*\\d[.,]\\d\\d")).match(line.mid(i + 10));
        if (!m.hasMatch()) return -1;
        QString digits = m.captured(0);
        digits.remove(QRegularExpression(QStringLiteral("[^\\d]")));
        return (m.captured(1).isEmpty() ? 1 : -1) * digits.toLongLong();
    }
    return -1;
}

struct Run {
    int exitCode = -1;
    double seconds = 0;
    double peakMb = 0;
    std::vector<std::pair<double, double>> timeline;  // seconds, MB resident
    double pdfOpened = -1;                            // when the PDF (or its temporary file) appeared, seconds
};

// Runs the host and waits for it, with its own resource usage.
// `pdf` is the file the run writes, alone in its folder: the moment the host
// holds a file open there (the temporary file that becomes it, unnamed until
// committed) is when the export starts.
Run host(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& pdf) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Run r;
    const auto t0 = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) throw std::runtime_error("cannot start zorhost");
    // The host's resident memory over the run (where the peak falls: the
    // processing, the preparation or the export).
    std::atomic<bool> running{true};
    std::thread sampler([&] {
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        const std::string folder = QFileInfo(QString::fromStdString(pdf)).absolutePath().toStdString() + '/';
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        while (running) {
            if (DIR* d = r.pdfOpened < 0 ? ::opendir(fds.c_str()) : nullptr) {
                while (const dirent* e = ::readdir(d)) {
                    char link[4096];
                    const ssize_t n = ::readlink((fds + '/' + e->d_name).c_str(), link, sizeof link - 1);
                    const std::string open(link, std::size_t(std::max<ssize_t>(n, 0)));
                    if (open.rfind(folder, 0) == 0) {
                        r.pdfOpened = std::chrono::duration<double>(Clock::now() - t0).count();
                        break;
                    }
                }
                ::closedir(d);
            }
            if (FILE* f = std::fopen(status.c_str(), "r")) {
                char line[256];
                while (std::fgets(line, sizeof line, f))
                    if (std::strncmp(line, "VmRSS:", 6) == 0) {
                        r.timeline.push_back({std::chrono::duration<double>(Clock::now() - t0).count(), std::atof(line + 6) / 1024.0});
                        break;
                    }
                std::fclose(f);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int status = 0;
    rusage ru{};
    const pid_t waited = wait4(pid, &status, 0, &ru);
    running = false;
    sampler.join();
    if (waited != pid) throw std::runtime_error("wait4");
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.peakMb = ru.ru_maxrss / 1024.0;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Two heads of company 1 named by the generator's summary: the signatories.
std::vector<std::string> heads(int size) {
    QFile f(QStringLiteral(ZOR_BENCH_CACHE_DIR "/demo%1.txt").arg(size));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no demo summary beside the database: " + f.fileName().toStdString());
    static const QRegularExpression head(QStringLiteral("^\\s*empresa 1\\s+(\\d+)\\s.*\\(jefatura\\)"));
    std::vector<std::string> out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (const auto m = head.match(line); m.hasMatch()) out.push_back(m.captured(1).toStdString());
    if (out.size() < 2) throw std::runtime_error("the demo summary names no two heads of company 1");
    return out;
}

std::string arg(int argc, char** argv, const char* name, const std::string& def) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == name) return argv[i + 1];
    return def;
}

}  // namespace

int main(int argc, char** argv) try {
    QCoreApplication app(argc, argv);
    const int size = std::stoi(arg(argc, argv, "--size", "100"));
    const int runs = std::max(1, std::stoi(arg(argc, argv, "--runs", "2")));
    if (!qEnvironmentVariableIsSet("ZOR_BIN_DIR")) qputenv("ZOR_BIN_DIR", ZOR_BENCH_BIN_DIR);
    const std::string db = demoDatabase(size);
    const long long expected = expectedTotal(db);
    const std::vector<std::string> signatories = heads(size);
    zortest::ServerOptions so;
    so.extraArgs = {"--db", db};
    so.startTimeoutMs = 300000;
    zortest::ServerProcess server(so);

    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    ::mkdir((dir + "/run").c_str(), 0700);
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir + "/run", "ZOR_REGISTRY_FILE=" + dir + "/registry.ini",
                                    "ZOR_LIB_DIR=" + std::string(ZOR_BENCH_LIB_DIR), "HOME=" + dir, "ZORBATCH_BENCH_PASSWORD=Nomina.Demo.2024"};
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("PATH=", 0) == 0 || v.rfind("LANG=", 0) == 0 || v.rfind("LC_", 0) == 0 || v.rfind("TZ=", 0) == 0) env.push_back(v);
    }
    // The PDF in a folder of its own: any file the host holds open there is it.
    ::mkdir((dir + "/out").c_str(), 0700);
    const std::string pdf = dir + "/out/kind4.pdf";
    const std::vector<std::string> args = {std::string(ZOR_BENCH_BIN_DIR) + "/zorhost", "--server", "127.0.0.1:" + std::to_string(server.port()),
                                           "--user", "NOMINA", "--password-env", "ZORBATCH_BENCH_PASSWORD", "--company", "1", "--type", "C",
                                           "--flags", "0000S", "--batch", "--output", pdf, "--kind", "4", "--start", "01/01/2024",
                                           "--end", "31/12/2024", "--accounting", "1", "--process", "1", "--unit", "9", "--nature",
                                           "Egreso", "--prototypes", "146,147,148,149,151,150,153,154,155,304", "--title",
                                           "DESCUENTOS DE NÓMINA", "--cdp", "CDP-2024-17",
                                           "--signatory1", signatories[0], "--signatory2", signatories[1]};
    std::printf("size %d, %d runs; load: ", size, runs);
    std::fflush(stdout);
    std::system("uptime");
    double best = 1e100, peak = 0;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(QString::fromStdString(pdf));
        const Run r = host(args, env, pdf);
        std::printf("run %d: exit %d, %.2f s, peak %.1f MB; the PDF export starts at %.2f s (%.2f s before it, %.2f s writing it)\n", i + 1,
                    r.exitCode, r.seconds, r.peakMb, r.pdfOpened, r.pdfOpened, r.pdfOpened >= 0 ? r.seconds - r.pdfOpened : -1.0);
        std::printf("  resident over the run:");
        for (std::size_t k = 0, step = std::max<std::size_t>(1, r.timeline.size() / 16); k < r.timeline.size(); k += step)
            std::printf(" %.1fs %.0fMB", r.timeline[k].first, r.timeline[k].second);
        std::printf("\n");
        if (r.exitCode != 0) throw std::runtime_error("the batch run failed");
        best = std::min(best, r.seconds);
        peak = std::max(peak, r.peakMb);
    }
    if (const std::string keep = arg(argc, argv, "--keep", ""); !keep.empty()) {
        QFile::remove(QString::fromStdString(keep));
        if (!QFile::copy(QString::fromStdString(pdf), QString::fromStdString(keep))) throw std::runtime_error("cannot copy the PDF to " + keep);
    }
    const QString text = pdfText(QString::fromStdString(pdf));
    const long long printed = printedTotal(text);
    const int pages = int(text.count(u'\f'));
    std::printf("kind 4, size %d: best %.2f s, peak %.1f MB, %d pages, GRAN TOTAL %.2f (database %.2f)\n", size, best, peak, pages,
                double(printed) / 100.0, double(expected) / 100.0);
    bool ok = printed == expected;
    if (!ok) std::printf("MISMATCH: the printed total differs from the database's\n");
    if (peak > 300) ok = false, std::printf("goal missed: peak %.1f MB > 300 MB\n", peak);
    if (size == 100 && best > 8.0) ok = false, std::printf("goal missed: %.2f s > 8 s\n", best);
    std::printf("goals: %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "batch_bench: %s\n", e.what());
    return 2;
}
