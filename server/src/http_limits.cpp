/*
 * Turns raw configuration values and raw request bytes into checked structures. One part applies a
 * setting to the limits by name. The other reads a request's head in one forward pass, collecting
 * facts that may come in any header order, then settles the questions that need several headers
 * together: body size, connection reuse and media type. The first problem found ends the reading
 * and becomes the answer. Nothing here keeps state between calls or does I/O.
 */
#include "http_limits.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace zorsrv::http {

namespace {
// The cast to unsigned char is required: tolower is undefined for negative values, which bytes
// above 0x7f give where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
// Returns a view into the caller's text, so that text must outlive the result. Only space and tab
// count as blanks; a stray CR or LF stays in for the caller's check to see.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
bool tokenChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
Refusal refuse(int status, std::string message) { return Refusal{status, std::move(message)}; }
}  // namespace

// The value is converted and range-checked before it is assigned, so a bad one raises with the
// limits unchanged.
bool applyKey(Limits& l, const std::string& key, const std::string& value) {
    auto num = [&](long long lo, long long hi) {
        long long v = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
        // The whole text must be the number: "50ms" stops at "m", an empty value fails to convert,
        // and a number too large for long long reports an error.
        if (r.ec != std::errc() || r.ptr != value.data() + value.size() || v < lo || v > hi)
            throw std::runtime_error("Valor inválido para '" + key + "': '" + value + "'");
        return v;
    };
    if (key == "max-answer") l.maxAnswer = std::size_t(num(1024, 1LL << 36));
    else if (key == "header-timeout-ms")
        l.headerTimeoutMs = int(num(50, 600000));
    else if (key == "keep-alive-ms")
        l.keepAliveMs = int(num(50, 3600000));
    else if (key == "body-timeout-ms")
        l.bodyTimeoutMs = int(num(50, 3600000));
    else if (key == "write-timeout-ms")
        l.writeTimeoutMs = int(num(50, 3600000));
    else if (key == "max-headers")
        l.maxHeaders = int(num(8, 10000));
    else if (key == "max-header-bytes")
        l.maxHeaderBytes = std::size_t(num(1024, 16LL << 20));
    else if (key == "max-connections-per-address")
        l.maxConnectionsPerAddress = int(num(0, 1000000));
    else if (key == "max-connections")
        l.maxConnections = int(num(16, 1000000));
    else if (key == "follow-ms")
        (void)num(0, 1000);  // no longer used: settings written for it still load
    else
        return false;
    return true;
}

std::string Head::header(std::string_view lowerName) const {
    // When a name is repeated, the first one received wins.
    for (const auto& [n, v] : headers)
        if (n == lowerName) return v;
    return {};
}

// The head is reset first, so one object can serve several requests. After a refusal it is only
// partly filled: contentLength and keepAlive may not be final.
Refusal parseHead(std::string_view text, const Limits& limits, Head& head) {
    head = Head{};
    if (text.size() > limits.maxHeaderBytes)
        return refuse(431, "Los encabezados de la solicitud exceden el tamaño máximo permitido");
    // Without a CRLF this is npos: the whole text is then the request line and the header loop
    // does not run.
    std::size_t lineEnd = text.find("\r\n");
    const std::string_view requestLine = text.substr(0, lineEnd);
    // METHOD SP target SP HTTP/x.y
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    // Exactly two spaces, with a method and a target that are not empty. For "GET /a HTTP/1.1" sp1
    // is 3 and sp2 is 6, so the target has 6-3-1 = 2 characters. The check on the target's first
    // character below relies on this.
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos ||
        sp1 == 0 || sp2 == sp1 + 1)
        return refuse(400, "Solicitud mal formada: línea de solicitud inválida");
    head.method = std::string(requestLine.substr(0, sp1));
    head.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    head.version = std::string(requestLine.substr(sp2 + 1));
    if (!std::all_of(head.method.begin(), head.method.end(), tokenChar) || head.target.front() != '/')
        return refuse(400, "Solicitud mal formada: línea de solicitud inválida");
    for (char c : head.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return refuse(400, "Solicitud mal formada: ruta inválida");
    if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0")
        return refuse(505, "Versión de HTTP no admitida: " + head.version.substr(0, 16));
    // The version sets the default; a Connection header may change it after the loop.
    head.keepAlive = head.version == "HTTP/1.1";

    int count = 0, lengths = 0;
    bool transferEncoding = false;
    std::string connection;
    // lineEnd is the CRLF that ends the previous line. The last header has no CRLF after it, so
    // its search gives npos and the loop ends once it is handled.
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = text.find("\r\n", start);
        const std::string_view line = text.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        if (line.empty()) continue;
        if (++count > limits.maxHeaders)
            return refuse(431, "La solicitud tiene más de " + std::to_string(limits.maxHeaders) + " encabezados");
        // Lines folded onto the previous one and names with blanks are not HTTP/1.1.
        const auto colon = line.find(':');
        // A colon in first place needs its own test, since all_of accepts an empty name.
        if (line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos || colon == 0 ||
            !std::all_of(line.begin(), line.begin() + std::ptrdiff_t(colon), tokenChar))
            return refuse(400, "Solicitud mal formada: encabezado inválido");
        const std::string_view value = trimmed(line.substr(colon + 1));
        // Lines are split only at CRLF, so a lone CR or LF can still be inside a value and is
        // refused here. Bytes from 0x80 up pass.
        for (char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return refuse(400, "Solicitud mal formada: encabezado inválido");
        std::string name = lower(line.substr(0, colon));
        if (name == "content-length") {
            ++lengths;
            std::uint64_t n = 0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size())
                return refuse(400, "Solicitud mal formada: Content-Length inválido");
            // Capped one above the limit, so that narrowing to size_t cannot turn a huge length
            // into a small one. With maxBody at 67108864, a declared 5000000000 becomes 67108865
            // and still gets the 413 below.
            head.contentLength = n > limits.maxBody ? limits.maxBody + 1 : std::size_t(n);
        } else if (name == "transfer-encoding") {
            transferEncoding = true;
        } else if (name == "connection") {
            connection = lower(value);
        } else if (name == "expect") {
            if (lower(value) != "100-continue") return refuse(417, "Expectativa no admitida: " + std::string(value.substr(0, 64)));
            head.expectContinue = true;
        }
        // The name is moved away here, so comparisons with it must come earlier.
        head.headers.emplace_back(std::move(name), std::string(value));
    }
    // Two lengths are refused even when equal: where the body ends must not be open to two
    // readings.
    if (lengths > 1) return refuse(400, "Solicitud mal formada: más de un Content-Length");
    if (transferEncoding && lengths) return refuse(400, "Solicitud mal formada: Transfer-Encoding junto con Content-Length");
    if (transferEncoding) return refuse(411, "La solicitud debe declarar su tamaño con Content-Length (Transfer-Encoding no se admite)");
    if (head.contentLength > limits.maxBody) return refuse(413, "La solicitud excede el tamaño máximo permitido");
    // "close" wins when both words are present. With neither, the version's default stands.
    if (connection.find("close") != std::string::npos) head.keepAlive = false;
    else if (connection.find("keep-alive") != std::string::npos)
        head.keepAlive = true;
    if (head.method == "POST") {
        // Only JSON bodies: a form or a text a web page may post without asking
        // is refused before it is read.
        const std::string type = lower(head.header("content-type"));
        // Parameters are cut off: "Application/JSON; charset=utf-8" leaves "application/json". A
        // missing header gives an empty type and is refused too.
        const std::string_view media = trimmed(std::string_view(type).substr(0, type.find(';')));
        if (media != "application/json")
            return refuse(415, "El cuerpo de la solicitud debe ser JSON (Content-Type: application/json)");
    }
    return {};
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 417: return "Expectation Failed";
        case 422: return "Unprocessable Entity";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        // A status not listed still gets a text, so callers never receive null.
        default: return "Status";
    }
}

}  // namespace zorsrv::http
