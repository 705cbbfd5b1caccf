#include "platform/remote/classregistry.h"
#include "platform/remote/remoteclient.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using remote::ClassRegistry;

TEST(ClassRegistry, DefaultsAndFileOverride) {
    QTemporaryDir dir;
    const QString path = dir.filePath("classes.ini");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("; clases\n[{80598444-ecfa-4a5c-8b64-d7c8b5fc1df1}]\nPort=9300\n\n[{11111111-2222-3333-4444-555555555555}]\nProgID=Otro.Servidor\nPort=9400\n");
    f.close();
    qputenv("ZOR_CLASS_REGISTRY", path.toLocal8Bit());
    auto& r = ClassRegistry::instance();
    r.reload();
    struct Case {
        const char* progId;
        const char* classId;
        int port;
    } cases[] = {
        {"KDulvar.KDulvarDmr", "{892AEB17-966F-449F-B417-2675417F8AE4}", 8211},
        {"kdulvarbd.kdulvar", "{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}", 9300},
        {"Otro.Servidor", "{11111111-2222-3333-4444-555555555555}", 9400},
        {"No.Registrado", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.progIdToClassId(c.progId), QString(c.classId)) << c.progId;
        EXPECT_EQ(r.defaultPort(c.classId), c.port) << c.progId;
    }
    EXPECT_EQ(r.classIdToProgId("{892aeb17-966f-449f-b417-2675417f8ae4}"), "KDulvar.KDulvarDmr");
    EXPECT_EQ(r.classIdToProgId("{00000000-0000-0000-0000-000000000001}"), "");
    qunsetenv("ZOR_CLASS_REGISTRY");
    r.reload();
}

// A connection refreshes the registry before it looks a class up: another
// file, or the same file changed, is read again; an unchanged one keeps the
// classes registered in code.
TEST(ClassRegistry, RefreshReadsAnotherOrAChangedFileOnly) {
    QTemporaryDir dir;
    const QString bridge = "{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}";
    auto write = [&](const QString& name, const QByteArray& port) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) ADD_FAILURE() << name.toStdString();
        f.write("[" + bridge.toLatin1() + "]\nPort=" + port + "\n");
    };
    auto& r = ClassRegistry::instance();
    write("a.ini", "9300");
    qputenv("ZOR_CLASS_REGISTRY", dir.filePath("a.ini").toLocal8Bit());
    r.refresh();
    EXPECT_EQ(r.defaultPort(bridge), 9300);
    r.registerClass("Otro.Servidor", "{11111111-2222-3333-4444-555555555555}", 9400);
    r.refresh();
    EXPECT_EQ(r.defaultPort("{11111111-2222-3333-4444-555555555555}"), 9400) << "unchanged file, nothing re-read";
    write("a.ini", "19301");  // another size: changed whatever the clock's resolution
    r.refresh();
    EXPECT_EQ(r.defaultPort(bridge), 19301);
    EXPECT_EQ(r.defaultPort("{11111111-2222-3333-4444-555555555555}"), 0);
    write("b.ini", "9302");
    qputenv("ZOR_CLASS_REGISTRY", dir.filePath("b.ini").toLocal8Bit());
    r.refresh();
    EXPECT_EQ(r.defaultPort(bridge), 9302);
    ASSERT_TRUE(QFile::remove(dir.filePath("b.ini")));
    r.refresh();
    EXPECT_EQ(r.defaultPort(bridge), 8212) << "a removed file leaves the defaults";
    qunsetenv("ZOR_CLASS_REGISTRY");
    r.reload();
}

TEST(ClassRegistry, EndpointParsing) {
    auto& r = ClassRegistry::instance();
    const QString cls = "{892AEB17-966F-449F-B417-2675417F8AE4}";
    struct Case {
        const char* computer;
        const char* host;
        int port;
    } cases[] = {{"", "127.0.0.1", 8211}, {"  ", "127.0.0.1", 8211}, {"servidor", "servidor", 8211}, {"10.0.0.5:9000", "10.0.0.5", 9000}};
    for (const auto& c : cases) {
        const auto e = r.endpointFor(cls, c.computer);
        EXPECT_EQ(e.host, QString(c.host)) << c.computer;
        EXPECT_EQ(e.port, c.port) << c.computer;
    }
    for (const char* bad : {"host:", "host:0", "host:70000", "host:abc", "a b"}) EXPECT_THROW(r.endpointFor(cls, bad), rtl::EOleException) << bad;
    EXPECT_THROW(r.endpointFor("{00000000-0000-0000-0000-000000000009}", ""), rtl::EOleException);
}

TEST(Guid, ParseAndFormat) {
    auto g = remote::Guid::parse("{892aeb17-966f-449f-b417-2675417f8ae4}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->toString(), "{892AEB17-966F-449F-B417-2675417F8AE4}");
    EXPECT_FALSE(remote::Guid::parse("{892AEB17-966F-449F-B417}"));
    EXPECT_FALSE(remote::Guid::parse("{892AEB17-966F-449F-B417-2675417F8AEZ}"));
    EXPECT_TRUE(remote::Guid().isNull());
}

TEST(RemoteClient, RefusedConnectionNamesHostAndPort) {
    // Port 1 on loopback is not served: the connection is refused at once.
    remote::ClientOptions o;
    o.connectTimeoutMs = 2000;
    remote::RemoteClient c({"127.0.0.1", 1, false, {}}, o);
    try {
        c.health();
        FAIL();
    } catch (const rtl::EOleException& e) {
        EXPECT_TRUE(e.message().contains("127.0.0.1:1")) << e.message().toStdString();
        EXPECT_TRUE(e.message().startsWith("No se pudo comunicar")) << e.message().toStdString();
    }
}
