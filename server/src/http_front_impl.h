#pragma once
// The inside of the HTTP front end, shared by its source files:
// http_front.cpp (the watcher thread: accepting, the time limits, stopping;
// and the serving threads' loop: each takes the connection that became
// ready first, reads its request and serves it) and http_answer.cpp
// (refusals, and the handler's answer written).
//
// Every connection is in one epoll set with EPOLLONESHOT, which the serving
// threads wait on together: the kernel hands each ready connection to one
// thread, in the order they became ready. A thread that has a connection
// holds it alone until it arms it again or closes it; `mutex` guards the
// set of connections, each one's `held`, and arming.
#include "http_front.h"

#include <openssl/ssl.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace zorsrv::http {

using Clock = std::chrono::steady_clock;

struct Conn {
    std::uint64_t id = 0;  // the epoll key (a descriptor number is reused at once)
    int fd = -1;
    SSL* ssl = nullptr;
    std::string peer;
    std::string in;  // bytes received and not yet used
    enum class State { Head,
                       Body,
                       Busy,
                       Draining } state = State::Head;
    Head head;
    bool held = false;       // a serving thread has it (under Impl::mutex)
    bool started = false;    // a byte of the current request arrived
    bool wantWrite = false;  // TLS asked to write (handshake) before it can read
    Clock::time_point deadline;
    std::size_t drained = 0;
    std::size_t scanned = 0;  // bytes of `in` already searched for the head's end
};

struct Front::Impl {
    Limits limits;
    Handler handler;
    SSL_CTX* ctx = nullptr;
    int listenFd = -1;
    int watchFd = -1;  // the watcher's epoll: the listening socket and wakeFd
    int readyFd = -1;  // the serving threads' epoll: every connection, and endFd
    int wakeFd = -1, endFd = -1;
    std::atomic<bool> stopping{false};
    bool listenClosed = false;
    Clock::time_point acceptPausedUntil{};  // watcher only

    std::mutex mutex;
    Clock::time_point nextSweep = Clock::now();  // the earliest deadline not yet swept
    Clock::time_point plannedWake{};             // when the watcher's wait ends
    std::unordered_map<std::uint64_t, Conn*> conns;
    std::unordered_map<std::string, int> perAddress;  // open connections by client address
    std::uint64_t lastId = 0;
    // Serving threads: at least minThreads; one more whenever a thread starts
    // serving a request and none is left to take the next, up to maxThreads.
    // Those above the minimum end after a minute without a connection.
    const int minThreads, maxThreads;
    int threads = 0;
    int free = 0;  // threads not inside the handler
    std::condition_variable threadEnded;

    Impl(Limits l, Handler h, int minT, int maxT)
        : limits(l), handler(std::move(h)), minThreads(std::max(1, minT)), maxThreads(std::max(std::max(1, minT), maxT)) {}

    ~Impl() {
        for (auto& [id, c] : conns) destroy(c);
        for (int fd : {listenFd, watchFd, readyFd, wakeFd, endFd})
            if (fd >= 0) ::close(fd);
        if (ctx) SSL_CTX_free(ctx);
    }

    static void destroy(Conn* c);

    // A connection's deadline. It takes effect when the connection is armed
    // (a held one is not swept); noteDeadlineLocked tells the watcher.
    static void setDeadline(Conn* c, Clock::time_point t) { c->deadline = t; }
    void noteDeadlineLocked(Clock::time_point t);
    void wake();

    // Forgets and closes a connection; closeLocked with `mutex` held.
    void closeConn(Conn* c);
    void closeLocked(Conn* c);
    // Gives a held connection back to the epoll set (EPOLLONESHOT), or closes
    // it when the server is stopping and it is between requests.
    void rearm(Conn* c);
    void armLocked(Conn* c, bool add);

    // What could be written now, without waiting (refusals are short).
    void sendNow(Conn* c, const std::string& text);

    // The status line and headers of an answer.
    static std::string answerText(int status, const std::string& body, bool close, int keepAliveMs,
                                  const std::vector<std::pair<std::string, std::string>>& extra = {},
                                  const std::string& type = "application/json", const char* encoding = nullptr);

    // Answers a refusal. The write side closes at once; the socket, after
    // what the client still sends is read away (briefly, state Draining), so
    // that the answer is not lost to a reset. False when the connection is
    // to be closed at once instead (TLS).
    bool refuse(Conn* c, int status, const std::string& message);

    void acceptAll();

    // Reads what is there; false when the peer closed or the link failed.
    bool readInto(Conn* c, std::size_t want);

    // On a serving thread: the connection is ready. Reads, serves the
    // requests it completes, and arms it again or closes it.
    void onReady(Conn* c);

    enum class Step { More,
                      Refused,
                      Request };
    // Moves a connection on with what it has received; Request fills `out`.
    Step advance(Conn* c, Request& out, bool& keep);

    // The handler's answer to one request, written whole; false when the
    // connection failed.
    bool answer(Conn* c, const Request& req, bool close);

    bool waitFor(Conn* c, short events);

    // An answer's head and body, written whole (one send when the socket
    // takes it); false when the connection failed or stalled past the
    // write time-out.
    bool writeAll(Conn* c, const std::string& head, const std::string& body);
    bool writeTls(Conn* c, const std::string& text);

    // Serving threads.
    bool startThread();  // with `mutex` held
    void serveLoop();
    void enterHandler();
    void leaveHandler();

    // Ends what is past its deadline; with `mutex` held.
    void sweepLocked();

    void beginStop();

    void loop();
};

}  // namespace zorsrv::http
