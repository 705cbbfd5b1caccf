#pragma once
// The HTTP/1.1 front end of the server and the bridge. Serving threads share
// the wait for connections that have bytes (epoll, one connection to one
// thread, in the order they became ready): a thread reads what arrived under
// the limits of http_limits.h and, once a request is complete, serves it and
// gives the connection back. Idle kept-alive connections and slow senders
// hold no thread. One more thread accepts connections and ends those past
// their deadlines.
//
// Refusals (http::parseHead, too many connections from one address, a head
// not complete in time) are answered with a JSON error and the connection is
// closed at once. stop() closes idle connections at once and lets the
// requests in flight finish; run() returns when the last one has.
#include "http_limits.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorsrv::http {

struct Request {
    std::string method, path, body;
    std::string peer;                                          // the client's address as text (IPv4 without the IPv6 prefix)
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string header(std::string_view lowerName) const;
};

struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

// The JSON error body of docs/wire.md with class EOleException.
std::string errorJson(const std::string& message);

class Front {
public:
    using Handler = std::function<void(const Request&, Answer&)>;
    // TLS when certFile is not empty (PEM certificate chain and key); raises
    // std::runtime_error when they cannot be loaded.
    Front(Limits limits, Handler handler, int minWorkers, int maxWorkers, const std::string& certFile = {},
          const std::string& keyFile = {});
    ~Front();
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    // Binds the address (port 0: a free one) and returns the port; raises on failure.
    int bind(const std::string& address, int port);
    // Serves until stop(); returns once the requests in flight have finished.
    void run();
    // Thread-safe; returns at once.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorsrv::http
