// zorappserver: the suite's application server (and, with --bridge, the local
// bridge that forwards a client's calls to the server it named).
#include "appserver.h"
#include "sqltext.h"
#include "workers.h"

#include "platform/remote/wire.h"

#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <list>
#include <pthread.h>
#include <sstream>
#include <thread>

using namespace zorsrv;

namespace {

const char* kUsage =
    "Uso: zorappserver --db ARCHIVO [--init] [--listen DIR] [--port N] [--config ARCHIVO]\n"
    "       zorappserver --backend postgres --pg \"host=... port=... dbname=... user=...\" [--init] ...\n"
    "                  (la clave de PostgreSQL viene de PGPASSWORD o del archivo de claves)\n"
    "                  [--statement-timeout-ms N] [--pg-client-role ROL]\n"
    "                  [--max-body BYTES] [--threads N] [--max-threads N] [--db-connections N]\n"
    "                  [--session-cache-seconds N] [--date-format F] [--idle-minutes N]\n"
    "                  [--tls-cert CERT.pem --tls-key KEY.pem] [--instance NOMBRE] [--mailbox-key-file LLAVE]\n"
    "       zorappserver --bridge [--listen DIR] [--port N] [--upstream-port N]\n"
    "                  [--upstream-allow \"host[:port],https://host[:port],...\"] [--upstream-ca CA.pem]\n"
    "Administración (sin escuchar):\n"
    "       zorappserver --backend postgres --pg CONEXION_DEL_DUENO --init --apply-roles\n"
    "       zorappserver --db ARCHIVO [--init] --add-user COD --password-stdin [--type C|D|A] [--name NOMBRE] [--inactive]\n"
    "       zorappserver --db ARCHIVO --set-password COD --password-stdin\n"
    "       zorappserver --db ARCHIVO --add-company COD NOMBRE [--initials INI] [--nit NIT]\n"
    "       zorappserver --db ARCHIVO --grant USUARIO EMPRESA PERMISOS\n"
    "       zorappserver --db ARCHIVO --add-program COD RUTA\n"
    "       zorappserver --db ARCHIVO --mailbox-key-file LLAVE --set-mailbox USUARIO DIRECCION --password-stdin\n";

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
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = exe.parent_path().parent_path() / "share" / "zorappserver" / "schema";
        if (std::filesystem::exists(installed / "server.sql", ec)) return installed.string();
    }
#ifdef ZOR_SCHEMA_DIR
    return ZOR_SCHEMA_DIR;
#else
    return "server/schema";
#endif
}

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
void run(Connection& c, const std::string& sql, const rtl::VariantArray& params) {
    auto st = c.prepare(sql, false);
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(int(i) + 1, params[i]);
    while (st->step()) {}
}
std::string upperText(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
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
        if (n == s.size()) return v;
    } catch (...) {}
    throw std::runtime_error(std::string("Valor inválido para ") + what + ": '" + s + "'");
}

// ---- bridge -------------------------------------------------------------

struct Upstream {
    std::string host;
    int port = 0;
    bool tls = false;
    std::string key() const { return (tls ? "https://" : "") + host + ":" + std::to_string(port); }
};

std::string lowerText(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class Bridge {
public:
    Bridge(int defaultPort, const std::string& allow, std::string caFile) : defaultPort_(defaultPort), caFile_(std::move(caFile)) {
        // "host", "host:port", "https://host[:port]", comma-separated.
        std::string item;
        std::istringstream in(allow);
        while (std::getline(in, item, ',')) {
            item.erase(0, item.find_first_not_of(" \t"));
            item.erase(item.find_last_not_of(" \t") + 1);
            if (item.empty()) continue;
            Allowed a;
            if (lowerText(item.substr(0, 8)) == "https://") {
                a.tls = true;
                item.erase(0, 8);
            }
            Upstream u;
            try {
                u = parse(item, 0);
            } catch (const HttpError& e) {
                throw std::runtime_error("Valor inválido para 'upstream-allow': " + e.message);
            }
            a.host = lowerText(u.host);
            a.port = u.port;
            allowed_.push_back(a);
        }
    }

    // The upstream a client names: only one the bridge's settings allow.
    void setUpstream(const std::string& client, const std::string& hostText) {
        Upstream u = parse(hostText, defaultPort_);
        const Allowed* ok = nullptr;
        for (const auto& a : allowed_)
            if (a.host == lowerText(u.host) && (a.port == 0 || a.port == u.port)) ok = &a;
        if (!ok)
            throw HttpError{403, "EOleException",
                            "El servidor de aplicaciones " + u.host + ":" + std::to_string(u.port) +
                                " no está autorizado en este puente (opción upstream-allow)"};
        u.tls = ok->tls;
        std::lock_guard lock(mutex_);
        if (!routes_.count(client)) order_.push_back(client);
        routes_[client] = u;
        while (order_.size() > 10000) {  // forget the oldest clients
            routes_.erase(order_.front());
            order_.pop_front();
        }
    }
    bool upstreamOf(const std::string& client, Upstream& u) {
        std::lock_guard lock(mutex_);
        auto it = routes_.find(client);
        if (it == routes_.end()) return false;
        u = it->second;
        return true;
    }
    std::unique_ptr<httplib::Client> take(const Upstream& u) {
        {
            std::lock_guard lock(mutex_);
            auto& v = clients_[u.key()];
            if (!v.empty()) {
                auto c = std::move(v.back());
                v.pop_back();
                return c;
            }
        }
        std::unique_ptr<httplib::Client> c;
        if (u.tls) {
            // The upstream's certificate and name are verified, always.
            const std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
            c = std::make_unique<httplib::Client>("https://" + host + ":" + std::to_string(u.port));
            if (!caFile_.empty()) c->set_ca_cert_path(caFile_.c_str());
            c->enable_server_certificate_verification(true);
        } else {
            c = std::make_unique<httplib::Client>(u.host, u.port);
        }
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        c->set_connection_timeout(5, 0);
        c->set_read_timeout(300, 0);
        c->set_write_timeout(60, 0);
        return c;
    }
    void give(const Upstream& u, std::unique_ptr<httplib::Client> c) {
        std::lock_guard lock(mutex_);
        auto& v = clients_[u.key()];
        if (v.size() < 8) v.push_back(std::move(c));
    }

private:
    struct Allowed {
        std::string host;  // lower case
        int port = 0;      // 0: any
        bool tls = false;
    };

    static Upstream parse(const std::string& textIn, int defaultPort) {
        std::string t = textIn;
        t.erase(0, t.find_first_not_of(" \t"));
        t.erase(t.find_last_not_of(" \t") + 1 > t.size() ? t.size() : t.find_last_not_of(" \t") + 1);
        Upstream u;
        u.port = defaultPort;
        if (t.empty()) { u.host = "127.0.0.1"; return u; }
        std::string portText;
        if (t.front() == '[') {
            const auto close = t.find(']');
            if (close == std::string::npos) throw HttpError{400, "EOleException", "Nombre de servidor inválido: " + textIn};
            u.host = t.substr(1, close - 1);
            if (close + 1 < t.size()) {
                if (t[close + 1] != ':') throw HttpError{400, "EOleException", "Nombre de servidor inválido: " + textIn};
                portText = t.substr(close + 2);
            }
        } else {
            const auto colon = t.rfind(':');
            u.host = t.substr(0, colon);
            if (colon != std::string::npos) portText = t.substr(colon + 1);
        }
        for (char ch : u.host)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_' || ch == ':'))
                throw HttpError{400, "EOleException", "Nombre de servidor inválido: " + textIn};
        if (u.host.empty()) throw HttpError{400, "EOleException", "Nombre de servidor inválido: " + textIn};
        if (!portText.empty()) {
            int p = 0;
            try { std::size_t n = 0; p = std::stoi(portText, &n); if (n != portText.size()) p = 0; } catch (...) { p = 0; }
            if (p <= 0 || p > 65535) throw HttpError{400, "EOleException", "Puerto inválido en el nombre de servidor: " + textIn};
            u.port = p;
        }
        return u;
    }

    int defaultPort_;
    std::string caFile_;
    std::vector<Allowed> allowed_;
    std::mutex mutex_;
    std::map<std::string, Upstream> routes_;
    std::list<std::string> order_;
    std::map<std::string, std::vector<std::unique_ptr<httplib::Client>>> clients_;
};

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void bridgeRequest(Bridge& bridge, const httplib::Request& req, httplib::Response& res) {
    const std::string client = req.get_header_value("X-Zor-Client");
    try {
        if (client.empty()) throw HttpError{400, "EOleException", "Solicitud sin identificación del cliente (X-Zor-Client)"};
        if (req.path == "/v1/method/Set_Appserver") {
            json j = json::parse(req.body, nullptr, false);
            if (j.is_discarded() || !j.is_object()) throw HttpError{400, "EOleException", "Solicitud mal formada: el cuerpo no es JSON válido"};
            rtl::VariantArray args = j.contains("args") ? wire::decodeArray(j["args"]) : rtl::VariantArray{};
            const std::string host = args.size() > 1 && !args[1].isEmptyOrNull() ? args[1].toString().toStdString() : std::string();
            bridge.setUpstream(client, host);
            sendJson(res, 200, {{"result", wire::encodeVariant(rtl::Variant())}, {"out", json::array()}});
            return;
        }
        Upstream up;
        if (!bridge.upstreamOf(client, up))
            throw HttpError{409, "EOleException", "El cliente no ha indicado el servidor de aplicaciones (Set_Appserver)"};
        auto http = bridge.take(up);
        httplib::Headers h{{"X-Zor-Client", client}};
        const std::string session = req.get_header_value("X-Zor-Session");
        if (!session.empty()) h.emplace("X-Zor-Session", session);
        auto r = http->Post(req.path, h, req.body, "application/json");
        if (!r) {
            throw HttpError{502, "EOleException",
                            "No se pudo comunicar con el servidor de aplicaciones " + up.key() + ": " + httplib::to_string(r.error())};
        }
        res.status = r->status;
        res.set_content(r->body, r->has_header("Content-Type") ? r->get_header_value("Content-Type") : "application/json");
        bridge.give(up, std::move(http));
    } catch (const HttpError& e) {
        sendJson(res, e.status, errorBody(e.cls, e.message));
    } catch (const rtl::Exception& e) {
        sendJson(res, 400, errorBody("EOleException", "Solicitud mal formada: " + e.message().toStdString()));
    }
}

int serve(Config cfg) {
    // Signals are taken by one thread that stops the server; the workers never see them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<AppServer> app;
    if (!cfg.bridge) {
        auto backend = openBackend(cfg);
        if (cfg.init) initSchema(*backend);
        app = std::make_unique<AppServer>(cfg, std::move(backend));
    }
    Bridge bridge(cfg.upstreamPort, cfg.upstreamAllow, cfg.upstreamCa);

    if (cfg.tlsCert.empty() != cfg.tlsKey.empty())
        throw std::runtime_error("--tls-cert y --tls-key van juntos: indique el certificado y su clave privada");
    std::unique_ptr<httplib::Server> server;
    if (!cfg.tlsCert.empty()) {
        auto ssl = std::make_unique<httplib::SSLServer>(cfg.tlsCert.c_str(), cfg.tlsKey.c_str());
        if (!ssl->is_valid())
            throw std::runtime_error("No se pudo cargar el certificado TLS '" + cfg.tlsCert + "' o su clave '" + cfg.tlsKey + "'");
        server = std::move(ssl);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    httplib::Server& svr = *server;
    struct Workers final : httplib::TaskQueue {
        Workers(int minimum, int maximum) : pool(minimum, maximum) {}
        void enqueue(std::function<void()> fn) override { pool.enqueue(std::move(fn)); }
        void shutdown() override { pool.shutdown(); }
        WorkerPool pool;
    };
    const int threads = cfg.threads, maxThreads = std::max(cfg.threads, cfg.maxThreads);
    svr.new_task_queue = [threads, maxThreads] { return new Workers(threads, maxThreads); };
    svr.set_payload_max_length(cfg.maxBody);
    svr.set_tcp_nodelay(true);  // answers leave at once, not after a delayed acknowledgement
    svr.set_keep_alive_max_count(1000);
    svr.set_keep_alive_timeout(5);  // bounds how long a stop waits for idle connections
    svr.set_read_timeout(60, 0);
    svr.set_write_timeout(60, 0);
    svr.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string msg = "Error " + std::to_string(res.status);
        if (res.status == 413) msg = "La solicitud excede el tamaño máximo permitido";
        else if (res.status == 404) msg = "Recurso desconocido";
        else if (res.status == 400) msg = "Solicitud mal formada";
        sendJson(res, res.status, errorBody("EOleException", msg));
        return httplib::Server::HandlerResponse::Handled;
    }));
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string msg = "Error interno del servidor";
        try { if (ep) std::rethrow_exception(ep); } catch (const std::exception& e) { msg += std::string(": ") + e.what(); } catch (...) {}
        sendJson(res, 500, errorBody("EOleException", msg));
    });
    svr.Get("/v1/health", [](const httplib::Request&, httplib::Response& res) { sendJson(res, 200, {{"status", "ok"}}); });
    svr.Post(R"(/v1/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        if (cfg.bridge) return bridgeRequest(bridge, req, res);
        Response r = app->handle(req.path, req.body, req.get_header_value("X-Zor-Session"));
        if (r.raw.empty()) return sendJson(res, r.status, r.body);
        res.status = r.status;
        res.body = std::move(r.raw);  // a large packet is not copied again
        res.set_header("Content-Type", "application/json");
    });
    if (!cfg.instance.empty()) {
        const std::string instance = cfg.instance;
        svr.set_post_routing_handler([instance](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Zor-Instance", instance);
        });
    }

    int port = cfg.port;
    if (port == 0) port = svr.bind_to_any_port(cfg.listen);
    else if (!svr.bind_to_port(cfg.listen, port)) port = -1;
    if (port <= 0) throw std::runtime_error("No se pudo escuchar en " + cfg.listen + ":" + std::to_string(cfg.port));
    const std::string where = cfg.listen + ":" + std::to_string(port);
    if (app) app->setDescription(where);

    std::atomic<bool> signalled{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&set, &sig);
        signalled = true;
        svr.stop();
    });
    std::cout << "LISTENING " << where << std::endl;
    const bool ok = svr.listen_after_bind();
    // A stop not caused by a signal: wake the waiter so it can end.
    if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    app.reset();  // closes the database connections
    std::cout.flush();
    std::cerr.flush();
    // Nothing is left to release: leave without running the HTTP library's
    // static and thread-local teardown.
    std::_Exit(ok ? 0 : 1);
}

int admin(Config& cfg, const std::vector<std::string>& a) {
    auto backend = openBackend(cfg);
    if (cfg.init) initSchema(*backend);
    if (std::find(a.begin(), a.end(), "--apply-roles") != a.end()) applyRoles(cfg, *backend);
    auto c = backend->connect();
    auto opt = [&](const std::string& name, const std::string& def) {
        for (std::size_t i = 0; i + 1 < a.size(); ++i)
            if (a[i] == name) return a[i + 1];
        return def;
    };
    auto has = [&](const std::string& name) { return std::find(a.begin(), a.end(), name) != a.end(); };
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
        if (code.empty() || code.size() > 8) throw std::runtime_error("El código de usuario debe tener de 1 a 8 caracteres");
        if (!has("--password-stdin")) throw std::runtime_error("La clave se lee de la entrada estándar: indique --password-stdin");
        const std::string hash = hashPassword(readPassword());
        if (add) {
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
        mailbox::Key key;
        mailbox::Key::load(cfg.mailboxKeyFile, key);
        std::string password = readPassword();
        std::string sealed;
        try {
            sealed = mailbox::seal(key, password, code);
        } catch (...) {
            sodium_memzero(password.data(), password.size());
            throw;
        }
        sodium_memzero(password.data(), password.size());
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
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) {
        std::cerr << "No se pudo iniciar libsodium\n";
        return 1;
    }
    Config cfg;
    std::vector<std::string> adminArgs;
    bool adminCommand = false;
    try {
        std::vector<std::string> a(argv + 1, argv + argc);
        // The configuration file first, so that the command line overrides it.
        for (std::size_t i = 0; i + 1 < a.size(); ++i)
            if (a[i] == "--config") loadConfigFile(a[i + 1], cfg);
        static const std::set<std::string> flags = {"--init", "--bridge", "--password-stdin", "--inactive"};
        static const std::map<std::string, int> commands = {
            {"--add-user", 1}, {"--set-password", 1}, {"--add-company", 2}, {"--grant", 3}, {"--add-program", 2}, {"--set-mailbox", 2},
            {"--apply-roles", 0}};
        static const std::set<std::string> adminOptions = {"--type", "--name", "--initials", "--nit"};
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::string& o = a[i];
            if (o == "--help" || o == "-h") { std::cout << kUsage; return 0; }
            if (flags.count(o)) {
                if (o == "--init" || o == "--bridge") applyConfigKey(cfg, o.substr(2), "1");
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
            if (o.rfind("--", 0) != 0 || i + 1 >= a.size()) throw std::runtime_error("Argumento inválido: " + o);
            if (adminOptions.count(o)) { adminArgs.push_back(o); adminArgs.push_back(a[++i]); continue; }
            if (o == "--config") { ++i; continue; }
            applyConfigKey(cfg, o.substr(2), a[++i]);
        }
        if (adminCommand) return admin(cfg, adminArgs);
        return serve(cfg);
    } catch (const std::exception& e) {
        std::cerr << "zorappserver: " << e.what() << "\n";
        if (!adminCommand) std::cerr << kUsage;
        return 2;
    }
}
