// The HTTP front end's answers: refusals, and the handler's answer (gzip
// when the client takes it, within the answer's limit), written whole by the
// serving thread.
#include "http_front_impl.h"

#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <zlib.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace zorsrv::http {

// The comparison is exact and the first match wins. A missing header and an empty one both give
// "".
std::string Request::header(std::string_view lowerName) const {
    for (const auto& [n, v] : headers)
        if (n == lowerName) return v;
    return {};
}

// Invalid UTF-8 in the message is replaced; with the default handler dump would throw while an
// error is being reported.
std::string errorJson(const std::string& message) {
    return nlohmann::json{{"error", {{"class", "EOleException"}, {"message", message}}}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "timeout=5" or "timeout=0.2": the keep-alive time in seconds.
std::string keepAliveText(int ms) {
    // 5000 gives "timeout=5". For 50 the remainder "50" is padded to "050", giving "timeout=0.050"
    // and not "0.50".
    if (ms % 1000 == 0) return "timeout=" + std::to_string(ms / 1000);
    std::string frac = std::to_string(ms % 1000);
    frac.insert(0, 3 - frac.size(), '0');  // without the locale's decimal sign
    return "timeout=" + std::to_string(ms / 1000) + "." + frac;
}

bool acceptsGzip(const Request& r) {
    const std::string ae = lower(r.header("accept-encoding"));
    return ae.find("gzip") != std::string::npos;
}

bool gzipText(const std::string& in, std::string& out) {
    z_stream z{};
    // Window bits 15 plus 16 make zlib write a gzip header and trailer instead of its own format.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // Room for the worst case, so that the single deflate call below can finish the stream.
    out.resize(deflateBound(&z, uLong(in.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // On false the caller keeps its plain body and ignores `out`.
    return rc == Z_STREAM_END;
}

}  // namespace

// Builds the head only. The body is passed for its length, so it must already be in the form that
// is sent, compressed or not.
std::string Front::Impl::answerText(int status, const std::string& body, bool close, int keepAliveMs,
                                    const std::vector<std::pair<std::string, std::string>>& extra, const std::string& type,
                                    const char* encoding) {
    std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    h += "Content-Type: " + type + "\r\n";
    if (encoding) h += std::string("Content-Encoding: ") + encoding + "\r\n";
    h += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (close) h += "Connection: close\r\n";
    else
        h += "Connection: keep-alive\r\nKeep-Alive: " + keepAliveText(keepAliveMs) + "\r\n";
    for (const auto& [n, v] : extra) h += n + ": " + v + "\r\n";
    h += "\r\n";
    return h;
}

// One attempt whose result is ignored. It is also called with the mutex held (acceptAll,
// sweepLocked), so the plain send must not wait for the client. Before the TLS handshake is done
// nothing can be sent.
void Front::Impl::sendNow(Conn* c, const std::string& text) {
    if (c->ssl) {
        if (SSL_is_init_finished(c->ssl)) SSL_write(c->ssl, text.data(), int(text.size()));
        return;
    }
    (void)::send(c->fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// True means the connection lives on as Draining; false, for TLS, leaves the state alone and the
// caller has to close it.
bool Front::Impl::refuse(Conn* c, int status, const std::string& message) {
    const std::string body = errorJson(message);
    sendNow(c, answerText(status, body, true, 0) + body);
    if (c->ssl) return false;
    ::shutdown(c->fd, SHUT_WR);
    // The client may still be sending. Closing with unread bytes makes TCP reset the connection,
    // which can destroy the answer before it is read, so the input is read and dropped for up to a
    // second.
    c->state = Conn::State::Draining;
    c->in.clear();
    setDeadline(c, Clock::now() + std::chrono::milliseconds(1000));
    return true;
}

bool Front::Impl::answer(Conn* c, const Request& req, bool close) {
    Answer a;
    try {
        handler(req, a);
    } catch (const std::exception& e) {
        // Drops whatever the handler had filled in before it threw, headers included.
        a = Answer{};
        a.status = 500;
        a.body = errorJson(std::string("Error interno del servidor: ") + e.what());
    } catch (...) {
        a = Answer{};
        a.status = 500;
        a.body = errorJson("Error interno del servidor");
    }
    // Measured before compression: the limit applies to the plain body, even when its gzip form
    // would fit.
    if (a.body.size() > limits.maxAnswer) {
        const std::size_t size = a.body.size();
        a = Answer{};
        a.status = 500;
        a.body = errorJson("La respuesta (" + std::to_string(size) + " bytes) excede el tamaño máximo permitido (" +
                           std::to_string(limits.maxAnswer) + " bytes, opción max-answer); restrinja la consulta");
    }
    const char* encoding = nullptr;
    std::string packed;
    if (a.body.size() >= 1024 && acceptsGzip(req) && gzipText(a.body, packed)) {
        // From here the body is the compressed one, so Content-Length counts the bytes that really
        // leave.
        a.body.swap(packed);
        encoding = "gzip";
    }
    const std::string headText = answerText(a.status, a.body, close, limits.keepAliveMs, a.headers, a.contentType, encoding);
    return writeAll(c, headText, a.body);
}

// The time limit covers one wait, not the whole answer: a slow client that keeps taking bytes is
// served to the end.
bool Front::Impl::waitFor(Conn* c, short events) {
    pollfd p{c->fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, limits.writeTimeoutMs);
        // A hang-up alone counts as ready; the next write then reports the error.
        if (n > 0) return !(p.revents & (POLLERR | POLLNVAL)) || (p.revents & events);
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool Front::Impl::writeAll(Conn* c, const std::string& head, const std::string& body) {
    if (c->ssl) {
        // One record for a short answer; a long one goes as it comes.
        if (body.size() <= 16 * 1024) return writeTls(c, head + body);
        return writeTls(c, head) && writeTls(c, body);
    }
    // Head and body leave in one call, so that a short answer is one
    // segment and wakes its client once.
    std::size_t done = 0;
    const std::size_t total = head.size() + body.size();
    while (done < total) {
        iovec parts[2];
        int count = 0;
        // One call offers at most 1 MiB. With a head of 200 bytes and a body of 3,000,000, the
        // first offers 200 + 1,048,376.
        std::size_t room = 1u << 20;
        if (done < head.size()) {
            const std::size_t n = std::min(head.size() - done, room);
            parts[count++] = {const_cast<char*>(head.data() + done), n};
            room -= n;
        }
        // `done` counts head and body together: with a head of 200, done = 1200 means that 1000
        // bytes of the body have left.
        const std::size_t bodyDone = done > head.size() ? done - head.size() : 0;
        if (room > 0 && bodyDone < body.size())
            parts[count++] = {const_cast<char*>(body.data() + bodyDone), std::min(body.size() - bodyDone, room)};
        msghdr m{};
        m.msg_iov = parts;
        m.msg_iovlen = std::size_t(count);
        const ssize_t n = ::sendmsg(c->fd, &m, MSG_NOSIGNAL);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(c, POLLOUT)) continue;
        return false;
    }
    return true;
}

// SSL_write may take less than it is given, so the loop goes on from `done`. A retry after a wait
// offers the same bytes from the same offset.
bool Front::Impl::writeTls(Conn* c, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t chunk = std::min<std::size_t>(text.size() - done, 1u << 20);
        const int n = SSL_write(c->ssl, text.data() + done, int(chunk));
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        const int err = SSL_get_error(c->ssl, n);
        if (err == SSL_ERROR_WANT_WRITE && waitFor(c, POLLOUT)) continue;
        // TLS may need to read protocol data before it can write.
        if (err == SSL_ERROR_WANT_READ && waitFor(c, POLLIN)) continue;
        // OpenSSL's error queue belongs to the thread; an entry left behind would mislead
        // SSL_get_error for the next connection served on it.
        ERR_clear_error();
        return false;
    }
    return true;
}

}  // namespace zorsrv::http
