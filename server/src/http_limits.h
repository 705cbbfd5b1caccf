#pragma once
// What the HTTP front end accepts of a request before its handler sees it:
// the limits (settings of the server and the bridge) and the reading of a
// request's head against them. Every refusal is an HTTP status and a Spanish
// text; the front end answers it and closes the connection.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorsrv::http {

struct Limits {
    std::size_t maxBody = 64u * 1024 * 1024;     // declared Content-Length beyond it: 413 at once
    std::size_t maxAnswer = 256u * 1024 * 1024;  // an answer beyond it is replaced by an error
    int headerTimeoutMs = 10000;                 // a request's whole head (and a TLS handshake) within this
    int keepAliveMs = 5000;                      // an idle kept-alive connection is closed after this
    int bodyTimeoutMs = 60000;                   // longest pause while a body arrives
    int writeTimeoutMs = 60000;                  // longest pause while an answer leaves
    int maxHeaders = 100;                        // header lines of one request
    std::size_t maxHeaderBytes = 64 * 1024;      // request line and headers together
    int maxConnectionsPerAddress = 256;          // open connections from one client address (0: no cap)
    int maxConnections = 10000;                  // open connections in all
};

// Applies one setting of the front end (command-line option without "--" or
// configuration key). False when the key is not one of them; raises
// std::runtime_error with a Spanish text for a bad value.
bool applyKey(Limits& l, const std::string& key, const std::string& value);

struct Head {
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, values trimmed
    std::size_t contentLength = 0;
    bool keepAlive = true;
    bool expectContinue = false;
    // The value of the header (name in lower case); "" when absent.
    std::string header(std::string_view lowerName) const;
};

struct Refusal {
    int status = 0;  // 0: accepted
    std::string message;
    explicit operator bool() const { return status != 0; }
};

// Reads a request's head: the request line and the header lines, without the
// empty line that ends them. Refuses (status, text): a malformed request line
// or header line (400), a version other than HTTP/1.0 and 1.1 (505), more than
// maxHeaders headers or more than maxHeaderBytes (431), a Content-Length that
// is not one plain number or is given more than once (400), a
// Transfer-Encoding with a Content-Length (400) or without one (411), a
// declared body beyond maxBody (413), a POST whose body is not declared
// application/json (415).
Refusal parseHead(std::string_view text, const Limits& limits, Head& head);

// The text of a status line ("Not Found").
const char* reasonPhrase(int status);

}  // namespace zorsrv::http
