/*
 * Relays each client's calls to the application server that client named earlier, over pooled HTTP
 * connections. A client first sends Set_Appserver, which stores a route under its client id; later
 * calls look that route up, borrow a connection, forward the body and copy the answer back. Routes
 * sit in a map and in one of two recency lists, and a route moves from pending to proven after a
 * successful call with a session. One mutex guards the routes, the lists and the pool, and it is
 * not held while a request travels to the upstream.
 */
#include "bridge.h"

#include "appserver.h"
#include "platform/remote/wire.h"
#include "platform/rtl/exceptions.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <sstream>

namespace zorsrv {

using Clock = std::chrono::steady_clock;

namespace {
std::string lowerText(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which plain char yields for
    // non-ASCII bytes where it is signed.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string trimText(std::string t) {
    // For text of blanks alone the search gives npos, so this erases everything; the second search
    // then finds nothing either and erases from 0.
    t.erase(0, t.find_first_not_of(" \t"));
    const auto last = t.find_last_not_of(" \t");
    t.erase(last == std::string::npos ? 0 : last + 1);
    return t;
}
void answerError(http::Answer& a, int status, const std::string& message) {
    a.status = status;
    a.body = http::errorJson(message);
}
}  // namespace

// Names both the pool slot and the server in error texts. The scheme is part of it, so a TLS and a
// plain connection to the same host and port do not share a slot.
std::string Bridge::Upstream::key() const { return (tls ? "https://" : "") + host + ":" + std::to_string(port); }

// Turns the comma-separated allow-list into entries with a lower-cased host, skipping empty items,
// so "a,,b" gives two.
Bridge::Bridge(BridgeSettings s) : s_(std::move(s)) {
    std::string item;
    std::istringstream in(s_.allow);
    while (std::getline(in, item, ',')) {
        item = trimText(item);
        if (item.empty()) continue;
        bool tls = false;
        if (lowerText(item.substr(0, 8)) == "https://") {
            tls = true;
            item.erase(0, 8);
        }
        Upstream u;
        // No request exists yet to answer with an HTTP status, so a bad entry stops construction
        // with a runtime_error instead.
        try {
            u = parse(item, s_.defaultPort);
        } catch (const HttpError& e) {
            throw std::runtime_error("Valor inválido para 'upstream-allow': " + e.message);
        }
        allowed_.push_back({lowerText(u.host), u.port, tls});
    }
}

Bridge::~Bridge() = default;

Bridge::Upstream Bridge::parse(const std::string& textIn, int defaultPort) {
    const std::string t = trimText(textIn);
    Upstream u;
    u.port = defaultPort;
    if (t.empty()) {
        u.host = "127.0.0.1";
        return u;
    }
    auto invalid = [&] { return HttpError{400, "EOleException", "Nombre de servidor inválido: " + textIn}; };
    std::string portText;
    if (t.front() == '[') {
        const auto close = t.find(']');
        if (close == std::string::npos) throw invalid();
        u.host = t.substr(1, close - 1);
        if (close + 1 < t.size()) {
            if (t[close + 1] != ':') throw invalid();
            portText = t.substr(close + 2);
            if (portText.empty()) throw invalid();
        }
    } else if (t.find(':') != t.rfind(':')) {
        u.host = t;  // a bare IPv6 address: no port
    } else {
        const auto colon = t.find(':');
        u.host = t.substr(0, colon);
        if (colon != std::string::npos) {
            portText = t.substr(colon + 1);
            if (portText.empty()) throw invalid();
        }
    }
    // The host later goes into a URL and an error text, so slashes, spaces, "@" and the like are
    // refused here. The colon passes for IPv6 addresses.
    for (char ch : u.host)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_' || ch == ':')) throw invalid();
    if (u.host.empty() || u.host.size() > 253) throw invalid();
    if (!portText.empty()) {
        int p = 0;
        try {
            std::size_t n = 0;
            p = std::stoi(portText, &n);
            // stoi stops at the first non-digit, so "82x" reads 82 with n at 2; the length check
            // turns it into 0, which the range test below refuses.
            if (n != portText.size()) p = 0;
        } catch (...) {
            p = 0;
        }
        if (p <= 0 || p > 65535) throw HttpError{400, "EOleException", "Puerto inválido en el nombre de servidor: " + textIn};
        u.port = p;
    }
    return u;
}

// Both lists hold the most recent use first, so the sweep runs from the back and stops at the
// first route still fresh. The caller must hold mutex_.
void Bridge::dropExpired(Clock::time_point now) {
    const auto idle = std::chrono::minutes(s_.routeIdleMinutes);
    for (auto* list : {&pending_, &proven_}) {
        while (!list->empty()) {
            auto it = routes_.find(list->back());
            if (it != routes_.end() && now - it->second.lastUse < idle) break;
            if (it != routes_.end()) routes_.erase(it);
            list->pop_back();
        }
    }
}

// Creates or replaces a client's route. A server outside the allow-list is still recorded, with
// allowed false, and the refusal comes when a call is routed. Parsing comes before the lock, so an
// invalid name leaves the existing route untouched.
void Bridge::setUpstream(const std::string& client, const std::string& hostText) {
    Upstream u = parse(hostText, s_.defaultPort);
    bool allowed = false;
    for (const auto& a : allowed_)
        if (a.host == lowerText(u.host) && a.port == u.port) {
            allowed = true;
            u.tls = a.tls;
        }
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    dropExpired(now);
    if (auto it = routes_.find(client); it != routes_.end()) {
        Route& r = it->second;
        // Compared before the route is overwritten: a proven route keeps its standing only if it
        // still points at the same upstream, otherwise it goes back to pending and can be evicted.
        const bool same = r.allowed == allowed && r.up.key() == u.key();
        (r.proven ? proven_ : pending_).erase(r.pos);
        r.up = u;
        r.allowed = allowed;
        r.proven = r.proven && same;
        r.lastUse = now;
        auto& list = r.proven ? proven_ : pending_;
        list.push_front(client);
        r.pos = list.begin();
        return;
    }
    // Room for a new client: the oldest route not proven goes first; proven
    // routes only end by age.
    while (!pending_.empty() && (pending_.size() >= s_.maxPendingRoutes || routes_.size() >= s_.maxRoutes)) {
        // The map entry goes first because its key is read from the list's last node, which
        // pop_back destroys. With a limit of 10000 and 10000 pending, one is dropped and the new
        // route fills the place.
        routes_.erase(pending_.back());
        pending_.pop_back();
    }
    // Reached with the map still full only when no pending route is left to evict, so the newcomer
    // is turned away.
    if (routes_.size() >= s_.maxRoutes)
        throw HttpError{503, "EOleException", "El puente atiende demasiados clientes; intente de nuevo más tarde"};
    Route r;
    r.up = u;
    r.allowed = allowed;
    r.lastUse = now;
    pending_.push_front(client);
    r.pos = pending_.begin();
    routes_[client] = r;
}

// Copies the client's route into out and marks it as just used; false means none or expired. Age
// is tested here too, because dropExpired runs only when some client sets an upstream.
bool Bridge::routeOf(const std::string& client, Route& out) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    auto it = routes_.find(client);
    if (it == routes_.end()) return false;
    Route& r = it->second;
    if (now - r.lastUse >= std::chrono::minutes(s_.routeIdleMinutes)) {
        (r.proven ? proven_ : pending_).erase(r.pos);
        routes_.erase(it);
        return false;
    }
    r.lastUse = now;
    auto& list = r.proven ? proven_ : pending_;
    // Splice relinks the node without copying it, so the stored iterator pos stays valid.
    list.splice(list.begin(), list, r.pos);
    out = r;
    return true;
}

// Moves a pending route to the front of the proven list, out of reach of eviction by newcomers.
// Nothing happens if the route has gone or is already proven.
void Bridge::prove(const std::string& client) {
    std::lock_guard lock(mutex_);
    auto it = routes_.find(client);
    if (it == routes_.end() || it->second.proven) return;
    Route& r = it->second;
    pending_.erase(r.pos);
    proven_.push_front(client);
    r.pos = proven_.begin();
    r.proven = true;
}

std::size_t Bridge::routes() {
    std::lock_guard lock(mutex_);
    return routes_.size();
}

// Hands out the most recently returned connection for the upstream, or builds a new one outside
// the lock. The caller owns it until give.
Bridge::Pooled Bridge::take(const Upstream& u) {
    const auto now = Clock::now();
    {
        std::lock_guard lock(mutex_);
        auto& v = clients_[u.key()];
        while (!v.empty()) {
            Pooled p = std::move(v.back());
            v.pop_back();
            // A connection the upstream is about to close (its keep-alive
            // time nearly spent) is not used: a fresh one is opened instead.
            const int ka = p.keepAliveMs;
            // The margin is a quarter of the keep-alive time, at most one second: 5000 ms allows
            // reuse below 4000 ms idle, 2000 ms below 1500. Skipping destroys the connection, and
            // an unknown time (0) skips the test.
            if (ka > 0 && now - p.lastUse >= std::chrono::milliseconds(ka - std::min(ka / 4, 1000))) continue;
            return p;
        }
    }
    Pooled p;
    if (u.tls) {
        // The upstream's certificate and name are verified, always.
        const std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
        p.client = std::make_unique<httplib::Client>("https://" + host + ":" + std::to_string(u.port));
        if (!s_.caFile.empty()) p.client->set_ca_cert_path(s_.caFile.c_str());
        p.client->enable_server_certificate_verification(true);
    } else {
        p.client = std::make_unique<httplib::Client>(u.host, u.port);
    }
    p.client->set_keep_alive(true);
    p.client->set_tcp_nodelay(true);
    p.client->set_connection_timeout(5, 0);
    p.client->set_read_timeout(300, 0);
    p.client->set_write_timeout(60, 0);
    return p;
}

void Bridge::give(const Upstream& u, Pooled p) {
    std::lock_guard lock(mutex_);
    auto& v = clients_[u.key()];
    // At most eight idle connections are kept per upstream; a further one is destroyed when p goes
    // out of scope.
    if (v.size() < 8) v.push_back(std::move(p));
}

void Bridge::handle(const http::Request& req, http::Answer& answer) {
    const std::string client = req.header("x-zor-client");
    try {
        if (client.empty()) throw HttpError{400, "EOleException", "Solicitud sin identificación del cliente (X-Zor-Client)"};
        if (req.path == "/v1/method/Set_Appserver") {
            if (!wire::nestingWithin(req.body))
                throw HttpError{400, "EOleException", "Solicitud mal formada: " + wire::nestingRefusal()};
            // With exceptions off, malformed text gives a discarded value, tested next.
            const wire::json j = wire::json::parse(req.body, nullptr, false);
            if (j.is_discarded() || !j.is_object())
                throw HttpError{400, "EOleException", "Solicitud mal formada: el cuerpo no es JSON válido"};
            rtl::VariantArray args = j.contains("args") ? wire::decodeArray(j["args"]) : rtl::VariantArray{};
            // The server name is the second argument; missing or null becomes empty text, which
            // parse reads as 127.0.0.1.
            const std::string host = args.size() > 1 && !args[1].isEmptyOrNull() ? args[1].toString().toStdString() : std::string();
            setUpstream(client, host);
            answer.status = 200;
            answer.body = wire::json{{"result", wire::encodeVariant(rtl::Variant())}, {"out", wire::json::array()}}.dump();
            return;
        }
        Route route;
        if (!routeOf(client, route))
            throw HttpError{409, "EOleException", "El cliente no ha indicado el servidor de aplicaciones (Set_Appserver)"};
        // One text for a server outside the list and for one that does not
        // answer: the bridge is no port scanner.
        const std::string unreachable = "No se pudo comunicar con el servidor de aplicaciones " + route.up.key();
        if (!route.allowed) throw HttpError{502, "EOleException", unreachable};
        Pooled p = take(route.up);
        httplib::Request up;
        up.method = "POST";
        up.path = req.path;
        up.headers = {{"X-Zor-Client", client}, {"Content-Type", "application/json"}};
        const std::string session = req.header("x-zor-session");
        if (!session.empty()) up.headers.emplace("X-Zor-Session", session);
        up.body = req.body;
        std::string text;
        bool tooLarge = false;
        up.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
            // Tested before appending, so the buffer stays within maxAnswer. Returning false
            // aborts the transfer.
            if (text.size() + n > s_.maxAnswer) {
                tooLarge = true;
                return false;
            }
            text.append(data, n);
            return true;
        };
        auto r = p.client->send(up);
        // Must precede the test of r, because an aborted transfer also leaves r without a response
        // and would be reported as an unreachable server.
        if (tooLarge)
            throw HttpError{500, "EOleException", "La respuesta excede el tamaño máximo permitido (" + std::to_string(s_.maxAnswer) + " bytes, opción max-answer); restrinja la consulta"};
        if (!r) throw HttpError{502, "EOleException", unreachable};
        answer.status = r->status;
        answer.contentType = r->has_header("Content-Type") ? r->get_header_value("Content-Type") : "application/json";
        // Searches the answer's text, so it has to run before the text is moved into the answer.
        if (r->status < 400 && (!session.empty() || text.find("\"session\"") != std::string::npos)) prove(client);
        answer.body = std::move(text);
        p.lastUse = Clock::now();
        p.keepAliveMs = wire::keepAliveTimeoutMs(r->get_header_value("Keep-Alive"));
        // Only a completed exchange gets here; on the error paths p is destroyed together with its
        // connection.
        if (r->get_header_value("Connection") != "close") give(route.up, std::move(p));
    } catch (const HttpError& e) {
        answer.status = e.status;
        // Invalid UTF-8 in the message is replaced, since a strict dump would throw inside this
        // handler.
        answer.body = errorBody(e.cls, e.message).dump(-1, ' ', false, wire::json::error_handler_t::replace);
    } catch (const rtl::Exception& e) {
        answerError(answer, 400, "Solicitud mal formada: " + e.message().toStdString());
    }
}

}  // namespace zorsrv
