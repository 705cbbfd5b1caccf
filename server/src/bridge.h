#pragma once
// The bridge: the local server the plug-in reaches when its protocol is not
// "DCOM". A client names its application server with Set_Appserver (no
// session yet); the bridge relays that client's later calls there, unchanged.
//
// It reaches only what its settings name: `allow` lists "host", "host:port"
// or "https://host[:port]" (a host without a port means `defaultPort`). A
// server outside the list is never reached, and a call routed to one answers
// exactly as a server that does not answer (502, same text), so the bridge
// tells nobody which ports are open.
//
// Routes are kept per client id. A route becomes proven once the server it
// names accepted one of its calls with a session (or handed it one); routes
// not proven are few (`maxPendingRoutes`, the oldest goes first), so a flood
// of Set_Appserver calls never evicts a working client's route. Every route
// ends after `routeIdleMinutes` without calls.
#include "http_front.h"

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Client;
}

namespace zorsrv {

struct BridgeSettings {
    int defaultPort = 8211;
    std::string allow = "127.0.0.1,localhost,::1";
    std::string caFile;                  // https upstreams: CA file ("" = the system's)
    std::size_t maxAnswer = 256u << 20;  // an upstream answer beyond it is not relayed
    int routeIdleMinutes = 720;
    std::size_t maxPendingRoutes = 10000;
    std::size_t maxRoutes = 100000;
};

class Bridge {
public:
    explicit Bridge(BridgeSettings s);  // raises std::runtime_error for a bad allow-list
    ~Bridge();

    void handle(const http::Request& req, http::Answer& answer);

    std::size_t routes();  // kept now (tests)

private:
    struct Upstream {
        std::string host;
        int port = 0;
        bool tls = false;
        std::string key() const;
    };
    struct Route {
        Upstream up;
        bool allowed = false;
        bool proven = false;
        std::chrono::steady_clock::time_point lastUse;
        std::list<std::string>::iterator pos;
    };
    struct Pooled {
        std::unique_ptr<httplib::Client> client;
        std::chrono::steady_clock::time_point lastUse;
        int keepAliveMs = 0;  // the upstream's, from its Keep-Alive header (0: unknown)
    };

    static Upstream parse(const std::string& text, int defaultPort);
    void setUpstream(const std::string& client, const std::string& host);
    bool routeOf(const std::string& client, Route& out);
    void prove(const std::string& client);
    void dropExpired(std::chrono::steady_clock::time_point now);
    Pooled take(const Upstream& u);
    void give(const Upstream& u, Pooled p);

    BridgeSettings s_;
    struct Allowed {
        std::string host;
        int port;
        bool tls;
    };
    std::vector<Allowed> allowed_;
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::list<std::string> pending_, proven_;  // most recent use first
    std::map<std::string, std::vector<Pooled>> clients_;
};

}  // namespace zorsrv
