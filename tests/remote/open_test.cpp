// Provider opens through a real server and the client's packet reader: the
// rows of a large packet arrive with their exact values (texts in UTF-8 with
// characters to escape, currency, dates, nulls), expressions take the type
// and size of the values they produced, and a statement that fails after its
// first rows answers its error, never part of the rows.
#include "support/require_backend.h"
#include "support/server_process.h"

#include "platform/remote/remoteclient.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

using namespace zortest;

namespace {

// Movements numbered 1..kRows: a text with a quote, a backslash, a tab and
// accented letters (null every seventh row), a date, an amount in cents, a
// float and a small integer. Large enough for the client to read the packet
// in pieces.
constexpr int kRows = 120000;

const char* kTable =
    "CREATE TABLE T_ABIERTO (ID INTEGER NOT NULL, NOM VARCHAR(60), FEC TIMESTAMP, VAL NUMERIC(18,2), R8 DOUBLE PRECISION, "
    "N2 SMALLINT, PRIMARY KEY (ID));"
    "CREATE TABLE T_MONEDA (ID SMALLINT NOT NULL, VAL NUMERIC(18,2), PRIMARY KEY (ID));"
    "INSERT INTO T_MONEDA (ID, VAL) VALUES (1, 12345678901234.57), (2, -98765.43), (3, 0.01), (4, 7), "
    "(5, 199999999999.99), (6, 222222222222.22), (7, 1000000000000000);";

std::string seedRows(int count, DbBackend engine) {
    // Written for both engines: no printf, dates padded by hand, the tab
    // inside the literal; PostgreSQL takes the date's text by a cast (on
    // SQLite a cast to TIMESTAMP would keep the year alone).
    const std::string date = engine == DbBackend::Postgres ? "CAST(%s AS TIMESTAMP)" : "%s";
    const std::string day = "(CASE WHEN i % 28 < 9 THEN '0' ELSE '' END || CAST(1 + i % 28 AS VARCHAR(2)))";
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
           ") "
           "INSERT INTO T_ABIERTO (ID, NOM, FEC, VAL, R8, N2) SELECT i, "
           "CASE WHEN i % 7 = 0 THEN NULL ELSE 'Nómina \"' || CAST(i AS VARCHAR(10)) || '\" \\ año\tñ' END, " +
           date.substr(0, date.find("%s")) + "'2024-05-' || " + day + " || 'T08:30:00'" + date.substr(date.find("%s") + 2) +
           ", i * 100 + 0.25, i / 8.0, i % 300 FROM n";
}

json loginItems(const std::string& key) {
    return json::array({vArr({vStr(key), vStr("ANA"), vStr("clave-ana"), vStr("C"), vI4(1), vStr("KDULVAR"), vStr("127.0.0.1"),
                              vStr("HTTP")})});
}

// ANA, allowed on company 1: the user every case logs in as.
void seedAna(ServerProcess& s) {
    s.addCompany(1, "Empresa Uno");
    s.addUser("ANA", "clave-ana", 'C');
    s.grant("ANA", 1, "0000S");
}

// A client of the server logged in as ANA (the menu, then the program log-in).
std::unique_ptr<remote::RemoteClient> anaClient(ServerProcess& server) {
    Http http(server.port());
    const std::string key = http.post("/v1/menu/login", {{"user", "ANA"}, {"password", "clave-ana"}}).body.value("session", "");
    auto login = http.method("ProgramLogin", loginItems(key));
    if (login.status != 200 || !login.body["session"].is_string()) throw std::runtime_error("log-in: " + login.raw);
    auto client = std::make_unique<remote::RemoteClient>(
        remote::Endpoint{QStringLiteral("127.0.0.1"), std::uint16_t(server.port()), false, {}});
    client->setSessionToken(QString::fromStdString(login.body["session"].get<std::string>()));
    return client;
}


class OpenTest : public ::testing::TestWithParam<DbBackend> {
protected:
    static void TearDownTestSuite() { servers.clear(); }

    // A client logged in as ANA on the server of this engine (started once per engine).
    void SetUp() override {
        ZOR_REQUIRE_BACKEND(GetParam());
        auto& slot = servers[GetParam()];
        if (!slot) {
            ServerOptions o;
            o.backend = GetParam();
            o.extraArgs = {"--statement-timeout-ms", "1500"};
            o.seed = [](ServerProcess& s) {
                s.execSql(kTable);
                s.execSql(seedRows(kRows, s.backend()));
                seedAna(s);
            };
            slot = std::make_unique<ServerProcess>(o);
        }
        server = slot.get();
        client = anaClient(*server);
    }

    remote::OpenResult open(const std::string& sql) {
        remote::OpenRequest req;
        req.sql = QString::fromStdString(sql);
        return client->providerOpen(QStringLiteral("DtsPTemporal"), req);
    }

    static std::map<DbBackend, std::unique_ptr<ServerProcess>> servers;
    ServerProcess* server = nullptr;
    std::unique_ptr<remote::RemoteClient> client;
};
std::map<DbBackend, std::unique_ptr<ServerProcess>> OpenTest::servers;

TEST_P(OpenTest, ALargePacketArrivesWithItsExactValues) {
    const auto r = open("SELECT ID, NOM, FEC, VAL, R8, N2 FROM T_ABIERTO ORDER BY ID");
    ASSERT_EQ(r.fields.size(), 6u);
    const std::vector<wire::FieldType> types = {wire::FieldType::Integer, wire::FieldType::String, wire::FieldType::DateTime,
                                                wire::FieldType::Currency, wire::FieldType::Float, wire::FieldType::SmallInt};
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(r.fields[i].type, types[i]) << i;
    ASSERT_EQ(r.rows.size(), std::size_t(kRows));
    for (int k = 1; k <= kRows; ++k) {
        const auto& row = r.rows[std::size_t(k - 1)];
        ASSERT_EQ(row.size(), 6u);
        ASSERT_EQ(row[0].toInt64(), k);
        if (k % 7 == 0) ASSERT_TRUE(row[1].isNull()) << k;
        else
            ASSERT_EQ(row[1].toString(), QStringLiteral("Nómina \"%1\" \\ año\tñ").arg(k)) << k;
        const QString day = QStringLiteral("%1").arg(1 + k % 28, 2, 10, QLatin1Char('0'));
        ASSERT_EQ(row[2].type(), rtl::VarType::DateTime);
        ASSERT_EQ(row[2].toDateTime(), wire::dateTimeFromIso("2024-05-" + day.toStdString() + "T08:30:00")) << k;
        ASSERT_EQ(row[3].type(), rtl::VarType::Currency);
        ASSERT_EQ(row[3].toCurrency().scaled, std::int64_t(k) * 1000000 + 2500) << k;
        ASSERT_EQ(row[4].toDouble(), k / 8.0) << k;
        ASSERT_EQ(row[5].type(), rtl::VarType::SmallInt);
        ASSERT_EQ(row[5].toInt64(), k % 300) << k;
    }
}

TEST_P(OpenTest, AStatementThatFailsAfterItsFirstRowsAnswersItsError) {
    // On SQLite the first hundred rows are read and written before the
    // failure; the answer is still the error alone.
    const bool sqlite = GetParam() == DbBackend::Sqlite;
    struct Case {
        std::string sql, error;  // the error's text on SQLite
    };
    const std::vector<Case> failing = {
        // Overflow at the 101st row.
        {"SELECT ID, NOM FROM T_ABIERTO WHERE CASE WHEN ID > 100 THEN abs(ID - ID - 9223372036854775807 - 1) ELSE 1 END > 0",
         "integer overflow"},
        // A computation per row that outlasts the statement's time from the 101st row on.
        {"SELECT ID, NOM FROM T_ABIERTO WHERE CASE WHEN ID > 100 THEN (WITH RECURSIVE c(x) AS (SELECT ID UNION ALL "
         "SELECT x + 1 FROM c) SELECT COUNT(*) FROM c) ELSE 1 END > 0",
         "La sentencia excedió el tiempo máximo de ejecución (1500 ms)"},
    };
    for (const auto& c : failing) {
        try {
            const auto r = open(c.sql);
            ADD_FAILURE() << "sin error, " << r.rows.size() << " filas: " << c.sql;
        } catch (const rtl::EDatabaseError& e) {
            if (sqlite) EXPECT_EQ(e.message().toStdString(), c.error);
            else
                EXPECT_FALSE(e.message().isEmpty()) << c.sql;
        }
    }
    // The connection and the server go on serving.
    EXPECT_EQ(open("SELECT ID FROM T_ABIERTO WHERE ID <= 3").rows.size(), 3u);
}

TEST_P(OpenTest, AmountsArriveAsExactCurrencyOrAsAnError) {
    // SQLite keeps these amounts as doubles, PostgreSQL as decimal text: both
    // give the amount as written, also where a double times 10,000 would not.
    const auto r = open("SELECT ID, VAL FROM T_MONEDA WHERE ID < 7 ORDER BY ID");
    ASSERT_EQ(r.fields.size(), 2u);
    ASSERT_EQ(r.fields[1].type, wire::FieldType::Currency);
    const std::vector<std::int64_t> want = {123456789012345700LL, -987654300, 100, 70000, 1999999999999900LL, 2222222222222200LL};
    ASSERT_EQ(r.rows.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(r.rows[k][1].type(), rtl::VarType::Currency) << k;
        EXPECT_EQ(r.rows[k][1].toCurrency().scaled, want[k]) << "ID " << k + 1;
    }
    // Beyond the currency's range (922,337,203,685,477.5807): an error naming the value.
    try {
        open("SELECT VAL FROM T_MONEDA WHERE ID = 7");
        ADD_FAILURE() << "sin error";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("El valor 1000000000000000"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("excede el rango de un campo de moneda"))) << e.message().toStdString();
    }
}

TEST(OpenExpressions, ExpressionsTakeTheTypeAndSizeOfTheirValues) {
    ServerOptions o;
    o.seed = [](ServerProcess& s) {
        s.execSql(kTable);
        s.execSql(seedRows(20, DbBackend::Sqlite));
        seedAna(s);
    };
    ServerProcess server(o);
    auto ana = anaClient(server);
    remote::RemoteClient& client = *ana;
    remote::OpenRequest req;
    // A text's size counts UTF-16 units, as the client's strings do: an
    // accented letter is one, a character beyond the first plane two, and a
    // byte that is not UTF-8 one (it arrives as U+FFFD).
    req.sql = QStringLiteral(
        "SELECT CASE WHEN ID = 1 THEN 'Ñandú' ELSE 'ab' END AS A, CASE WHEN ID = 2 THEN 'x' || CHAR(128512) ELSE 'y' END AS B, "
        "CASE WHEN ID = 3 THEN CAST(X'FF41' AS TEXT) ELSE '' END AS C, ID + 1 AS I, ID / 2.0 AS R, ID * 3000000000 AS W, "
        "NULL AS Z, SUM(VAL) OVER (ORDER BY ID) AS S FROM T_ABIERTO ORDER BY ID");
    const auto r = client.providerOpen(QStringLiteral("DtsPTemporal"), req);
    ASSERT_EQ(r.fields.size(), 8u);
    struct Want {
        wire::FieldType type;
        int size;
    };
    const std::vector<Want> want = {{wire::FieldType::String, 5}, {wire::FieldType::String, 3}, {wire::FieldType::String, 2}, {wire::FieldType::Integer, 0}, {wire::FieldType::Float, 0}, {wire::FieldType::LargeInt, 0}, {wire::FieldType::String, 1}, {wire::FieldType::Float, 0}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r.fields[i].type, want[i].type) << i;
        EXPECT_EQ(r.fields[i].size, want[i].size) << i;
    }
    ASSERT_EQ(r.rows.size(), 20u);
    EXPECT_EQ(r.rows[0][0].toString(), QStringLiteral("Ñandú"));
    EXPECT_EQ(r.rows[1][1].toString(), QStringLiteral("x") + QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(r.rows[2][2].toString(), QString(QChar(0xFFFD)) + QStringLiteral("A"));
    EXPECT_EQ(r.rows[19][5].toInt64(), 20 * 3000000000LL);
    EXPECT_TRUE(r.rows[0][6].isNull());
}

std::string paramName(const ::testing::TestParamInfo<DbBackend>& i) { return backendName(i.param); }
INSTANTIATE_TEST_SUITE_P(Engines, OpenTest, ::testing::Values(DbBackend::Sqlite, DbBackend::Postgres), paramName);

}  // namespace

// SQLite keeps what it is given: a number in a date column, a real past 64
// bits in an integer one. Such a cell is the call's clear error, never a
// packet the client cannot read or a wrapped number.
TEST(OpenOddCells, NumbersTheFieldCannotHoldAreErrors) {
    ServerOptions o;
    o.seed = [](ServerProcess& s) {
        s.execSql(
            "CREATE TABLE T_RARO (ID INTEGER NOT NULL, FEC TIMESTAMP, N INTEGER, PRIMARY KEY (ID));"
            "INSERT INTO T_RARO (ID, FEC, N) VALUES (1, 45000, 1), (2, 45000.5, 2), (3, '2024-01-31T00:00:00', 1e30), "
            "(4, '2024-01-31T00:00:00', 2.6);");
        seedAna(s);
    };
    ServerProcess server(o);
    auto ana = anaClient(server);
    remote::RemoteClient& client = *ana;
    struct Case {
        const char* sql;
        const char* error;  // end of the message; "" = opens
    };
    const Case cases[] = {
        {"SELECT FEC FROM T_RARO WHERE ID = 1", "El valor 45000 no es una fecha válida"},
        {"SELECT FEC FROM T_RARO WHERE ID = 2", "El valor 45000.5 no es una fecha válida"},
        {"SELECT N FROM T_RARO WHERE ID = 3", "El valor 1e+30 excede el rango de un campo entero"},
        {"SELECT N FROM T_RARO WHERE ID = 4", ""},
    };
    for (const auto& c : cases) {
        remote::OpenRequest req;
        req.sql = QString::fromUtf8(c.sql);
        try {
            const auto r = client.providerOpen(QStringLiteral("DtsPTemporal"), req);
            EXPECT_STREQ(c.error, "") << c.sql;
            ASSERT_EQ(r.rows.size(), 1u);
            EXPECT_EQ(r.rows[0][0].toInt64(), 3) << c.sql;  // 2.6 rounded
        } catch (const rtl::EDatabaseError& e) {
            EXPECT_EQ(e.message().toStdString(), c.error) << c.sql;
        }
    }
}
