// The client never loses a call to an idle connection the server closes: the
// server's keep-alive time is short here (200 ms), and each call leaves
// exactly that long after the answer before it, on the connection the client
// keeps. Calls that change something (an exit recorded, a delta) are among
// them: none may fail, on either engine.
#include "support/require_backend.h"
#include "support/server_process.h"

#include "platform/remote/remoteclient.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace zortest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kKeepAliveMs = 200;

void seedAna(ServerProcess& s) {
    s.execSql("CREATE TABLE T_LLAMA (ID INTEGER NOT NULL, HILO INTEGER, PRIMARY KEY (ID));");
    s.addCompany(1, "Empresa Uno");
    s.addUser("ANA", "clave-ana", 'C');
    s.grant("ANA", 1, "0000S");
}

class KeepAlive : public ::testing::TestWithParam<DbBackend> {
protected:
    void SetUp() override { ZOR_REQUIRE_BACKEND(GetParam()); }
};

TEST_P(KeepAlive, CallsExactlyAtTheServersKeepAliveTimeNeverFail) {
    ServerOptions o;
    o.backend = GetParam();
    o.extraArgs = {"--keep-alive-ms", std::to_string(kKeepAliveMs), "--delta-tables", "T_LLAMA"};  // the deltas' own table
    o.seed = seedAna;
    ServerProcess srv(o);

    // Four clients side by side, fifty calls each: two hundred calls at the
    // boundary in the time of fifty.
    constexpr int kClients = 4, kCalls = 50;
    std::atomic<int> failures{0}, done{0};
    std::vector<std::string> errors(kClients);
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            try {
                remote::Endpoint ep;
                ep.host = QStringLiteral("127.0.0.1");
                ep.port = std::uint16_t(srv.port());
                remote::RemoteClient client(ep);
                auto login = client.callMethod(QStringLiteral("ProgramLogin"),
                                               {rtl::Variant(rtl::VariantArray{
                                                   rtl::Variant(QString()), rtl::Variant(QStringLiteral("ANA")),
                                                   rtl::Variant(QStringLiteral("clave-ana")), rtl::Variant(QStringLiteral("C")),
                                                   rtl::Variant(std::int32_t(1)), rtl::Variant(QStringLiteral("KDULVAR")),
                                                   rtl::Variant(QStringLiteral("127.0.0.1")), rtl::Variant(QStringLiteral("HTTP"))})});
                if (client.sessionToken().isEmpty()) throw std::runtime_error("sin sesión");
                auto last = Clock::now();
                for (int i = 0; i < kCalls; ++i) {
                    // The keep-alive time after the last answer, give or take
                    // a millisecond in steps of 50 µs, so that some calls
                    // leave as the server closes the connection.
                    const auto offset = std::chrono::microseconds((i * 7 + t * 13) % 40 * 50 - 1000);
                    std::this_thread::sleep_until(last + std::chrono::milliseconds(kKeepAliveMs) + offset);
                    try {
                        switch (i % 3) {
                            case 0: client.callMethod(QStringLiteral("BuscarFechaServidor"), {}); break;
                            case 1: {
                                remote::OpenRequest rq;
                                rq.sql = QStringLiteral("SELECT COUNT(*) AS N FROM GN_EMPRE");
                                client.providerOpen(QStringLiteral("DtsPTemporal"), rq);
                                break;
                            }
                            default: {
                                // A write: never sent twice, so it must not
                                // meet a closing connection at all.
                                remote::ApplyRequest rq;
                                rq.sql = QStringLiteral("SELECT ID, HILO FROM T_LLAMA");
                                rq.table = QStringLiteral("T_LLAMA");
                                rq.fields = {{QStringLiteral("ID"), wire::FieldType::Integer, 0, true, true},
                                             {QStringLiteral("HILO"), wire::FieldType::Integer, 0, false, false}};
                                remote::Change c;
                                c.kind = remote::ChangeKind::Insert;
                                c.values = {{QStringLiteral("ID"), rtl::Variant(std::int32_t(t * 1000 + i))},
                                            {QStringLiteral("HILO"), rtl::Variant(std::int32_t(t))}};
                                rq.delta = {c};
                                const auto r = client.providerApply(QStringLiteral("DtsPTemporal"), rq);
                                if (r.applied != 1) throw std::runtime_error("delta no aplicado");
                            }
                        }
                    } catch (const rtl::Exception& e) {
                        ++failures;
                        errors[t] = e.message().toStdString();
                    } catch (const std::exception& e) {
                        ++failures;
                        errors[t] = e.what();
                    }
                    last = Clock::now();
                    ++done;
                }
            } catch (const rtl::Exception& e) {
                errors[t] = "log-in: " + e.message().toStdString();
                failures += 1000;
            } catch (const std::exception& e) {
                errors[t] = std::string("log-in: ") + e.what();
                failures += 1000;
            }
        });
    for (auto& th : threads) th.join();
    for (const auto& e : errors) EXPECT_TRUE(e.empty()) << e;
    EXPECT_EQ(done.load(), kClients * kCalls);
    EXPECT_EQ(failures.load(), 0);
    // Every write went through exactly once.
    EXPECT_EQ(srv.queryValue("SELECT COUNT(*) FROM T_LLAMA"), std::to_string(kClients * (kCalls / 3)));
}

// The server does close an idle connection at its keep-alive time: a client
// that ignores the server's Keep-Alive header and sends late still gets its
// safe call through, on a fresh connection.
TEST_P(KeepAlive, ASafeCallOnAConnectionTheServerClosedIsSentAgain) {
    ServerOptions o;
    o.backend = GetParam();
    o.extraArgs = {"--keep-alive-ms", std::to_string(kKeepAliveMs)};
    o.seed = seedAna;
    ServerProcess srv(o);
    remote::Endpoint ep;
    ep.host = QStringLiteral("127.0.0.1");
    ep.port = std::uint16_t(srv.port());
    remote::RemoteClient client(ep);
    for (int i = 0; i < 5; ++i) {
        client.health();
        // Well past the keep-alive time: the server has closed the connection.
        std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(kKeepAliveMs * 2));
    }
    EXPECT_NO_THROW(client.health());
}

INSTANTIATE_TEST_SUITE_P(Engines, KeepAlive, ::testing::Values(DbBackend::Sqlite, DbBackend::Postgres),
                         [](const auto& i) { return std::string(backendName(i.param)); });

}  // namespace
