// Load on the application server: N concurrent sessions (default 200), each
// logged in once and then running, over one keep-alive connection, a mix of
//
//   lookup  one row by its key                                  60 %
//   report  a grouped sum over the whole table                  25 %
//   delta   one row modified by key (the session's own rows)    15 %
//
//   server_load_bench [--sessions N] [--seconds S] [--rounds R] [--backend postgres|sqlite]
//                     [--server-threads N] [--server-max-threads N]
//                     [--db-connections N] [--rows N] [--pgbench PATH] [--pgbench-scope companies|none]
//                     [--pgbench-mode prepared|extended]
//
// On PostgreSQL the server phase and a pgbench phase (the same three
// statements in the same proportions, on the same database, with as many
// clients as the server has database connections) alternate over R rounds
// (default 3), so both meet the same machine load. pgbench's statements run
// under the same company scope as the server's: as the role the deltas run
// as (whose row policy is the client role's) with the sessions' companies,
// so that the database filters the same rows for both; and prepared once per
// connection (-M prepared), as the server prepares each statement once per
// link. --pgbench-scope none runs them as the server's own role instead,
// whose policy passes every row; --pgbench-mode extended plans each anew. The load clients are
// light: one thread per session blocked in its socket, requests written from
// prepared text and answers checked without parsing JSON. Prints, per round
// and in all, requests/s, p50 and p99 (ms), errors, and the CPU time of the
// server, of the load clients and of pgbench. Goals (200 sessions, PostgreSQL):
// at least 75 % of pgbench's requests/s and a p99 at most 3x pgbench's
// (medians over the rounds), zero errors; exits 1 when one is missed.
#include "support/server_process.h"

#if ZOR_HAVE_POSTGRESQL
#include <libpq-fe.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

enum Kind { Lookup,
            Report,
            Delta,
            kKinds };
const char* kKindName[kKinds] = {"lookup", "report", "delta"};

const char* kLookupSql = "SELECT ID, COD_EMPR, VAL, DES FROM T_CARGA WHERE ID = :P_ID";
const char* kReportSql = "SELECT COD_EMPR, COUNT(*) AS N, SUM(VAL) AS TOTAL FROM T_CARGA GROUP BY COD_EMPR ORDER BY COD_EMPR";

struct Stats {
    std::vector<double> ms[kKinds];
    long errors[kKinds] = {0, 0, 0};
    std::string firstError;  // status and text of the first failed call
    void add(const Stats& o) {
        for (int k = 0; k < kKinds; ++k) {
            ms[k].insert(ms[k].end(), o.ms[k].begin(), o.ms[k].end());
            errors[k] += o.errors[k];
        }
        if (firstError.empty()) firstError = o.firstError;
    }
    std::vector<double> every() const {
        std::vector<double> v;
        for (int k = 0; k < kKinds; ++k) v.insert(v.end(), ms[k].begin(), ms[k].end());
        return v;
    }
    long allErrors() const { return errors[0] + errors[1] + errors[2]; }
};

double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void printLine(const char* who, const char* kind, const std::vector<double>& v, long errors, double seconds) {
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

// The database cluster's CPU seconds: its postmaster (found by the port on
// its command line), the backends it runs now and those that have ended.
double clusterCpu(const std::string& port) {
    if (port.empty()) return 0;
    const std::string wanted = std::string("-p") + '\0' + port + '\0';
    int postmaster = -1;
    std::vector<std::pair<int, int>> parents;  // (pid, parent pid) of every process
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const int pid = std::atoi(name.c_str());
        std::ifstream cmd(e.path() / "cmdline");
        const std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        if (line.find("postgres") != std::string::npos && line.find(wanted) != std::string::npos) postmaster = pid;
        std::ifstream st(e.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        fields >> state >> parent;
        parents.emplace_back(pid, parent);
    }
    if (postmaster < 0) return 0;
    double cpu = processCpuSeconds(postmaster, true);
    for (const auto& [pid, parent] : parents)
        if (parent == postmaster) cpu += processCpuSeconds(pid);
    return cpu;
}

double rusageCpu(int who) {
    rusage ru{};
    getrusage(who, &ru);
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// A light keep-alive HTTP/1.1 client: requests written from prepared text,
// answers read by their Content-Length and judged by the status line (and,
// for a delta, the "applied" count) without parsing the JSON.
class LightClient {
public:
    LightClient(int port, std::string session) : port_(port), session_(std::move(session)) {}
    ~LightClient() { disconnect(); }
    LightClient(const LightClient&) = delete;
    LightClient& operator=(const LightClient&) = delete;

    // Status (0: connection failed) and body.
    int post(const std::string& path, const std::string& body, std::string& answer) {
        if (fd_ < 0 && !connect()) return 0;
        request_.clear();
        request_ += "POST ";
        request_ += path;
        request_ += " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-Zor-Session: ";
        request_ += session_;
        request_ += "\r\nContent-Length: ";
        request_ += std::to_string(body.size());
        request_ += "\r\n\r\n";
        request_ += body;
        for (std::size_t sent = 0; sent < request_.size();) {
            const ssize_t n = ::send(fd_, request_.data() + sent, request_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return fail();
            sent += std::size_t(n);
        }
        // Header.
        std::size_t headerEnd;
        while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!readMore()) return fail();
        int status = 0;
        if (std::sscanf(buffer_.c_str(), "HTTP/1.%*d %d", &status) != 1) return fail();
        std::size_t length = 0;
        bool close = false;
        for (std::size_t at = buffer_.find("\r\n"); at < headerEnd; at = buffer_.find("\r\n", at + 2)) {
            const std::size_t lineEnd = buffer_.find("\r\n", at + 2);
            std::string line = buffer_.substr(at + 2, lineEnd - at - 2);
            for (char& c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (line.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
            else if (line.rfind("connection:", 0) == 0 && line.find("close") != std::string::npos)
                close = true;
            else if (line.rfind("transfer-encoding:", 0) == 0)
                return fail();  // not sent by the server
        }
        while (buffer_.size() < headerEnd + 4 + length)
            if (!readMore()) return fail();
        answer.assign(buffer_, headerEnd + 4, length);
        buffer_.erase(0, headerEnd + 4 + length);
        if (close) disconnect();
        return status;
    }

private:
    bool connect() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            disconnect();
            return false;
        }
        return true;
    }
    bool readMore() {
        char chunk[16384];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, std::size_t(n));
        return true;
    }
    int fail() {
        disconnect();
        return 0;
    }
    void disconnect() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buffer_.clear();
    }

    int port_;
    std::string session_;
    int fd_ = -1;
    std::string request_, buffer_;
};

struct Phase {
    Stats stats;
    double seconds = 0;
    double serverCpu = 0;    // the server's process (server phase) or pgbench (pgbench phase)
    double clientCpu = 0;    // this program's load clients (server phase)
    double databaseCpu = 0;  // the database cluster's processes
};

// One timed server phase: every session's client runs the mix until the deadline.
Phase serverPhase(ServerProcess& server, std::vector<std::unique_ptr<LightClient>>& clients, int rows, double seconds, int round,
                  const std::string& dbPort) {
    const int sessions = int(clients.size());
    const std::string openPath = "/v1/provider/DtsPTemporal/open", applyPath = "/v1/provider/DtsPTemporal/apply";
    const std::string lookupHead = R"({"params":[{"name":"P_ID","value":{"t":"i4","v":)";
    const std::string lookupTail = R"(}}],"sql":)" + json(kLookupSql).dump() + R"(,"table":""})";
    const std::string reportBody = json{{"sql", kReportSql}, {"params", json::array()}, {"table", ""}}.dump();
    std::vector<Stats> stats(static_cast<std::size_t>(sessions));
    std::atomic<bool> go{false};
    std::atomic<int> warm{0};
    std::atomic<long> warmErrors{0};
    Clock::time_point end;
    std::vector<std::thread> ts;
    for (int i = 0; i < sessions; ++i)
        ts.emplace_back([&, i] {
            LightClient& h = *clients[std::size_t(i)];
            std::string answer, body;
            // One untimed call first (again after a failure: the server closes
            // a keep-alive connection left idle past its timeout between phases).
            if (h.post(openPath, reportBody, answer) != 200 && h.post(openPath, reportBody, answer) != 200) ++warmErrors;
            ++warm;
            while (!go.load()) std::this_thread::yield();
            Stats& st = stats[std::size_t(i)];
            std::uint64_t rnd = 0x9E3779B97F4A7C15ull * std::uint64_t(i + 1) + std::uint64_t(round) * 0x632BE59BD9B4E019ull;
            auto next = [&] { rnd ^= rnd << 13; rnd ^= rnd >> 7; rnd ^= rnd << 17; return rnd; };
            const int ownRows = rows / sessions;
            long n = 0;
            char number[64];
            while (Clock::now() < end) {
                const int roll = int(next() % 100);
                const Kind k = roll < 60 ? Lookup : roll < 85 ? Report
                                                              : Delta;
                const auto t0 = Clock::now();
                int status;
                if (k == Lookup) {
                    body = lookupHead;
                    body += std::to_string(int(next() % std::uint64_t(rows)) + 1);
                    body += lookupTail;
                    status = h.post(openPath, body, answer);
                } else if (k == Report) {
                    status = h.post(openPath, reportBody, answer);
                } else {
                    const int id = i * ownRows + int(next() % std::uint64_t(ownRows)) + 1;
                    std::snprintf(number, sizeof number, "%.1f", double(++n % 1000) + 0.5);
                    // The original row names its company (id % 5 + 1, as seeded):
                    // the server checks a delta's rows against the session's scope.
                    body = R"({"delta":[{"kind":"modify","original":{"ID":)" + std::to_string(id) + R"(,"COD_EMPR":)" +
                           std::to_string(id % 5 + 1) + R"(},"values":{"VAL":)" + number + R"(}}],"table":"T_CARGA"})";
                    status = h.post(applyPath, body, answer);
                    if (status == 200 && answer.find("\"applied\":1") == std::string::npos) status = -1;
                }
                st.ms[k].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (status != 200 && st.errors[k]++ == 0 && st.firstError.empty())
                    st.firstError = std::string(kKindName[k]) + ": " + std::to_string(status) + " " + answer.substr(0, 200);
            }
        });
    while (warm.load() < sessions) std::this_thread::yield();
    Phase out;
    const double cpu0 = processCpuSeconds(server.pid()), self0 = rusageCpu(RUSAGE_SELF), db0 = clusterCpu(dbPort);
    end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto t0 = Clock::now();
    go = true;
    for (auto& t : ts) t.join();
    out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    out.serverCpu = processCpuSeconds(server.pid()) - cpu0;
    out.clientCpu = rusageCpu(RUSAGE_SELF) - self0;
    out.databaseCpu = clusterCpu(dbPort) - db0;
    for (auto& s : stats) out.stats.add(s);
    if (warmErrors.load()) {
        out.stats.errors[Report] += warmErrors.load();
        if (out.stats.firstError.empty()) out.stats.firstError = "warm-up call failed";
    }
    return out;
}

// The connection options that give pgbench's statements the company scope
// of the sessions (all five companies); "" for none.
std::string scopeOptions(const std::string& scope, const std::string& companies) {
    return scope == "none" ? std::string() : "-c role=zor_delta -c zor.companies=" + companies;
}

// Checks that the scope applies on pgbench's connections: one company's rows
// only, as the deltas' role. Raises otherwise.
void checkScope(const std::string& conninfo, const std::string& scope, int rows) {
    if (scope == "none") return;
#if ZOR_HAVE_POSTGRESQL
    PGconn* c = PQconnectdb((conninfo + " options='" + scopeOptions(scope, "1") + "'").c_str());
    PGresult* r = PQstatus(c) == CONNECTION_OK ? PQexec(c, "SELECT COUNT(*), current_user FROM T_CARGA") : nullptr;
    const bool ok = r && PQresultStatus(r) == PGRES_TUPLES_OK && std::atoi(PQgetvalue(r, 0, 0)) == rows / 5 &&
                    std::string(PQgetvalue(r, 0, 1)) == "zor_delta";
    const std::string why = r ? std::string(PQresultErrorMessage(r)) + (PQntuples(r) ? std::string(" ") + PQgetvalue(r, 0, 0) : "") : PQerrorMessage(c);
    if (r) PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error("pgbench's connections do not get the company scope: " + why);
#else
    (void)conninfo;
    (void)rows;
#endif
}

// One pgbench phase on the server's database.
Phase pgbenchPhase(const std::string& pgbench, const std::string& conninfo, const std::string& mode, const std::string& scope,
                   const std::string& dir, int clients, double seconds, int round) {
    const std::string prefix = dir + "/tx" + std::to_string(round);
    Phase out;
    ::setenv("PGOPTIONS", scopeOptions(scope, "1,2,3,4,5").c_str(), 1);
    const double cpu0 = rusageCpu(RUSAGE_CHILDREN), db0 = clusterCpu(conninfoValue(conninfo, "port"));
    const auto t0 = Clock::now();
    std::string text;
    const int rc = runCommand({pgbench, "-n", "-M", mode, "-h", conninfoValue(conninfo, "host"), "-p", conninfoValue(conninfo, "port"),
                               "-U", conninfoValue(conninfo, "user"), "-c", std::to_string(clients), "-j", "8", "-T",
                               std::to_string(int(seconds)), "-l", "--log-prefix=" + prefix, "-f", dir + "/lookup.sql@60", "-f",
                               dir + "/report.sql@25", "-f", dir + "/delta.sql@15", conninfoValue(conninfo, "dbname")},
                              &text);
    out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    out.serverCpu = rusageCpu(RUSAGE_CHILDREN) - cpu0;
    out.databaseCpu = clusterCpu(conninfoValue(conninfo, "port")) - db0;
    if (rc != 0) throw std::runtime_error("pgbench falló (" + std::to_string(rc) + "):\n" + text);
    // The run's own duration, from its summary, for the rates.
    const auto dur = text.find("duration: ");
    if (dur != std::string::npos) out.seconds = std::stod(text.substr(dur + 10));
    // Per-transaction log: client, transaction, latency (us), script, ...
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().string();
        if (name.rfind(prefix + ".", 0) != 0) continue;
        std::ifstream in(e.path());
        long client, tx, us;
        int script;
        std::string rest;
        while (in >> client >> tx >> us >> script && std::getline(in, rest))
            if (script >= 0 && script < kKinds) out.stats.ms[script].push_back(double(us) / 1000.0);
        std::filesystem::remove(e.path());
    }
    const auto failed = text.find("failed: ");
    if (failed != std::string::npos) {
        const long n = std::atol(text.c_str() + failed + 8);
        out.stats.errors[Lookup] += n;
        if (n) out.stats.firstError = text.substr(text.rfind('\n', failed) + 1, 80);
    }
    return out;
}

void printPhase(const char* who, const Phase& p) {
    for (int k = 0; k < kKinds; ++k) printLine(who, kKindName[k], p.stats.ms[k], p.stats.errors[k], p.seconds);
    printLine(who, "all", p.stats.every(), p.stats.allErrors(), p.seconds);
    if (!p.stats.firstError.empty()) std::printf("%-8s first error: %s\n", who, p.stats.firstError.c_str());
}

// The CPU seconds of a phase, and per request (ms), so that both sides'
// costs compare whatever their rates.
void printCpu(const char* who, const Phase& p) {
    const double n = std::max<double>(1, double(p.stats.every().size())) / 1000.0;
    if (std::string(who) == "server")
        std::printf(
            "server   CPU: server %.2f s, load clients %.2f s, database %.2f s; per request: server %.3f ms, load clients %.3f ms, "
            "database %.3f ms\n",
            p.serverCpu, p.clientCpu, p.databaseCpu, p.serverCpu / n, p.clientCpu / n, p.databaseCpu / n);
    else
        std::printf("pgbench  CPU: pgbench %.2f s, database %.2f s; per request: pgbench %.3f ms, database %.3f ms\n", p.serverCpu,
                    p.databaseCpu, p.serverCpu / n, p.databaseCpu / n);
}

}  // namespace

int main(int argc, char** argv) try {
    const int sessions = std::stoi(arg(argc, argv, "--sessions", "200"));
    const double seconds = std::stod(arg(argc, argv, "--seconds", "10"));
    const int rounds = std::stoi(arg(argc, argv, "--rounds", "3"));
    const int rows = std::stoi(arg(argc, argv, "--rows", "10000"));
    // Empty: the server's own defaults (its workers grow with the clients).
    const std::string serverThreads = arg(argc, argv, "--server-threads", "");
    // The server's database connections, and as many pgbench clients. Each
    // connection of the server's pool is two links (its own and the
    // client's), which stay open while pgbench runs: 64 of them and 64
    // pgbench clients stay within the test cluster's 200 connections.
    const int dbConnections = std::stoi(arg(argc, argv, "--db-connections", std::to_string(std::min(sessions, 64))));
    const std::string pgbench = arg(argc, argv, "--pgbench", "/usr/bin/pgbench");
    std::string backendName = arg(argc, argv, "--backend", postgresMissing().empty() ? "postgres" : "sqlite");
    const DbBackend backend = backendName == "postgres" ? DbBackend::Postgres : DbBackend::Sqlite;
    if (backend == DbBackend::Postgres && !postgresMissing().empty()) throw std::runtime_error("sin PostgreSQL: " + postgresMissing());
    if (sessions < 1 || sessions > 2000 || seconds <= 0 || seconds > 600 || rows < sessions * 10 || rounds < 1 || rounds > 50 ||
        dbConnections < 1 || dbConnections > 64)
        throw std::runtime_error("argumentos fuera de rango");
    const bool withPgbench = backend == DbBackend::Postgres && std::filesystem::exists(pgbench);
    const std::string scope = arg(argc, argv, "--pgbench-scope", "companies");
    if (scope != "companies" && scope != "none") throw std::runtime_error("--pgbench-scope: companies o none");
    const std::string mode = arg(argc, argv, "--pgbench-mode", "prepared");
    if (mode != "prepared" && mode != "extended") throw std::runtime_error("--pgbench-mode: prepared o extended");

    ServerOptions o;
    o.backend = backend;
    // Every session connects from loopback: no cap per client address.
    o.extraArgs = {"--db-connections", std::to_string(dbConnections), "--max-connections-per-address", "0"};
    if (!serverThreads.empty()) o.extraArgs.insert(o.extraArgs.end(), {"--threads", serverThreads});
    if (const std::string most = arg(argc, argv, "--server-max-threads", ""); !most.empty())
        o.extraArgs.insert(o.extraArgs.end(), {"--max-threads", most});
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
    std::printf("backend %s, %d sessions, %d database connections (pgbench clients), %d rounds of %.0f s, %d rows, server threads %s\n",
                backendName.c_str(), sessions, dbConnections, rounds, seconds, rows, serverThreads.empty() ? "(default)" : serverThreads.c_str());
    std::printf("load before the run: ");
    std::fflush(stdout);
    (void)std::system("uptime");

    // Log-ins: a password hash costs tens of MiB, so at most 8 at a time.
    std::vector<std::unique_ptr<LightClient>> clients(static_cast<std::size_t>(sessions));
    {
        const auto t0 = Clock::now();
        std::atomic<int> next{0};
        std::vector<std::thread> ts;
        for (int w = 0; w < 8; ++w)
            ts.emplace_back([&] {
                for (int i; (i = next++) < sessions;) {
                    Http h(server->port());
                    clients[std::size_t(i)] = std::make_unique<LightClient>(server->port(), login(h));
                }
            });
        for (auto& t : ts) t.join();
        std::printf("log-ins: %d in %.2f s\n", sessions, std::chrono::duration<double>(Clock::now() - t0).count());
    }

    const std::string conninfo = backend == DbBackend::Postgres ? server->databaseArgs().back() : std::string();
    const std::string dir = (std::filesystem::temp_directory_path() / ("zor-pgbench-" + std::to_string(::getpid()))).string();
    if (withPgbench) {
        checkScope(conninfo, scope, rows);
        std::printf("pgbench: -M %s, %s\n", mode.c_str(),
                    scope == "none" ? "as the server's role, no company scope" : "as the deltas' role, with the sessions' five companies");
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/lookup.sql") << "\\set id random(1, " << rows << ")\n"
                                           << "SELECT ID, COD_EMPR, VAL, DES FROM T_CARGA WHERE ID = :id;\n";
        std::ofstream(dir + "/report.sql") << kReportSql << ";\n";
        std::ofstream(dir + "/delta.sql") << "\\set id random(1, " << rows << ")\n"
                                          << "\\set v random(0, 999)\n"
                                          << "UPDATE T_CARGA SET VAL = :v + 0.5 WHERE ID = :id;\n";
    }

    Phase allServer, allPg;
    std::vector<double> rateRatios, p99Ratios;
    for (int round = 0; round < rounds; ++round) {
        std::printf("-- round %d\n", round + 1);
        Phase s = serverPhase(*server, clients, rows, seconds, round, conninfoValue(conninfo, "port"));
        printPhase("server", s);
        printCpu("server", s);
        allServer.stats.add(s.stats);
        allServer.seconds += s.seconds;
        allServer.serverCpu += s.serverCpu;
        allServer.clientCpu += s.clientCpu;
        allServer.databaseCpu += s.databaseCpu;
        if (!withPgbench) continue;
        Phase p = pgbenchPhase(pgbench, conninfo, mode, scope, dir, dbConnections, seconds, round);
        printPhase("pgbench", p);
        printCpu("pgbench", p);
        allPg.stats.add(p.stats);
        allPg.seconds += p.seconds;
        allPg.serverCpu += p.serverCpu;
        allPg.databaseCpu += p.databaseCpu;
        const double sRate = double(s.stats.every().size()) / s.seconds, pRate = double(p.stats.every().size()) / p.seconds;
        rateRatios.push_back(pRate > 0 ? sRate / pRate : 0);
        const double pP99 = pct(p.stats.every(), 0.99);
        p99Ratios.push_back(pP99 > 0 ? pct(s.stats.every(), 0.99) / pP99 : 0);
        std::printf("round %d: server %.0f req/s = %.1f %% of pgbench's %.0f; p99 %.2f ms = %.2fx pgbench's %.2f ms\n", round + 1, sRate,
                    100 * rateRatios.back(), pRate, pct(s.stats.every(), 0.99), p99Ratios.back(), pP99);
    }
    std::printf("-- all rounds\n");
    printPhase("server", allServer);
    printCpu("server", allServer);
    const long errors = allServer.stats.allErrors();
    bool ok = errors == 0;
    if (withPgbench) {
        printPhase("pgbench", allPg);
        printCpu("pgbench", allPg);
        const double rate = median(rateRatios), p99 = median(p99Ratios);
        std::printf(
            "median over %d rounds: %.1f %% of pgbench's throughput (goal >= 75 %%), p99 %.2fx pgbench's (goal <= 3), errors %ld "
            "(goal 0), pgbench errors %ld\n",
            rounds, 100 * rate, p99, errors, allPg.stats.allErrors());
        if (sessions == 200) ok = ok && rate >= 0.75 && p99 <= 3.0;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::printf("load after the run: ");
    std::fflush(stdout);
    (void)std::system("uptime");
    std::printf("goals: %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "server_load_bench: %s\n", e.what());
    return 2;
}
