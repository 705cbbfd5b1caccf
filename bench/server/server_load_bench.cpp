// Load on the application server: N concurrent sessions (default 200) for a
// fixed time, each logged in once and then running, over one keep-alive
// connection, a mix of
//
//   lookup  one row by its key                                  60 %
//   report  a grouped sum over the whole table                  25 %
//   delta   one row modified by key (the session's own rows)    15 %
//
//   server_load_bench [--sessions N] [--seconds S] [--backend postgres|sqlite]
//                     [--server-threads N] [--rows N] [--pgbench PATH]
//
// Prints requests/s, p50 and p99 (milliseconds) and errors per kind and in
// all; on PostgreSQL then the same three statements, in the same proportions,
// with pgbench on the same database (the server stopped first, so both get
// the same connection budget).
#include "support/server_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace zortest;

enum Kind { Lookup, Report, Delta, kKinds };
const char* kKindName[kKinds] = {"lookup", "report", "delta"};

const char* kLookupSql = "SELECT ID, COD_EMPR, VAL, DES FROM T_CARGA WHERE ID = :P_ID";
const char* kReportSql = "SELECT COD_EMPR, COUNT(*) AS N, SUM(VAL) AS TOTAL FROM T_CARGA GROUP BY COD_EMPR ORDER BY COD_EMPR";

struct Stats {
    std::vector<double> ms[kKinds];
    long errors[kKinds] = {0, 0, 0};
    std::string firstError;  // status and text of the first failed call
};

double pct(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void printLine(const char* who, const char* kind, std::vector<double>& v, long errors, double seconds) {
    std::printf("%-8s %-7s %9.0f req/s  p50 %7.2f ms  p99 %7.2f ms  errors %ld  (n=%zu)\n", who, kind, double(v.size()) / seconds,
                pct(v, 0.50), pct(v, 0.99), errors, v.size());
}

std::string arg(int argc, char** argv, const char* name, const std::string& def) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == name) return argv[i + 1];
    return def;
}

// Login through the menu and the program log-in; returns the session token.
std::string login(Http& h) {
    auto m = h.post("/v1/menu/login", {{"user", "CARGA"}, {"password", "clave-carga"}});
    if (m.status != 200) throw std::runtime_error("menu login: " + m.raw);
    auto r = h.method("ProgramLogin", json::array({vArr({vStr(m.body["session"]), vStr("CARGA"), vStr("clave-carga"), vStr("C"), vI4(1),
                                                         vStr("KNMNCCON"), vStr("127.0.0.1"), vStr("HTTP")})}));
    if (r.status != 200 || !r.body["session"].is_string()) throw std::runtime_error("program login: " + r.raw);
    return r.body["session"];
}

std::string conninfoValue(const std::string& conninfo, const std::string& key) {
    std::istringstream in(conninfo);
    std::string kv;
    while (in >> kv)
        if (kv.rfind(key + "=", 0) == 0) return kv.substr(key.size() + 1);
    return {};
}

}  // namespace

int main(int argc, char** argv) try {
    const int sessions = std::stoi(arg(argc, argv, "--sessions", "200"));
    const double seconds = std::stod(arg(argc, argv, "--seconds", "10"));
    const int rows = std::stoi(arg(argc, argv, "--rows", "10000"));
    // Empty: the server's own defaults (its workers grow with the clients).
    const std::string serverThreads = arg(argc, argv, "--server-threads", "");
    const std::string pgbench = arg(argc, argv, "--pgbench", "/usr/bin/pgbench");
    std::string backendName = arg(argc, argv, "--backend", postgresMissing().empty() ? "postgres" : "sqlite");
    const DbBackend backend = backendName == "postgres" ? DbBackend::Postgres : DbBackend::Sqlite;
    if (backend == DbBackend::Postgres && !postgresMissing().empty()) throw std::runtime_error("sin PostgreSQL: " + postgresMissing());
    if (sessions < 1 || sessions > 2000 || seconds <= 0 || seconds > 600 || rows < sessions * 10) throw std::runtime_error("argumentos fuera de rango");

    ServerOptions o;
    o.backend = backend;
    if (!serverThreads.empty()) o.extraArgs = {"--threads", serverThreads};
    o.extraArgs.insert(o.extraArgs.end(), {"--delta-tables", "T_CARGA"});  // the deltas' own table
    o.seed = [&](ServerProcess& s) {
        s.execSql("CREATE TABLE T_CARGA (ID INTEGER NOT NULL, COD_EMPR SMALLINT NOT NULL, VAL NUMERIC(18,2), DES VARCHAR(40), PRIMARY KEY (ID))");
        s.execSql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                  ") INSERT INTO T_CARGA (ID, COD_EMPR, VAL, DES) SELECT i, i % 5 + 1, i * 1.25, 'fila ' || i FROM n");
        // The rows belong to five companies, all of them the user's: the
        // company scope of the engine filters nothing, and costs what it costs.
        s.addUser("CARGA", "clave-carga", 'C');
        for (int c = 1; c <= 5; ++c) {
            s.addCompany(c, "Empresa de carga " + std::to_string(c));
            s.grant("CARGA", c, "0000S");
        }
    };
    auto server = std::make_unique<ServerProcess>(o);
    std::printf("backend %s, %d sessions, %.0f s, %d rows, server threads %s\n", backendName.c_str(), sessions, seconds, rows,
                serverThreads.empty() ? "(default)" : serverThreads.c_str());

    // Log-ins: a password hash costs tens of MiB, so at most 8 at a time.
    std::vector<std::unique_ptr<Http>> clients(static_cast<std::size_t>(sessions));
    {
        const auto t0 = Clock::now();
        std::atomic<int> next{0};
        std::vector<std::thread> ts;
        for (int w = 0; w < 8; ++w)
            ts.emplace_back([&] {
                for (int i; (i = next++) < sessions;) {
                    clients[std::size_t(i)] = std::make_unique<Http>(server->port());
                    clients[std::size_t(i)]->session = login(*clients[std::size_t(i)]);
                }
            });
        for (auto& t : ts) t.join();
        std::printf("log-ins: %d in %.2f s\n", sessions, std::chrono::duration<double>(Clock::now() - t0).count());
    }

    std::vector<Stats> stats(static_cast<std::size_t>(sessions));
    std::atomic<bool> go{false};
    std::atomic<int> warm{0};
    std::vector<std::thread> ts;
    const auto deadline = [&] { return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)); };
    Clock::time_point end;
    for (int i = 0; i < sessions; ++i)
        ts.emplace_back([&, i] {
            Http& h = *clients[std::size_t(i)];
            // One untimed call first: the server closes a keep-alive connection
            // left idle past its timeout while the other sessions logged in.
            h.open("DtsPTemporal", kReportSql);
            ++warm;
            while (!go.load()) std::this_thread::yield();
            Stats& st = stats[std::size_t(i)];
            std::uint64_t rnd = 0x9E3779B97F4A7C15ull * std::uint64_t(i + 1);
            auto next = [&] { rnd ^= rnd << 13; rnd ^= rnd >> 7; rnd ^= rnd << 17; return rnd; };
            const int ownRows = rows / sessions;
            long n = 0;
            while (Clock::now() < end) {
                const int roll = int(next() % 100);
                const Kind k = roll < 60 ? Lookup : roll < 85 ? Report : Delta;
                const auto t0 = Clock::now();
                HttpResult r;
                if (k == Lookup) {
                    r = h.open("DtsPTemporal", kLookupSql, json::array({param("P_ID", vI4(int(next() % std::uint64_t(rows)) + 1))}));
                } else if (k == Report) {
                    r = h.open("DtsPTemporal", kReportSql);
                } else {
                    const int id = i * ownRows + int(next() % std::uint64_t(ownRows)) + 1;
                    r = h.apply("DtsPTemporal", {{"table", "T_CARGA"},
                                                 {"delta", json::array({{{"kind", "modify"},
                                                                         {"values", {{"VAL", double(++n % 1000) + 0.5}}},
                                                                         {"original", {{"ID", id}}}}})}});
                    if (r.status == 200 && r.body.value("applied", 0) != 1) r.status = 0;
                }
                st.ms[k].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (r.status != 200 && st.errors[k]++ == 0 && st.firstError.empty())
                    st.firstError = std::string(kKindName[k]) + ": " + std::to_string(r.status) + " " + r.raw.substr(0, 200);
            }
        });
    while (warm.load() < sessions) std::this_thread::yield();
    end = deadline();
    const auto t0 = Clock::now();
    go = true;
    for (auto& t : ts) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();

    Stats all;
    std::vector<double> every;
    long errors = 0;
    for (auto& s : stats)
        for (int k = 0; k < kKinds; ++k) {
            all.ms[k].insert(all.ms[k].end(), s.ms[k].begin(), s.ms[k].end());
            every.insert(every.end(), s.ms[k].begin(), s.ms[k].end());
            all.errors[k] += s.errors[k];
            errors += s.errors[k];
        }
    for (auto& s : stats)
        if (!s.firstError.empty() && all.firstError.empty()) all.firstError = s.firstError;
    for (int k = 0; k < kKinds; ++k) printLine("server", kKindName[k], all.ms[k], all.errors[k], elapsed);
    if (!all.firstError.empty()) std::printf("first error: %s\n", all.firstError.c_str());
    printLine("server", "all", every, errors, elapsed);

    if (backend != DbBackend::Postgres) return errors ? 1 : 0;
    if (!std::filesystem::exists(pgbench)) {
        std::printf("pgbench: no está en %s\n", pgbench.c_str());
        return errors ? 1 : 0;
    }
    // pgbench on the same database, as the servers' role, the same statements
    // and proportions; the server is stopped first (its connections closed).
    const auto db = server->databaseArgs();
    const std::string conninfo = db.back();
    clients.clear();
    server->stop();
    const std::string dir = (std::filesystem::temp_directory_path() / ("zor-pgbench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir + "/lookup.sql") << "\\set id random(1, " << rows << ")\n"
                                           << "SELECT ID, COD_EMPR, VAL, DES FROM T_CARGA WHERE ID = :id;\n";
        std::ofstream(dir + "/report.sql") << kReportSql << ";\n";
        std::ofstream(dir + "/delta.sql") << "\\set id random(1, " << rows << ")\n"
                                          << "\\set v random(0, 999)\n"
                                          << "UPDATE T_CARGA SET VAL = :v + 0.5 WHERE ID = :id;\n";
    }
    const int clientsPg = std::min(sessions, 150);  // the test cluster allows 200 connections
    std::string out;
    const int rc = runCommand({pgbench, "-n", "-M", "extended", "-h", conninfoValue(conninfo, "host"), "-p", conninfoValue(conninfo, "port"),
                               "-U", conninfoValue(conninfo, "user"), "-c", std::to_string(clientsPg), "-j", "8", "-T",
                               std::to_string(int(seconds)), "-l", "--log-prefix=" + dir + "/tx", "-f", dir + "/lookup.sql@60", "-f",
                               dir + "/report.sql@25", "-f", dir + "/delta.sql@15", conninfoValue(conninfo, "dbname")},
                              &out);
    if (rc != 0) {
        std::printf("pgbench falló (%d):\n%s\n", rc, out.c_str());
        return 1;
    }
    // Per-transaction log: client, transaction, latency (us), script, ...
    Stats pg;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("tx", 0) != 0) continue;
        std::ifstream in(e.path());
        long client, tx, us;
        int script;
        std::string rest;
        while (in >> client >> tx >> us >> script && std::getline(in, rest))
            if (script >= 0 && script < kKinds) pg.ms[script].push_back(double(us) / 1000.0);
    }
    std::vector<double> pgAll;
    for (int k = 0; k < kKinds; ++k) {
        printLine("pgbench", kKindName[k], pg.ms[k], 0, seconds);
        pgAll.insert(pgAll.end(), pg.ms[k].begin(), pg.ms[k].end());
    }
    printLine("pgbench", "all", pgAll, 0, seconds);
    std::printf("pgbench clients %d (server sessions %d)\n", clientsPg, sessions);
    const auto failed = out.find("failed");
    if (failed != std::string::npos) std::printf("pgbench: %s\n", out.substr(out.rfind('\n', failed) + 1, 80).c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return errors ? 1 : 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "server_load_bench: %s\n", e.what());
    return 2;
}
