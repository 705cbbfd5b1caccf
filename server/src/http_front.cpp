// The HTTP front end: the watcher thread accepts connections and ends the
// idle and the slow ones; the serving threads take ready connections in turn,
// read each request's head and body under the limits and serve it.
#include "http_front_impl.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace zorsrv::http {

namespace {

std::string peerText(const sockaddr_storage& a) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
    } else if (a.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
        // An IPv4 client on an IPv6 socket arrives as a mapped address. Its last four bytes are
        // written as plain IPv4, so the client has the same text, and the same count in
        // perAddress, on either kind of socket.
        if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[12], buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &a6.sin6_addr, buf, sizeof buf);
    }
    return buf;
}

}  // namespace

void Front::Impl::destroy(Conn* c) {
    // SSL_free does not close a descriptor given with SSL_set_fd, so it is closed separately.
    if (c->ssl) SSL_free(c->ssl);
    if (c->fd >= 0) ::close(c->fd);
    delete c;
}

// Ends the watcher's epoll_wait. Several wakes before it reads add up in the eventfd counter and
// cost one turn.
void Front::Impl::wake() {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
}

// Called with the mutex held. The watcher is woken only if it would sleep past `t`: with its wake
// planned in 1000 ms, a deadline in 300 ms wakes it, while one in 5000 ms changes nothing.
void Front::Impl::noteDeadlineLocked(Clock::time_point t) {
    if (t >= nextSweep) return;
    nextSweep = t;
    if (t < plannedWake) wake();
}

// For callers without the mutex; code that already holds it uses closeLocked. `c` is gone after
// either.
void Front::Impl::closeConn(Conn* c) {
    std::lock_guard lock(mutex);
    closeLocked(c);
}

void Front::Impl::closeLocked(Conn* c) {
    // With the id out of the map, an event already reported for this connection finds nothing in
    // serveLoop and is ignored.
    conns.erase(c->id);
    // The entry goes when its count reaches zero, so the map does not grow with past addresses.
    if (auto it = perAddress.find(c->peer); it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    epoll_ctl(readyFd, EPOLL_CTL_DEL, c->fd, nullptr);
    destroy(c);
    // The loop waits for the last connection before it ends.
    if (stopping && conns.empty()) wake();
}

void Front::Impl::armLocked(Conn* c, bool add) {
    epoll_event ev{};
    // One-shot: after one event the descriptor stays silent until it is armed again, so two
    // threads never read the same connection. Output is watched only when TLS asked to write
    // during a read.
    ev.events = std::uint32_t(EPOLLIN | EPOLLRDHUP | EPOLLONESHOT) | (c->wantWrite ? std::uint32_t(EPOLLOUT) : 0u);
    // The key is the id and not the pointer, which could be dangling by the time a thread gets the
    // event.
    ev.data.u64 = c->id;
    // The caller holds the mutex, so a thread that gets the event at once still waits in serveLoop
    // until this state is settled.
    c->held = false;
    epoll_ctl(readyFd, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c->fd, &ev);
    noteDeadlineLocked(c->deadline);
}

void Front::Impl::rearm(Conn* c) {
    std::lock_guard lock(mutex);
    // Stopping: what is between requests ends now (see beginStop).
    if (stopping && (c->state == Conn::State::Head || c->state == Conn::State::Draining)) closeLocked(c);
    else
        armLocked(c, false);
}

void Front::Impl::acceptAll() {
    const auto now = Clock::now();
    if (now < acceptPausedUntil) return;
    for (;;) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An aborted connection concerns that client only; the next one in the queue may be
            // good.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: try again shortly rather than spin.
                acceptPausedUntil = now + std::chrono::milliseconds(100);
            }
            return;
        }
        int one = 1;
        // Small answers leave at once instead of waiting for earlier data to be acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto* c = new Conn;
        c->fd = fd;
        c->peer = peerText(addr);
        std::lock_guard lock(mutex);
        // Ids only count up, so an old event cannot hit a newer connection; key 0 belongs to
        // endFd.
        c->id = ++lastId;
        conns[c->id] = c;
        int& n = perAddress[c->peer];
        ++n;
        // The new connection is already counted: with a limit of 10 the 11th is refused. A limit
        // of 0 or less turns this check off.
        const bool perAddressFull = limits.maxConnectionsPerAddress > 0 && n > limits.maxConnectionsPerAddress;
        if (perAddressFull || int(conns.size()) > limits.maxConnections) {
            refuse(c, 503, perAddressFull ? "Demasiadas conexiones abiertas desde la dirección " + c->peer : std::string("El servidor tiene demasiadas conexiones abiertas; intente de nuevo"));
            // The refused connection is Draining now. It stays in the maps and is armed so that
            // its input is read until it closes or its deadline passes.
            armLocked(c, true);
            continue;
        }
        if (ctx) {
            c->ssl = SSL_new(ctx);
            SSL_set_fd(c->ssl, fd);
            // No handshake happens here; it runs inside the SSL_read calls of readInto.
            SSL_set_accept_state(c->ssl);
        }
        setDeadline(c, now + std::chrono::milliseconds(limits.headerTimeoutMs));
        armLocked(c, true);
    }
}

// Reads until `want` bytes are held or nothing more is there. True means the connection is alive,
// not that `want` was reached; false means it ended, failed or sent too much while draining.
bool Front::Impl::readInto(Conn* c, std::size_t want) {
    char buf[64 * 1024];
    for (;;) {
        // Tested before each read, so `in` can pass `want` by up to one buffer less a byte.
        if (c->in.size() >= want) return true;
        if (c->ssl) {
            c->wantWrite = false;
            const int n = SSL_read(c->ssl, buf, int(sizeof buf));
            if (n > 0) {
                c->in.append(buf, std::size_t(n));
                continue;
            }
            const int err = SSL_get_error(c->ssl, n);
            if (err == SSL_ERROR_WANT_READ) return true;
            if (err == SSL_ERROR_WANT_WRITE) {
                // armLocked then watches for output too; otherwise the connection could sleep
                // although TLS is waiting to write.
                c->wantWrite = true;
                return true;
            }
            ERR_clear_error();
            return false;
        }
        const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
        if (n > 0) {
            if (c->state == Conn::State::Draining) {
                // Drained bytes are counted, not kept, and past 4 MiB the connection is given up.
                c->drained += std::size_t(n);
                if (c->drained > (4u << 20)) return false;
            } else {
                c->in.append(buf, std::size_t(n));
            }
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// The calling thread owns `c` (held is set) until rearm or closeConn; after either it must not
// touch `c`, which may be deleted or with another thread.
void Front::Impl::onReady(Conn* c) {
    // In a body there is room for the start of a following request. Otherwise the 4 is for the
    // blank line that ends the head: with a limit of 8192, a head of exactly 8192 bytes still fits
    // with its end.
    const std::size_t want = c->state == Conn::State::Body ? c->head.contentLength + limits.maxHeaderBytes
                                                           : limits.maxHeaderBytes + 4;
    const std::size_t before = c->in.size();
    const bool alive = readInto(c, want);
    if (c->state == Conn::State::Draining) {
        if (alive) rearm(c);
        else
            closeConn(c);
        return;
    }
    // Each arrival of body bytes restarts the body's time, so a long upload lasts as long as it
    // keeps moving. The head's time is not renewed this way.
    if (c->in.size() > before && c->state == Conn::State::Body)
        setDeadline(c, Clock::now() + std::chrono::milliseconds(limits.bodyTimeoutMs));
    Request req;
    for (;;) {
        bool keep = false;
        const Step step = advance(c, req, keep);
        if (step == Step::Refused) {
            // refuse leaves a plain connection Draining; a TLS one keeps its state and is closed
            // here.
            if (c->state == Conn::State::Draining) rearm(c);
            else
                closeConn(c);
            return;
        }
        if (step == Step::More) {
            // `alive` matters only now that no complete request is left: a client that sent its
            // request and closed its sending side is still answered.
            if (alive) rearm(c);
            else
                closeConn(c);
            return;
        }
        c->state = Conn::State::Busy;
        // Once stopping, the answer itself tells the client that the connection closes.
        const bool close = !keep || stopping.load();
        // The handler may take long, so this thread stops counting as free before it starts, and
        // another can be started for the next connection.
        enterHandler();
        const bool ok = answer(c, req, close);
        leaveHandler();
        if (!ok || close) {
            closeConn(c);
            return;
        }
        // Kept alive: a request that arrived right behind this one is in
        // `in` already and is served next; otherwise the connection is armed
        // again, and whichever thread is free takes its next request.
        c->state = Conn::State::Head;
        // The next request's header time starts with its first bytes; until then the keep-alive
        // time set below applies.
        c->started = false;
        c->head = Head{};
        c->scanned = 0;
        setDeadline(c, Clock::now() + std::chrono::milliseconds(limits.keepAliveMs));
    }
}

// Works on the bytes in `in` and reads nothing itself. A complete head goes straight on to the
// body check, so a request without a body is returned by the same call.
Front::Impl::Step Front::Impl::advance(Conn* c, Request& out, bool& keep) {
    if (c->state == Conn::State::Head) {
        // Blank lines before a request are allowed (RFC 9112, 2.2).
        std::size_t skip = 0;
        while (skip + 1 < c->in.size() && c->in[skip] == '\r' && c->in[skip + 1] == '\n') skip += 2;
        if (skip) {
            c->in.erase(0, skip);
            // The offset referred to the text before the erase.
            c->scanned = 0;
        }
        // Nothing of a request yet: the keep-alive deadline stands.
        if (c->in.empty()) return Step::More;
        // Set once per request, so a client sending its head byte by byte does not gain time.
        if (!c->started) {
            c->started = true;
            setDeadline(c, Clock::now() + std::chrono::milliseconds(limits.headerTimeoutMs));
        }
        // The end mark may be split between two reads. If 100 bytes were scanned and the last
        // three were the mark's first three, the search from 97 finds it.
        const std::size_t from = c->scanned > 3 ? c->scanned - 3 : 0;
        const auto end = c->in.find("\r\n\r\n", from);
        if (end == std::string::npos) {
            c->scanned = c->in.size();
            if (c->in.size() > limits.maxHeaderBytes) {
                refuse(c, 431, "Los encabezados de la solicitud exceden el tamaño máximo permitido");
                return Step::Refused;
            }
            return Step::More;
        }
        const Refusal r = parseHead(std::string_view(c->in).substr(0, end), limits, c->head);
        if (r) {
            refuse(c, r.status, r.message);
            return Step::Refused;
        }
        c->in.erase(0, end + 4);
        c->scanned = 0;
        c->state = Conn::State::Body;
        // The interim answer is needed only if the client still holds back part of the body.
        if (c->head.expectContinue && c->head.contentLength > c->in.size())
            sendNow(c, "HTTP/1.1 100 Continue\r\n\r\n");
        setDeadline(c, Clock::now() + std::chrono::milliseconds(limits.bodyTimeoutMs));
    }
    if (c->state != Conn::State::Body || c->in.size() < c->head.contentLength) return Step::More;
    out.method = std::move(c->head.method);
    // The query is cut off; without a '?' find gives npos and substr takes the whole target.
    out.path = c->head.target.substr(0, c->head.target.find('?'));
    out.peer = c->peer;
    out.headers = std::move(c->head.headers);
    // The usual case, with nothing behind the body, moves the buffer instead of copying it. A
    // moved-from string has unspecified content, hence the clear.
    if (c->head.contentLength == c->in.size()) {
        out.body = std::move(c->in);
        c->in.clear();
    } else {
        out.body.assign(c->in, 0, c->head.contentLength);
        // What is left starts the next request, which onReady's loop takes without another read.
        c->in.erase(0, c->head.contentLength);
    }
    keep = c->head.keepAlive;
    return Step::Request;
}

// The mutex must be held. The new thread needs it before it touches the counters, so raising them
// after the start is in time.
bool Front::Impl::startThread() {
    try {
        std::thread(&Impl::serveLoop, this).detach();
    } catch (const std::system_error&) {
        return false;  // no more threads now: ready connections wait for one
    }
    ++threads;
    ++free;
    return true;
}

void Front::Impl::enterHandler() {
    std::lock_guard lock(mutex);
    // The next ready connection must find a thread while this one serves.
    if (--free == 0 && threads < maxThreads) startThread();
}

void Front::Impl::leaveHandler() {
    std::lock_guard lock(mutex);
    ++free;
}

void Front::Impl::serveLoop() {
    for (;;) {
        // One event at a time: a thread that took several would keep the others waiting while it
        // serves the first.
        epoll_event ev{};
        const int n = epoll_wait(readyFd, &ev, 1, 60000);
        if (n < 0 && errno == EINTR) continue;
        std::unique_lock lock(mutex);
        // endFd (the front has stopped), or surplus and idle for a minute:
        // counted out under the lock that saw it, so that two idle threads
        // never both leave the minimum short.
        if (n < 0 || (n > 0 && ev.data.u64 == 0) || (n == 0 && threads > minThreads)) {
            --threads;
            --free;
            threadEnded.notify_all();
            return;
        }
        if (n == 0) continue;
        Conn* c = nullptr;
        if (auto it = conns.find(ev.data.u64); it != conns.end() && !it->second->held) {
            c = it->second;
            // From here the sweep and beginStop leave the connection to this thread.
            c->held = true;
        }
        // onReady takes the mutex itself, and must not hold up the others while it serves.
        lock.unlock();
        if (c) onReady(c);  // else closed meanwhile (swept or stopped)
    }
}

namespace {

// Bytes have arrived that no thread has read yet: the connection is ready
// and waits for a serving thread, not for its client.
bool bytesWaiting(const Conn* c) {
    char b;
    // Peeking leaves the byte for the real read. A closed peer gives 0 and so counts as nothing
    // waiting.
    return ::recv(c->fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace

void Front::Impl::sweepLocked() {
    const auto now = Clock::now();
    auto next = now + std::chrono::seconds(1);
    // Collected first, because closeLocked erases from `conns` and would upset the loop over it.
    std::vector<Conn*> expired;
    for (auto& [id, c] : conns) {
        if (c->held) continue;
        if (c->deadline <= now) expired.push_back(c);
        else if (c->deadline < next)
            next = c->deadline;
    }
    for (Conn* c : expired) {
        if (c->state != Conn::State::Draining && bytesWaiting(c)) {
            // It is looked at again in 10 ms, by when a thread may have taken it.
            next = std::min(next, now + std::chrono::milliseconds(10));
        } else if (c->state == Conn::State::Head && c->started && !c->ssl) {
            // Only a plain connection with a begun head gets this answer. It turns Draining with a
            // new deadline, which the line below takes into account; the others are closed
            // silently.
            refuse(c, 408, "La solicitud no llegó completa a tiempo");
            if (c->deadline < next) next = c->deadline;
        } else {
            closeLocked(c);
        }
    }
    if (acceptPausedUntil > now && acceptPausedUntil < next) next = acceptPausedUntil;
    // At most a hundred sweeps a second, however many deadlines there are.
    nextSweep = std::max(next, now + std::chrono::milliseconds(10));
}

// Runs on each turn of the loop while stopping. The listener is closed once; the rest repeats for
// connections that threads have armed again since.
void Front::Impl::beginStop() {
    if (!listenClosed) {
        epoll_ctl(watchFd, EPOLL_CTL_DEL, listenFd, nullptr);
        ::close(listenFd);
        listenFd = -1;
        listenClosed = true;
    }
    // Idle connections and heads not yet complete end now; a body on its
    // way is a call in flight and is served. Held ones end when their
    // thread is done with them (rearm).
    std::lock_guard lock(mutex);
    std::vector<Conn*> idle;
    const auto last = Clock::now() + std::chrono::seconds(2);
    for (auto& [id, c] : conns) {
        if (c->held) continue;
        if (c->state == Conn::State::Head || c->state == Conn::State::Draining) idle.push_back(c);
        else if (c->state == Conn::State::Body && c->deadline > last)
            c->deadline = last;
    }
    for (Conn* c : idle) closeLocked(c);
    noteDeadlineLocked(last);
}

void Front::Impl::loop() {
    epoll_event events[8];
    for (;;) {
        if (stopping) {
            beginStop();
            std::lock_guard lock(mutex);
            // Busy connections are still in the map, so the loop outlasts the calls in progress.
            if (conns.empty()) break;
        }
        long long wait;
        {
            std::lock_guard lock(mutex);
            if (Clock::now() >= nextSweep) sweepLocked();
            const auto now = Clock::now();
            // Stored under the mutex, where noteDeadlineLocked compares new deadlines with it.
            plannedWake = std::min(nextSweep, now + std::chrono::seconds(1));
            if (acceptPausedUntil > now) plannedWake = std::min(plannedWake, acceptPausedUntil);
            // The cast cuts fractions off: 9.6 ms becomes 9, and the added 1 makes it 10. Without
            // it the loop would wake just before the deadline and spin.
            wait = std::chrono::duration_cast<std::chrono::milliseconds>(plannedWake - now).count() + 1;
        }
        const int n = epoll_wait(watchFd, events, 8, int(std::clamp<long long>(wait, 1, 1001)));
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == wakeFd) {
                // Reading resets the counter; otherwise epoll would report wakeFd again at once.
                std::uint64_t v;
                (void)!::read(wakeFd, &v, sizeof v);
            } else if (events[i].data.fd == listenFd && !listenClosed) {
                acceptAll();
            }
        }
        if (Clock::now() >= acceptPausedUntil && acceptPausedUntil != Clock::time_point{} && !listenClosed) {
            acceptPausedUntil = {};
            acceptAll();
        }
    }
}

Front::Front(Limits limits, Handler handler, int minWorkers, int maxWorkers, const std::string& certFile,
             const std::string& keyFile)
    : impl_(std::make_unique<Impl>(limits, std::move(handler), minWorkers, maxWorkers)) {
    if (!certFile.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx) throw std::runtime_error("No se pudo iniciar TLS");
        impl_->ctx = ctx;
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        // SSL_write may return after part of the data, and a retry may come from another address;
        // writeTls relies on the first to continue from its offset.
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // The key is checked against the certificate here, so a mismatched pair fails at the start
        // and not at a client's handshake.
        if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
            ERR_clear_error();
            throw std::runtime_error("No se pudo cargar el certificado TLS '" + certFile + "' o su clave '" + keyFile + "'");
        }
    }
    // Every connection is a descriptor: take what the system allows.
    rlimit rl{};
    // A process may raise its soft limit up to the hard one without privileges; if this fails, the
    // old limit stays.
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

Front::~Front() = default;

// Returns the port really bound, which matters when `port` is 0 and the system picks one. It must
// come before run, which uses the descriptors made here.
int Front::bind(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    // An empty address becomes null, which with AI_PASSIVE means all local interfaces.
    if (getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &res) != 0 || !res)
        throw std::runtime_error("No se pudo escuchar en " + address + ":" + service + ": dirección inválida");
    int fd = -1;
    std::string why;
    // The first address that binds and listens is kept; `why` holds the last bind or listen error
    // in case none does.
    for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Bursts of connections wait in the system's queue, not refused.
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            // Read before the close, which may change errno.
            why = std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(res);
    if (fd < 0) throw std::runtime_error("No se pudo escuchar en " + address + ":" + service + (why.empty() ? "" : ": " + why));
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int bound = a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(a).sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in&>(a).sin_port);
    impl_->listenFd = fd;
    impl_->watchFd = epoll_create1(EPOLL_CLOEXEC);
    impl_->readyFd = epoll_create1(EPOLL_CLOEXEC);
    impl_->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    impl_->endFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->watchFd < 0 || impl_->readyFd < 0 || impl_->wakeFd < 0 || impl_->endFd < 0)
        throw std::runtime_error("No se pudo preparar la espera de conexiones");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(impl_->watchFd, EPOLL_CTL_ADD, fd, &ev);
    ev.data.fd = impl_->wakeFd;
    epoll_ctl(impl_->watchFd, EPOLL_CTL_ADD, impl_->wakeFd, &ev);
    // Level-triggered and never read: once written, every serving thread
    // that waits sees it (key 0, no connection's).
    ev.data.u64 = 0;
    epoll_ctl(impl_->readyFd, EPOLL_CTL_ADD, impl_->endFd, &ev);
    return bound;
}

void Front::run() {
    {
        std::lock_guard lock(impl_->mutex);
        // Fewer threads than the minimum are accepted, but with none nothing would ever be served.
        while (impl_->threads < impl_->minThreads && impl_->startThread()) {
        }
        if (impl_->threads == 0) throw std::runtime_error("No se pudo iniciar ningún hilo de trabajo");
    }
    impl_->loop();
    // Every connection has ended, so no thread is serving: end them all.
    const std::uint64_t one = 1;
    (void)!::write(impl_->endFd, &one, sizeof one);
    std::unique_lock lock(impl_->mutex);
    // The threads are detached and cannot be joined, yet they use Impl; returning before the count
    // is zero could let it be destroyed under them.
    impl_->threadEnded.wait(lock, [&] { return impl_->threads == 0; });
}

void Front::stop() {
    // The flag is set before the wake, so the turn that the wake causes already sees it.
    impl_->stopping = true;
    if (impl_->wakeFd >= 0) impl_->wake();
}

}  // namespace zorsrv::http
