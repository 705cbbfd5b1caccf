/*
 * Starts the real server binary as a child process and checks it from outside over loopback
 * sockets: TLS trust, request limits, clients that vanish, a kill in the middle of a write,
 * database restarts and two instances behind nginx. Apart from the refused start, a test fills a
 * ServerOptions, builds a ServerProcess from it and only then asks for its port. Calls that need a
 * user rely on seedSuite having stored ANA and on a two-step log-in that leaves a session in the
 * Http client. Helper objects own their child processes and temporary directories and clean them
 * up on destruction, so declaration order inside a test matters.
 */
#include "support/server_process.h"

#include "platform/remote/remoteclient.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace zortest;
namespace fs = std::filesystem;

// Given to ServerOptions::seed. The user, password and company number must match the literals in
// login() and in the nginx test, and the oversized-request test expects exactly one company row,
// so a second company here would break it.
void seedSuite(ServerProcess& s) {
    s.addCompany(1, "Empresa Uno");
    s.addUser("ANA", "clave-ana", 'C');
    s.grant("ANA", 1, "0000S");
}

// Logs ANA in through `h` (menu, then program) and keeps the session in it.
void login(Http& h) {
    // The menu session returned here is the first value ProgramLogin needs; the session that call
    // returns is the one kept. ASSERT macros need a function returning void, which is why the
    // result goes back through h.
    auto m = h.post("/v1/menu/login", {{"user", "ANA"}, {"password", "clave-ana"}});
    ASSERT_EQ(m.status, 200) << m.raw;
    // The method takes one argument, itself an array of eight values, hence a vArr inside
    // json::array.
    auto r = h.method("ProgramLogin", json::array({vArr({vStr(m.body["session"]), vStr("ANA"), vStr("clave-ana"), vStr("C"), vI4(1),
                                                         vStr("KDULVAR"), vStr("127.0.0.1"), vStr("HTTP")})}));
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_TRUE(r.body["session"].is_string()) << r.raw;
    h.session = r.body["session"];
}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they are
// written in: inside a helper they would leave only the helper and the test would run on. With CI
// set to "true" a missing database fails the test; otherwise it is skipped.
#define REQUIRE_POSTGRES()                                                                      \
    do {                                                                                        \
        const std::string missing_ = postgresMissing();                                         \
        if (!missing_.empty()) {                                                                \
            const char* ci_ = std::getenv("CI");                                                \
            if (ci_ && std::string(ci_) == "true") FAIL() << "PostgreSQL es obligatorio en CI"; \
            GTEST_SKIP() << "PostgreSQL no disponible: " << missing_;                           \
        }                                                                                       \
    } while (0)

// ---- TLS -------------------------------------------------------------------

// A certificate authority and a server certificate made for the test by openssl.
struct Pki {
    // Named after the process id, so test processes running side by side do not share files. Two
    // Pki objects alive in one process would share the directory, and the first destroyed would
    // remove the other's files.
    std::string dir;
    std::string ca, otherCa, cert, key, wrongNameCert, wrongNameKey;

    Pki() {
        dir = fs::temp_directory_path() / ("zor-pki-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ca = dir + "/ca.pem";
        otherCa = dir + "/otra-ca.pem";
        cert = dir + "/server.pem";
        key = dir + "/server.key";
        wrongNameCert = dir + "/otro-nombre.pem";
        wrongNameKey = dir + "/otro-nombre.key";
        // The authorities come first: leaf() signs with ca.pem and ca.key, which this call
        // creates. The names passed here must give the same paths as the fields set above.
        authority("ca", "Autoridad de prueba");
        authority("otra-ca", "Otra autoridad");
        leaf("server", "IP:127.0.0.1,DNS:localhost");
        leaf("otro-nombre", "DNS:servidor.example");
    }
    // The error_code overload reports a failed removal instead of throwing, which a destructor
    // must not do.
    ~Pki() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A non-zero exit becomes an exception carrying the command's output, so a test stops at once
    // and does not go on with missing certificate files.
    void run(const std::vector<std::string>& args) {
        std::string out;
        if (runCommand(args, &out) != 0) throw std::runtime_error("openssl: " + out);
    }
    // Makes a self-signed certificate (-x509) in name.pem and its key in name.key. -nodes leaves
    // the key unencrypted, so openssl asks for no passphrase.
    void authority(const std::string& name, const std::string& cn) {
        run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
             "-subj", "/CN=" + cn, "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem"});
    }
    // Works in two steps: a new key with a signing request, then a certificate issued from that
    // request by "ca". The alternative names travel in the extension file given to the signing
    // step, not in the request.
    void leaf(const std::string& name, const std::string& san) {
        const std::string ext = dir + "/" + name + ".ext";
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before openssl reads it.
        std::ofstream(ext) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=zorappserver",
             "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".csr"});
        // -CAcreateserial creates the authority's serial file when there is none, so the first
        // leaf needs no preparation.
        run({"openssl", "x509", "-req", "-in", dir + "/" + name + ".csr", "-CA", ca, "-CAkey", dir + "/ca.key", "-CAcreateserial",
             "-days", "2", "-extfile", ext, "-out", dir + "/" + name + ".pem"});
    }
};

// Each refused case changes one thing from the working one: the authority the client trusts, or
// the certificate the server shows. A failure therefore points at the chain check or at the name
// check.
TEST(ServerTls, VerifiedCallsWorkAndUntrustedServersAreRefused) {
    Pki pki;
    struct Case {
        const char* what;
        std::string cert, key, caFile;
        bool works;
        const char* error;  // part of the Spanish message when refused
    };
    const std::vector<Case> cases = {
        {"certificado firmado por la autoridad configurada", pki.cert, pki.key, pki.ca, true, ""},
        {"otra autoridad", pki.cert, pki.key, pki.otherCa, false, "no es de confianza"},
        {"certificado de otro nombre", pki.wrongNameCert, pki.wrongNameKey, pki.ca, false, "no es de confianza"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerOptions o;
        o.extraArgs = {"--tls-cert", c.cert, "--tls-key", c.key};
        o.seed = seedSuite;
        // A new server for each case, since the certificate is fixed by the command line.
        ServerProcess srv(o);
        remote::Endpoint ep{QStringLiteral("127.0.0.1"), std::uint16_t(srv.port()), true, QString::fromStdString(c.caFile)};
        remote::RemoteClient client(ep);
        if (c.works) {
            EXPECT_NO_THROW(client.health());
            // Log-in and a provider over the verified connection.
            auto r = client.callMethod(QStringLiteral("Set_Appserver"), {rtl::Variant(QStringLiteral("HTTP")), rtl::Variant(QString())});
            EXPECT_TRUE(r.result.isEmpty());
        } else {
            // Only EOleException is caught: any other exception type fails the test too. The
            // message must hold both the reason and the https address that was tried.
            try {
                client.health();
                ADD_FAILURE() << "the call went through";
            } catch (const rtl::EOleException& e) {
                EXPECT_NE(e.message().indexOf(QString::fromUtf8(c.error)), -1) << e.message().toStdString();
                EXPECT_NE(e.message().indexOf(QStringLiteral("https://127.0.0.1")), -1) << e.message().toStdString();
            }
        }
    }
    // A plain-text client reaching the TLS port gets no answer, never a served call.
    ServerOptions o;
    o.extraArgs = {"--tls-cert", pki.cert, "--tls-key", pki.key};
    ServerProcess srv(o);
    Http plain(srv.port());
    // Any status but 200 passes, so the check does not depend on how the connection is dropped.
    EXPECT_NE(plain.get("/v1/health").status, 200);
}

// The bridge speaks TLS to an upstream its settings list as https, and
// verifies it: a server whose certificate it cannot trust is never reached.
TEST(ServerTls, TheBridgeVerifiesAnHttpsUpstream) {
    Pki pki;
    ServerOptions o;
    o.extraArgs = {"--tls-cert", pki.cert, "--tls-key", pki.key};
    o.seed = seedSuite;
    ServerProcess srv(o);
    const std::string up = "127.0.0.1:" + std::to_string(srv.port());
    struct Case {
        const char* what;
        std::string ca;
        int status;  // of a call forwarded without a session
    };
    // 401 is the upstream's own refusal of a call without a session, which proves the request got
    // there over TLS. 502 is the bridge saying it could not reach the upstream. Set_Appserver
    // succeeds in both cases, so the difference shows only on the forwarded call.
    for (const Case& c : {Case{"autoridad configurada", pki.ca, 401}, Case{"otra autoridad", pki.otherCa, 502}}) {
        SCOPED_TRACE(c.what);
        BridgeProcess bridge({"--upstream-allow", "https://" + up, "--upstream-ca", c.ca});
        Http h(bridge.port());
        h.clientId = "cliente-tls";
        ASSERT_EQ(h.method("Set_Appserver", json::array({vStr("HTTP"), vStr(up)})).status, 200);
        auto r = h.method("BuscarFechaServidor", json::array());
        EXPECT_EQ(r.status, c.status) << r.raw;
    }
}

// Handshakes that stall (nothing sent, or a record's first bytes only) hold
// no serving thread: with a single one, a verified call gets through, and the
// stalled connections are closed at the header time-out.
TEST(ServerTls, StalledHandshakesHoldNoThreadAndEndAtTheHeaderTimeout) {
    Pki pki;
    ServerOptions o;
    // Minimum and maximum of one thread: a single handshake holding it would block the health call
    // below. The 1500 ms time-out is far under the 20 s the test waits for the close.
    o.extraArgs = {"--tls-cert", pki.cert, "--tls-key", pki.key, "--threads", "1", "--max-threads", "1", "--header-timeout-ms", "1500"};
    ServerProcess srv(o);
    std::vector<int> stalled;
    // The length is given explicitly to build the string from exactly three bytes. A TLS record
    // header takes five, so the server is left waiting for the rest.
    for (const std::string& first : {std::string(), std::string("\x16\x03\x01", 3)}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(std::uint16_t(srv.port()));
        dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
        if (!first.empty()) {
            ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), ssize_t(first.size()));
        }
        stalled.push_back(fd);
    }
    remote::Endpoint ep{QStringLiteral("127.0.0.1"), std::uint16_t(srv.port()), true, QString::fromStdString(pki.ca)};
    remote::RemoteClient client(ep);
    // Made while both stalled sockets are still open; they are closed only in the loop below.
    EXPECT_NO_THROW(client.health());
    for (const int fd : stalled) {
        // The server closes it: end of stream, within the time-out and a margin.
        timeval tv{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[256];
        ssize_t n;
        // Skips anything the server sends before closing. recv gives 0 for an orderly close and -1
        // for an error or when 20 s pass with no data, so only a real end of stream meets the
        // check after the loop.
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
        }
        EXPECT_EQ(n, 0) << "the stalled connection was not closed";
        ::close(fd);
    }
}

// The process must end by itself with a non-zero code. The message has to name the missing option
// --tls-key, so a complaint about the nonexistent certificate file alone would not pass.
TEST(ServerTls, CertificateWithoutKeyIsRefusedAtStart) {
    std::string err;
    const int rc = ServerProcess::runBinary({"--db", (fs::temp_directory_path() / "zor-tls-none.db").string(), "--port", "0",
                                             "--tls-cert", "/nonexistent.pem"},
                                            "", &err);
    EXPECT_NE(rc, 0);
    EXPECT_NE(err.find("--tls-key"), std::string::npos) << err;
}

// ---- limits and clients that go away ----------------------------------------

TEST(ServerFaults, OversizedRequestIsAnswered413AndTheServerKeepsServing) {
    ServerOptions o;
    o.extraArgs = {"--max-body", "4096"};
    o.seed = seedSuite;
    ServerProcess srv(o);
    Http h(srv.port());
    login(h);
    // 64 * 1024 is 65536 bytes, sixteen times the 4096 allowed, while the log-in requests before
    // it stay under the limit.
    const std::string big(64 * 1024, 'x');
    auto r = h.open("DtsGnEmpre", "SELECT COD_EMPR FROM GN_EMPRE WHERE NOM_EMPR <> '" + big + "'");
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body["error"]["message"], "La solicitud excede el tamaño máximo permitido") << r.raw;
    // A second client with the same session: the follow-up call does not depend on what became of
    // the connection that got the 413.
    Http again(srv.port());
    again.session = h.session;
    auto ok = again.open("DtsGnEmpre", "SELECT COD_EMPR FROM GN_EMPRE");
    EXPECT_EQ(ok.status, 200) << ok.raw;
    EXPECT_EQ(ok.body["rows"].size(), 1u);
}

// Returns a connected socket that the caller must close, or -1 when nobody accepts. The nginx
// start-up loop relies on that -1 as its "not yet" answer.
int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(ServerFaults, ClientsThatDisconnectMidRequestDoNotHurtOthers) {
    ServerOptions o;
    o.extraArgs = {"--threads", "2"};
    o.seed = seedSuite;
    ServerProcess srv(o);
    // More broken clients than worker threads: half a body, half the headers,
    // a connection opened and closed at once.
    const std::vector<std::string> partial = {
        "POST /v1/menu/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 5000\r\n\r\n{\"user\":",
        "POST /v1/provider/DtsGnEmpre/open HTTP/1.1\r\nHost: x\r\nContent-Le",
        "",
    };
    // Four rounds of three texts give twelve broken connections against --threads 2. The first
    // text announces 5000 body bytes and sends 8.
    for (int round = 0; round < 4; ++round)
        for (const auto& text : partial) {
            const int fd = connectTo(srv.port());
            ASSERT_GE(fd, 0);
            if (!text.empty()) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error return; without
                // it SIGPIPE could end the test process.
                ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
            }
            ::close(fd);
        }
    Http h(srv.port());
    login(h);
    auto r = h.open("DtsGnEmpre", "SELECT NOM_EMPR FROM GN_EMPRE");
    EXPECT_EQ(r.status, 200) << r.raw;
}

// ---- a crash in the middle of a delta (PostgreSQL) -----------------------------

TEST(ServerFaults, ServerKilledWhileApplyingADeltaLeavesNothingHalfApplied) {
    REQUIRE_POSTGRES();
    ServerOptions o;
    o.backend = DbBackend::Postgres;
    o.seed = seedSuite;
    o.extraArgs = {"--delta-tables", "GN_TERCE"};  // the test's table of many rows
    // Only the server process is killed later. The object stays, because its queryValue is still
    // needed to look into the database afterwards.
    auto srv = std::make_unique<ServerProcess>(o);
    Http h(srv->port());
    login(h);
    // Enough rows for the delta to be caught half way. Their codes run from 900001 to 920000, so
    // the final count over 900000 sees these rows and would be 20000 had the delta been committed.
    const int rows = 20000;
    json delta = json::array();
    for (int i = 1; i <= rows; ++i)
        delta.push_back({{"kind", "insert"}, {"values", {{"COD_EMPR", 1}, {"COD_TERC", 900000 + i}, {"TIP_TERC", "N"}, {"NOM_TERC", "Tercero " + std::to_string(i)}, {"APE_TERC", "Prueba"}}}});
    const json request = {{"sql", "SELECT * FROM GN_TERCE"}, {"table", "GN_TERCE"}, {"delta", delta}};
    // apply() blocks until the server dies, so it runs in its own thread with its own client,
    // borrowing the session already logged in.
    std::thread sender([&] {
        Http other(srv->port());
        other.session = h.session;
        other.apply("DtsNmTerce", request);  // the answer never comes
    });
    // Wait (bounded) until the server's transaction holds the table for writing.
    bool midway = false;
    for (int i = 0; i < 2000 && !midway; ++i) {
        // PostgreSQL takes RowExclusiveLock on a table for INSERT, UPDATE or DELETE and keeps it
        // until the transaction ends, so a count other than "0" means the delta is open and
        // uncommitted. The table name is in lower case because unquoted identifiers are stored
        // that way.
        const std::string n = srv->queryValue("SELECT COUNT(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE c.relname = 'gn_terce' AND l.mode = 'RowExclusiveLock'");
        midway = n != "0" && n != "";
        if (!midway) std::this_thread::yield();
    }
    srv->kill();
    // Joined before the ASSERT below: returning from the test with a joinable thread would call
    // std::terminate.
    sender.join();
    ASSERT_TRUE(midway) << "the delta never began";
    // The broken connection's transaction is rolled back by the database.
    std::string left;
    // The lock disappears when the database has finished ending the transaction, so the count
    // below is not taken too early.
    for (int i = 0; i < 2000; ++i) {
        left = srv->queryValue("SELECT COUNT(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE c.relname = 'gn_terce' AND l.mode = 'RowExclusiveLock'");
        if (left == "0") break;
        std::this_thread::yield();
    }
    EXPECT_EQ(srv->queryValue("SELECT COUNT(*) FROM gn_terce WHERE cod_terc > 900000"), "0");
}

// ---- two instances behind a reverse proxy ------------------------------------------

struct Nginx {
    std::string dir;
    int port = 0;
    // A value of -1 means there is no child to stop; the destructor signals and waits only for a
    // positive pid.
    pid_t pid = -1;

    Nginx(const std::vector<int>& upstreams) {
        dir = fs::temp_directory_path() / ("zor-nginx-" + std::to_string(::getpid()));
        fs::create_directories(dir + "/logs");
        port = freeLoopbackPort();
        std::ofstream c(dir + "/nginx.conf");
        // The pid file, logs and temporary paths all lie under dir, so nginx needs no write access
        // to system directories and the destructor removes everything together.
        c << "worker_processes 1;\nerror_log " << dir << "/logs/error.log warn;\npid " << dir << "/nginx.pid;\n"
          << "events { worker_connections 256; }\nhttp {\n  access_log off;\n"
          << "  client_body_temp_path " << dir << "/body; proxy_temp_path " << dir << "/proxy;\n"
          << "  fastcgi_temp_path " << dir << "/fcgi; uwsgi_temp_path " << dir << "/uwsgi; scgi_temp_path " << dir << "/scgi;\n"
          << "  upstream zor { keepalive 8;\n";
        for (int p : upstreams) c << "    server 127.0.0.1:" << p << ";\n";
        // Reusing upstream connections (keepalive 8) needs HTTP/1.1 and an empty Connection
        // header; nginx would otherwise send "close" to the instances.
        c << "  }\n  server {\n    listen 127.0.0.1:" << port << ";\n    client_max_body_size 64m;\n"
          << "    location / { proxy_pass http://zor; proxy_http_version 1.1; proxy_set_header Connection \"\"; }\n  }\n}\n";
        // Flushes the configuration to disk before nginx is started to read it.
        c.close();
        // "daemon off" keeps the nginx master as the direct child, so pid stays valid for the
        // waitpid and kill calls.
        std::vector<std::string> args = {nginxBinary(), "-p", dir, "-c", dir + "/nginx.conf", "-g", "daemon off; master_process on;"};
        std::vector<char*> argv;
        // The pointers refer to the strings inside args, which must not change or go away before
        // the spawn. posix_spawn needs the closing null and does not search PATH, hence the
        // absolute binary path.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) throw std::runtime_error("nginx");
        // Ready when it accepts connections (bounded).
        for (int i = 0; i < 500; ++i) {
            const int fd = connectTo(port);
            if (fd >= 0) {
                close(fd);
                return;
            }
            int st = 0;
            // A match means nginx has already exited, for instance over a bad configuration, and
            // has been reaped here. The loop then gives up early instead of using all its 500
            // tries of 10 ms, about five seconds.
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("nginx did not start; see " + dir + "/logs/error.log");
    }
    ~Nginx() {
        if (pid > 0) {
            ::kill(pid, SIGQUIT);
            int st = 0;
            // Waits for the graceful stop asked for by SIGQUIT, so nginx is gone before its
            // directory is removed.
            waitpid(pid, &st, 0);
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string nginxBinary() { return "/usr/sbin/nginx"; }
};

// PostgreSQL restarts under a serving instance: the pool holds connections
// the database has closed. The call that meets a broken link gets a clear
// error (503), the broken connection is thrown away, and the next calls work
// with no restart of the instance.
TEST(ServerFaults, PostgresRestartBreaksOnlyTheCallInFlight) {
    REQUIRE_POSTGRES();
    ServerOptions o;
    o.backend = DbBackend::Postgres;
    o.seed = seedSuite;
    // Eight threads leave room for the four simultaneous clients. The two-minute statement limit
    // keeps the long query of step 2 from being ended by the time-out before the restart does it.
    o.extraArgs = {"--threads", "8", "--statement-timeout-ms", "120000"};
    ServerProcess srv(o);
    const std::string db = srv.databaseName();
    const char* kRead = "SELECT COUNT(*) AS N FROM GN_EMPRE";
    constexpr int kClients = 4;
    std::vector<std::unique_ptr<Http>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<Http>(srv.port()));
        login(*clients.back());
    }
    // Several connections in the pool: the clients call at the same time.
    auto round = [&](std::vector<HttpResult>& out) {
        // Sized before the threads start: each then writes its own slot through its own client, so
        // no lock is needed. The index is captured by value because the loop goes on changing it.
        out.assign(kClients, {});
        std::vector<std::thread> ts;
        for (int i = 0; i < kClients; ++i) ts.emplace_back([&, i] { out[std::size_t(i)] = clients[std::size_t(i)]->open("DtsGnEmpre", kRead); });
        for (auto& t : ts) t.join();
    };
    std::vector<HttpResult> results;
    round(results);
    for (const auto& r : results) ASSERT_EQ(r.status, 200) << r.raw;
    const std::string before = srv.pgQuery("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = '" + db + "'");
    ASSERT_GE(std::stoi(before), 1);

    // 1. Idle connections broken by the restart: no call may fail for good.
    restartPostgres();
    // Which calls meet a broken connection is not predictable, so the first round accepts either
    // success or a 503 with the lost-connection text. Any other error fails.
    auto clearOrOk = [](const HttpResult& r) {
        if (r.status == 200) return true;
        return r.status == 503 && r.body["error"].value("message", "").find("Se perdió la conexión") != std::string::npos;
    };
    round(results);
    for (const auto& r : results) EXPECT_TRUE(clearOrOk(r)) << r.raw;
    // From here on only 200 counts: three rounds of four clients, twelve calls that must no longer
    // meet a dead connection.
    for (int k = 0; k < 3; ++k) {
        round(results);
        for (const auto& r : results) EXPECT_EQ(r.status, 200) << r.raw;
    }

    // 2. A statement running when the database goes away: that call gets the
    // clear error, the next ones work.
    HttpResult inFlight;
    std::thread slow([&] {
        // Counting two billion generated rows keeps the statement busy until the restart cuts it
        // off.
        inFlight = clients[0]->open("DtsGnEmpre", "SELECT COUNT(*) AS N FROM generate_series(1, 2000000000) AS g");
    });
    // Poll (bounded) until the statement is running in the database.
    bool running = false;
    for (int i = 0; i < 20000 && !running; ++i)
        running = srv.pgQuery(
                      "SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%generate_series%' AND pid <> pg_backend_pid() "
                      "AND datname = '" +
                      db + "'") != "0";
    ASSERT_TRUE(running);
    restartPostgres();
    // After the join, inFlight can be read and clients[0] is free for the next rounds.
    slow.join();
    EXPECT_EQ(inFlight.status, 503) << inFlight.raw;
    EXPECT_NE(inFlight.body["error"].value("message", "").find("Se perdió la conexión"), std::string::npos) << inFlight.raw;
    for (int k = 0; k < 3; ++k) {
        round(results);
        for (const auto& r : results) EXPECT_EQ(r.status, 200) << r.raw;
    }
    // Sessions live in the database: nobody had to log in again, and writes work.
    auto w = clients[1]->method("Generic", json::array({vArr({vStr("GuardarArchivoIni"), vI4(1), vStr("[TRAS REINICIO]")})}));
    EXPECT_EQ(w.status, 200) << w.raw;
    // The status alone is not enough: the method's own result must be 0 as well.
    EXPECT_EQ(w.body["result"], vI4(0)) << w.raw;
}

TEST(ServerScaleOut, TwoInstancesBehindNginxShareSessions) {
    if (!fs::exists(Nginx::nginxBinary())) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "nginx es obligatorio en CI";
        GTEST_SKIP() << "nginx no está instalado";
    }
    // Without PostgreSQL the test still runs, with both instances on one SQLite database.
    const bool pg = postgresMissing().empty();
    ServerOptions a;
    a.backend = pg ? DbBackend::Postgres : DbBackend::Sqlite;
    a.extraArgs = {"--instance", "uno"};
    a.seed = seedSuite;
    ServerProcess one(a);
    ServerOptions b;
    b.extraArgs = {"--instance", "dos"};
    // The second instance uses the first one's database and has no seed of its own. "one" must be
    // declared earlier, so that it is started first and destroyed last.
    b.shareDatabaseOf = &one;
    ServerProcess two(b);
    Nginx proxy({one.port(), two.port()});

    // Declared after the proxy and so destroyed before it, which closes this kept-alive connection
    // before nginx is asked to stop gracefully.
    httplib::Client c("127.0.0.1", proxy.port);
    c.set_keep_alive(true);
    auto m = c.Post("/v1/menu/login", json{{"user", "ANA"}, {"password", "clave-ana"}}.dump(), "application/json");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->status, 200) << m->body;
    const json args = json::array({vArr({vStr(json::parse(m->body)["session"]), vStr("ANA"), vStr("clave-ana"), vStr("C"), vI4(1),
                                         vStr("KDULVAR"), vStr("127.0.0.1"), vStr("HTTP")})});
    // nginx spreads requests in turn by default, so this call may reach a different instance from
    // the menu log-in and must find its session there.
    auto l = c.Post("/v1/method/ProgramLogin", json{{"args", args}}.dump(), "application/json");
    ASSERT_TRUE(l);
    ASSERT_EQ(l->status, 200) << l->body;
    const std::string session = json::parse(l->body)["session"];
    std::multiset<std::string> served;
    for (int i = 0; i < 8; ++i) {
        auto r = c.Post("/v1/provider/DtsGnEmpre/open", {{"X-Zor-Session", session}},
                        json{{"sql", "SELECT NOM_EMPR FROM GN_EMPRE"}, {"params", json::array()}}.dump(), "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
        served.insert(r->get_header_value("X-Zor-Instance"));
    }
    // Both instances must have served some of the eight calls with the same session. The sum of 8
    // also shows that no answer lacked the instance header or carried another name, since such a
    // value would be counted under neither.
    EXPECT_GT(served.count("uno"), 0u);
    EXPECT_GT(served.count("dos"), 0u);
    EXPECT_EQ(served.count("uno") + served.count("dos"), 8u);
}

}  // namespace
