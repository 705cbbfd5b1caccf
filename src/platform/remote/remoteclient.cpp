#include "remoteclient.h"

#include "platform/rtl/exceptions.h"

#include <httplib.h>
#include <openssl/x509.h>

#include <QRandomGenerator>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <QUuid>

namespace remote {

using wire::json;

namespace {
int envInt(const char* name, int def) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : def;
}

json encodeParams(const std::vector<ParamValue>& params) {
    json out = json::array();
    for (const auto& p : params) out.push_back({{"name", p.name.toStdString()}, {"value", wire::encodeVariant(p.value)}});
    return out;
}

const char* kindName(ChangeKind k) {
    switch (k) {
        case ChangeKind::Insert: return "insert";
        case ChangeKind::Modify: return "modify";
        case ChangeKind::Delete: return "delete";
    }
    return "modify";
}

// Method and provider names become a path segment: plain identifiers only.
std::string pathName(const QString& name) {
    bool ok = !name.isEmpty() && name.size() <= 128;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('.')) ok = false;
    if (!ok) throw rtl::EOleException(QStringLiteral("Nombre de método o proveedor inválido: '%1'").arg(name));
    return name.toStdString();
}

// Memory taken ahead for an answer at most this long: a length beyond it is
// not trusted before the text arrives.
constexpr std::uint64_t kMaxReserve = std::uint64_t(256) << 20;

[[noreturn]] void badAnswer(const QString& what) {
    throw rtl::EOleException(QStringLiteral("Respuesta inválida del servidor de aplicaciones: %1").arg(what));
}
}  // namespace

ClientOptions ClientOptions::fromEnvironment() {
    ClientOptions o;
    o.connectTimeoutMs = envInt("ZOR_REMOTE_CONNECT_TIMEOUT_MS", o.connectTimeoutMs);
    o.readTimeoutMs = envInt("ZOR_REMOTE_READ_TIMEOUT_MS", o.readTimeoutMs);
    return o;
}

struct RemoteClient::Impl {
    std::unique_ptr<httplib::ClientImpl> http;
    httplib::SSLClient* ssl = nullptr;  // the same object when the endpoint is TLS
    // What the client accepts as Content-Encoding: nothing on loopback, where
    // compressing a large packet costs far more than sending it; gzip across
    // the network.
    std::string acceptEncoding;
    // The kept-alive connection: when its last answer came and how long the
    // server keeps an idle connection (its Keep-Alive header; 0 = unknown).
    std::chrono::steady_clock::time_point lastAnswer{};
    int serverKeepAliveMs = 0;
};

namespace {
bool isLoopback(const QString& host) {
    return host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1") || host == QLatin1String("[::1]") ||
           host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

QString defaultCaFile() {
    const QString env = qEnvironmentVariable("ZOR_REMOTE_CA_FILE");
    return env;
}
}  // namespace

RemoteClient::RemoteClient(Endpoint endpoint, ClientOptions options)
    : impl_(std::make_unique<Impl>()), endpoint_(std::move(endpoint)), options_(options),
      clientId_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    const std::string host = endpoint_.host.toStdString();
    if (endpoint_.tls) {
        auto ssl = std::make_unique<httplib::SSLClient>(host, endpoint_.port);
        // Verification is never switched off: the chain must reach a trusted
        // authority and the certificate must name the host.
        ssl->enable_server_certificate_verification(true);
        const QString ca = endpoint_.caFile.isEmpty() ? defaultCaFile() : endpoint_.caFile;
        if (!ca.isEmpty()) ssl->set_ca_cert_path(ca.toStdString());
        impl_->ssl = ssl.get();
        impl_->http = std::move(ssl);
    } else {
        impl_->http = std::make_unique<httplib::ClientImpl>(host, endpoint_.port);
    }
    impl_->acceptEncoding = isLoopback(endpoint_.host) ? "identity" : "gzip";
    auto& c = *impl_->http;
    c.set_keep_alive(true);
    // Small requests on a kept-alive connection must not wait for the peer's
    // delayed acknowledgement.
    c.set_tcp_nodelay(true);
    c.set_connection_timeout(std::chrono::milliseconds(options_.connectTimeoutMs));
    c.set_read_timeout(std::chrono::milliseconds(options_.readTimeoutMs));
    c.set_write_timeout(std::chrono::milliseconds(options_.readTimeoutMs));
}

RemoteClient::~RemoteClient() = default;

std::unique_ptr<RemoteClient> RemoteClient::sibling() const {
    auto c = std::make_unique<RemoteClient>(endpoint_, options_);
    c->clientId_ = clientId_;
    c->session_ = session_;
    return c;
}

void RemoteClient::disconnect() {
    if (impl_->http) impl_->http->stop();
}

void RemoteClient::transportError(const QString& what) const {
    throw rtl::EOleException(QStringLiteral("No se pudo comunicar con el servidor de aplicaciones en %1%2:%3: %4")
                                 .arg(endpoint_.tls ? QStringLiteral("https://") : QString())
                                 .arg(endpoint_.host)
                                 .arg(endpoint_.port)
                                 .arg(what));
}

namespace {
QString describe(httplib::Error e) {
    switch (e) {
        case httplib::Error::Connection: return QStringLiteral("conexión rechazada o inalcanzable");
        case httplib::Error::Read: return QStringLiteral("la conexión se cerró o no hubo respuesta a tiempo");
        case httplib::Error::Write: return QStringLiteral("no se pudo enviar la solicitud");
        case httplib::Error::ConnectionTimeout: return QStringLiteral("tiempo de conexión agotado");
        case httplib::Error::Canceled: return QStringLiteral("llamada cancelada");
        case httplib::Error::SSLConnection: return QStringLiteral("no se pudo establecer la conexión segura (TLS)");
        case httplib::Error::SSLLoadingCerts:
            return QStringLiteral("no se pudo leer el archivo de autoridades de certificación (CAFile o ZOR_REMOTE_CA_FILE)");
        case httplib::Error::SSLServerVerification:
            return QStringLiteral(
                "el certificado del servidor no es de confianza: no lo firmó una autoridad reconocida "
                "o no corresponde al nombre del equipo");
        default: return QStringLiteral("error de transporte (%1)").arg(QString::fromStdString(httplib::to_string(e)));
    }
}

void raiseServerError(int status, const std::string& body) {
    json j = json::parse(body, nullptr, false);
    if (j.is_object() && j.contains("error") && j["error"].is_object()) {
        const auto& e = j["error"];
        const QString cls = QString::fromStdString(e.value("class", std::string()));
        const QString msg = QString::fromStdString(e.value("message", std::string()));
        if (cls == QLatin1String("EDatabaseError")) throw rtl::EDatabaseError(msg);
        throw rtl::EOleException(msg);
    }
    throw rtl::EOleException(QStringLiteral("El servidor de aplicaciones respondió con el estado %1").arg(status));
}
}  // namespace

namespace {

// Calls that change nothing on the server: sent again on a fresh connection
// when a kept-alive one was found closed before any byte of the answer.
bool safeToRepeat(const std::string& path) {
    static const char* const safe[] = {"/v1/health", "/v1/method/BuscarFechaServidor", "/v1/method/BuscarPathProgramaArreglo",
                                       "/v1/method/Set_Appserver"};
    for (const char* s : safe)
        if (path == s) return true;
    return path.rfind("/v1/provider/", 0) == 0 && path.size() > 5 && path.compare(path.size() - 5, 5, "/open") == 0;
}
}  // namespace

httplib::Result RemoteClient::send(httplib::Request& req, std::string& text) {
    auto& c = *impl_->http;
    // A connection idle for nearly the server's keep-alive time is about to
    // be closed by the server: a call sent on it could cross the closing.
    // It is closed here first and the call goes on a fresh one.
    const int ka = impl_->serverKeepAliveMs;
    if (ka > 0 && c.is_socket_open() &&
        std::chrono::steady_clock::now() - impl_->lastAnswer >= std::chrono::milliseconds(ka - std::min(ka / 4, 1000)))
        c.stop();
    bool answered = false;  // the status line and headers arrived
    req.response_handler = [this, &text, &answered](const httplib::Response& r) {
        answered = true;
        text.clear();
        const std::uint64_t length = r.get_header_value<std::uint64_t>("Content-Length");
        if (length > 0 && length <= kMaxReserve) text.reserve(std::size_t(length));
        impl_->serverKeepAliveMs = wire::keepAliveTimeoutMs(r.get_header_value("Keep-Alive"));
        return true;
    };
    req.content_receiver = [&text](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
        text.append(data, n);
        return true;
    };
    for (int attempt = 0;; ++attempt) {
        const bool reused = c.is_socket_open() > 0;
        answered = false;
        auto res = c.send(req);
        if (res) {
            impl_->lastAnswer = std::chrono::steady_clock::now();
            return res;
        }
        const auto e = res.error();
        // The server closed the kept-alive connection as the call left: no
        // byte of an answer came, so a call that changes nothing is sent once
        // more on a new connection.
        if (attempt == 0 && reused && !answered && (e == httplib::Error::Read || e == httplib::Error::Write) &&
            safeToRepeat(req.path)) {
            c.stop();
            continue;
        }
        return res;
    }
}

void RemoteClient::health() {
    httplib::Request req;
    req.method = "GET";
    req.path = "/v1/health";
    req.headers = {{"X-Zor-Client", clientId_.toStdString()}, {"Accept-Encoding", impl_->acceptEncoding}};
    std::string text;
    auto res = send(req, text);
    if (!res) failed(int(res.error()));
    if (res->status >= 400) raiseServerError(res->status, text);
}

void RemoteClient::failed(int error) const {
    const auto e = httplib::Error(error);
    QString what = describe(e);
    if (e == httplib::Error::SSLServerVerification && impl_->ssl) {
        const long v = impl_->ssl->get_openssl_verify_result();
        if (v != X509_V_OK) what += QStringLiteral(" (%1)").arg(QString::fromUtf8(X509_verify_cert_error_string(v)));
    }
    transportError(what);
}

std::string RemoteClient::postText(const std::string& path, const std::string& body) {
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    req.headers = {{"X-Zor-Client", clientId_.toStdString()}, {"Accept-Encoding", impl_->acceptEncoding}, {"Content-Type", "application/json"}};
    if (!session_.isEmpty()) req.headers.emplace("X-Zor-Session", session_.toStdString());
    req.body = body;
    // The answer's text goes into memory taken once: its length comes with the
    // headers, before the text (a packet of many megabytes would otherwise be
    // copied each time the text outgrew its memory).
    std::string text;
    auto res = send(req, text);
    if (!res) failed(int(res.error()));
    if (res->status >= 400) raiseServerError(res->status, text);
    return text;
}

json RemoteClient::post(const std::string& path, const json& body) {
    const std::string text = postText(path, body.dump(-1, ' ', false, json::error_handler_t::replace));
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) badAnswer(QStringLiteral("no es un objeto JSON"));
    return j;
}

MethodResult RemoteClient::callMethod(const QString& name, const rtl::VariantArray& args) {
    const json j = post("/v1/method/" + pathName(name), json{{"args", wire::encodeArray(args)}});
    MethodResult r;
    try {
        if (j.contains("result")) r.result = wire::decodeVariant(j["result"]);
        if (j.contains("out")) r.out = wire::decodeArray(j["out"]);
    } catch (const rtl::EConvertError& e) {
        badAnswer(e.message());
    }
    if (j.contains("session") && j["session"].is_string()) session_ = QString::fromStdString(j["session"].get<std::string>());
    return r;
}

OpenResult RemoteClient::providerOpen(const QString& provider, const OpenRequest& request) {
    const json body{{"sql", request.sql.toStdString()}, {"params", encodeParams(request.params)}, {"table", request.table.toStdString()}};
    const std::string text = postText("/v1/provider/" + pathName(provider) + "/open",
                                      body.dump(-1, ' ', false, json::error_handler_t::replace));
    OpenResult r;
    try {
        wire::decodeOpenAnswer(text, r.fields, r.rows);
    } catch (const rtl::EConvertError& e) {
        badAnswer(e.message());
    }
    return r;
}

ApplyResult RemoteClient::providerApply(const QString& provider, const ApplyRequest& request) {
    json fields = json::array();
    for (const auto& f : request.fields) fields.push_back(wire::encodeFieldDesc(f));
    auto typeOf = [&](const QString& name) {
        for (const auto& f : request.fields)
            if (f.name.compare(name, Qt::CaseInsensitive) == 0) return f.type;
        return wire::FieldType::String;
    };
    json delta = json::array();
    for (const auto& c : request.delta) {
        json values = json::object(), original = json::object();
        for (const auto& [n, v] : c.values) values[n.toStdString()] = wire::encodeCell(v, typeOf(n));
        for (const auto& [n, v] : c.original) original[n.toStdString()] = wire::encodeCell(v, typeOf(n));
        json ch{{"kind", kindName(c.kind)}, {"values", values}};
        if (c.kind != ChangeKind::Insert) ch["original"] = original;
        delta.push_back(std::move(ch));
    }
    const json body{{"sql", request.sql.toStdString()}, {"params", encodeParams(request.params)}, {"table", request.table.toStdString()}, {"fields", fields}, {"maxErrors", request.maxErrors}, {"delta", delta}};
    const json j = post("/v1/provider/" + pathName(provider) + "/apply", body);
    ApplyResult r;
    r.applied = j.value("applied", 0);
    if (j.contains("errors") && j["errors"].is_array())
        for (const auto& e : j["errors"]) {
            if (!e.is_object()) badAnswer(QStringLiteral("error de aplicación mal formado"));
            r.errors.push_back({e.value("index", -1), QString::fromStdString(e.value("message", std::string()))});
        }
    return r;
}

}  // namespace remote
