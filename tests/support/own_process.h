#pragma once
// A case that needs a process of its own (one without a Qt application, or
// without a library loaded yet) runs again in a fresh process: this binary
// with only that case selected. The case's body starts with
//
//   if (!zortest::inOwnProcess()) return;
//
// In the fresh process the call answers true and the body runs there; in the
// calling process it starts that process, waits for it (bounded), fails the
// case with the child's output when the child failed or did not run the case,
// and answers false. So the case passes or fails the same whether the binary
// runs it alone, whole or shuffled.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace zortest {

inline constexpr const char* kOwnProcessVariable = "ZOR_TEST_OWN_PROCESS";

inline bool inOwnProcess(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) {
        ADD_FAILURE() << "inOwnProcess() outside a test case";
        return false;
    }
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    if (const char* mark = std::getenv(kOwnProcessVariable); mark && name == mark) return true;

    // The child's environment: ours with the mark, without what would make it
    // skip the case (sharding) or overwrite our report file.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var(*e);
        const std::string key = var.substr(0, var.find('='));
        if (key == kOwnProcessVariable || key == "GTEST_TOTAL_SHARDS" || key == "GTEST_SHARD_INDEX" ||
            key == "GTEST_SHARD_STATUS_FILE" || key == "GTEST_OUTPUT")
            continue;
        env.push_back(var);
    }
    env.push_back(std::string(kOwnProcessVariable) + "=" + name);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + name;
    char* argv[] = {exe.data(), filter.data(), nullptr};

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        ADD_FAILURE() << "could not start " << exe << ": " << std::strerror(rc);
        return false;
    }

    // The output until the child closes it, within the time-out.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, std::size_t(n));
    }
    close(out[0]);
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        ADD_FAILURE() << name << " did not end in its own process within " << timeout.count() << " s:\n"
                      << text;
        return false;
    }
    const bool ran = text.find("[       OK ] " + name) != std::string::npos;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !ran) {
        ADD_FAILURE() << name << " failed in its own process ("
                      << (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WTERMSIG(status)))
                      << "):\n"
                      << text;
    }
    return false;
}

}  // namespace zortest
