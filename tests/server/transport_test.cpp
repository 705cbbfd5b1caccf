// Attacks on the transport of the application server and the bridge, sent as
// raw HTTP to real processes: each request of the table meets its refusal
// and the server goes on serving; slow and many clients do not starve a
// health check; a flood of Set_Appserver does not evict a working client;
// concurrent wrong passwords verify no more than the limit; requests right
// behind an answer are each answered once, in order; SIGTERM with
// idle clients ends at once and lets a call in flight finish.
#include "support/require_backend.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

using namespace zortest;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

void seed(ServerProcess& s) {
    s.addCompany(1, "Empresa Uno");
    s.addUser("ANA", "clave-ana", 'C');
    s.grant("ANA", 1, "0000S");
}

ServerOptions options(DbBackend b, std::vector<std::string> extra = {}) {
    ServerOptions o;
    o.backend = b;
    o.extraArgs = std::move(extra);
    o.seed = seed;
    return o;
}

json loginItems(const std::string& user, const std::string& pw) {
    return json::array({vArr({vStr(""), vStr(user), vStr(pw), vStr("C"), vI4(1), vStr("KDULVAR"), vStr("127.0.0.1"), vStr("HTTP")})});
}

std::string programSession(Http& h) {
    auto r = h.method("ProgramLogin", loginItems("ANA", "clave-ana"));
    if (!r.body.contains("session")) throw std::runtime_error("ProgramLogin sin sesión: " + r.raw);
    return r.body["session"];
}

// ---- a raw HTTP client, with a source address of its choice -----------------

int connectFrom(int port, const char* source = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, source, &src.sin_addr);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(std::uint16_t(port));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

struct Raw {
    int status = 0;  // 0: no answer within the time
    std::string body;
    bool closed = false;  // the server closed the connection after the answer
};

// Reads one answer (by its Content-Length), then whether the connection
// closes, all within `ms`.
Raw readAnswer(int fd, int ms) {
    Raw r;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    std::string in;
    std::size_t need = std::string::npos, headEnd = std::string::npos;
    auto readMore = [&]() -> int {  // 1 read, 0 closed, -1 time out or error
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return -1;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) return -1;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            in.append(buf, std::size_t(n));
            return 1;
        }
        return n == 0 ? 0 : (errno == ECONNRESET ? 0 : -1);
    };
    for (;;) {
        if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
            r.status = std::atoi(in.substr(9, 3).c_str());
            const auto cl = in.find("Content-Length: ");
            need = headEnd + 4 + (cl != std::string::npos && cl < headEnd ? std::stoul(in.substr(cl + 16)) : 0);
        }
        if (need != std::string::npos && in.size() >= need) break;
        const int got = readMore();
        if (got <= 0) {
            if (got == 0) r.closed = true;
            if (need == std::string::npos) r.status = 0;
            return r;
        }
    }
    r.body = in.substr(headEnd + 4, need - headEnd - 4);
    const bool closeSaid = in.substr(0, headEnd).find("Connection: close") != std::string::npos;
    if (closeSaid) {
        int got = 0;
        while ((got = readMore()) == 1) {}
        r.closed = got == 0;
    }
    return r;
}

Raw exchange(int port, const std::string& text, int ms = 10000, const char* source = "127.0.0.1") {
    const int fd = connectFrom(port, source);
    if (fd < 0) return {};
    Raw r;
    if (sendAll(fd, text)) r = readAnswer(fd, ms);
    ::close(fd);
    return r;
}

std::string post(const std::string& path, const std::string& body, const std::string& extra = "Content-Type: application/json\r\n") {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string nestedArgs(int levels) {
    std::string t = R"({"args":[)";
    for (int i = 0; i < levels; ++i) t += R"({"t":"arr","v":[)";
    for (int i = 0; i < levels; ++i) t += "]}";
    return t + "]}";
}

std::string messageOf(const Raw& r) {
    const json j = json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("error") ? j["error"].value("message", "") : std::string();
}

class Transport : public ::testing::TestWithParam<DbBackend> {
protected:
    void SetUp() override { ZOR_REQUIRE_BACKEND(GetParam()); }
};

// ---- the table of requests ----------------------------------------------------

TEST_P(Transport, EveryHostileRequestMeetsItsRefusalAndTheServerGoesOn) {
    ServerProcess srv(options(GetParam(), {"--max-body", "1048576", "--max-headers", "50", "--max-header-bytes", "16384"}));
    Http h(srv.port());
    const std::string session = programSession(h);
    const std::string nested = nestedArgs(20000);  // 360 KB
    ASSERT_GT(nested.size(), 300000u);
    std::string manyHeaders;
    for (int i = 0; i < 51; ++i) manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* text;  // part of the message
        bool closes;       // the server closes the connection after its answer
    };
    const Case cases[] = {
        {"nested arrays to an unknown method: refused before the body is read", post("/v1/method/NoSuchMethod", nested), 404,
         "Método desconocido", false},
        {"nested arrays to a method without a session: the token first", post("/v1/method/BuscarFechaServidor", nested), 401,
         "Sesión no válida", false},
        {"nested arrays to a provider without a session", post("/v1/provider/DtsPTemporal/open", nested), 401, "Sesión no válida", false},
        {"nested arrays to ProgramLogin", post("/v1/method/ProgramLogin", nested), 400, "más de 64 niveles", false},
        {"nested arrays to the menu log-in", post("/v1/menu/login", nested), 400, "más de 64 niveles", false},
        {"nested arrays with a session", post("/v1/method/Generic", nested, json + "X-Zor-Session: " + session + "\r\n"), 400,
         "más de 64 niveles", false},
        {"a declared body of 99999999999 bytes", "POST /v1/menu/login HTTP/1.1\r\nHost: x\r\n" + json + "Content-Length: 99999999999\r\n\r\n",
         413, "tamaño máximo", true},
        {"two Content-Length", "POST /v1/menu/login HTTP/1.1\r\nHost: x\r\n" + json + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
         400, "más de un Content-Length", true},
        {"Transfer-Encoding with Content-Length",
         "POST /v1/menu/login HTTP/1.1\r\nHost: x\r\n" + json + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n{}", 400,
         "Transfer-Encoding", true},
        {"a chunked body", "POST /v1/menu/login HTTP/1.1\r\nHost: x\r\n" + json + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         411, "Content-Length", true},
        {"a text/plain log-in", post("/v1/menu/login", R"({"user":"ANA","password":"x"})", "Content-Type: text/plain\r\n"), 415, "JSON",
         true},
        {"a form log-in", post("/v1/menu/login", "user=ANA&password=x", "Content-Type: application/x-www-form-urlencoded\r\n"), 415,
         "JSON", true},
        {"a log-in without Content-Type", post("/v1/menu/login", R"({"user":"ANA","password":"x"})", ""), 415, "JSON", true},
        {"too many headers", "GET /v1/health HTTP/1.1\r\n" + manyHeaders + "\r\n", 431, "encabezados", true},
        {"a header of 20 KB", "GET /v1/health HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431, "tamaño máximo", true},
        {"headers that never end", "GET /v1/health HTTP/1.1\r\n" + std::string(40000, 'a'), 431, "tamaño máximo", true},
        {"HTTP/2.0", "GET /v1/health HTTP/2.0\r\n\r\n", 505, "Versión", true},
        {"a method the server does not have", "DELETE /v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 405, "Método HTTP", false},
        {"bad JSON", post("/v1/menu/login", "{not json"), 400, "JSON", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Raw r = exchange(srv.port(), c.request);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_NE(messageOf(r).find(c.text), std::string::npos) << r.body;
        if (c.closes) {
            EXPECT_TRUE(r.closed);
        }
        ASSERT_EQ(Http(srv.port()).get("/v1/health").status, 200) << "the server stopped serving";
    }
    ASSERT_TRUE(srv.running());
    EXPECT_EQ(h.method("BuscarFechaServidor", json::array()).status, 401);  // no session header on this client
    h.session = session;
    EXPECT_EQ(h.method("BuscarFechaServidor", json::array()).status, 200);
}

// An answer past --max-answer is not sent: a clear error instead.
TEST_P(Transport, AnAnswerPastTheCapIsAClearErrorAndTheServerGoesOn) {
    ServerProcess srv(options(GetParam(), {"--max-answer", "200000"}));
    Http h(srv.port());
    h.session = programSession(h);
    const std::string big = GetParam() == DbBackend::Postgres ? "SELECT repeat('x', 300000) AS T" : "SELECT hex(randomblob(150000)) AS T";
    auto r = h.open("DtsPTemporal", big);
    EXPECT_EQ(r.status, 500) << r.raw.substr(0, 300);
    EXPECT_NE(r.body["error"].value("message", "").find("excede el tamaño máximo permitido (200000 bytes, opción max-answer)"),
              std::string::npos)
        << r.raw.substr(0, 300);
    auto ok = h.open("DtsPTemporal", "SELECT 1 AS UNO");
    EXPECT_EQ(ok.status, 200) << ok.raw;
}

TEST_P(Transport, TheBridgeRelaysNoAnswerPastItsCap) {
    ServerProcess srv(options(GetParam()));
    BridgeProcess bridge({"--upstream-port", std::to_string(srv.port()), "--max-answer", "200000"});
    Http h(bridge.port());
    h.clientId = "cliente-grande";
    ASSERT_EQ(h.method("Set_Appserver", json::array({vStr("HTTP"), vStr("127.0.0.1:" + std::to_string(srv.port()))})).status, 200);
    h.session = programSession(h);
    const std::string big = GetParam() == DbBackend::Postgres ? "SELECT repeat('x', 300000) AS T" : "SELECT hex(randomblob(150000)) AS T";
    auto r = h.open("DtsPTemporal", big);
    EXPECT_EQ(r.status, 500) << r.raw.substr(0, 300);
    EXPECT_NE(r.body["error"].value("message", "").find("max-answer"), std::string::npos) << r.raw.substr(0, 300);
    EXPECT_EQ(h.open("DtsPTemporal", "SELECT 1 AS UNO").status, 200);
}

// ---- slow and many clients ------------------------------------------------------

TEST(TransportSlow, SlowAndManyConnectionsDoNotStarveTheHealthCheck) {
    ServerProcess srv(options(DbBackend::Sqlite, {"--header-timeout-ms", "1500", "--max-connections-per-address", "300",
                                                  "--threads", "2", "--max-threads", "4"}));
    // 1,100 connections from five other addresses, each holding half a
    // request's head (a byte now and then would be the same: the deadline
    // covers the whole head).
    std::vector<int> slow;
    const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    for (int i = 0; i < 1100; ++i) {
        const int fd = connectFrom(srv.port(), sources[i % 5]);
        ASSERT_GE(fd, 0) << i;
        ASSERT_TRUE(sendAll(fd, "POST /v1/menu/login HTTP/1.1\r\nHo"));
        slow.push_back(fd);
    }
    const Raw health = exchange(srv.port(), "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 3000);
    EXPECT_EQ(health.status, 200) << "the health check starved";
    // A log-in, which takes a worker and the database, gets through as well.
    Http h(srv.port());
    EXPECT_EQ(h.post("/v1/menu/login", {{"user", "ANA"}, {"password", "clave-ana"}}).status, 200);
    // Every slow head ends at its deadline with 408.
    int timedOut = 0;
    for (int fd : slow) {
        const Raw r = readAnswer(fd, 10000);
        if (r.status == 408 && r.closed) ++timedOut;
        ::close(fd);
    }
    EXPECT_EQ(timedOut, 1100);
}

// A client that asks for a large answer and never reads it holds its worker
// until the write time-out, no longer: with a single worker, the next call
// is served once that one gives up, and the reader-less connection is closed.
TEST(TransportSlow, AClientThatNeverReadsItsAnswerHoldsTheWorkerNoLongerThanTheWriteTimeout) {
    ServerProcess srv(options(DbBackend::Sqlite, {"--threads", "1", "--max-threads", "1", "--write-timeout-ms", "1000"}));
    Http h(srv.port());
    const std::string session = programSession(h);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;  // the client's side fills at once
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(std::uint16_t(srv.port()));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
    const std::string body = R"({"sql":"SELECT hex(randomblob(4000000)) AS T","params":[],"table":""})";
    ASSERT_TRUE(sendAll(fd, "POST /v1/provider/DtsPTemporal/open HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nX-Zor-Session: " +
                                session + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    // The only worker is busy writing 8 MB nobody reads; the health check
    // waits for it to give up.
    const Raw health = exchange(srv.port(), "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 20000);
    EXPECT_EQ(health.status, 200) << "the worker stayed with the client that does not read";
    // What the reader-less client gets now ends before its Content-Length.
    const Raw cut = readAnswer(fd, 20000);
    EXPECT_TRUE(cut.closed);
    EXPECT_LT(cut.body.size(), 8000000u);
    ::close(fd);
}

TEST(TransportSlow, OneAddressGetsNoMoreConnectionsThanItsCap) {
    ServerProcess srv(options(DbBackend::Sqlite, {"--max-connections-per-address", "20"}));
    std::vector<int> held;
    for (int i = 0; i < 20; ++i) {
        const int fd = connectFrom(srv.port(), "127.0.0.9");
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    // The 21st is told why and closed at once.
    const Raw refused = exchange(srv.port(), "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 5000, "127.0.0.9");
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(messageOf(refused).find("Demasiadas conexiones abiertas desde la dirección 127.0.0.9"), std::string::npos) << refused.body;
    // Another address is served.
    EXPECT_EQ(exchange(srv.port(), "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 5000, "127.0.0.10").status, 200);
    ::close(held.back());
    held.pop_back();
    // A place freed is taken again (the close reaches the server first).
    const auto until = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (Clock::now() < until && status != 200)
        status = exchange(srv.port(), "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 5000, "127.0.0.9").status;
    EXPECT_EQ(status, 200);
    for (int fd : held) ::close(fd);
}

// ---- log-in ---------------------------------------------------------------------

TEST_P(Transport, ConcurrentWrongPasswordsVerifyNoMoreThanTheLimitAndLockOnlyTheirAddress) {
    ServerProcess srv(options(GetParam(), {"--login-max-failures", "5", "--login-lock-seconds", "600"}));
    std::atomic<int> wrong{0}, locked{0}, other{0};
    std::vector<std::thread> threads;
    const std::string body = R"({"user":"ANA","password":"no-es"})";
    for (int i = 0; i < 40; ++i)
        threads.emplace_back([&] {
            const Raw r = exchange(srv.port(), post("/v1/menu/login", body), 60000, "127.0.0.20");
            const std::string m = messageOf(r);
            if (r.status == 401 && m == "Usuario o clave incorrectos") ++wrong;
            else if (r.status == 401 && m.find("bloqueado") != std::string::npos)
                ++locked;
            else
                ++other;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 5);  // five verifications, never more
    EXPECT_EQ(locked.load(), 35);
    EXPECT_EQ(other.load(), 0);
    // The right password from that address is locked out too ...
    const std::string right = R"({"user":"ANA","password":"clave-ana"})";
    const Raw again = exchange(srv.port(), post("/v1/menu/login", right), 30000, "127.0.0.20");
    EXPECT_EQ(again.status, 401);
    EXPECT_NE(messageOf(again).find("bloqueado"), std::string::npos);
    // ... but the user logs in from another address: the attacker cannot lock
    // everyone out.
    EXPECT_EQ(exchange(srv.port(), post("/v1/menu/login", right), 30000, "127.0.0.21").status, 200);
    EXPECT_EQ(exchange(srv.port(), post("/v1/method/ProgramLogin", json{{"args", loginItems("ANA", "clave-ana")}}.dump()), 30000,
                       "127.0.0.22")
                  .status,
              200);
}

// Behind a trusted proxy the failed log-ins count per forwarded address; a
// client that is not a trusted proxy cannot choose its address that way.
TEST(TransportLogin, OnlyATrustedProxyNamesTheClientsAddress) {
    ServerProcess srv(options(DbBackend::Sqlite, {"--trusted-proxies", "127.0.0.30", "--login-max-failures", "2",
                                                  "--login-lock-seconds", "600"}));
    auto login = [&](const char* source, const std::string& forwarded, const std::string& password) {
        const std::string extra = "Content-Type: application/json\r\nX-Forwarded-For: " + forwarded + "\r\n";
        return exchange(srv.port(), post("/v1/menu/login", json{{"user", "ANA"}, {"password", password}}.dump(), extra), 30000, source);
    };
    EXPECT_EQ(login("127.0.0.30", "10.1.1.1", "mal").status, 401);
    EXPECT_EQ(login("127.0.0.30", "192.0.2.7, 10.1.1.1", "mal").status, 401);  // the last hop is the proxy's own
    EXPECT_NE(messageOf(login("127.0.0.30", "10.1.1.1", "clave-ana")).find("bloqueado"), std::string::npos);
    EXPECT_EQ(login("127.0.0.30", "10.1.1.2", "clave-ana").status, 200);
    // Not a trusted proxy: the header is ignored, the peer's address counts.
    EXPECT_EQ(login("127.0.0.31", "10.1.1.1", "clave-ana").status, 200);
}

// A flood of unknown-user log-ins holds no database connection while the
// hashes are verified: a data call on the one connection goes through
// while the flood is still being verified.
TEST_P(Transport, LogInsInProgressHoldNoDatabaseConnection) {
    ServerProcess srv(options(GetParam(), {"--db-connections", "1", "--login-max-failures", "1000"}));
    Http h(srv.port());
    h.session = programSession(h);
    std::atomic<int> done{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> flood;
    const int n = 96;
    for (int i = 0; i < n; ++i)
        flood.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            exchange(srv.port(), post("/v1/menu/login", R"({"user":"NADIE)" + std::to_string(i) + R"(","password":"x"})"), 60000);
            ++done;
        });
    go = true;
    // Once the flood is under way, a call on the single database connection
    // is answered before the flood ends: the verifications (each as costly
    // as a real one) hold no connection, only the short reads and writes
    // around them do.
    int answered = 0;
    int doneWhenFirstAnswered = n;
    for (int i = 0; i < 5; ++i) {
        auto r = h.open("DtsPTemporal", "SELECT 1 AS UNO");
        if (r.status == 200) ++answered;
        if (i == 0) doneWhenFirstAnswered = done.load();
    }
    for (auto& t : flood) t.join();
    EXPECT_EQ(answered, 5);
    EXPECT_LT(doneWhenFirstAnswered, n) << "the data call waited for the whole flood";
}

// ---- the bridge ---------------------------------------------------------------------

TEST_P(Transport, AFloodOfSetAppserverDoesNotEvictAWorkingClientsRoute) {
    ServerProcess srv(options(GetParam()));
    BridgeProcess bridge({"--upstream-port", std::to_string(srv.port())});
    Http victim(bridge.port());
    victim.clientId = "cliente-real";
    const std::string upstream = "127.0.0.1:" + std::to_string(srv.port());
    ASSERT_EQ(victim.method("Set_Appserver", json::array({vStr("HTTP"), vStr(upstream)})).status, 200);
    victim.session = programSession(victim);
    ASSERT_EQ(victim.method("BuscarFechaServidor", json::array()).status, 200);

    Http attacker(bridge.port());
    for (int i = 0; i < 10001; ++i) {
        attacker.clientId = "intruso-" + std::to_string(i);
        ASSERT_EQ(attacker.method("Set_Appserver", json::array({vStr("HTTP"), vStr(upstream)})).status, 200) << i;
    }
    EXPECT_EQ(victim.method("BuscarFechaServidor", json::array()).status, 200);
    auto rows = victim.open("DtsGnEmpre", "SELECT COD_EMPR FROM GN_EMPRE");
    EXPECT_EQ(rows.status, 200) << rows.raw;
    // The flood's own oldest routes went first.
    attacker.clientId = "intruso-0";
    EXPECT_EQ(attacker.method("BuscarFechaServidor", json::array()).status, 409);
    attacker.clientId = "intruso-10000";
    EXPECT_EQ(attacker.method("BuscarFechaServidor", json::array()).status, 401);  // routed, no session
}

TEST_P(Transport, TheBridgeRefusesTheNestingAttackAndGoesOn) {
    ServerProcess srv(options(GetParam()));
    BridgeProcess bridge({"--upstream-port", std::to_string(srv.port())});
    const std::string client = "X-Zor-Client: c1\r\nContent-Type: application/json\r\n";
    const Raw set = exchange(bridge.port(), post("/v1/method/Set_Appserver", nestedArgs(20000), client));
    EXPECT_EQ(set.status, 400);
    EXPECT_NE(messageOf(set).find("más de 64 niveles"), std::string::npos) << set.body;
    const std::string route = json{{"args", json::array({vStr("HTTP"), vStr("127.0.0.1:" + std::to_string(srv.port()))})}}.dump();
    ASSERT_EQ(exchange(bridge.port(), post("/v1/method/Set_Appserver", route, client)).status, 200);
    // Relayed to the server, which refuses it before reading it.
    const Raw relayed = exchange(bridge.port(), post("/v1/method/NoSuchMethod", nestedArgs(20000), client));
    EXPECT_EQ(relayed.status, 404);
    EXPECT_EQ(Http(bridge.port()).get("/v1/health").status, 200);
    EXPECT_EQ(Http(srv.port()).get("/v1/health").status, 200);
}

// ---- stopping -------------------------------------------------------------------------

// A kept-alive connection goes back to the serving threads after each answer;
// what is already read of the next request (a head in pieces, two requests
// in one write, a refused head) stays with it. Each answer comes once and in
// order, with one serving thread or many. --follow-ms, a setting of older
// versions, still loads and changes nothing.
TEST(TransportKeepAlive, RequestsBehindAnAnswerAreEachAnsweredOnceInOrder) {
    // The statuses of `count` answers read from fd, in order (0 for each one
    // missing after `ms`).
    auto readAnswers = [](int fd, int count, int ms) {
        std::vector<int> statuses;
        std::string in;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (int(statuses.size()) < count) {
            const auto headEnd = in.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const auto cl = in.find("Content-Length: ");
                const std::size_t length = cl != std::string::npos && cl < headEnd ? std::stoul(in.substr(cl + 16)) : 0;
                if (in.size() >= headEnd + 4 + length) {
                    statuses.push_back(std::atoi(in.substr(9, 3).c_str()));
                    in.erase(0, headEnd + 4 + length);
                    continue;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            char buf[65536];
            ssize_t n = 0;
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0 || (n = ::recv(fd, buf, sizeof buf, 0)) <= 0) break;
            in.append(buf, std::size_t(n));
        }
        statuses.resize(std::size_t(count), 0);
        return statuses;
    };
    const std::string health = "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string unknown = "GET /v1/nada HTTP/1.1\r\nHost: x\r\n\r\n";
    for (const std::vector<std::string>& setting : {std::vector<std::string>{"--max-threads", "1"}, {"--threads", "4"}, {"--follow-ms", "300"}}) {
        SCOPED_TRACE(setting[0] + " " + setting[1]);
        ServerProcess srv(options(DbBackend::Sqlite, setting));
        const int fd = connectFrom(srv.port());
        ASSERT_GE(fd, 0);
        // One by one, each right behind the previous answer.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(sendAll(fd, i == 1 ? unknown : health));
            EXPECT_EQ(readAnswers(fd, 1, 10000), std::vector<int>{i == 1 ? 404 : 200}) << "request " << i;
        }
        // Two requests in one write: both, in order.
        ASSERT_TRUE(sendAll(fd, unknown + health));
        EXPECT_EQ(readAnswers(fd, 2, 10000), (std::vector<int>{404, 200}));
        // A head in two pieces, the second after the wait of a short setting.
        ASSERT_TRUE(sendAll(fd, health.substr(0, 10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the client's own pause, not a wait for the server
        ASSERT_TRUE(sendAll(fd, health.substr(10)));
        EXPECT_EQ(readAnswers(fd, 1, 10000), std::vector<int>{200});
        // A refused head right behind an answer is refused, and closes.
        ASSERT_TRUE(sendAll(fd, health + "POST /v1/health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
        EXPECT_EQ(readAnswers(fd, 2, 10000), (std::vector<int>{200, 411}));
        ::close(fd);
    }
}

// ---- serving threads ----------------------------------------------------------------

namespace {

// Sends, on a connection of its own, a call whose statement sleeps `seconds`
// in the database; the socket, or -1.
int sendSleepingCall(const ServerProcess& srv, const std::string& session, const std::string& seconds) {
    const std::string body = json{{"sql", "SELECT COUNT(*) AS N FROM pg_sleep(" + seconds + "), generate_series(1, 3) AS zorsleep"},
                                  {"params", json::array()}}
                                 .dump();
    const int fd = connectFrom(srv.port());
    if (fd >= 0 && !sendAll(fd, post("/v1/provider/DtsPTemporal/open", body,
                                     "Content-Type: application/json\r\nX-Zor-Session: " + session + "\r\n"))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits, up to 20 s, until `count` of those statements run in the database at once.
bool sleepingStatementsRun(const ServerProcess& srv, int count) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
        if (srv.pgQuery("SELECT COUNT(*) FROM pg_stat_activity WHERE query LIKE '%zorsleep%' AND state = 'active' AND pid <> pg_backend_pid()") ==
            std::to_string(count))
            return true;
    }
    return false;
}

}  // namespace

// A call that holds its thread (here a statement that sleeps in the
// database) leaves the next ready connection a thread while the maximum
// allows: one is added whenever the last free one starts serving. At the
// maximum, ready connections wait and are served in turn.
TEST(TransportThreads, SlowCallsGetThreadsUpToTheMaximumAndTheRestWaitTheirTurn) {
    ZOR_REQUIRE_BACKEND(DbBackend::Postgres);
    for (const int most : {3, 1}) {
        SCOPED_TRACE("--max-threads " + std::to_string(most));
        ServerProcess srv(options(DbBackend::Postgres, {"--threads", "1", "--max-threads", std::to_string(most)}));
        Http h(srv.port());
        const std::string session = programSession(h);
        const int slowCalls = most == 1 ? 1 : most - 1;
        std::vector<int> slow;
        for (int i = 0; i < slowCalls; ++i) {
            slow.push_back(sendSleepingCall(srv, session, most == 1 ? "2" : "3"));
            ASSERT_GE(slow.back(), 0);
        }
        ASSERT_TRUE(sleepingStatementsRun(srv, slowCalls)) << "the statements never ran at once";
        const Raw health = exchange(srv.port(), "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 20000);
        EXPECT_EQ(health.status, 200);
        // Below the maximum the health check did not wait for the slow calls
        // (none has answered yet); at it, it came after the one thread's call.
        // All are looked at before any answer is waited for.
        for (const int fd : slow) {
            pollfd p{fd, POLLIN, 0};
            EXPECT_EQ(::poll(&p, 1, 0) == 1, most == 1) << "health check after " << health.status;
        }
        for (const int fd : slow) {
            const Raw r = readAnswer(fd, 20000);
            EXPECT_EQ(r.status, 200) << r.body;
            ::close(fd);
        }
    }
}

// A request that arrived whole within its deadline is served even when every
// thread was busy until after it: its connection waited for a thread, not for
// its client, and closing it would lose the call.
TEST(TransportThreads, ARequestThatArrivedInTimeWaitsForAThreadPastItsDeadline) {
    ZOR_REQUIRE_BACKEND(DbBackend::Postgres);
    ServerProcess srv(options(DbBackend::Postgres, {"--threads", "1", "--max-threads", "1", "--header-timeout-ms", "1000"}));
    Http h(srv.port());
    const std::string session = programSession(h);
    const int slow = sendSleepingCall(srv, session, "3");
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(sleepingStatementsRun(srv, 1)) << "the statement never started";
    // Sent whole at once; the one thread is busy for about 3 s, past the 1 s.
    const Raw health = exchange(srv.port(), "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 20000);
    EXPECT_EQ(health.status, 200) << "the waiting request was dropped";
    EXPECT_EQ(readAnswer(slow, 20000).status, 200);
    ::close(slow);
}

TEST(TransportStop, SigtermWithIdleKeptAliveClientsEndsAtOnce) {
    ServerProcess srv(options(DbBackend::Sqlite, {"--keep-alive-ms", "30000"}));
    std::vector<std::unique_ptr<Http>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<Http>(srv.port()));
        ASSERT_EQ(idle.back()->get("/v1/health").status, 200);
    }
    const auto t0 = Clock::now();
    EXPECT_EQ(srv.stop(), 0);
    const auto took = Clock::now() - t0;
    // Idle connections are closed at once, not after their 30 s.
    EXPECT_LT(took, std::chrono::seconds(2)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST(TransportStop, SigtermLetsACallInFlightFinish) {
    ZOR_REQUIRE_BACKEND(DbBackend::Postgres);
    ServerProcess srv(options(DbBackend::Postgres));
    Http h(srv.port());
    const std::string session = programSession(h);
    const int fd = sendSleepingCall(srv, session, "1.5");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sleepingStatementsRun(srv, 1)) << "the statement never started";
    auto stopped = std::async(std::launch::async, [&] { return srv.stop(); });
    const Raw r = readAnswer(fd, 20000);
    ::close(fd);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("\"rows\""), std::string::npos) << r.body;
    EXPECT_EQ(stopped.get(), 0);
}

// ---- --init ---------------------------------------------------------------------------

TEST(TransportInit, InitCreatesTheSchemaAndExits) {
    const fs::path dir = fs::temp_directory_path() / ("zor-init-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string db = (dir / "zor.db").string();
    std::string err;
    const auto t0 = Clock::now();
    EXPECT_EQ(ServerProcess::runBinary({"--db", db, "--init"}, "", &err), 0) << err;
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));
    EXPECT_TRUE(fs::exists(db));
    // The tables are there: an administration command that needs them works.
    EXPECT_EQ(ServerProcess::runBinary({"--db", db, "--add-company", "1", "Empresa Uno"}, "", &err), 0) << err;
    // Run again on the same file: nothing to create, still exits cleanly.
    EXPECT_EQ(ServerProcess::runBinary({"--db", db, "--init"}, "", &err), 0) << err;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Engines, Transport, ::testing::Values(DbBackend::Sqlite, DbBackend::Postgres),
                         [](const auto& i) { return std::string(backendName(i.param)); });

}  // namespace
