// zorappserver: the suite's application server (and, with --bridge, the local
// bridge that forwards a client's calls to the server it named).
#include "appserver.h"
#include "bridge.h"
#include "http_front.h"
#include "sqltext.h"

#include "platform/remote/wire.h"

#include <sodium.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <pthread.h>
#include <sstream>
#include <thread>

using namespace zorsrv;

namespace {

// Goes to standard output for --help and to standard error after a failure with no administration
// command. The parsing in main() does not read it, so a new option has to be added here as well.
const char* kUsage =
    "Uso: zorappserver --db ARCHIVO [--init-serve] [--listen DIR] [--port N] [--config ARCHIVO]\n"
    "       zorappserver --db ARCHIVO --init        (crea las tablas que falten y termina)\n"
    "       zorappserver --backend postgres --pg \"host=... port=... dbname=... user=...\" [--init-serve] ...\n"
    "                  (la clave de PostgreSQL viene de PGPASSWORD o del archivo de claves)\n"
    "                  [--statement-timeout-ms N] [--pg-client-role ROL]\n"
    "                  [--max-body BYTES] [--threads N] [--max-threads N] [--db-connections N]\n"
    "                  [--session-cache-seconds N] [--date-format F] [--idle-minutes N]\n"
    "                  [--tls-cert CERT.pem --tls-key KEY.pem] [--instance NOMBRE] [--mailbox-key-file LLAVE]\n"
    "                  [--max-answer BYTES] [--keep-alive-ms N] [--header-timeout-ms N] [--body-timeout-ms N]\n"
    "                  [--max-headers N] [--max-header-bytes BYTES] [--max-connections-per-address N]\n"
    "                  [--max-connections N] [--follow-ms N] [--trusted-proxies DIRS]\n"
    "       zorappserver --bridge [--listen DIR] [--port N] [--upstream-port N]\n"
    "                  [--upstream-allow \"host[:port],https://host[:port],...\"] [--upstream-ca CA.pem]\n"
    "                  [--route-idle-minutes N]\n"
    "Administración (sin escuchar):\n"
    "       zorappserver --backend postgres --pg CONEXION_DEL_DUENO --init --apply-roles\n"
    "       zorappserver --db ARCHIVO [--init] --add-user COD --password-stdin [--type C|D|A] [--name NOMBRE] [--inactive]\n"
    "       zorappserver --db ARCHIVO --set-password COD --password-stdin\n"
    "       zorappserver --db ARCHIVO --add-company COD NOMBRE [--initials INI] [--nit NIT]\n"
    "       zorappserver --db ARCHIVO --grant USUARIO EMPRESA PERMISOS\n"
    "       zorappserver --db ARCHIVO --add-program COD RUTA\n"
    "       zorappserver --db ARCHIVO --mailbox-key-file LLAVE --set-mailbox USUARIO DIRECCION --password-stdin\n";

// A file that cannot be opened and an empty one both give "", so callers test for empty to find a
// missing script.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Installed, the schema lies beside the binary (<prefix>/share/zorappserver/schema,
// as the package lays it out); a binary in the build tree reads the source tree's.
std::string schemaDir() {
    std::error_code ec;
    // The link gives the binary's real path whatever the working directory is:
    // /usr/bin/zorappserver leads to /usr/share/zorappserver/schema.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = exe.parent_path().parent_path() / "share" / "zorappserver" / "schema";
        // Looks for the script itself, so an empty directory does not count as installed. The
        // error_code form returns false where the other would throw.
        if (std::filesystem::exists(installed / "server.sql", ec)) return installed.string();
    }
#ifdef ZOR_SCHEMA_DIR
    return ZOR_SCHEMA_DIR;
#else
    // Relative to the working directory, so such a build finds its schema only when started from
    // the top of the source tree.
    return "server/schema";
#endif
}

// server.sql is required and suite.sql optional; initDialect() comes after both. This runs at each
// start with --init-serve, so the scripts must bear a database that already has its tables.
void initSchema(Backend& b) {
    const std::string dir = schemaDir();
    const std::string server = readFile(dir + "/server.sql");
    if (server.empty()) throw std::runtime_error("No se encontró " + dir + "/server.sql");
    b.runScript(server);
    const std::string suite = readFile(dir + "/suite.sql");
    if (!suite.empty()) b.runScript(suite);
    b.initDialect();
}

// The roles and rights of schema/roles.sql (PostgreSQL; run as the owner).
void applyRoles(const Config& cfg, Backend& b) {
    if (cfg.backend != "postgres") throw std::runtime_error("--apply-roles es propio de PostgreSQL (--backend postgres)");
    const std::string dir = schemaDir();
    const std::string roles = readFile(dir + "/roles.sql");
    if (roles.empty()) throw std::runtime_error("No se encontró " + dir + "/roles.sql");
    b.runScript(roles);
}

rtl::Variant txt(const std::string& s) { return rtl::Variant(QString::fromStdString(s)); }
// Runs a statement whose result is not needed. Parameters count from 1 and the array from 0, so
// params[0] goes to ?1. It does not tell how many rows changed; commands that must know prepare
// their own statement.
void run(Connection& c, const std::string& sql, const rtl::VariantArray& params) {
    auto st = c.prepare(sql, false);
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(int(i) + 1, params[i]);
    while (st->step()) {}
}
// Changes case byte by byte and trims nothing; the cast is needed because toupper() is undefined
// for negative values.
std::string upperText(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
// Takes the first line only. getline() drops the line feed and the carriage return of a CRLF
// ending goes here, while blanks stay part of the password. End of input counts as empty and
// raises.
std::string readPassword() {
    std::string pw;
    std::getline(std::cin, pw);
    if (!pw.empty() && pw.back() == '\r') pw.pop_back();
    if (pw.empty()) throw std::runtime_error("La clave leída de la entrada estándar está vacía");
    return pw;
}
int toInt(const std::string& s, const char* what) {
    try {
        std::size_t n = 0;
        const int v = std::stoi(s, &n);
        // stoi() stops at the first character it cannot use: "12a" gives 12 with n = 2 of 3, and
        // is refused. Its own exceptions, for no digits or a number out of range, end in the same
        // message.
        if (n == s.size()) return v;
    } catch (...) {}
    throw std::runtime_error(std::string("Valor inválido para ") + what + ": '" + s + "'");
}

// The client's address: the peer, or the last hop of X-Forwarded-For when the
// peer is one of the trusted proxies.
std::string clientAddress(const Config& cfg, const http::Request& req) {
    // With no trusted proxies configured the header is not looked at, since any client can send
    // one.
    if (cfg.trustedProxies.empty()) return req.peer;
    std::istringstream in(cfg.trustedProxies);
    std::string item;
    bool trusted = false;
    while (std::getline(in, item, ',')) {
        // An item of blanks only becomes empty: find_first_not_of() gives npos, which erases it
        // all, and npos + 1 in the next line wraps to 0.
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        // An exact comparison of texts: the list takes addresses written just as the peer's is,
        // not ranges or host names.
        if (item == req.peer) trusted = true;
    }
    const std::string forwarded = req.header("x-forwarded-for");
    if (!trusted || forwarded.empty()) return req.peer;
    // The last entry is the one the trusted proxy added; those before it may be the client's own
    // invention. Without a comma rfind() gives npos, npos + 1 is 0, and the whole header is taken.
    std::string last = forwarded.substr(forwarded.rfind(',') + 1);
    last.erase(0, last.find_first_not_of(" \t"));
    last.erase(last.find_last_not_of(" \t") + 1);
    return last.empty() ? req.peer : last;
}

// Takes its own copy of the configuration because it adjusts it below. A normal stop ends the
// process from in here, so control returns to main() only through an exception.
int serve(Config cfg) {
    // Signals are taken by one thread that stops the server; the serving threads never see them.
    sigset_t set;
    // The mask has to be set before anything here can start a thread, since threads inherit it
    // from their creator; sigwait() below also needs these signals blocked.
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    if (cfg.tlsCert.empty() != cfg.tlsKey.empty())
        throw std::runtime_error("--tls-cert y --tls-key van juntos: indique el certificado y su clave privada");
    // Exactly one of these two is filled; the handler and the shutdown tell the mode by which one
    // it is.
    std::unique_ptr<AppServer> app;
    std::unique_ptr<Bridge> bridge;
    if (cfg.bridge) {
        BridgeSettings b;
        b.defaultPort = cfg.upstreamPort;
        b.allow = cfg.upstreamAllow;
        b.caFile = cfg.upstreamCa;
        b.maxAnswer = cfg.http.maxAnswer;
        b.routeIdleMinutes = cfg.bridgeRouteIdleMinutes;
        bridge = std::make_unique<Bridge>(b);
    } else {
        auto backend = openBackend(cfg);
        // The tables must exist before AppServer is built on the backend, which is handed over to
        // it in the next line.
        if (cfg.init) initSchema(*backend);
        app = std::make_unique<AppServer>(cfg, std::move(backend));
    }

    // Has to come before the Front is built from cfg.http.
    cfg.http.maxBody = cfg.maxBody;
    const std::string instance = cfg.instance;
    // Holds this function's variables by reference, so they must outlive front.run(). The checks
    // go from method to path, and only a POST under /v1/ reaches the bridge or the application
    // server.
    auto handler = [&](const http::Request& req, http::Answer& a) {
        // Added before any check, so error answers name the instance too.
        if (!instance.empty()) a.headers.emplace_back("X-Zor-Instance", instance);
        if (req.method == "GET") {
            // Answered without asking the application server or the bridge: it tells that the
            // process serves, not that the database answers.
            if (req.path == "/v1/health") {
                a.body = R"({"status":"ok"})";
            } else {
                a.status = 404;
                a.body = http::errorJson("Recurso desconocido");
            }
            return;
        }
        if (req.method != "POST") {
            a.status = 405;
            a.body = http::errorJson("Método HTTP no admitido: " + req.method);
            return;
        }
        if (req.path.rfind("/v1/", 0) != 0) {
            a.status = 404;
            a.body = http::errorJson("Recurso desconocido");
            return;
        }
        if (bridge) return bridge->handle(req, a);
        Response r = app->handle(req.path, req.body, req.header("x-zor-session"), clientAddress(cfg, req));
        a.status = r.status;
        // A ready-made text wins over the JSON body. `replace` puts a substitute character for
        // invalid UTF-8, where dump() would otherwise throw on such data.
        a.body = r.raw.empty() ? r.body.dump(-1, ' ', false, json::error_handler_t::replace) : std::move(r.raw);
    };
    http::Front front(cfg.http, handler, cfg.threads, serveThreadsMost(cfg), cfg.tlsCert, cfg.tlsKey);
    // The port reported from here on is the one bind() returns, not the one configured.
    const int port = front.bind(cfg.listen, cfg.port);
    const std::string where = cfg.listen + ":" + std::to_string(port);
    if (app) app->setDescription(where);

    // Tells the main thread whether the waiter has already woken, and so whether it still has to
    // be sent a signal.
    std::atomic<bool> signalled{false};
    // When the server stops by itself, the SIGTERM sent below wakes this thread too, and stop() is
    // then called after run() has returned.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&set, &sig);
        signalled = true;
        front.stop();
    });
    // Printed once the port is bound, and flushed at once by endl, so a program that starts the
    // server can wait for this line.
    std::cout << "LISTENING " << where << std::endl;
    front.run();
    // A stop not caused by a signal: wake the waiter so it can end.
    if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
    // The waiter uses `front` and `signalled`, so it must have ended before anything is taken
    // down.
    waiter.join();
    app.reset();  // closes the database connections
    // _Exit() flushes no streams, so it is done by hand.
    std::cout.flush();
    std::cerr.flush();
    // Nothing is left to release: leave without running the libraries'
    // static and thread-local teardown.
    std::_Exit(0);
}

// Carries out one command and returns; if several are given, the first in the order of the blocks
// below wins. --init and --apply-roles are steps ahead of them and combine with any.
int admin(Config& cfg, const std::vector<std::string>& a) {
    auto backend = openBackend(cfg);
    if (cfg.init) initSchema(*backend);
    // After initSchema(), so that rights can be given on tables that --init has just made.
    if (std::find(a.begin(), a.end(), "--apply-roles") != a.end()) applyRoles(cfg, *backend);
    auto c = backend->connect();
    // The word after the first occurrence of `name`, or `def`. The bound i + 1 keeps a name in
    // last place from reading past the end.
    auto opt = [&](const std::string& name, const std::string& def) {
        for (std::size_t i = 0; i + 1 < a.size(); ++i)
            if (a[i] == name) return a[i + 1];
        return def;
    };
    auto has = [&](const std::string& name) { return std::find(a.begin(), a.end(), name) != a.end(); };
    // The k-th word after the command, counting from 1: for "--grant ANA 3 X", k = 2 gives "3".
    auto arg = [&](const std::string& cmd, std::size_t k) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] == cmd) {
                if (i + k < a.size()) return a[i + k];
                break;
            }
        throw std::runtime_error("Faltan argumentos de " + cmd);
    };
    if (has("--add-user") || has("--set-password")) {
        const bool add = has("--add-user");
        const std::string code = upperText(arg(add ? "--add-user" : "--set-password", 1));
        // The length is in bytes and is checked before the password is read, so a bad code fails
        // without waiting for input.
        if (code.empty() || code.size() > 8) throw std::runtime_error("El código de usuario debe tener de 1 a 8 caracteres");
        if (!has("--password-stdin")) throw std::runtime_error("La clave se lee de la entrada estándar: indique --password-stdin");
        const std::string hash = hashPassword(readPassword());
        if (add) {
            // Adding a code that exists replaces its whole row data: without --name the name goes
            // back to the code, without --type the type to C, and without --inactive the user is
            // active again.
            const std::string type = upperText(opt("--type", "C"));
            if (type != "C" && type != "D" && type != "A") throw std::runtime_error("Tipo de usuario inválido (C, D o A): " + type);
            run(*c,
                "INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, CLA_HASH, TIP_USUA, IND_ACTI) VALUES (?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT (COD_USUA) DO UPDATE SET NOM_USUA = excluded.NOM_USUA, CLA_HASH = excluded.CLA_HASH, "
                "TIP_USUA = excluded.TIP_USUA, IND_ACTI = excluded.IND_ACTI",
                {txt(code), txt(opt("--name", code)), txt(hash), txt(type), txt(has("--inactive") ? "N" : "S")});
        } else {
            auto st = c->prepare("UPDATE GN_USUAR SET CLA_HASH = ?1 WHERE COD_USUA = ?2", false);
            st->bind(1, txt(hash));
            st->bind(2, txt(code));
            while (st->step()) {}
            // An UPDATE that matches nothing is no error to the database, so the count is what
            // reveals an unknown user.
            if (st->changes() == 0) throw std::runtime_error("No existe el usuario " + code);
        }
        return 0;
    }
    if (has("--set-mailbox")) {
        // The mailbox password is stored sealed under the server's key file;
        // it is read from standard input and never echoed or logged.
        const std::string code = upperText(arg("--set-mailbox", 1));
        const std::string address = arg("--set-mailbox", 2);
        if (code.empty() || code.size() > 8) throw std::runtime_error("El código de usuario debe tener de 1 a 8 caracteres");
        if (address.empty() || address.size() > 100) throw std::runtime_error("La dirección del buzón debe tener de 1 a 100 caracteres");
        if (!has("--password-stdin")) throw std::runtime_error("La clave se lee de la entrada estándar: indique --password-stdin");
        if (cfg.mailboxKeyFile.empty())
            throw std::runtime_error("Falta --mailbox-key-file: el archivo de la llave de los buzones");
        // A Key cannot be copied, so load() fills this one in place; it is wiped when the block is
        // left, by an exception too.
        mailbox::Key key;
        mailbox::Key::load(cfg.mailboxKeyFile, key);
        std::string password = readPassword();
        std::string sealed;
        // The clear password is wiped on both ways out, as seal() throws when it is too long.
        try {
            sealed = mailbox::seal(key, password, code);
        } catch (...) {
            sodium_memzero(password.data(), password.size());
            throw;
        }
        sodium_memzero(password.data(), password.size());
        // Compares the stored code trimmed and in capitals, in line with how seal() treats the
        // code, so a row stored with blanks around its code is found and its value opens.
        auto st = c->prepare("UPDATE GN_USUAR SET USU_MBOX = ?1, PAS_MBOX = ?2 WHERE UPPER(TRIM(COD_USUA)) = ?3", false);
        st->bind(1, txt(address));
        st->bind(2, txt(sealed));
        st->bind(3, txt(code));
        while (st->step()) {}
        if (st->changes() == 0) throw std::runtime_error("No existe el usuario " + code);
        return 0;
    }
    if (has("--add-company")) {
        const int code = toInt(arg("--add-company", 1), "el código de empresa");
        const std::string name = arg("--add-company", 2);
        // Without --initials the first 10 bytes of the name serve: "Distribuidora" gives
        // "Distribuid". A company that exists is overwritten, with these defaults for whatever was
        // not given.
        run(*c,
            "INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT (COD_EMPR) DO UPDATE SET INI_EMPR = excluded.INI_EMPR, NOM_EMPR = excluded.NOM_EMPR, NIT_EMPR = excluded.NIT_EMPR",
            {rtl::Variant(std::int32_t(code)), txt(opt("--initials", name.substr(0, 10))), txt(name),
             rtl::Variant(double(std::stod(opt("--nit", "0"))))});
        return 0;
    }
    if (has("--grant")) {
        const std::string user = upperText(arg("--grant", 1));
        const int company = toInt(arg("--grant", 2), "el código de empresa");
        // The permissions given replace the earlier ones for that user and company; they are not
        // added to them.
        run(*c,
            "INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR, PER_USUA) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (COD_USUA, COD_EMPR) DO UPDATE SET PER_USUA = excluded.PER_USUA",
            {txt(user), rtl::Variant(std::int32_t(company)), txt(arg("--grant", 3))});
        return 0;
    }
    if (has("--add-program")) {
        const std::string code = upperText(arg("--add-program", 1));
        const std::string path = arg("--add-program", 2);
        if (path.find(',') != std::string::npos) throw std::runtime_error("La ruta de un programa no puede contener comas");
        run(*c,
            "INSERT INTO SV_PROGR (COD_PROG, PAT_PROG) VALUES (?1, ?2) "
            "ON CONFLICT (COD_PROG) DO UPDATE SET PAT_PROG = excluded.PAT_PROG",
            {txt(code), txt(path)});
        return 0;
    }
    // Reached when --apply-roles was the only command, its work being done above.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before any other use of libsodium. It returns 1 when already initialised, so only
    // a negative value is a failure.
    if (sodium_init() < 0) {
        std::cerr << "No se pudo iniciar libsodium\n";
        return 1;
    }
    Config cfg;
    std::vector<std::string> adminArgs;
    // Declared outside the try block because the handler below reads adminCommand.
    bool adminCommand = false, initOnly = false;
    try {
        std::vector<std::string> a(argv + 1, argv + argc);
        // The configuration file first, so that the command line overrides it.
        for (std::size_t i = 0; i + 1 < a.size(); ++i)
            if (a[i] == "--config") loadConfigFile(a[i + 1], cfg);
        // Options that take no value. --init and --init-serve set the same key; `initOnly` is what
        // tells them apart afterwards.
        static const std::set<std::string> flags = {"--init", "--init-serve", "--bridge", "--password-stdin", "--inactive"};
        // The number of words each command takes after it. They are taken as they come, so a name
        // may even begin with dashes.
        static const std::map<std::string, int> commands = {
            {"--add-user", 1},
            {"--set-password", 1},
            {"--add-company", 2},
            {"--grant", 3},
            {"--add-program", 2},
            {"--set-mailbox", 2},
            {"--apply-roles", 0}};
        static const std::set<std::string> adminOptions = {"--type", "--name", "--initials", "--nit"};
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Stays bound to the option's own word while `i` moves on over its values, so messages
            // and the key below still name the option.
            const std::string& o = a[i];
            if (o == "--help" || o == "-h") {
                std::cout << kUsage;
                return 0;
            }
            if (flags.count(o)) {
                if (o == "--init" || o == "--init-serve" || o == "--bridge") applyConfigKey(cfg, o == "--bridge" ? "bridge" : "init", "1");
                if (o == "--init") initOnly = true;
                // Kept for admin() as well, which looks there for --password-stdin and --inactive.
                adminArgs.push_back(o);
                continue;
            }
            if (auto it = commands.find(o); it != commands.end()) {
                adminCommand = true;
                adminArgs.push_back(o);
                for (int k = 0; k < it->second; ++k) {
                    if (++i >= a.size()) throw std::runtime_error("Faltan argumentos de " + o);
                    adminArgs.push_back(a[i]);
                }
                continue;
            }
            // What is left must be an option with a value: a bare word, or an option in last
            // place, is refused here.
            if (o.rfind("--", 0) != 0 || i + 1 >= a.size()) throw std::runtime_error("Argumento inválido: " + o);
            if (adminOptions.count(o)) {
                adminArgs.push_back(o);
                adminArgs.push_back(a[++i]);
                continue;
            }
            // Already loaded in the first pass; only its value has to be stepped over.
            if (o == "--config") {
                ++i;
                continue;
            }
            // The name goes on without its two dashes: "--port 8080" sets the key "port" to
            // "8080".
            applyConfigKey(cfg, o.substr(2), a[++i]);
        }
        // Tested before `initOnly`, so --init together with a command creates the tables inside
        // admin() and then runs the command.
        if (adminCommand) return admin(cfg, adminArgs);
        // A bridge opens no database, so --init does not stop it from serving. Given with
        // --init-serve, --init still ends the program here.
        if (initOnly && !cfg.bridge) {
            // --init alone: the schema, then exit (--init-serve goes on serving).
            auto backend = openBackend(cfg);
            initSchema(*backend);
            return 0;
        }
        return serve(cfg);
    } catch (const std::exception& e) {
        std::cerr << "zorappserver: " << e.what() << "\n";
        // An administration command that fails shows its own message alone, without the long usage
        // text.
        if (!adminCommand) std::cerr << kUsage;
        return 2;
    }
}
