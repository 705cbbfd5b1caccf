/*
 * Runs a real server program for a test, manages its database and talks to it over HTTP.
 * ServerProcess makes a temporary folder, settles on a database, spawns the binary on port 0 and
 * learns the port from its LISTENING line; SQL files and the seed follow. PostgreSQL databases
 * come from one cluster per test process, started on first use. Administration commands run the
 * same binary as a short-lived child, while execSql and queryValue go straight to the database.
 * Http keeps one connection and turns replies into status, raw text and JSON.
 */
#include "server_process.h"

#include <httplib.h>
#include <sqlite3.h>
#ifdef ZOR_HAVE_POSTGRESQL
#include <libpq-fe.h>
#endif

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zortest {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the strings of args, so args must stay alive and unchanged until the
// spawn or exec is done. The closing null is the end mark exec expects.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> v;
    for (auto& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// Waits for the child to end within timeoutMs, without sleeping: a pidfd
// becomes readable when the process exits. Returns true when it was reaped.
bool waitExit(int pid, int timeoutMs, int* status) {
    // A negative descriptor means the kernel offers no pidfd here, and waitpid alone then does the
    // waiting.
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const int r = poll(&p, 1, timeoutMs);
        close(pidfd);
        // After a time-out the child is still unreaped, so the caller has to end and collect it,
        // as stop does.
        if (r <= 0) return false;
    }
    return waitpid(pid, status, pidfd >= 0 ? 0 : WNOHANG) == pid || (pidfd < 0 && waitpid(pid, status, 0) == pid);
}

// Sets the caller's variable to -1, so a second call on the same descriptor does nothing.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Runs a program (argument vector, no shell), capturing its output; returns the exit code.
int runProgram(std::vector<std::string> args, std::string* output) {
    // Close-on-exec, so that a daemon started by the program (pg_ctl start)
    // does not keep the pipe open; dup2 gives the child its own 1 and 2.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // With an empty standard input, a program that asks for something reads end of file instead of
    // waiting for a terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    auto argv = argvOf(args);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its own copy of the write end, or the read loop below would never
    // reach end of file.
    close(out[1]);
    // posix_spawnp returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("No se pudo ejecutar " + args[0] + ": " + std::strerror(rc));
    }
    // The output is drained before waitpid: a child that filled the pipe would block on its write
    // and never exit.
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = text;
    // A child ended by a signal has no exit code and is reported as -1, which callers comparing
    // with 0 take as failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives two digits per byte, so randomHex(16) is 32 characters long. Hex digits need no escaping
// inside SQL quotes or a pgpass line, where the passwords made here end up.
std::string randomHex(std::size_t bytes) {
    std::ifstream in("/dev/urandom", std::ios::binary);
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto c = static_cast<unsigned char>(in.get());
        // The high four bits come first: the byte 0xA7 adds "a" and then "7".
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Binds to port 0 so that the kernel picks an unused loopback port, reads the number back and
// releases it. Nothing reserves the port after the return; ClosedLoopbackPort is the one that
// keeps its port.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    const int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

std::string pgBinDir() {
    // A variable that is set but empty counts as unset.
    const char* d = std::getenv("ZOR_PG_BINDIR");
    return d && *d ? d : "/usr/lib/postgresql/15/bin";
}

#ifdef ZOR_HAVE_POSTGRESQL
// The test process's own PostgreSQL cluster.
class PgCluster {
public:
    // The lock makes concurrent first calls build a single cluster. When the constructor throws,
    // the pointer stays null and the next call tries again; otherwise the static pointer destroys
    // the cluster at normal process exit.
    static PgCluster& instance() {
        static std::mutex m;
        std::lock_guard lock(m);
        static std::unique_ptr<PgCluster> c;
        if (!c) c.reset(new PgCluster());
        return *c;
    }
    // Nothing may escape a destructor, so a failed stop is ignored. The immediate mode skips the
    // shutdown checkpoint, which would be wasted on data deleted right after.
    ~PgCluster() {
        std::string out;
        try {
            runProgram(asPostgres({pgBinDir() + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}), &out);
        } catch (...) {}
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Carries no password: libpq looks it up in the file named by PGPASSFILE, by host, port,
    // database and user.
    std::string conninfo(const std::string& db, const std::string& user) const {
        return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + db + " user=" + user + " connect_timeout=10";
    }
    // A fresh database owned by zor_owner. Deltas may write the notes
    // tables and the tests' own tables (T_*).
    std::string createDatabase() {
        // The counter keeps names unique within the cluster: zor_1, then zor_2.
        const std::string name = "zor_" + std::to_string(++databases_);
        exec(conninfo("postgres", "postgres"), "CREATE DATABASE " + name + " OWNER zor_owner");
        // A database-level setting reaches only sessions opened after it, so it is stored before
        // the name is handed out.
        exec(conninfo("postgres", "postgres"),
             "ALTER DATABASE " + name + " SET zor.delta_tables = 'gn_notas,gn_nfile,gn_conot,t\\_%'");
        return name;
    }
    // Once roles.sql made zor_app and zor_client: their passwords (the ones
    // in the password file).
    void setAppPassword() {
        // Roles belong to the whole cluster and not to one database, so setting the passwords once
        // is enough however many databases follow.
        if (appPasswordSet_) return;
        exec(conninfo("postgres", "postgres"), "ALTER ROLE zor_app PASSWORD '" + appPassword_ + "'");
        exec(conninfo("postgres", "postgres"), "ALTER ROLE zor_client PASSWORD '" + clientPassword_ + "'");
        appPasswordSet_ = true;
    }
    // Opens and ends a connection per call, so no session lingers. Several statements in one
    // string run as a single transaction, unless the string holds transaction commands of its own.
    static void exec(const std::string& conninfo, const std::string& sql) {
        PGconn* c = connect(conninfo);
        PGresult* r = PQexec(c, sql.c_str());
        const auto st = PQresultStatus(r);
        // Copied now, because the text belongs to the result that PQclear frees.
        std::string msg = PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error("SQL: " + msg);
    }
    // Stops the cluster (fast: sessions are ended) and starts it again with
    // the same options; pg_ctl -w polls, bounded by -t, until it accepts
    // connections again.
    void restart() {
        std::string out;
        // The port stays the same too, so connection strings already given to running servers
        // remain usable.
        if (runProgram(asPostgres({pgBinDir() + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/log", "-m", "fast", "-w", "-t", "60",
                                   "restart"}),
                       &out) != 0)
            throw std::runtime_error("PostgreSQL no se reinició: " + out);
        if (PQping(conninfo("postgres", "postgres").c_str()) != PQPING_OK) throw std::runtime_error("PostgreSQL no responde");
    }
    // Gives the first column of the first row as text: the word NULL for an SQL NULL, an empty
    // string when there are no rows. A statement that yields no row set, such as a plain UPDATE,
    // throws even when it succeeded.
    static std::string query(const std::string& conninfo, const std::string& sql) {
        PGconn* c = connect(conninfo);
        PGresult* r = PQexec(c, sql.c_str());
        std::string out;
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        std::string msg = PQresultErrorMessage(r);
        if (ok && PQntuples(r) > 0) out = PQgetisnull(r, 0, 0) ? "NULL" : PQgetvalue(r, 0, 0);
        PQclear(r);
        PQfinish(c);
        if (!ok) throw std::runtime_error("SQL: " + msg);
        return out;
    }

private:
    // The order matters: initdb needs the superuser's password file, the password file for clients
    // needs the port that finally worked, and the first role can be made only when both the server
    // and that file are there.
    PgCluster() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zorpg-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so tmpl holds the real path afterwards.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        const std::string superPassword = randomHex(16);
        ownerPassword_ = randomHex(16);
        appPassword_ = randomHex(16);
        clientPassword_ = randomHex(16);
        {
            // The unnamed stream closes at the end of this statement, so the text is on file
            // before initdb reads it.
            std::ofstream(dir_ + "/pwfile") << superPassword << "\n";
        }
        if (geteuid() == 0) {  // the server refuses to run as root: the data belong to postgres
            const passwd* pw = getpwnam("postgres");
            if (!pw) throw std::runtime_error("falta el usuario postgres");
            // Both change owner because initdb, run as postgres, must create the data folder
            // inside dir_ and read the password file.
            if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0 || chown((dir_ + "/pwfile").c_str(), pw->pw_uid, pw->pw_gid) != 0)
                throw std::runtime_error("chown " + dir_);
        }
        chmod((dir_ + "/pwfile").c_str(), 0600);
        std::string out;
        if (runProgram(asPostgres({pgBinDir() + "/initdb", "-D", dir_ + "/data", "-U", "postgres", "--pwfile=" + dir_ + "/pwfile",
                                   "--auth=scram-sha-256", "-E", "UTF8", "--locale=C.UTF-8", "--lc-messages=C", "--no-sync"}),
                       &out) != 0)
            throw std::runtime_error("initdb falló: " + out);
        // initdb has taken the password by now, so the plain text need not stay.
        std::filesystem::remove(dir_ + "/pwfile");
        // pg_ctl -w waits, bounded by -t, until the server accepts connections.
        bool started = false;
        // Another process can take the port between freePort's release and PostgreSQL's bind, so
        // each attempt asks for a new one.
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            port_ = freePort();
            // -k puts the Unix socket into the cluster's own folder. The three settings turned off
            // only protect data against a crash of the system, which a throw-away cluster can do
            // without.
            const std::string opts = "-p " + std::to_string(port_) + " -k " + dir_ +
                                     " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                                     " -c full_page_writes=off -c max_connections=200";
            started = runProgram(asPostgres({pgBinDir() + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/log", "-w", "-t", "60",
                                             "-o", opts, "start"}),
                                 &out) == 0;
        }
        if (!started) throw std::runtime_error("PostgreSQL no arrancó: " + out);
        // Started before the remaining steps, which may throw, so that a running cluster already
        // has something to stop it.
        startWatchdog();
        const std::string passfile = dir_ + "/pgpass";
        {
            std::ofstream f(passfile);
            const std::string prefix = "127.0.0.1:" + std::to_string(port_) + ":*:";
            f << prefix << "postgres:" << superPassword << "\n"
              << prefix << "zor_owner:" << ownerPassword_ << "\n"
              << prefix << "zor_app:" << appPassword_ << "\n"
              << prefix << "zor_client:" << clientPassword_ << "\n";
        }
        // libpq ignores a password file that the group or others can access.
        chmod(passfile.c_str(), 0600);
        // Every process of the test (the server, its admin commands) finds
        // the passwords there; a PGPASSWORD of the caller would take precedence.
        setenv("PGPASSFILE", passfile.c_str(), 1);
        unsetenv("PGPASSWORD");
        if (PQping(conninfo("postgres", "postgres").c_str()) != PQPING_OK) throw std::runtime_error("PostgreSQL no responde");
        // createDatabase names this role as owner, so it has to exist before the first database.
        exec(conninfo("postgres", "postgres"), "CREATE ROLE zor_owner LOGIN CREATEROLE PASSWORD '" + ownerPassword_ + "'");
    }
    // A process that stops the cluster when this one ends in any way (a crash,
    // a kill by the test runner's timeout): it waits on a pipe whose only
    // writer is this process, which the kernel closes at its end.
    void startWatchdog() {
        int p[2];
        // Close-on-exec keeps programs spawned later from inheriting the write end, which would
        // hold back the end of file after this process is gone. Without a pipe there is no
        // watchdog, and the destructor alone stops the cluster.
        if (pipe2(p, O_CLOEXEC) != 0) return;
        // Built before the fork: allocating in the child of a process with several threads could
        // deadlock.
        std::vector<std::string> args = asPostgres({pgBinDir() + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
        auto argv = argvOf(args);
        const pid_t pid = fork();
        if (pid == 0) {  // only async-signal-safe calls until exec
            // The child must give up its own copy of the write end, or it would count as a writer
            // and wait for itself.
            close(p[1]);
            char ch;
            // The parent writes nothing, so read returns 0 once the write end is closed; only an
            // interrupted call is repeated.
            while (read(p[0], &ch, 1) < 0 && errno == EINTR) {}
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execvp(argv[0], argv.data());
            // Reached only when execvp fails. _exit skips the exit handlers and static destructors
            // inherited from the test process.
            _exit(127);
        }
        close(p[0]);
        // Kept open and unused for the rest of the process; its closing is what wakes the child.
        if (pid > 0) watchdogFd_ = p[1];
        else
            close(p[1]);
    }
    // As root, "pg_ctl -w stop" becomes "runuser -u postgres -- pg_ctl -w stop"; for other users
    // the list passes unchanged.
    static std::vector<std::string> asPostgres(std::vector<std::string> args) {
        if (geteuid() != 0) return args;
        args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
        return args;
    }
    // The caller owns the connection and ends it with PQfinish. A failed attempt yields an object
    // as well, so it is finished here once its message is copied.
    static PGconn* connect(const std::string& conninfo) {
        PGconn* c = PQconnectdb(conninfo.c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(c);
            PQfinish(c);
            throw std::runtime_error("PostgreSQL: " + msg);
        }
        return c;
    }

    std::string dir_;
    int port_ = 0;
    int databases_ = 0;
    std::string ownerPassword_, appPassword_, clientPassword_;
    bool appPasswordSet_ = false;
    int watchdogFd_ = -1;
};
#endif

}  // namespace

const char* backendName(DbBackend b) { return b == DbBackend::Postgres ? "postgres" : "sqlite"; }

// An empty answer means PostgreSQL can be used; any other text names what is lacking and goes into
// skip messages and exceptions.
std::string postgresMissing() {
#ifndef ZOR_HAVE_POSTGRESQL
    return "las pruebas se compilaron sin libpq";
#else
    for (const char* tool : {"/initdb", "/pg_ctl", "/postgres"})
        if (access((pgBinDir() + tool).c_str(), X_OK) != 0)
            return "no se encontraron los programas de PostgreSQL en " + pgBinDir() + " (falta " + std::string(tool + 1) + ")";
    if (geteuid() == 0 && !getpwnam("postgres")) return "se ejecuta como root y no existe el usuario postgres";
    return {};
#endif
}

// For SQLite this is the file name without its folder: /tmp/zorsrv-ab12cd/zor.db gives zor.db.
// With an empty db_, as for a bridge, the answer is empty.
std::string ServerProcess::databaseName() const {
    if (backend_ == DbBackend::Postgres) return pgDatabase_;
    return std::filesystem::path(db_).filename().string();
}

void restartPostgres() {
#ifdef ZOR_HAVE_POSTGRESQL
    // The cluster is shared, so this cuts the sessions of every PostgreSQL server in the test
    // process. If no cluster exists yet, the call first creates one.
    PgCluster::instance().restart();
#else
    throw std::runtime_error("sin PostgreSQL");
#endif
}

// Connects as superuser to the database postgres, not to this server's own, which suits
// cluster-wide views such as pg_stat_activity. For the server's own tables there is queryValue.
std::string ServerProcess::pgQuery(const std::string& sql) const {
#ifdef ZOR_HAVE_POSTGRESQL
    return PgCluster::query(PgCluster::instance().conninfo("postgres", "postgres"), sql);
#else
    throw std::runtime_error("sin PostgreSQL");
#endif
}

// admin uses these for both backends, start only for PostgreSQL, since a SQLite server is started
// with --init-serve. The role zor_app can log in only after setAppPassword.
std::vector<std::string> ServerProcess::databaseArgs() const {
#ifdef ZOR_HAVE_POSTGRESQL
    if (backend_ == DbBackend::Postgres) return {"--backend", "postgres", "--pg", PgCluster::instance().conninfo(pgDatabase_, "zor_app")};
#endif
    return {"--db", db_};
}

std::string binDir() {
    // The variable wins over the folder compiled in, and an empty value counts as unset.
    const char* d = std::getenv("ZOR_BIN_DIR");
#ifdef ZOR_DEFAULT_BIN_DIR
    if (!d || !*d) d = ZOR_DEFAULT_BIN_DIR;  // the build tree's bin folder
#endif
    if (!d || !*d) throw std::runtime_error("ZOR_BIN_DIR no está definido");
    return d;
}

std::string ServerProcess::binary() { return binDir() + "/zorappserver"; }

ServerOptions demoServerOptions(int size) {
    ServerOptions o;
    // The constructor calls this after start, so zordemo fills the database while the server is
    // up. size is captured by value because the lambda outlives this function's arguments.
    o.seed = [size](ServerProcess& s) {
        std::string output;
        if (runCommand({binDir() + "/zordemo", "--db", s.dbPath(), "--size", std::to_string(size)}, &output) != 0)
            throw std::runtime_error("zordemo failed: " + output);
    };
    return o;
}

std::string menuKey(int port, const std::string& user, const std::string& password) {
    Http http(port);
    const auto r = http.post("/v1/menu/login", {{"user", user}, {"password", password}});
    // A reply that is not JSON arrives with a null body, for which contains answers false, so it
    // throws here too, with the raw text in the message.
    if (r.status != 200 || !r.body.contains("session")) throw std::runtime_error("menu login failed: " + r.raw);
    return r.body["session"].get<std::string>();
}

// Runs the binary to its end with stdinText as its input and collects standard error only;
// standard output stays that of the test process.
int ServerProcess::runBinary(const std::vector<std::string>& argsIn, const std::string& stdinText, std::string* stderrText) {
    std::vector<std::string> args{binary()};
    args.insert(args.end(), argsIn.begin(), argsIn.end());
    int in[2], err[2];
    if (pipe(in) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // If the child kept in[1] open, it would be a writer of its own input and never see its end.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    auto argv = argvOf(args);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(err[1]);
    if (rc != 0) {
        close(in[1]);
        close(err[0]);
        throw std::runtime_error("No se pudo ejecutar " + args[0] + ": " + std::strerror(rc));
    }
    // A child that exits without reading its input would otherwise end the test process with
    // SIGPIPE at the write. The setting is process-wide and stays in force afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    // Written in one go before standard error is read, so this is meant for short input that fits
    // the pipe's buffer, such as a password line.
    if (!stdinText.empty()) (void)!write(in[1], stdinText.data(), stdinText.size());
    close(in[1]);
    std::string errText;
    char buf[4096];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) errText.append(buf, std::size_t(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (stderrText) *stderrText = errText;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServerProcess::ServerProcess(ServerOptions options) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorsrv-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    try {
        // Only the location of the database is copied. A shared SQLite file lies in the other
        // server's folder, so that server object must outlive this one.
        if (options.shareDatabaseOf) {
            backend_ = options.shareDatabaseOf->backend_;
            db_ = options.shareDatabaseOf->db_;
            pgDatabase_ = options.shareDatabaseOf->pgDatabase_;
        } else if (!options.bridge && options.backend == DbBackend::Postgres) {
#ifdef ZOR_HAVE_POSTGRESQL
            const std::string missing = postgresMissing();
            if (!missing.empty()) throw std::runtime_error("PostgreSQL: " + missing);
            backend_ = DbBackend::Postgres;
            auto& cluster = PgCluster::instance();
            pgDatabase_ = cluster.createDatabase();
            std::string err;
            // What --init creates belongs to zor_owner, the role that execSql and queryValue use
            // later.
            if (runBinary({"--backend", "postgres", "--pg", cluster.conninfo(pgDatabase_, "zor_owner"), "--init", "--apply-roles"}, {},
                          &err) != 0)
                throw std::runtime_error("Falló --init en PostgreSQL: " + err);
            applyRoles();
            // Must follow the roles' creation, because ALTER ROLE fails for a role that does not
            // exist.
            cluster.setAppPassword();
#else
            throw std::runtime_error("PostgreSQL: " + postgresMissing());
#endif
        } else if (!options.bridge) {
            db_ = dir_ + "/zor.db";
        }
        // For SQLite no earlier step creates the file, so SQL files and seed have to wait until
        // the server started with --init-serve is listening.
        start(options);
        for (const auto& f : options.sqlFiles) execSqlFile(f);
        if (options.seed) options.seed(*this);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the child and the folder are
        // cleared away here.
        kill();
        std::filesystem::remove_all(dir_);
        throw;
    }
}

ServerProcess::~ServerProcess() {
    // stop and kill both set pid_ to -1, so a server the test already ended is left alone. A
    // PostgreSQL database is not dropped here; it goes with the cluster.
    if (pid_ > 0) stop();
    closeFd(stdoutFd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ServerProcess::start(const ServerOptions& o) {
    std::vector<std::string> args{binary()};
    if (o.bridge) args.push_back("--bridge");
    else if (backend_ == DbBackend::Postgres) {
        const auto db = databaseArgs();
        args.insert(args.end(), db.begin(), db.end());
    } else
        args.insert(args.end(), {"--init-serve", "--db", db_});
    // With port 0 the kernel chooses at the moment the server binds, so parallel tests cannot
    // collide; the LISTENING line reports the choice.
    args.insert(args.end(), {"--listen", "127.0.0.1", "--port", "0"});
    args.insert(args.end(), o.extraArgs.begin(), o.extraArgs.end());
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    auto argv = argvOf(args);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("No se pudo ejecutar " + args[0] + ": " + std::strerror(rc));
    }
    // Stored before the wait, so that kill in the constructor's handler finds the child if the
    // loop below throws.
    pid_ = pid;
    stdoutFd_ = out[0];
    // Read the LISTENING line, bounded.
    const auto deadline = Clock::now() + std::chrono::milliseconds(o.startTimeoutMs);
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw std::runtime_error("El servidor no indicó LISTENING a tiempo");
        pollfd p{stdoutFd_, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the top, where the deadline is checked
        // again.
        if (poll(&p, 1, int(left)) <= 0) continue;
        char ch;
        // Reading byte by byte takes nothing beyond the newline out of the pipe.
        const ssize_t n = read(stdoutFd_, &ch, 1);
        // 0 means the server's output was closed, as happens when it exits; the message shows the
        // unfinished line.
        if (n <= 0) throw std::runtime_error("El servidor terminó antes de escuchar (salida: '" + line + "')");
        if (ch != '\n') {
            line += ch;
            continue;
        }
        if (line.rfind("LISTENING ", 0) == 0) {
            port_ = std::stoi(line.substr(line.rfind(':') + 1));
            return;
        }
        line.clear();
    }
}

// Asks with SIGTERM, waits up to 10 seconds and then kills. The answer -1 covers a server that was
// not running, had to be killed or died of a signal, so 0 or more means it exited by itself.
int ServerProcess::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!waitExit(pid_, 10000, &status)) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends the server with no chance to finish its work, and reaps it so that it is really gone on
// return. The global function is written ::kill because the plain name means this method here.
void ServerProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Works on the database directly from a second process, so the server may be running meanwhile.
void ServerProcess::admin(const std::vector<std::string>& a, const std::string& stdinText) {
    std::vector<std::string> args = databaseArgs();
    args.insert(args.end(), a.begin(), a.end());
    std::string err;
    const int rc = runBinary(args, stdinText, &err);
    if (rc != 0) throw std::runtime_error("Falló la orden de administración: " + err);
}

// The password travels by standard input, since other processes can read an argument list; the
// added newline ends it.
void ServerProcess::addUser(const std::string& code, const std::string& password, char type, bool active,
                            const std::string& name) {
    std::vector<std::string> a{"--add-user", code, "--password-stdin", "--type", std::string(1, type)};
    if (!name.empty()) a.insert(a.end(), {"--name", name});
    if (!active) a.push_back("--inactive");
    admin(a, password + "\n");
}
void ServerProcess::addCompany(int code, const std::string& name) { admin({"--add-company", std::to_string(code), name}); }
void ServerProcess::grant(const std::string& user, int company, const std::string& flags) {
    admin({"--grant", user, std::to_string(company), flags});
}
void ServerProcess::addProgram(const std::string& code, const std::string& path) { admin({"--add-program", code, path}); }

// Connects as superuser to this server's database. In a build without libpq it does nothing.
void ServerProcess::applyRoles() {
#ifdef ZOR_HAVE_POSTGRESQL
    std::string err;
    if (runBinary({"--backend", "postgres", "--pg", PgCluster::instance().conninfo(pgDatabase_, "postgres"), "--apply-roles"}, {},
                  &err) != 0)
        throw std::runtime_error("Falló --apply-roles en PostgreSQL: " + err);
#endif
}

void ServerProcess::execSql(const std::string& sql) {
#ifdef ZOR_HAVE_POSTGRESQL
    if (backend_ == DbBackend::Postgres) {
        PgCluster::exec(PgCluster::instance().conninfo(pgDatabase_, "zor_owner"), sql);
        // A new table has no rights for the client and delta roles until the
        // roles are applied again, as the administrator does after a change.
        std::string u = sql;
        // Upper case lets the search match any spelling of the keywords. It is a plain text
        // search, so a match inside a literal merely applies the roles once more.
        for (auto& ch : u) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (u.find("CREATE TABLE") != std::string::npos || u.find("CREATE VIEW") != std::string::npos) applyRoles();
        return;
    }
#endif
    sqlite3* db = nullptr;
    if (sqlite3_open(db_.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open " + db_);
    // The running server may hold a lock on the file; SQLite then retries for up to 10 seconds
    // before it reports busy.
    sqlite3_busy_timeout(db, 10000);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // err stays null on success, and its text must be copied before sqlite3_free.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("SQL: " + msg);
}

void ServerProcess::execSqlFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("No se pudo leer " + path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    execSql(text);
}

// Follows PgCluster::query for NULL and for no rows, so a test can tell these apart without
// knowing the backend.
std::string ServerProcess::queryValue(const std::string& sql) {
#ifdef ZOR_HAVE_POSTGRESQL
    if (backend_ == DbBackend::Postgres) return PgCluster::query(PgCluster::instance().conninfo(pgDatabase_, "zor_owner"), sql);
#endif
    sqlite3* db = nullptr;
    if (sqlite3_open(db_.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open " + db_);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        // The message belongs to the connection and has to be copied before the close.
        std::string msg = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("SQL: " + msg);
    }
    if (sqlite3_step(st) == SQLITE_ROW)
        out = sqlite3_column_type(st, 0) == SQLITE_NULL ? "NULL" : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// ---- HTTP ---------------------------------------------------------------

struct Http::Impl {
    explicit Impl(int port) : client("127.0.0.1", port) {
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);  // a request's header and body leave without waiting for an acknowledgement
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(60, 0);
    }
    // A kept-alive connection idle for nearly the server's keep-alive time
    // (its Keep-Alive header) is closed before the next call, as the
    // plug-in's client does: a call never crosses the server's closing.
    void beforeCall() {
        // The margin is a quarter of the keep-alive time, at most one second: 5000 ms closes after
        // 4000 idle, 2000 ms after 1500. A time of 0, when the server announced none, turns the
        // check off.
        if (keepAliveMs > 0 && std::chrono::steady_clock::now() - last >=
                                   std::chrono::milliseconds(keepAliveMs - std::min(keepAliveMs / 4, 1000)))
            client.stop();
    }
    // Notes the time and the announced keep-alive, then passes the same reference on. It may refer
    // to a temporary, so the result has to be used within the calling expression, as toResult
    // does.
    const httplib::Result& afterCall(const httplib::Result& r) {
        last = std::chrono::steady_clock::now();
        if (r) {
            const std::string ka = r->get_header_value("Keep-Alive");
            // The 8 below is the length of "timeout=". from_chars stops at the first character
            // that is not part of the number, so "timeout=5, max=100" gives 5 seconds and 5000 ms;
            // without the header the result is 0.
            const auto p = ka.find("timeout=");
            double seconds = 0;
            if (p != std::string::npos) std::from_chars(ka.data() + p + 8, ka.data() + ka.size(), seconds);
            keepAliveMs = int(seconds * 1000);
        }
        return r;
    }
    httplib::Client client;
    std::chrono::steady_clock::time_point last{};
    int keepAliveMs = 0;
};

Http::Http(int port) : impl_(new Impl(port)) {}
Http::~Http() { delete impl_; }

namespace {
HttpResult toResult(const httplib::Result& r) {
    HttpResult out;
    // With no response at all, such as a refused connection or a time-out, the result keeps its
    // initial values.
    if (!r) return out;
    out.status = r->status;
    out.raw = r->body;
    // The last argument turns exceptions off: text that is not JSON comes back as discarded and
    // becomes null, while raw still holds it.
    out.body = json::parse(r->body, nullptr, false);
    if (out.body.is_discarded()) out.body = nullptr;
    return out;
}
}  // namespace

HttpResult Http::postRaw(const std::string& path, const std::string& body, const std::string& contentType) {
    httplib::Headers h;
    // Each header is sent only when its field is set, so a test can also call without a session;
    // get sends neither.
    if (!session.empty()) h.emplace("X-Zor-Session", session);
    if (!clientId.empty()) h.emplace("X-Zor-Client", clientId);
    impl_->beforeCall();
    return toResult(impl_->afterCall(impl_->client.Post(path, h, body, contentType)));
}
HttpResult Http::post(const std::string& path, const json& body) { return postRaw(path, body.dump()); }
HttpResult Http::get(const std::string& path) {
    impl_->beforeCall();
    return toResult(impl_->afterCall(impl_->client.Get(path)));
}
HttpResult Http::method(const std::string& name, const json& args) { return post("/v1/method/" + name, {{"args", args}}); }
HttpResult Http::open(const std::string& provider, const std::string& sql, const json& params, const std::string& table) {
    return post("/v1/provider/" + provider + "/open", {{"sql", sql}, {"params", params}, {"table", table}});
}
HttpResult Http::apply(const std::string& provider, const json& request) {
    return post("/v1/provider/" + provider + "/apply", request);
}

int freeLoopbackPort() { return freePort(); }

// The socket is bound but not put into listening, so the port stays taken for the object's
// lifetime and connections to it are refused.
ClosedLoopbackPort::ClosedLoopbackPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // Read before the close, which may change errno.
        const std::string why = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("bind: " + why);
    }
    port_ = ntohs(a.sin_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
}
int runCommand(std::vector<std::string> args, std::string* output) { return runProgram(std::move(args), output); }

double processCpuSeconds(int pid, bool endedChildren) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold blanks.
    const auto close = stat.rfind(')');
    // A process that is gone leaves the text empty, which counts as 0 seconds.
    if (close == std::string::npos) return 0;
    // Skips the parenthesis and the blank after it, so the first word read is field 3, where i
    // starts.
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    unsigned long long ticks = 0;
    for (int i = 3; fields >> f; ++i) {
        // Fields 14 and 15 are user and system time, 16 and 17 the same for children already
        // waited for. With 100 ticks per second, 200 and 50 ticks make 2.5 seconds.
        if (i == 14 || i == 15 || (endedChildren && (i == 16 || i == 17))) ticks += std::stoull(f);
        if (i == 17) break;
    }
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// These builders pair a type tag with the value, so vI2(5) is {"t":"i2","v":5}. The number is not
// checked against its tag.
json vI2(int v) { return {{"t", "i2"}, {"v", v}}; }
json vI4(int v) { return {{"t", "i4"}, {"v", v}}; }
json vI8(long long v) { return {{"t", "i8"}, {"v", v}}; }
json vR8(double v) { return {{"t", "r8"}, {"v", v}}; }
json vStr(const std::string& v) { return {{"t", "str"}, {"v", v}}; }
json vDt(const std::string& iso) { return {{"t", "dt"}, {"v", iso}}; }
json vNull() { return {{"t", "null"}}; }
json vArr(const std::vector<json>& items) { return {{"t", "arr"}, {"v", items}}; }
// Nests a tagged value under a name: param("P1", vI4(7)) is
// {"name":"P1","value":{"t":"i4","v":7}}.
json param(const std::string& name, const json& value) { return {{"name", name}, {"value", value}}; }

}  // namespace zortest
