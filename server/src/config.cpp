// The server's options: the command line's keys, the configuration file, and
// the database engine they name.
#include "config.h"

#include "delta_policy.h"
#include "request_util.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorsrv {

using namespace request;

// The result is at least cfg.threads, whichever branch applies. With the defaults, 32 connections
// plus 8 give 40, so the 64 ready threads win; with 100 connections the result is 108.
int serveThreadsMost(const Config& cfg) {
    const int most = cfg.maxThreads > 0 ? cfg.maxThreads : cfg.bridge ? 1024
                                                                      : cfg.dbConnections + 8;
    return std::max(cfg.threads, most);
}

// Sets one option from its text; a later call for the same key overrides the earlier one. Values
// that are checked are checked before the assignment, so a refused value leaves the field as it
// was. Keys not matched here are offered to http::applyKey last.
void applyConfigKey(Config& cfg, const std::string& key, const std::string& value) {
    // Accepts a whole number within lo and hi, both included; "30s" is refused because stoll stops
    // after two of three characters. The bounds keep the casts to int below from overflowing. The
    // throw inside the try is caught just below, so every failure gives the same message.
    auto num = [&](long long lo, long long hi) {
        try {
            std::size_t n = 0;
            const long long v = std::stoll(value, &n);
            if (n != value.size() || v < lo || v > hi) throw std::out_of_range("");
            return v;
        } catch (...) {
            throw std::runtime_error("Valor inválido para '" + key + "': '" + value + "'");
        }
    };
    // An empty value counts as true, so a key given without a value switches the option on.
    // Unlisted text such as "no" or "0" reads as false and raises no error.
    auto flag = [&] { const std::string u = upper(value); return u.empty() || u == "1" || u == "S" || u == "TRUE" || u == "YES" || u == "SI"; };
    if (key == "db") cfg.dbPath = value;
    else if (key == "backend") {
        // openBackend treats every name but "postgres" as SQLite, so a misspelt engine has to be
        // refused here.
        if (value != "sqlite" && value != "postgres") throw std::runtime_error("Motor desconocido (sqlite o postgres): " + value);
        cfg.backend = value;
    } else if (key == "pg")
        cfg.pgConninfo = value;
    else if (key == "pg-client-role")
        cfg.pgClientRole = value;
    else if (key == "statement-timeout-ms")
        cfg.statementTimeoutMs = int(num(1, 24LL * 3600 * 1000));
    else if (key == "listen")
        cfg.listen = value;
    else if (key == "port")
        cfg.port = int(num(0, 65535));
    else if (key == "init")
        cfg.init = flag();
    else if (key == "max-body")
        cfg.maxBody = std::size_t(num(1024, 1LL << 34));
    else if (key == "bridge")
        cfg.bridge = flag();
    else if (key == "upstream-port")
        cfg.upstreamPort = int(num(1, 65535));
    else if (key == "upstream-allow")
        cfg.upstreamAllow = value;
    else if (key == "upstream-ca")
        cfg.upstreamCa = value;
    else if (key == "date-format")
        cfg.dateFormat = value;
    else if (key == "idle-minutes")
        cfg.idleMinutes = int(num(1, 100000));
    else if (key == "menu-session-minutes")
        cfg.menuSessionMinutes = int(num(1, 100000));
    else if (key == "threads")
        cfg.threads = int(num(1, 1024));
    else if (key == "db-connections")
        cfg.dbConnections = int(num(1, 1000));
    else if (key == "max-threads")
        cfg.maxThreads = int(num(1, 16384));
    else if (key == "session-cache-seconds")
        cfg.sessionCacheSeconds = int(num(0, 60));
    else if (key == "login-max-failures")
        cfg.loginMaxFailures = int(num(1, 1000));
    else if (key == "login-lock-seconds")
        cfg.loginLockSeconds = int(num(0, 86400));
    else if (key == "tls-cert")
        cfg.tlsCert = value;
    else if (key == "tls-key")
        cfg.tlsKey = value;
    else if (key == "instance")
        cfg.instance = value;
    else if (key == "mailbox-key-file")
        cfg.mailboxKeyFile = value;
    else if (key == "delta-tables") {
        DeltaPolicy::parse(value);  // refused here when malformed
        cfg.deltaTables = value;
    } else if (key == "init-serve")
        cfg.init = flag();
    else if (key == "route-idle-minutes")
        cfg.bridgeRouteIdleMinutes = int(num(1, 100000));
    else if (key == "trusted-proxies")
        cfg.trustedProxies = value;
    else if (!http::applyKey(cfg.http, key, value))
        throw std::runtime_error("Opción desconocida: " + key);
}

// Applies the keys in file order on top of what cfg already holds. An error midway leaves the
// earlier keys applied.
void loadConfigFile(const std::string& path, Config& cfg) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("No se pudo leer el archivo de configuración '" + path + "'");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string textIn = ss.str();
    // The first character after trimming picks the format: an opening brace means JSON, anything
    // else means key = value lines.
    if (trim(textIn).rfind('{', 0) == 0) {
        // Failed parsing gives a discarded value instead of an exception; that is no object
        // either, so one test covers both bad syntax and a wrong top-level type.
        json j = json::parse(textIn, nullptr, false);
        if (!j.is_object()) throw std::runtime_error("Archivo de configuración JSON inválido: " + path);
        for (auto it = j.begin(); it != j.end(); ++it)
            applyConfigKey(cfg, it.key(), it->is_string() ? it->get<std::string>() : it->dump());
        return;
    }
    std::istringstream lines(textIn);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in the error matches the line in the
        // file.
        ++n;
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
        // Only the first "=" separates, so "pg = host=db dbname=x" keeps "host=db dbname=x" as its
        // value.
        const auto eq = line.find('=');
        if (eq == std::string::npos) throw std::runtime_error(path + ":" + std::to_string(n) + ": se esperaba clave = valor");
        applyConfigKey(cfg, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
}

// Only the setting of the chosen engine is required: the connection string for PostgreSQL, the
// file path for SQLite.
std::unique_ptr<Backend> openBackend(const Config& cfg) {
    if (cfg.backend == "postgres") {
#ifndef ZOR_HAVE_POSTGRESQL
        throw std::runtime_error("Este servidor se compiló sin el motor PostgreSQL (falta libpq)");
#endif
        if (cfg.pgConninfo.empty()) throw std::runtime_error("Falta --pg: la conexión de PostgreSQL");
        // deltaRole has no configuration key here and keeps the default from PgOptions.
        PgOptions o;
        o.conninfo = cfg.pgConninfo;
        o.statementTimeoutMs = cfg.statementTimeoutMs;
        o.clientRole = cfg.pgClientRole;
        return openPostgres(o);
    }
    if (cfg.dbPath.empty()) throw std::runtime_error("Falta --db: la base de datos del servidor");
    return openSqlite(cfg.dbPath, cfg.statementTimeoutMs);
}

}  // namespace zorsrv
