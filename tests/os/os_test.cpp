/*
 * Checks the platform layer that lets Windows-style paths, INI files, registry keys, DLL names and
 * program launches work on Linux, plus a few machine queries. The file-based tests work in
 * temporary folders and often use a second instance to prove that data reached the disk. Several
 * tests steer the code through process-wide state, namely the suite root, environment variables
 * and the launch hook, so they must not run concurrently within one process.
 */
#include "platform/os/os.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT leaves only this helper, so the caller carries on with the failure recorded. The
// file is flushed and closed on return, ready to be read.
void touch(const QString& path, const QByteArray& content = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives each test a fresh tree whose names mix upper and lower case, so a lookup that respected
// case would miss them on a Linux file system.
class SuitePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        ASSERT_TRUE(QDir(root).mkpath("ORVANE/Version"));
        ASSERT_TRUE(QDir(root).mkpath("ORVANE/consultas"));
        touch(root + "/ORVANE/Version/Textos.INI");
        os::setSuiteRoot(root);
    }
    // Drops the override, so that the later environment test is not answered with this deleted
    // folder.
    void TearDown() override { os::setSuiteRoot(QString()); }
    QTemporaryDir tmp;
    QString root;
};

}  // namespace

TEST_F(SuitePathTest, ResolvesComponentsIgnoringCase) {
    // Components that exist take their spelling on disk, and missing ones stay as typed: in
    // "c:\Orvane\Version\help.ini" Orvane becomes ORVANE, but help.ini is kept. The drive and "."
    // vanish, and a trailing separator survives.
    const std::pair<const char*, QString> cases[] = {
        {"c:\\Orvane\\Version\\textos.ini", "/ORVANE/Version/Textos.INI"},
        {"C:\\ORVANE\\Version\\Textos.ini", "/ORVANE/Version/Textos.INI"},
        {"c:\\Orvane\\Version\\help.ini", "/ORVANE/Version/help.ini"},
        {"c:\\Orvane\\Consultas\\", "/ORVANE/consultas/"},
        {"c:\\Orvane\\Consultas\\FRMDULVAR\\q1.kqb", "/ORVANE/consultas/FRMDULVAR/q1.kqb"},
        {"c:/orvane/./version", "/ORVANE/Version"},
        {"\\Nuevo\\Dir\\a.txt", "/Nuevo/Dir/a.txt"},
    };
    for (const auto& [win, rel] : cases) EXPECT_EQ(os::suitePath(win), root + rel) << win;
    EXPECT_EQ(os::suiteRoot(), QDir::cleanPath(root));
}

TEST_F(SuitePathTest, RefusesLeavingTheRoot) {
    // The last path would still lie inside the root once resolved, yet it must be refused too: the
    // ".." itself is enough.
    for (const char* bad : {"c:\\Orvane\\..\\..\\etc\\passwd", "..\\x", "c:\\Orvane\\Consultas\\..\\secret"}) {
        try {
            os::suitePath(bad);
            ADD_FAILURE() << bad;
        } catch (const rtl::EOSError& e) {
            // The message quotes the path as the caller wrote it, not its translated form.
            EXPECT_EQ(e.message(), QStringLiteral("La ruta '%1' sale de la carpeta de la suite").arg(bad));
        }
    }
}

TEST(SuiteRoot, FromEnvironment) {
    // The trailing slash must be gone from the result.
    qputenv("ZOR_SUITE_ROOT", "/tmp/zor-root-test/");
    EXPECT_EQ(os::suiteRoot(), "/tmp/zor-root-test");
    qunsetenv("ZOR_SUITE_ROOT");
    // With ZOR_SUITE_ROOT unset, the root falls back to the "orvane" folder under XDG_DATA_HOME.
    qputenv("XDG_DATA_HOME", "/tmp/xdg");
    EXPECT_EQ(os::suiteRoot(), "/tmp/xdg/orvane");
}

TEST(MemIniFile, CaseInsensitiveAndTextRoundTrip) {
    // The comments, the blank line and the spaces around "=" are deliberate: the first two must
    // survive rewriting, while "Puerto = 587" comes back as "Puerto=587".
    const QString text = "; cabecera\r\n[Correo]\r\nSMTP=mail.example\r\nPuerto = 587\r\n; nota\r\n\r\n[GRILLA]\r\nColorFoco=$00FF00FF\r\n";
    os::MemIniFile ini(text);
    EXPECT_EQ(ini.readString("CORREO", "smtp"), "mail.example");
    EXPECT_EQ(ini.readInteger("correo", "PUERTO", 0), 587);
    EXPECT_EQ(ini.readInteger("correo", "SMTP", -1), -1);  // not an integer
    EXPECT_EQ(ini.readString("nada", "x", "def"), "def");
    EXPECT_EQ(ini.readString("correo", "falta", "def"), "def");
    EXPECT_FALSE(ini.readBool("correo", "falta", false));
    EXPECT_TRUE(ini.sectionExists("grilla"));
    EXPECT_FALSE(ini.sectionExists("AYUDAS"));
    EXPECT_TRUE(ini.valueExists("Grilla", "colorfoco"));
    EXPECT_EQ(ini.readSections(), QStringList({"Correo", "GRILLA"}));
    EXPECT_EQ(ini.readSection("CORREO"), QStringList({"SMTP", "Puerto"}));
    EXPECT_EQ(ini.readSectionValues("correo"), QStringList({"SMTP=mail.example", "Puerto=587"}));

    ini.writeString("CORREO", "smtp", "otro");  // keeps the first spelling
    ini.writeString("correo", "Usuario", "ana");
    ini.writeBool("Nueva", "Activa", true);
    // The new key goes after the last non-blank line of its section, here the "; nota" comment, so
    // the blank line still separates the sections. A new section is appended at the end, and true
    // is stored as 1.
    EXPECT_EQ(ini.text(),
              "; cabecera\r\n[Correo]\r\nSMTP=otro\r\nPuerto=587\r\n; nota\r\nUsuario=ana\r\n\r\n[GRILLA]\r\n"
              "ColorFoco=$00FF00FF\r\n[Nueva]\r\nActiva=1\r\n");
    EXPECT_TRUE(ini.readBool("nueva", "activa"));
    ini.deleteKey("correo", "PUERTO");
    EXPECT_FALSE(ini.valueExists("correo", "puerto"));
    ini.eraseSection("grilla");
    EXPECT_FALSE(ini.sectionExists("GRILLA"));

    os::MemIniFile copy(ini.text());
    EXPECT_EQ(copy.text(), ini.text());
    // A key containing "=" could not be told apart from the separator when the line is read back.
    EXPECT_THROW(ini.writeString("s", "a=b", "x"), rtl::EOSError);
    ini.writeString("s", "k", "line1\nline2");  // one line per value
    EXPECT_EQ(os::MemIniFile(ini.text()).readString("s", "k"), "line1 line2");
}

TEST(MemIniFile, LfInputAndEmptyStart) {
    os::MemIniFile ini;
    ini.setStrings({"[PARAMETROS]", "TitReport=Reporte de Descuentos"});
    EXPECT_EQ(ini.readString("parametros", "titreport"), "Reporte de Descuentos");
    // Replaces the whole content, so [PARAMETROS] is gone from the text below. LF input comes out
    // as CRLF, and the unterminated last line gains an ending.
    ini.setText("[A]\nx=1\n[B]\ny=2");
    EXPECT_EQ(ini.readString("b", "Y"), "2");
    EXPECT_EQ(ini.text(), "[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    os::MemIniFile empty;
    empty.writeString("PARAMETROS", "TitReport", "T");
    EXPECT_EQ(empty.text(), "[PARAMETROS]\r\nTitReport=T\r\n");
}

TEST(IniFile, WriteThenReadThroughSecondInstance) {
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/textos.ini";
    {
        os::IniFile a(file);  // missing file: empty
        EXPECT_TRUE(a.readSections().isEmpty());
        a.writeString("GRILLA", "ColorFilaA", "clWindow");
        a.writeInteger("GRILLA", "Ancho", 12);
    }
    os::IniFile b(file);
    EXPECT_EQ(b.readString("grilla", "colorfilaa"), "clWindow");
    EXPECT_EQ(b.readInteger("Grilla", "ANCHO"), 12);
    os::IniFile c(file);
    // The deletion reaches the file while c is still alive and without updateFile; b then reloads
    // to pick it up.
    c.deleteKey("grilla", "ancho");
    b.reload();
    EXPECT_FALSE(b.valueExists("grilla", "ancho"));

    // Latin-1 input is read; output is UTF-8.
    const QString latin = tmp.path() + "/latin.ini";
    // Byte F3 is "ó" in Latin-1 but cannot stand before "m" in UTF-8, so the input is not valid
    // UTF-8. After updateFile the letter is stored as C3 B3.
    touch(latin, QByteArray("[CORREO]\r\nASUNTO=N\xF3mina\r\n"));
    os::IniFile l(latin);
    EXPECT_EQ(l.readString("correo", "asunto"), QString::fromUtf8("Nómina"));
    l.updateFile();
    EXPECT_EQ(readAll(latin), QByteArray("[CORREO]\r\nASUNTO=N\xC3\xB3mina\r\n"));

    // Constructing on an unreachable path must not throw; the error appears only when a write
    // needs the file.
    os::IniFile bad("/nonexistent-dir-zor/x.ini");
    EXPECT_THROW(bad.writeString("a", "b", "c"), rtl::EOSError);
}

TEST(Registry, WriteReadClearAcrossInstances) {
    QTemporaryDir tmp;
    // The "sub" folder does not exist yet, so the registry has to create it when it stores the
    // file.
    const QString file = tmp.path() + "/sub/registry.ini";
    qputenv("ZOR_REGISTRY_FILE", file.toLocal8Bit());
    const QString key = "Software\\Orvane\\CoSymUndoAsq";
    os::Registry host;
    // Opening with false must not create the key, which the next line confirms; reading with no
    // key open throws.
    EXPECT_FALSE(host.openKey(key, false));
    EXPECT_FALSE(host.keyExists(key));
    EXPECT_THROW(host.readString("CusVerK"), rtl::EOSError);
    ASSERT_TRUE(host.openKey(key, true));
    host.writeString("CusVerK", "menu-123");

    os::Registry plugin;
    // A leading backslash is optional and case is ignored. The parent key below counts as existing
    // although only its subkey was created.
    EXPECT_TRUE(plugin.keyExists("\\software\\ORVANE\\cosymundoasq"));
    EXPECT_TRUE(plugin.keyExists("software\\orvane"));
    ASSERT_TRUE(plugin.openKey("SOFTWARE\\orvane\\COSYMUNDOASQ", false));
    EXPECT_TRUE(plugin.valueExists("cusverk"));
    EXPECT_EQ(plugin.readString("CUSVERK"), "menu-123");
    // An empty value still exists; only deleteValue removes it, and a second deletion returns
    // false.
    plugin.writeString("CusVerK", "");
    EXPECT_EQ(host.readString("CusVerK"), "");  // the other instance sees the clear
    EXPECT_TRUE(host.valueExists("CusVerK"));
    EXPECT_TRUE(plugin.deleteValue("cusverk"));
    EXPECT_FALSE(host.valueExists("CusVerK"));
    EXPECT_FALSE(plugin.deleteValue("cusverk"));
    plugin.closeKey();
    EXPECT_THROW(plugin.writeString("x", "y"), rtl::EOSError);
    EXPECT_TRUE(QFile::exists(file));
    qunsetenv("ZOR_REGISTRY_FILE");
}

TEST(Library, LoadsByWindowsName) {
    // The extension is dropped in whatever case, while the base name keeps its own, since the file
    // system will distinguish it.
    EXPECT_EQ(os::libraryFileName("ZorParams.dll"), "libZorParams.so");
    EXPECT_EQ(os::libraryFileName("zorsrlocal.DLL"), "libzorsrlocal.so");
    // A folder already set in the environment wins over the build's probe folder.
    if (qEnvironmentVariable("ZOR_LIB_DIR").isEmpty()) qputenv("ZOR_LIB_DIR", ZOR_PROBE_DIR);
    os::LibHandle h = os::loadLibrary("ZorOsProbe.dll");
    ASSERT_NE(h, nullptr) << os::lastLoadError().toStdString();
    using Fn = int (*)();
    // The type must match the C function in probe.c, which returns 42; its C linkage keeps the
    // exported name plain.
    auto fn = reinterpret_cast<Fn>(os::getProcAddress(h, "ZorProbeAnswer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(os::getProcAddress(h, "NoSuchFunction"), nullptr);
    EXPECT_TRUE(os::lastLoadError().contains("NoSuchFunction"));
    os::freeLibrary(h);

    EXPECT_EQ(os::loadLibrary("ZorNoExiste.dll"), nullptr);
    EXPECT_TRUE(os::lastLoadError().contains("libZorNoExiste.so")) << os::lastLoadError().toStdString();
    EXPECT_EQ(os::loadLibrary(""), nullptr);
    EXPECT_FALSE(os::lastLoadError().isEmpty());
}

TEST(Launch, HookRecordsArgumentVector) {
    QString program;
    QStringList args;
    // The hook writes to locals by reference, so it must be replaced before the test returns.
    os::setLaunchHook([&](const QString& p, const QStringList& a) {
        program = p;
        args = a;
        return true;
    });
    // Spaces and quotes must arrive as one argument, with no shell splitting or quoting in
    // between.
    const QString cond = "AND COD_EMPL=15 AND NOM = \"JUAN PEREZ\"";
    QString error;
    EXPECT_TRUE(os::startProgram("prog.exe", {cond}, QString(), &error));
    EXPECT_EQ(program, "prog.exe");
    EXPECT_EQ(args, QStringList({cond}));
    EXPECT_TRUE(os::openDocument("/tmp/a file; rm -rf x.pdf"));
    EXPECT_EQ(program, "xdg-open");
    EXPECT_EQ(args, QStringList({"/tmp/a file; rm -rf x.pdf"}));
    // A hook that returns false counts as a failed start, and the caller must still get an error
    // text.
    os::setLaunchHook([](const QString&, const QStringList&) { return false; });
    EXPECT_FALSE(os::startProgram("x", {}, QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    // An empty hook restores real launching, so the missing program below fails in the operating
    // system.
    os::setLaunchHook({});
    EXPECT_FALSE(os::startProgram("/nonexistent/zor-program", {"a"}, QString(), &error));
    EXPECT_TRUE(error.startsWith("No fue posible ejecutar '/nonexistent/zor-program'")) << error.toStdString();
}

TEST(Machine, UserAndComputerNamesAreKnown) {
    EXPECT_FALSE(os::userName().isEmpty());
    EXPECT_FALSE(os::computerName().isEmpty());
}

TEST(Machine, FirstIPv4IsADottedQuad) {
    static const QRegularExpression ipv4("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$");
    const auto m = ipv4.match(os::firstIPv4());
    ASSERT_TRUE(m.hasMatch()) << os::firstIPv4().toStdString();
    // The pattern alone would accept 999, so each part is also checked against 255.
    for (int i = 1; i <= 4; ++i) EXPECT_LE(m.captured(i).toInt(), 255);
}

TEST(Machine, MemoryStatusIsConsistent) {
    const os::MemoryStatus mem = os::memoryStatus();
    EXPECT_GT(mem.totalPhysical, 0u);
    EXPECT_LE(mem.availablePhysical, mem.totalPhysical);
    EXPECT_GE(mem.memoryLoad, 0);
    EXPECT_LE(mem.memoryLoad, 100);
}

// The value -1 marks a folder that cannot be queried, which keeps it distinct from a full disk
// with 0 bytes free.
TEST(Machine, FreeDiskSpaceOfAFolderOrMinusOneWithoutIt) {
    EXPECT_GT(os::freeDiskSpace("/tmp"), 0);
    EXPECT_EQ(os::freeDiskSpace("/nonexistent-zor"), -1);
}
