// Provider open through the application server on loopback against the same
// statement run in-process on the same SQLite file, warm, both producing the
// typed rows a client data set takes:
//
//   grouped  a grouped sum over ten million movements (company 2)   goal <= 1.05
//   packet   200,000 movements, every column (company 1)            goal <= 1.5
//   lookup   one movement by its key: median milliseconds added     goal <= 1 ms
//
//   server_open_bench [--grouped-rows N] [--packet-rows N] [--data FILE] [--fresh]
//                     [--cases grouped,packet,lookup]
//                     [--grouped-runs N] [--packet-runs N] [--lookup-runs N]
//
// The movements are seeded once into FILE (default: the temporary folder,
// named by the two sizes; about 2 GB and a minute for the default sizes) and
// the file is reused by later runs; --fresh seeds it again. The server serves
// that file with its statement timeout in force (a generous one, so that a
// loaded machine does not end the ten-million-row statement); the in-process
// side opens it with the server's settings.
//
// Each case runs once on each side to warm up and to check that both sides
// give the same rows, cell by cell; then the two sides alternate, so that a
// change of the machine's load reaches both. Printed per case: the spread
// (minimum / median / maximum) of each side in milliseconds and of the figure
// of each pair (server over in-process, or server minus in-process); the
// median figure is the one held against the goal. The exit status is 3 when
// a goal is not met.
#include "support/server_process.h"

#include "platform/remote/remoteclient.h"
#include "platform/remote/wire.h"
#include "platform/rtl/exceptions.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace zortest;
using Rows = std::vector<std::vector<rtl::Variant>>;
namespace fs = std::filesystem;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double med = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), med, v.back()};
}

// The in-process counterpart: the statement on the file, each cell typed by
// the column's declared type as the client's data set holds it.
class Direct {
public:
    explicit Direct(const std::string& file) {
        // The same settings as the server's connections (no mutex of their
        // own, the file mapped, the same cache): the comparison is of the wire alone.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error("sqlite open");
        sqlite3_exec(db_, "PRAGMA mmap_size=1073741824; PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    }
    ~Direct() { sqlite3_close(db_); }

    Rows run(const std::string& sql, const std::vector<std::pair<int, std::int64_t>>& binds) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
        for (const auto& [i, v] : binds) sqlite3_bind_int64(st, i, v);
        const int n = sqlite3_column_count(st);
        std::vector<std::string> decl(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const char* d = sqlite3_column_decltype(st, i);
            decl[std::size_t(i)] = d ? d : "";
        }
        Rows rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<rtl::Variant> r;
            r.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i) {
                const std::string& d = decl[std::size_t(i)];
                switch (sqlite3_column_type(st, i)) {
                    case SQLITE_NULL: r.push_back(rtl::Variant::null()); break;
                    case SQLITE_INTEGER:
                        if (d == "SMALLINT") r.emplace_back(std::int16_t(sqlite3_column_int(st, i)));
                        else if (d.rfind("NUMERIC", 0) == 0)
                            r.emplace_back(rtl::Currency{sqlite3_column_int64(st, i) * 10000});
                        else
                            r.emplace_back(std::int32_t(sqlite3_column_int(st, i)));
                        break;
                    case SQLITE_FLOAT:
                        if (d.rfind("NUMERIC", 0) == 0) r.emplace_back(rtl::Currency{std::llround(sqlite3_column_double(st, i) * 10000)});
                        else
                            r.emplace_back(sqlite3_column_double(st, i));
                        break;
                    default: {
                        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                        const int len = sqlite3_column_bytes(st, i);
                        if (d == "TIMESTAMP") r.push_back(rtl::Variant::dateTime(wire::dateTimeFromIso(std::string(t, std::size_t(len)))));
                        else
                            r.emplace_back(QString::fromUtf8(t, len));
                    }
                }
            }
            rows.push_back(std::move(r));
        }
        const int rc = sqlite3_errcode(db_);
        sqlite3_finalize(st);
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errstr(rc));
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

// Both sides must give the same rows: same types, same values.
void sameRows(const char* what, const Rows& a, const Rows& b) {
    if (a.size() != b.size())
        throw std::runtime_error(std::string(what) + ": " + std::to_string(a.size()) + " filas en proceso, " + std::to_string(b.size()) +
                                 " por el servidor");
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].size() != b[k].size()) throw std::runtime_error(std::string(what) + ": distinto número de columnas");
        for (std::size_t i = 0; i < a[k].size(); ++i)
            if (a[k][i].type() != b[k][i].type() || !(a[k][i] == b[k][i]))
                throw std::runtime_error(std::string(what) + ": la fila " + std::to_string(k) + ", columna " + std::to_string(i) +
                                         " difiere: '" + a[k][i].toString().toStdString() + "' en proceso, '" +
                                         b[k][i].toString().toStdString() + "' por el servidor");
    }
}

json loginItems(const std::string& key) {
    return json::array({vArr({vStr(key), vStr("ANA"), vStr("clave-ana"), vStr("C"), vI4(1), vStr("KDULVAR"), vStr("127.0.0.1"),
                              vStr("HTTP")})});
}

// Movements of one company: `count` rows, numbered from 1. Employees hold
// their movements in runs of 4,000 (2,500 employees per ten million), forty
// concepts, twelve months; two thirds of the documents have accented text.
std::string movements(int company, long long count) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
           ") "
           "INSERT INTO NM_NCMOV (COD_EMPR, NRO_MOVI, COD_EMPL, NRO_CONT, TIP_CONT, FEC_PROC, NAT_TRAN, COD_CONT, COD_IPRO, "
           "COD_CCOS, COD_CONC, COD_TERC, NRO_DOCU, IND_RETR, CAN_TRAN, VAL_TRAN, ACT_USUA, ACT_HORA, ACT_ESTA) "
           "SELECT " +
           std::to_string(company) +
           ", i, 1000 + i / 4000, printf('C%011d', i / 4000), 'I', "
           "printf('2024-%02d-%02dT00:00:00', 1 + i % 12, 1 + i % 28), 'C', 1, 1, 9, 100 + i % 40, 800000 + i % 300, "
           "printf('%s-%d', CASE i % 3 WHEN 0 THEN 'NÓMINA' WHEN 1 THEN 'AÑO' ELSE 'DOC' END, i % 9000), 'N', 1.0, "
           "(i % 977) * 1000 + 0.25, 'ANA', '2024-12-31T18:30:00', 'A' FROM n";
}

// Seeds a fresh database (users through the server's own commands, the
// movements with the indexes dropped and built again afterwards, which is
// several times faster than keeping them up to date) and moves it to `file`.
void seed(const std::string& file, long long groupedRows, long long packetRows) {
    const auto t0 = Clock::now();
    std::printf("seeding %s: %lld + %lld movements ...\n", file.c_str(), packetRows, groupedRows);
    std::fflush(stdout);
    ServerOptions o;
    o.seed = [&](ServerProcess& s) {
        s.addCompany(1, "Empresa Uno");
        s.addCompany(2, "Empresa Dos");
        s.addUser("ANA", "clave-ana", 'C');
        s.grant("ANA", 1, "0000S");
        s.grant("ANA", 2, "0000S");
    };
    ServerProcess srv(o);
    srv.stop();
    sqlite3* db = nullptr;
    if (sqlite3_open(srv.dbPath().c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open " + srv.dbPath());
    std::vector<std::string> indexes;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'NM_NCMOV' AND sql IS NOT NULL",
                       -1, &st, nullptr);
    std::string drops;
    while (sqlite3_step(st) == SQLITE_ROW) {
        drops += std::string("DROP INDEX ") + reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + ";";
        indexes.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    sqlite3_finalize(st);
    std::string sql = "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN; " + drops + movements(1, packetRows) + ";" +
                      movements(2, groupedRows) + ";";
    for (const auto& ix : indexes) sql += ix + ";";
    sql += "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);";
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("SQL: " + msg);
    // Into place in one step: a file of that name is always complete.
    const std::string part = file + ".part";
    std::error_code ec;
    fs::rename(srv.dbPath(), part, ec);
    if (ec) fs::copy_file(srv.dbPath(), part, fs::copy_options::overwrite_existing);
    fs::rename(part, file);
    std::printf("seeded in %.1f s\n", ms(Clock::now() - t0) / 1000);
}

struct Case {
    const char* name;
    std::string sql;
    std::vector<std::pair<std::string, int>> params;
    bool addedMs;  // the figure is the difference of the medians rather than their ratio
    double goal;
    int runs;
};

long long numberArg(const char* text, const char* name) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (!end || *end || v <= 0) throw std::runtime_error(std::string(name) + ": se esperaba un número positivo, no '" + text + "'");
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    long long groupedRows = 10000000, packetRows = 200000;
    int groupedRuns = 5, packetRuns = 15, lookupRuns = 1000;
    std::string data, cases = "grouped,packet,lookup";
    bool fresh = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--fresh") {
                fresh = true;
                continue;
            }
            if (i + 1 >= argc) throw std::runtime_error("falta el valor de " + a);
            const char* v = argv[++i];
            if (a == "--grouped-rows") groupedRows = numberArg(v, argv[i - 1]);
            else if (a == "--packet-rows")
                packetRows = numberArg(v, argv[i - 1]);
            else if (a == "--grouped-runs")
                groupedRuns = int(numberArg(v, argv[i - 1]));
            else if (a == "--packet-runs")
                packetRuns = int(numberArg(v, argv[i - 1]));
            else if (a == "--lookup-runs")
                lookupRuns = int(numberArg(v, argv[i - 1]));
            else if (a == "--data")
                data = v;
            else if (a == "--cases")
                cases = v;
            else
                throw std::runtime_error("opción desconocida: " + a);
        }
        if (data.empty())
            data = (fs::temp_directory_path() /
                    ("zor_server_open_bench-" + std::to_string(groupedRows) + "-" + std::to_string(packetRows) + ".db"))
                       .string();
        if (fresh || !fs::exists(data)) seed(data, groupedRows, packetRows);
        else
            std::printf("data: %s (reused; --fresh seeds it again)\n", data.c_str());

        // The server serves the seeded file: the last --db of the command line is the one it opens.
        ServerOptions o;
        o.extraArgs = {"--db", data, "--statement-timeout-ms", "900000"};
        o.startTimeoutMs = 120000;
        ServerProcess srv(o);
        Http http(srv.port());
        const std::string key = http.post("/v1/menu/login", {{"user", "ANA"}, {"password", "clave-ana"}}).body.value("session", "");
        auto login = http.method("ProgramLogin", loginItems(key));
        if (login.status != 200 || !login.body["session"].is_string()) throw std::runtime_error("login: " + login.raw);

        remote::RemoteClient client(remote::Endpoint{QStringLiteral("127.0.0.1"), std::uint16_t(srv.port()), false, {}});
        client.setSessionToken(QString::fromStdString(login.body["session"].get<std::string>()));
        Direct direct(data);

        const std::string grouped =
            "SELECT COD_EMPL, COD_CONC, SUM(VAL_TRAN) AS VAL_TRAN FROM NM_NCMOV WHERE COD_EMPR = :PSM_COD_EMPR "
            "GROUP BY COD_EMPL, COD_CONC";
        std::vector<Case> all = {
            {"grouped", grouped, {{"PSM_COD_EMPR", 2}}, false, 1.05, groupedRuns},
            {"packet", "SELECT * FROM NM_NCMOV WHERE COD_EMPR = :PSM_COD_EMPR", {{"PSM_COD_EMPR", 1}}, false, 1.5, packetRuns},
            {"lookup", "SELECT * FROM NM_NCMOV WHERE COD_EMPR = :PSM_COD_EMPR AND NRO_MOVI = :PIN_NRO_MOVI", {{"PSM_COD_EMPR", 1}, {"PIN_NRO_MOVI", 4242}}, true, 1.0, lookupRuns},
        };
        std::printf("%-8s %8s %5s  %-32s %-32s %-28s %s\n", "case", "rows", "runs", "in-process ms min/med/max",
                    "server ms min/med/max", "figure min/med/max", "goal");
        bool allMet = true;
        for (const auto& c : all) {
            if (("," + cases + ",").find("," + std::string(c.name) + ",") == std::string::npos) continue;
            remote::OpenRequest req;
            req.sql = QString::fromStdString(c.sql);
            std::string directSql = c.sql;
            std::vector<std::pair<int, std::int64_t>> binds;
            int k = 0;
            for (const auto& [name, value] : c.params) {
                req.params.push_back({QString::fromStdString(name), name.rfind("PSM_", 0) == 0 ? rtl::Variant(std::int16_t(value))
                                                                                               : rtl::Variant(std::int32_t(value))});
                const auto at = directSql.find(":" + name);
                directSql.replace(at, name.size() + 1, "?" + std::to_string(++k));
                binds.push_back({k, value});
            }
            // Warm-up of each side, and the check that both give the same rows.
            {
                const Rows a = direct.run(directSql, binds);
                const remote::OpenResult b = client.providerOpen(QStringLiteral("DtsDulvar"), req);
                sameRows(c.name, a, b.rows);
            }
            std::vector<double> d, s, figure;
            std::size_t count = 0;
            for (int i = 0; i < c.runs; ++i) {
                // Alternate which side goes first, so that neither always follows the other's memory traffic.
                double dm = 0, sm = 0;
                for (int side = 0; side < 2; ++side) {
                    const bool serverSide = (side == 0) == (i % 2 == 1);
                    const auto t0 = Clock::now();
                    if (serverSide) {
                        const remote::OpenResult b = client.providerOpen(QStringLiteral("DtsDulvar"), req);
                        sm = ms(Clock::now() - t0);
                        count = b.rows.size();
                    } else {
                        const Rows a = direct.run(directSql, binds);
                        dm = ms(Clock::now() - t0);
                    }
                }
                d.push_back(dm);
                s.push_back(sm);
                figure.push_back(c.addedMs ? sm - dm : sm / dm);
            }
            const Spread ds = spread(d), ss = spread(s), fsp = spread(figure);
            const char* unit = c.addedMs ? "ms" : "x";
            const bool met = fsp.median <= c.goal;
            allMet = allMet && met;
            char dt[64], st[64], ft[64];
            std::snprintf(dt, sizeof dt, "%.3f/%.3f/%.3f", ds.min, ds.median, ds.max);
            std::snprintf(st, sizeof st, "%.3f/%.3f/%.3f", ss.min, ss.median, ss.max);
            std::snprintf(ft, sizeof ft, "%.3f/%.3f/%.3f%s", fsp.min, fsp.median, fsp.max, unit);
            std::printf("%-8s %8zu %5d  %-32s %-32s %-28s <= %.2f%s %s\n", c.name, count, c.runs, dt, st, ft, c.goal, unit,
                        met ? "ok" : "OVER GOAL");
            std::fflush(stdout);
        }
        return allMet ? 0 : 3;
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "server_open_bench: %s\n", e.message().toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_open_bench: %s\n", e.what());
    }
    return 1;
}
