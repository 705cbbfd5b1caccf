#include "server_process.h"

#include <httplib.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zortest {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> v;
    for (auto& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// Waits for the child to end within timeoutMs, without sleeping: a pidfd
// becomes readable when the process exits. Returns true when it was reaped.
bool waitExit(int pid, int timeoutMs, int* status) {
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const int r = poll(&p, 1, timeoutMs);
        close(pidfd);
        if (r <= 0) return false;
    }
    return waitpid(pid, status, pidfd >= 0 ? 0 : WNOHANG) == pid || (pidfd < 0 && waitpid(pid, status, 0) == pid);
}

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

std::string ServerProcess::binary() {
    const char* d = std::getenv("ZOR_BIN_DIR");
#ifdef ZOR_DEFAULT_BIN_DIR
    if (!d || !*d) d = ZOR_DEFAULT_BIN_DIR;  // the build tree's bin folder
#endif
    if (!d || !*d) throw std::runtime_error("ZOR_BIN_DIR no está definido");
    return std::string(d) + "/zorappserver";
}

int ServerProcess::runBinary(const std::vector<std::string>& argsIn, const std::string& stdinText, std::string* stderrText) {
    std::vector<std::string> args{binary()};
    args.insert(args.end(), argsIn.begin(), argsIn.end());
    int in[2], err[2];
    if (pipe(in) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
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
    std::signal(SIGPIPE, SIG_IGN);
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
    if (!options.bridge) db_ = dir_ + "/zor.db";
    try {
        start(options);
        for (const auto& f : options.sqlFiles) execSqlFile(f);
        if (options.seed) options.seed(*this);
    } catch (...) {
        kill();
        std::filesystem::remove_all(dir_);
        throw;
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) stop();
    closeFd(stdoutFd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ServerProcess::start(const ServerOptions& o) {
    std::vector<std::string> args{binary()};
    if (o.bridge) args.push_back("--bridge");
    else args.insert(args.end(), {"--init", "--db", db_});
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
    pid_ = pid;
    stdoutFd_ = out[0];
    // Read the LISTENING line, bounded.
    const auto deadline = Clock::now() + std::chrono::milliseconds(o.startTimeoutMs);
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw std::runtime_error("El servidor no indicó LISTENING a tiempo");
        pollfd p{stdoutFd_, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        char ch;
        const ssize_t n = read(stdoutFd_, &ch, 1);
        if (n <= 0) throw std::runtime_error("El servidor terminó antes de escuchar (salida: '" + line + "')");
        if (ch != '\n') { line += ch; continue; }
        if (line.rfind("LISTENING ", 0) == 0) {
            port_ = std::stoi(line.substr(line.rfind(':') + 1));
            return;
        }
        line.clear();
    }
}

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

void ServerProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void ServerProcess::admin(const std::vector<std::string>& a, const std::string& stdinText) {
    std::vector<std::string> args{"--db", db_};
    args.insert(args.end(), a.begin(), a.end());
    std::string err;
    const int rc = runBinary(args, stdinText, &err);
    if (rc != 0) throw std::runtime_error("Falló la orden de administración: " + err);
}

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

void ServerProcess::execSql(const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(db_.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open " + db_);
    sqlite3_busy_timeout(db, 10000);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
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

std::string ServerProcess::queryValue(const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(db_.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open " + db_);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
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
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(60, 0);
    }
    httplib::Client client;
};

Http::Http(int port) : impl_(new Impl(port)) {}
Http::~Http() { delete impl_; }

namespace {
HttpResult toResult(const httplib::Result& r) {
    HttpResult out;
    if (!r) return out;
    out.status = r->status;
    out.raw = r->body;
    out.body = json::parse(r->body, nullptr, false);
    if (out.body.is_discarded()) out.body = nullptr;
    return out;
}
}  // namespace

HttpResult Http::postRaw(const std::string& path, const std::string& body, const std::string& contentType) {
    httplib::Headers h;
    if (!session.empty()) h.emplace("X-Zor-Session", session);
    if (!clientId.empty()) h.emplace("X-Zor-Client", clientId);
    return toResult(impl_->client.Post(path, h, body, contentType));
}
HttpResult Http::post(const std::string& path, const json& body) { return postRaw(path, body.dump()); }
HttpResult Http::get(const std::string& path) { return toResult(impl_->client.Get(path)); }
HttpResult Http::method(const std::string& name, const json& args) { return post("/v1/method/" + name, {{"args", args}}); }
HttpResult Http::open(const std::string& provider, const std::string& sql, const json& params, const std::string& table) {
    return post("/v1/provider/" + provider + "/open", {{"sql", sql}, {"params", params}, {"table", table}});
}
HttpResult Http::apply(const std::string& provider, const json& request) {
    return post("/v1/provider/" + provider + "/apply", request);
}

json vI2(int v) { return {{"t", "i2"}, {"v", v}}; }
json vI4(int v) { return {{"t", "i4"}, {"v", v}}; }
json vI8(long long v) { return {{"t", "i8"}, {"v", v}}; }
json vR8(double v) { return {{"t", "r8"}, {"v", v}}; }
json vStr(const std::string& v) { return {{"t", "str"}, {"v", v}}; }
json vDt(const std::string& iso) { return {{"t", "dt"}, {"v", iso}}; }
json vNull() { return {{"t", "null"}}; }
json vArr(const std::vector<json>& items) { return {{"t", "arr"}, {"v", items}}; }
json param(const std::string& name, const json& value) { return {{"name", name}, {"value", value}}; }

}  // namespace zortest
