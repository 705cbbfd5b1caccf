#pragma once
// The inside of the HTTP front end, shared by its source files:
// http_front.cpp (the watcher thread: accepting, reading each request's head
// and body, the time limits, stopping) and http_answer.cpp (refusals, and the
// worker's side: the handler's answer written and the connection given back).
#include "http_front.h"
#include "workers.h"

#include <openssl/ssl.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace zorsrv::http {

using Clock = std::chrono::steady_clock;

struct Conn {
    int fd = -1;
    SSL* ssl = nullptr;
    std::string peer;
    std::string in;  // bytes received and not yet used
    enum class State { Head,
                       Body,
                       Busy,
                       Draining } state = State::Head;
    Head head;
    bool started = false;      // a byte of the current request arrived
    bool wantWrite = false;    // TLS asked to write (handshake) before it can read
    bool watchingOut = false;  // EPOLLOUT is asked for
    Clock::time_point deadline;
    std::size_t drained = 0;
    std::size_t scanned = 0;  // bytes of `in` already searched for the head's end
};
struct Front::Impl {
    Limits limits;
    Handler handler;
    WorkerPool pool;
    SSL_CTX* ctx = nullptr;
    int listenFd = -1, epollFd = -1, wakeFd = -1;
    std::atomic<bool> stopping{false};
    bool listenClosed = false;

    std::unordered_map<int, Conn*> conns;             // by socket
    std::unordered_map<std::string, int> perAddress;  // open connections by client address
    int busy = 0;                                     // connections with a worker
    std::mutex returnedMutex;
    std::deque<std::pair<Conn*, bool>> returned;  // (connection, keep it)
    Clock::time_point nextSweep = Clock::now();
    Clock::time_point acceptPausedUntil{};

    Impl(Limits l, Handler h, int minW, int maxW) : limits(l), handler(std::move(h)), pool(minW, maxW) {}

    ~Impl() {
        for (auto& [fd, c] : conns) destroy(c);
        if (listenFd >= 0) ::close(listenFd);
        if (epollFd >= 0) ::close(epollFd);
        if (wakeFd >= 0) ::close(wakeFd);
        if (ctx) SSL_CTX_free(ctx);
    }

    void destroy(Conn* c);

    void setDeadline(Conn* c, Clock::time_point t);

    void closeConn(Conn* c);

    // What could be written now, without waiting (refusals are short).
    void sendNow(Conn* c, const std::string& text);

    // The status line and headers of an answer.
    static std::string answerText(int status, const std::string& body, bool close, int keepAliveMs,
                                  const std::vector<std::pair<std::string, std::string>>& extra = {},
                                  const std::string& type = "application/json", const char* encoding = nullptr);

    // Answers a refusal and closes: the write side at once, the socket after
    // what the client still sends is read away (briefly), so that the answer
    // is not lost to a reset.
    void refuse(Conn* c, int status, const std::string& message);

    void watch(Conn* c, bool add);

    void acceptAll();

    // Reads what is there; false when the peer closed or the link failed.
    bool readSome(Conn* c, std::size_t want);
    bool readInto(Conn* c, std::size_t want);

    void onReadable(Conn* c);

    // Moves a connection on with what it has received. False when the
    // connection left the watcher's hands (worker, refusal, closed).
    bool advance(Conn* c);

    void dispatch(Conn* c);

    // On a worker: the handler's answer, written whole.
    void serve(Conn* c, const Request& req, bool keep);
    // The handler's answer to one request, written whole; false when the
    // connection failed.
    bool answer(Conn* c, const Request& req, bool close);
    // On the worker, after an answer: the client's next request, when it is
    // complete in what arrives within limits.followMs. Anything else (no
    // request in time, a head still arriving or refused, a body on its way,
    // TLS) stays in the connection's buffer for the watcher, which reads it
    // as it reads every request.
    bool followingRequest(Conn* c, Request& out, bool& keep);

    bool waitFor(Conn* c, short events);

    // An answer's head and body, written whole (one send when the socket
    // takes it); false when the connection failed or stalled past the
    // write time-out.
    bool writeAll(Conn* c, const std::string& head, const std::string& body);
    bool writeTls(Conn* c, const std::string& text);

    void giveBack(Conn* c, bool keep);

    void takeReturned();

    void sweep();

    void beginStop();

    void loop();
};

}  // namespace zorsrv::http
