// Provider open through the application server on loopback against the same
// statement run in-process on the same SQLite file, warm, both producing the
// typed rows a client data set takes:
//
//   grouped  a grouped sum over all the movements (few rows)    goal <= 1.05
//   packet   200,000 movements, every column                    goal <= 1.5
//   lookup   one movement by its key: median milliseconds added goal <= 1 ms
//
//   server_open_bench [--rows N] [--runs N]
//
// Prints one line per case: in-process and server medians and their ratio.
#include "support/server_process.h"

#include "platform/remote/remoteclient.h"
#include "platform/remote/wire.h"
#include "platform/rtl/exceptions.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace zortest;
using Rows = std::vector<std::vector<rtl::Variant>>;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The in-process counterpart: the statement on the file, each cell typed by
// the column's declared type as the client's data set holds it.
class Direct {
public:
    explicit Direct(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) throw std::runtime_error("sqlite open");
        // The same settings as the server's connections: the comparison is of the wire alone.
        sqlite3_exec(db_, "PRAGMA mmap_size=1073741824; PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    }
    ~Direct() { sqlite3_close(db_); }

    Rows run(const std::string& sql, const std::vector<std::pair<int, rtl::Variant>>& binds) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
        for (const auto& [i, v] : binds) sqlite3_bind_int64(st, i, v.toInt64());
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
                        else if (d.rfind("NUMERIC", 0) == 0) r.emplace_back(rtl::Currency{sqlite3_column_int64(st, i) * 10000});
                        else r.emplace_back(std::int32_t(sqlite3_column_int(st, i)));
                        break;
                    case SQLITE_FLOAT:
                        if (d.rfind("NUMERIC", 0) == 0) r.emplace_back(rtl::Currency{std::llround(sqlite3_column_double(st, i) * 10000)});
                        else r.emplace_back(sqlite3_column_double(st, i));
                        break;
                    default: {
                        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                        const int len = sqlite3_column_bytes(st, i);
                        if (d == "TIMESTAMP") r.push_back(rtl::Variant::dateTime(wire::dateTimeFromIso(std::string(t, std::size_t(len)))));
                        else r.emplace_back(QString::fromUtf8(t, len));
                    }
                }
            }
            rows.push_back(std::move(r));
        }
        sqlite3_finalize(st);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

json loginItems(const std::string& key) {
    return json::array({vArr({vStr(key), vStr("ANA"), vStr("clave-ana"), vStr("C"), vI4(1), vStr("KDULVAR"), vStr("127.0.0.1"),
                              vStr("HTTP")})});
}

struct Case {
    const char* name;
    std::string sql;
    std::vector<std::pair<std::string, int>> params;
    bool addedMs;  // report the median difference rather than the ratio
    double goal;
};

}  // namespace

int main(int argc, char** argv) {
    int rowsWanted = 200000, runs = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows")) rowsWanted = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[++i]);
    }
    try {
        ServerOptions o;
        o.seed = [&](ServerProcess& s) {
            s.addCompany(1, "Empresa Uno");
            s.addUser("ANA", "clave-ana", 'C');
            s.grant("ANA", 1, "0000S");
            s.execSql(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rowsWanted) + ") "
                "INSERT INTO NM_NCMOV (COD_EMPR, NRO_MOVI, COD_EMPL, NRO_CONT, TIP_CONT, FEC_PROC, NAT_TRAN, COD_CONT, COD_IPRO, "
                "COD_CCOS, COD_CONC, COD_TERC, NRO_DOCU, IND_RETR, CAN_TRAN, VAL_TRAN, ACT_USUA, ACT_HORA, ACT_ESTA) "
                "SELECT 1, i, 1000 + i % 2500, printf('C%011d', i % 2500), 'I', "
                "printf('2024-%02d-%02dT00:00:00', 1 + i % 12, 1 + i % 28), 'C', 1, 1, 9, 100 + i % 40, 800000 + i % 300, "
                "printf('DOC-%d', i % 9000), 'N', 1.0, (i % 977) * 1000 + 0.25, 'ANA', '2024-12-31T18:30:00', 'A' FROM n");
        };
        ServerProcess srv(o);
        Http http(srv.port());
        const std::string key = http.post("/v1/menu/login", {{"user", "ANA"}, {"password", "clave-ana"}}).body.value("session", "");
        auto login = http.method("ProgramLogin", loginItems(key));
        if (login.status != 200 || !login.body["session"].is_string()) throw std::runtime_error("login: " + login.raw);

        remote::RemoteClient client(remote::Endpoint{QStringLiteral("127.0.0.1"), std::uint16_t(srv.port()), false, {}});
        client.setSessionToken(QString::fromStdString(login.body["session"].get<std::string>()));
        Direct direct(srv.dbPath());

        const std::vector<Case> cases = {
            {"grouped", "SELECT COD_EMPL, COD_CONC, SUM(VAL_TRAN) AS VAL_TRAN FROM NM_NCMOV WHERE COD_EMPR = :PSM_COD_EMPR "
                        "GROUP BY COD_EMPL, COD_CONC", {{"PSM_COD_EMPR", 1}}, false, 1.05},
            {"packet", "SELECT * FROM NM_NCMOV WHERE COD_EMPR = :PSM_COD_EMPR", {{"PSM_COD_EMPR", 1}}, false, 1.5},
            {"lookup", "SELECT * FROM NM_NCMOV WHERE COD_EMPR = :PSM_COD_EMPR AND NRO_MOVI = :PIN_NRO_MOVI",
             {{"PSM_COD_EMPR", 1}, {"PIN_NRO_MOVI", 4242}}, true, 1.0},
        };
        std::printf("%-8s %8s %12s %12s %10s %8s\n", "case", "rows", "direct ms", "server ms", "figure", "goal");
        for (const auto& c : cases) {
            remote::OpenRequest req;
            req.sql = QString::fromStdString(c.sql);
            std::string directSql = c.sql;
            std::vector<std::pair<int, rtl::Variant>> binds;
            int k = 0;
            for (const auto& [name, value] : c.params) {
                req.params.push_back({QString::fromStdString(name), name.rfind("PSM_", 0) == 0 ? rtl::Variant(std::int16_t(value))
                                                                                               : rtl::Variant(std::int32_t(value))});
                const auto at = directSql.find(":" + name);
                directSql.replace(at, name.size() + 1, "?" + std::to_string(++k));
                binds.push_back({k, rtl::Variant(std::int64_t(value))});
            }
            const int n = c.addedMs ? std::max(runs * 30, 200) : runs;
            std::vector<double> d, s, diff;
            std::size_t count = 0;
            // One warm-up of each, then alternating runs.
            direct.run(directSql, binds);
            client.providerOpen(QStringLiteral("DtsDulvar"), req);
            for (int i = 0; i < n; ++i) {
                auto t0 = Clock::now();
                const Rows a = direct.run(directSql, binds);
                auto t1 = Clock::now();
                const remote::OpenResult b = client.providerOpen(QStringLiteral("DtsDulvar"), req);
                auto t2 = Clock::now();
                if (a.size() != b.rows.size()) throw std::runtime_error(std::string(c.name) + ": row counts differ");
                count = a.size();
                d.push_back(ms(t1 - t0));
                s.push_back(ms(t2 - t1));
                diff.push_back(ms(t2 - t1) - ms(t1 - t0));
            }
            const double dm = median(d), sm = median(s);
            const double figure = c.addedMs ? median(diff) : sm / dm;
            std::printf("%-8s %8zu %12.3f %12.3f %9.3f%s %7.2f%s  %s\n", c.name, count, dm, sm, figure, c.addedMs ? "ms" : "x", c.goal,
                        c.addedMs ? "ms" : "x", figure <= c.goal ? "ok" : "OVER GOAL");
        }
        return 0;
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "server_open_bench: %s\n", e.message().toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_open_bench: %s\n", e.what());
    }
    return 1;
}
