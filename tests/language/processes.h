#pragma once
// Test helpers: the translation service stand-in as a real process on a free
// loopback port, and a raw TCP server that answers fixed bytes or nothing.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace langtest {

// Binary and source folders from the environment of the test run.
std::string binDir();
std::string sourceDir();

// Runs a program to its end; answers the exit code (stdout and stderr captured into `output`).
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// `zorvortel --db <tmp>/vortel.db --port 0`; ready once it printed its
// LISTENING line (bounded wait). The destructor stops it (SIGTERM, then
// SIGKILL after a bounded wait) and removes the folder.
class VortelProcess {
public:
    VortelProcess();
    ~VortelProcess();
    VortelProcess(const VortelProcess&) = delete;
    VortelProcess& operator=(const VortelProcess&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/wsvortel") const;
    const std::string& dbPath() const { return db_; }
    const std::string& dir() const { return dir_; }
    // `zorvortel --db <db> --load LANG FILE [--program P]`; answers the exit code.
    int load(const std::string& lang, const std::string& file, const std::string& program = {});
    // Writes `json` to a file in the folder and loads it.
    int loadText(const std::string& lang, const std::string& json, const std::string& program = {});
    // SIGTERM and wait; answers the exit status (-1 when killed or not running).
    int stop();

private:
    std::string dir_, db_;
    int pid_ = -1, port_ = 0, out_ = -1;
};

// A loopback server on a free port that answers every connection with
// `reply` (after reading the request) and closes it; with `hang` it reads and
// keeps the connection open, silent, until destroyed.
class RawServer {
public:
    RawServer(std::string reply, bool hang);
    ~RawServer();
    int port() const { return port_; }
    int connections() const { return connections_.load(); }

private:
    void run();
    std::string reply_;
    bool hang_;
    int listenFd_ = -1, wakeFd_[2] = {-1, -1}, port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A free loopback port nobody listens on (bound, then released).
int closedPort();

}  // namespace langtest
