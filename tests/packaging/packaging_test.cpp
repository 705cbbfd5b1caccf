// The Debian packages of packaging/, made by cpack from this build: their
// names, dependencies and contents, the systemd unit against what the package
// ships, and the programs unpacked into a temporary root (dpkg-deb -x, as an
// installation lays them out): every binary finds its libraries there, the
// server runs from there (--init reads the packed schema, it answers a
// request) and the host loads the packed plug-in and companions.
//
// One case: cpack runs once, and each step needs the ones before it.
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace zortest;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs a command; fails the test (with its output) when it does not exit 0.
std::string run(const std::vector<std::string>& args) {
    std::string out;
    const int rc = runCommand(args, &out);
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(rc, 0) << line << "\n"
                     << out;
    return out;
}

std::string field(const fs::path& deb, const std::string& name) {
    std::string v = run({"dpkg-deb", "-f", deb.string(), name});
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
}

// The value of "Key=" in a unit file's lines.
std::string unitValue(const std::string& unit, const std::string& key) {
    std::istringstream in(unit);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

bool isElf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "zor-pkg-XXXXXX").string();
        if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
        path = t;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

struct Package {
    const char* name;
    std::vector<std::string> depends;  // each must appear in Depends
    std::vector<std::string> files;    // paths under the root
};

const std::vector<Package>& expectedPackages() {
    static const std::vector<Package> p = {
        {"zorappserver",
         {"adduser", "libsqlite3-0", "libsodium23", "libqt6core6", "libcpp-httplib0.11"},
         {"usr/bin/zorappserver", "usr/share/zorappserver/schema/server.sql", "usr/share/zorappserver/schema/suite.sql",
          "usr/share/zorappserver/schema/roles.sql", "usr/lib/systemd/system/zorappserver.service",
          "etc/orvane/zorappserver.conf"}},
        {"orvane-dulvar",
         {"orvane-companions (= " ZOR_PACKAGE_VERSION ")", "fonts-liberation2", "libqt6widgets6", "libqt6printsupport6"},
         {"usr/lib/orvane/bin/zorhost", "usr/bin/zorhost", "usr/lib/orvane/lib/libCDulvar.so"}},
        {"orvane-companions",
         {"libqt6core6"},
         {"usr/lib/orvane/lib/libZorParams.so", "usr/lib/orvane/lib/libZorError.so", "usr/lib/orvane/lib/libzorsrlocal.so",
          "usr/lib/orvane/lib/libZorNota.so", "usr/lib/orvane/lib/libzorbstr.so"}},
    };
    return p;
}

TEST(Packages, BuiltInspectedAndRunUnpacked) {
    TempDir tmp;
    const fs::path out = tmp.path / "debs", root = tmp.path / "root";
    run({ZOR_CPACK, "-G", "DEB", "--config", ZOR_CPACK_CONFIG, "-B", out.string()});
    ASSERT_FALSE(HasFailure());
    const std::string arch = [] {
        std::string a = run({"dpkg", "--print-architecture"});
        return a.substr(0, a.find('\n'));
    }();

    // Names, versions, dependencies, contents; everything unpacked into one root.
    for (const auto& p : expectedPackages()) {
        SCOPED_TRACE(p.name);
        const fs::path deb = out / (std::string(p.name) + "_" ZOR_PACKAGE_VERSION "_" + arch + ".deb");
        ASSERT_TRUE(fs::exists(deb)) << deb;
        EXPECT_EQ(field(deb, "Package"), p.name);
        EXPECT_EQ(field(deb, "Version"), ZOR_PACKAGE_VERSION);
        const std::string depends = field(deb, "Depends");
        for (const auto& d : p.depends) EXPECT_TRUE(contains(depends, d)) << "Depends: " << depends << "\nfalta " << d;
        EXPECT_FALSE(contains(depends, "orvane-dulvar")) << depends;
        const std::string listing = run({"dpkg-deb", "-c", deb.string()});
        for (const auto& f : p.files) EXPECT_TRUE(contains(listing, " ./" + f)) << f << "\n"
                                                                                << listing;
        run({"dpkg-deb", "-x", deb.string(), root.string()});
    }
    ASSERT_FALSE(HasFailure());

    // The host finds its folder through /usr/bin/zorhost; the plug-in is in ../lib beside it.
    EXPECT_EQ(fs::canonical(root / "usr/bin/zorhost"), fs::canonical(root / "usr/lib/orvane/bin/zorhost"));

    // The unit starts what the package ships, with its settings file, as the user its postinst creates.
    const fs::path serverDeb = out / ("zorappserver_" ZOR_PACKAGE_VERSION "_" + arch + ".deb");
    {
        const std::string unit = readText(root / "usr/lib/systemd/system/zorappserver.service");
        const std::string exec = unitValue(unit, "ExecStart");
        EXPECT_EQ(exec.substr(0, exec.find(' ')), "/usr/bin/zorappserver");
        const auto config = exec.find("--config ");
        ASSERT_NE(config, std::string::npos) << exec;
        const std::string conf = exec.substr(config + 9, exec.find(' ', config + 9) - config - 9);
        EXPECT_TRUE(fs::exists(root / conf.substr(1))) << conf;
        EXPECT_TRUE(contains(run({"dpkg-deb", "-I", serverDeb.string(), "conffiles"}), conf));
        // The database the settings name lies where the unit lets the service write.
        std::string db;
        {
            std::istringstream in(readText(root / conf.substr(1)));
            std::string line;
            while (std::getline(in, line)) {
                const auto eq = line.find('=');
                if (eq != std::string::npos && line.substr(0, line.find_first_of(" =")) == "db")
                    db = line.substr(line.find_first_not_of(' ', eq + 1));
            }
        }
        EXPECT_EQ(db.rfind(unitValue(unit, "ReadWritePaths") + "/", 0), 0u) << db;
        EXPECT_EQ(db.rfind("/var/lib/" + unitValue(unit, "StateDirectory") + "/", 0), 0u) << db;
        const std::string user = unitValue(unit, "User");
        ASSERT_FALSE(user.empty());
        bool created = false;
        std::istringstream postinst(run({"dpkg-deb", "-I", serverDeb.string(), "postinst"}));
        for (std::string line; std::getline(postinst, line);)
            created = created || (contains(line, "adduser --system") && line.size() > user.size() &&
                                  line.compare(line.size() - user.size() - 1, std::string::npos, " " + user) == 0);
        EXPECT_TRUE(created) << "el postinst no crea el usuario " << user;
    }

    // Every binary finds each library it needs, none from the build or source tree.
    int binaries = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || !isElf(e.path())) continue;
        ++binaries;
        const std::string ldd = run({"ldd", e.path().string()});
        EXPECT_FALSE(contains(ldd, "not found")) << e.path() << "\n"
                                                 << ldd;
        EXPECT_FALSE(contains(ldd, ZOR_BUILD_DIR)) << e.path() << "\n"
                                                   << ldd;
        EXPECT_FALSE(contains(ldd, ZOR_TEST_SOURCE_DIR)) << e.path() << "\n"
                                                         << ldd;
    }
    EXPECT_GT(binaries, 0);

    // The unpacked server: --init must read the packed schema (a table added to
    // it shows up), and it decodes and answers a request.
    {
        std::ofstream(root / "usr/share/zorappserver/schema/suite.sql", std::ios::app)
            << "\nCREATE TABLE IF NOT EXISTS ZZ_EMPAQUE (X INTEGER);\n";
        setenv("ZOR_BIN_DIR", (root / "usr/bin").c_str(), 1);
        ServerProcess srv;
        EXPECT_EQ(srv.queryValue("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ZZ_EMPAQUE'"), "1");
        Http http(srv.port());
        const auto r = http.post("/v1/menu/login", {{"user", "NADIE"}, {"password", "otra"}});
        EXPECT_EQ(r.status, 401) << r.raw;
        EXPECT_EQ(r.body["error"]["message"], "Usuario o clave incorrectos") << r.raw;

        // The unpacked host logs in, loads the packed plug-in (which loads the
        // packed companions: no ZOR_LIB_DIR points elsewhere) and unloads it.
        srv.addCompany(1, "Empresa Uno");
        srv.addUser("ANA", "secreta", 'C');
        srv.grant("ANA", 1, "0000S");
        const fs::path home = tmp.path / "home";
        fs::create_directories(home);
        std::string log;
        const int rc = runCommand({"/usr/bin/env", "-u", "ZOR_LIB_DIR", "-u", "LD_LIBRARY_PATH", "QT_QPA_PLATFORM=offscreen",
                                   "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                   "XDG_DATA_HOME=" + (home / ".local/share").string(), "ZOR_PW=secreta",
                                   (root / "usr/bin/zorhost").string(), "--server", "127.0.0.1:" + std::to_string(srv.port()),
                                   "--user", "ANA", "--password-env", "ZOR_PW", "--company", "1", "--type", "C",
                                   "--flags", "0000S", "--quit-after-load"},
                                  &log);
        EXPECT_EQ(rc, 0) << log;
    }

    // The month-end run: the template unit starts the packed zorcierre with
    // the instance's name; that command, started once as the unit states it
    // (the instance "prueba", its settings in a folder of the test), writes
    // the report of the configured period under a name that carries it, and
    // the remittance lists beside it.
    {
        const std::string unit = readText(root / "usr/lib/systemd/system/orvane-dulvar-cierre@.service");
        const std::string timer = readText(root / "usr/lib/systemd/system/orvane-dulvar-cierre@.timer");
        EXPECT_EQ(unitValue(unit, "Type"), "oneshot");
        EXPECT_FALSE(unitValue(timer, "OnCalendar").empty()) << timer;
        EXPECT_EQ(unitValue(timer, "WantedBy"), "timers.target");
        EXPECT_TRUE(fs::exists(root / "usr/share/orvane-dulvar/cierre.conf.ejemplo"));
        std::string exec = unitValue(unit, "ExecStart");
        ASSERT_EQ(exec.rfind("/usr/lib/orvane/bin/zorcierre ", 0), 0u) << exec;
        EXPECT_TRUE(fs::exists(root / exec.substr(1, exec.find(' ') - 1)));
        std::vector<std::string> command;
        {
            std::istringstream words(exec);
            for (std::string w; words >> w;) command.push_back(w == "%i" ? "prueba" : w);
        }
        command[0] = (root / command[0].substr(1)).string();

        setenv("ZOR_BIN_DIR", ZOR_TEST_BIN_DIR, 1);
        // The demo database; its summary names company 1's heads, the signatories.
        std::vector<std::string> jefes;
        ServerOptions demoOptions;
        demoOptions.seed = [&jefes](ServerProcess& s) {
            std::string resumen;
            if (runCommand({std::string(ZOR_TEST_BIN_DIR) + "/zordemo", "--db", s.dbPath(), "--size", "1"}, &resumen) != 0)
                throw std::runtime_error("zordemo: " + resumen);
            static const std::regex jefe(R"(^\s*empresa 1\s+(\d+)\s.*\(jefatura\))");
            std::istringstream in(resumen);
            std::smatch m;
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, m, jefe)) jefes.push_back(m[1]);
        };
        ServerProcess demo(demoOptions);
        ASSERT_GE(jefes.size(), 2u);
        const fs::path etc = tmp.path / "cierres", salida = tmp.path / "reportes";
        fs::create_directories(etc);
        std::ofstream(etc / "prueba.clave") << "Nomina.Demo.2024\n";
        fs::permissions(etc / "prueba.clave", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        std::ofstream(etc / "prueba.params") << "nature=Egreso\naccounting=1\nprocess=1\nunit=9\n"
                                                "prototypes=146,147,148,149,151,150,153,154,155,304\ntitle=CIERRE\ncdp=CDP-1\n"
                                             << "signatory1=" << jefes[0] << "\nsignatory2=" << jefes[1] << "\n";
        std::ofstream(etc / "prueba.conf") << "# prueba\nSERVIDOR=127.0.0.1:" << demo.port()
                                           << "\nUSUARIO=NOMINA\nEMPRESA=1\nTIPO=C\nPERMISOS=0000S\nREPORTE=4\nFORMATO=pdf\n"
                                           << "PARAMETROS=" << (etc / "prueba.params").string() << "\nPERIODO=2024-06\n"
                                           << "SALIDA=" << salida.string() << "\nLISTAS_TERCEROS=S\n";
        const fs::path home = tmp.path / "home-cierre", runtime = tmp.path / "run-cierre";
        fs::create_directories(home);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        std::vector<std::string> args = {"/usr/bin/env", "-u", "ZOR_LIB_DIR", "-u", "LD_LIBRARY_PATH", "-u", "DISPLAY",
                                         "QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                         "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                         "XDG_RUNTIME_DIR=" + runtime.string(), "ZOR_CIERRE_ETC=" + etc.string()};
        args.insert(args.end(), command.begin(), command.end());
        std::string log;
        const int rc = runCommand(args, &log);
        EXPECT_EQ(rc, 0) << log;
        const fs::path pdf = salida / "prueba-2024-06.pdf";
        ASSERT_TRUE(fs::exists(pdf)) << log;
        EXPECT_EQ(readText(pdf).rfind("%PDF", 0), 0u);
        EXPECT_TRUE(contains(log, "01/06/2024 a 30/06/2024")) << log;
        EXPECT_TRUE(fs::exists(salida / "prueba-2024-06-terceros" / "resumen_terceros.csv")) << log;
        // The password never travels on the command line.
        EXPECT_FALSE(contains(readText(root / "usr/lib/orvane/bin/zorcierre"), "--password "));
    }
}

}  // namespace
