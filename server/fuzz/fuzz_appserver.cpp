// libFuzzer target: the application server's request decoder as the HTTP front
// end drives it. An input is "<path>\n<body>"; it goes to AppServer::handle
// with a live program session, over a real SQLite database with the schema
// loaded, so the bodies of every endpoint (menu log-in, methods and their
// arguments, provider open and apply with parameters and deltas) are decoded
// and executed. Without libFuzzer (ZOR_FUZZ off) the same function is replayed
// over the corpus by fuzz_replay.cpp.
//
// Kept fast: the fixture users have hashes made with the smallest Argon2id
// limits, and a log-in for any other user goes in with an empty password, which
// the server rejects before the deliberate cost of verifying an unknown user.
#include "appserver.h"
#include "mailbox.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using zorsrv::json;

// The tokens of the fixture's sessions: a live program session (sent with
// every input) and a menu session whose key ProgramLogin may carry.
constexpr const char* kProgramToken = "70726f6772616d612d64652d7072756562612d7a6f72";
constexpr const char* kMenuToken = "6d656e752d64652d7072756562612d7a6f72";
// Fixture users: FUZZ (active, company 1), INACT (inactive), SINEMP (no company).
const std::set<std::string> kFixtureUsers = {"FUZZ", "INACT", "SINEMP"};
constexpr const char* kPassword = "clave";

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("No se pudo leer " + p.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

// A hash the server verifies in microseconds (fixture only).
std::string cheapHash(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN) != 0)
        throw std::runtime_error("crypto_pwhash_str");
    return out;
}

std::string serverTrimUpper(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    s = s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct Fixture {
    fs::path dir;
    std::unique_ptr<zorsrv::AppServer> app;
    std::unique_ptr<zorsrv::Connection> admin;  // restores the fixture rows after each input
    std::string resetScript;

    Fixture() {
        if (sodium_init() < 0) throw std::runtime_error("sodium_init");
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (base / "zor-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        dir = tmpl;

        zorsrv::Config cfg;
        cfg.dbPath = (dir / "fuzz.db").string();
        cfg.statementTimeoutMs = 200;  // a runaway statement ends quickly
        cfg.dbConnections = 1;
        cfg.loginMaxFailures = 3;
        cfg.loginLockSeconds = 0;  // counted, never locked: inputs stay independent
        cfg.mailboxKeyFile = (dir / "buzones.key").string();
        cfg.description = "127.0.0.1:0";
        cfg.deltaTables = "GN_NOTAS, GN_NFILE, GN_CONOT, GN_TERCE";  // the corpus applies deltas to third parties too
        auto backend = zorsrv::openSqlite(cfg.dbPath, cfg.statementTimeoutMs);
        const fs::path schema = ZOR_SCHEMA_DIR;
        backend->runScript(readText(schema / "server.sql"));
        backend->runScript(readText(schema / "suite.sql"));
        backend->initDialect();
        admin = backend->connect();

        zorsrv::mailbox::Key key;
        zorsrv::mailbox::Key::load(cfg.mailboxKeyFile, key);
        const std::string hash = cheapHash(kPassword);
        const std::int64_t far = 4102444800;  // 2100-01-01: the fixture's sessions never expire
        std::ostringstream r;
        r << "BEGIN;"
             "DELETE FROM SV_SESSI; DELETE FROM SV_ARINI; DELETE FROM SV_SALID; DELETE FROM SV_PROGR;"
             "DELETE FROM GN_USUAR; DELETE FROM GN_UEMPR; DELETE FROM GN_EMPRE;"
             "INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) VALUES"
             " (1, 'UNO', 'Empresa Uno', 900100200), (2, 'DOS', 'Comercial, \"Dos\" S.A.', 800);"
             "INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, CLA_HASH, TIP_USUA, IND_ACTI, USU_MBOX, PAS_MBOX) VALUES"
          << " ('FUZZ', 'Usuario de prueba', " << quoted(hash) << ", 'C', 'S', 'fuzz@example.invalid', "
          << quoted(zorsrv::mailbox::seal(key, "buzon", "FUZZ")) << "),"
          << " ('INACT', 'Inactivo', " << quoted(hash) << ", 'C', 'N', NULL, NULL),"
          << " ('SINEMP', 'Sin empresa', " << quoted(hash) << ", 'D', 'S', NULL, 'en claro');"
                                                              "INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR, PER_USUA) VALUES ('FUZZ', 1, '0000S'), ('FUZZ', 2, '00000');"
                                                              "INSERT INTO SV_PROGR (COD_PROG, PAT_PROG) VALUES ('KDULVAR', 'c:\\Orvane\\Nomina\\KDulvar.dll');"
                                                              "INSERT INTO SV_SESSI (TOK_HASH, TIP_SESI, COD_USUA, COD_EMPR, COD_PROG, DIR_IPCL, FEC_CREA, FEC_ULTI, FEC_VENC) VALUES"
          << " (" << quoted(zorsrv::tokenHash(kProgramToken)) << ", 'P', 'FUZZ', 1, 'KDULVAR', '127.0.0.1', 0, " << far << ", NULL),"
          << " (" << quoted(zorsrv::tokenHash(kMenuToken)) << ", 'M', 'FUZZ', 0, '', '', 0, " << far << ", " << far << ");"
                                                                                                                       "COMMIT;";
        resetScript = r.str();
        admin->exec(resetScript);
        app = std::make_unique<zorsrv::AppServer>(cfg, std::move(backend));
    }
    ~Fixture() {
        app.reset();
        admin.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The rows later inputs rely on, as they were (an input may delete or
    // change them: client SQL may write the suite's tables).
    void reset() {
        try {
            admin->exec(resetScript);
        } catch (const std::exception&) {
            try {
                admin->exec("ROLLBACK");
            } catch (const std::exception&) {}
            admin->exec(resetScript);
        }
    }
};

Fixture& fixture() {
    static Fixture* f = [] {
        auto* p = new Fixture();
        // libFuzzer leaves through exit(): the temporary folder goes with it.
        std::atexit([] { delete &fixture(); });
        return p;
    }();
    return *f;
}

// A log-in for a user without a fixture row would cost a full Argon2id
// verification (the server's guard against telling unknown users apart):
// such a log-in is sent with an empty password, which is refused at once.
std::string cheapLogin(const std::string& path, const std::string& body) {
    const bool menu = path == "/v1/menu/login";
    if (!menu && path != "/v1/method/ProgramLogin") return body;
    json j = json::parse(body, nullptr, false);
    if (!j.is_object()) return body;
    const json* user = nullptr;
    json* password = nullptr;
    if (menu) {
        // {"user": "...", "password": "..."}
        if (j.contains("user")) user = &j["user"];
        if (j.contains("password") && j["password"].is_string()) password = &j["password"];
    } else {
        // {"args": [{"t": "arr", "v": [menu key, user, password, ...]}]}: typed variants.
        json* items = j.contains("args") && j["args"].is_array() && !j["args"].empty() ? &j["args"][0] : nullptr;
        if (!items || !items->is_object() || !items->contains("v") || !(*items)["v"].is_array()) return body;
        json& v = (*items)["v"];
        if (v.size() > 1 && v[1].is_object() && v[1].value("t", json()) == "str" && v[1].contains("v")) user = &v[1]["v"];
        if (v.size() > 2 && v[2].is_object()) password = &v[2];
    }
    if (!password) return body;
    if (user && user->is_string() && kFixtureUsers.count(serverTrimUpper(user->get<std::string>()))) return body;
    *password = menu ? json("") : json{{"t", "str"}, {"v", ""}};
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

#ifdef ZOR_FUZZ_MUTATOR
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// libFuzzer's own mutations, and one time in sixteen the body's first list
// nested many levels deep in variant arrays (up to what the input may hold):
// a depth that byte-wise mutations do not reach.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed) {
    if (seed % 16 != 0) return LLVMFuzzerMutate(data, size, maxSize);
    std::string in(reinterpret_cast<const char*>(data), size);
    const auto first = in.find('['), last = in.rfind(']');
    if (first == std::string::npos || last == std::string::npos || last < first) return LLVMFuzzerMutate(data, size, maxSize);
    static const std::string open = R"({"t":"arr","v":[)", close = "]}";
    const std::size_t room = maxSize > size ? (maxSize - size) / (open.size() + close.size()) : 0;
    const std::size_t levels = std::min<std::size_t>(room, 1 + (seed / 16) % 5000);
    if (levels == 0) return LLVMFuzzerMutate(data, size, maxSize);
    std::string out = in.substr(0, first + 1);
    for (std::size_t i = 0; i < levels; ++i) out += open;
    out += in.substr(first + 1, last - first - 1);
    for (std::size_t i = 0; i < levels; ++i) out += close;
    out += in.substr(last);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto nl = input.find('\n');
    std::string path = input.substr(0, nl);
    if (!path.empty() && path.back() == '\r') path.pop_back();
    const std::string body = nl == std::string::npos ? std::string() : input.substr(nl + 1);
    const zorsrv::Response r = f.app->handle(path, cheapLogin(path, body), kProgramToken);
    // What the front end would send: the answer must be writable as JSON.
    if (r.raw.empty()) (void)r.body.dump(-1, ' ', false, json::error_handler_t::replace);
    else if (!json::accept(r.raw))
        std::abort();
    if (r.status < 200 || r.status > 599) std::abort();
    // A failure answers {"error": {"class": ..., "message": ...}} (docs/wire.md).
    if (r.status >= 400) {
        const json e = r.raw.empty() ? r.body : json::parse(r.raw);
        if (!e.contains("error") || !e["error"].is_object() || !e["error"].value("class", json()).is_string() ||
            !e["error"].value("message", json()).is_string())
            std::abort();
    }
    // ZOR_FUZZ_TRACE=1: each answer on stderr (for writing seeds).
    static const bool trace = std::getenv("ZOR_FUZZ_TRACE") != nullptr;
    if (trace) {
        const std::string text = r.raw.empty() ? r.body.dump(-1, ' ', false, json::error_handler_t::replace) : r.raw;
        std::fprintf(stderr, "%s -> %d %.300s\n", path.c_str(), r.status, text.c_str());
    }
    f.reset();
    return 0;
}
