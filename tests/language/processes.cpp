/*
 * Starts child processes and a small TCP server for tests that need a real peer on loopback.
 * runProgram and VortelProcess share spawn, which yields a pid and a pipe carrying the child's
 * stdout and stderr: the former reads it to the end and then reaps the child, the latter reads up
 * to the first newline to learn the port. VortelProcess keeps its database and documents in one
 * temporary folder, so load and loadText write to the database the running service was given.
 * RawServer handles its connections on one thread, which its destructor ends through a wake pipe.
 */
#include "processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace langtest {
namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// The caller owns both results: it must close *outFd and reap the returned pid. argv[0] must be a
// path, since execv does not search PATH.
pid_t spawn(const std::vector<std::string>& argv, int* outFd) {
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // dup2 clears close-on-exec on the copies, so stdout and stderr survive execv while both
        // original pipe ends close by themselves.
        dup2(pipeFd[1], STDOUT_FILENO);
        dup2(pipeFd[1], STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv failed; _exit skips the parent's exit handlers and buffered
        // output copied by fork.
        _exit(127);
    }
    // While the parent held this write end open, reading the pipe would never reach end of file.
    close(pipeFd[1]);
    *outFd = pipeFd[0];
    return pid;
}

// Waits for the child with a bound; -1 when it did not end in time.
int waitBounded(pid_t pid, int timeoutMs) {
    // A pidfd turns readable when the process ends, which lets poll put a timeout on the wait.
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const int r = poll(&p, 1, timeoutMs);
        close(pidfd);
        if (r <= 0) return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A death by signal maps above 128, as shells do: SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string binDir() { return env("ZOR_BIN_DIR", ZOR_TEST_BIN_DIR); }
std::string sourceDir() { return env("ZOR_SOURCE_DIR", ZOR_TEST_SOURCE_DIR); }

int runProgram(const std::vector<std::string>& argv, std::string* output) {
    int fd = -1;
    const pid_t pid = spawn(argv, &fd);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
    close(fd);
    if (output) *output = text;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

VortelProcess::VortelProcess() {
    char tmpl[] = "/tmp/zorvortel-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    db_ = dir_ + "/vortel.db";
    // Port 0 lets the system choose a free port, so the real number has to be read from the
    // child's output.
    pid_ = spawn({binDir() + "/zorvortel", "--db", db_, "--port", "0"}, &out_);
    // The LISTENING line, within a bound.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
        // The time left is worked out anew for each byte, so the 20 seconds cover the whole line
        // and not each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
        char c;
        if (read(out_, &c, 1) != 1) break;
        line += c;
    }
    const std::string prefix = "LISTENING 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) {
        // A constructor that throws gets no destructor call, so the child must be ended here.
        stop();
        throw std::runtime_error("zorvortel did not start: " + line);
    }
    port_ = std::stoi(line.substr(prefix.size()));
}

VortelProcess::~VortelProcess() {
    stop();
    if (out_ >= 0) close(out_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string VortelProcess::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int VortelProcess::load(const std::string& lang, const std::string& file, const std::string& program) {
    std::vector<std::string> args{binDir() + "/zorvortel", "--db", db_, "--load", lang, file};
    if (!program.empty()) {
        args.push_back("--program");
        args.push_back(program);
    }
    return runProgram(args);
}

int VortelProcess::loadText(const std::string& lang, const std::string& json, const std::string& program) {
    static int counter = 0;
    const std::string file = dir_ + "/doc" + std::to_string(++counter) + ".json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load passes it to another process.
    std::ofstream(file, std::ios::binary) << json;
    return load(lang, file, program);
}

int VortelProcess::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int r = waitBounded(pid_, 10000);
    if (r < 0) {
        kill(pid_, SIGKILL);
        waitBounded(pid_, 10000);
    }
    // Makes a later call, such as the destructor's after an explicit stop, return at once without
    // signalling a reaped pid.
    pid_ = -1;
    return r;
}

// ------------------------------------------------------------- raw server

RawServer::RawServer(std::string reply, bool hang) : reply_(std::move(reply)), hang_(hang) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 8) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(wakeFd_, O_CLOEXEC) != 0)
        throw std::runtime_error("raw server");
    // The bind used port 0; getsockname has replaced it in `a` with the port the system chose.
    port_ = ntohs(a.sin_port);
    // Started last, because run uses the descriptors set up above.
    thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
    const char x = 1;
    (void)!write(wakeFd_[1], &x, 1);
    // The thread must be gone before the descriptors it polls are closed.
    thread_.join();
    close(listenFd_);
    close(wakeFd_[0]);
    close(wakeFd_[1]);
}

void RawServer::run() {
    std::vector<int> open;
    for (;;) {
        // Rebuilt each round with fixed places: 0 is the wake pipe, 1 the listener, and clients
        // start at 2. A client accepted in this round is first polled in the next.
        std::vector<pollfd> fds{{wakeFd_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (int c : open) fds.push_back({c, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                ++connections_;
                open.push_back(c);
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int c = fds[i].fd;
            char buf[8192];
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            // A request has arrived (or the peer went away): answer once and close.
            if (n <= 0 || !hang_) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
                // that would end the test process.
                if (n > 0) (void)!send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                close(c);
                open.erase(std::find(open.begin(), open.end(), c));
            }
        }
    }
    for (int c : open) close(c);
}

int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Bound but never put into listening; binding to port 0 is what makes the system pick a free
    // number.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace langtest
