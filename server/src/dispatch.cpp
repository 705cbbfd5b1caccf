// Routing a call: the server's construction, the answer of every failure as
// an error body, the paths of the log-ins, the methods and the providers.
#include "appserver.h"

#include "request_util.h"

#include "platform/remote/wire.h"

#include <string>

namespace zorsrv {

using namespace request;
using rtl::Variant;
using rtl::VariantArray;

json errorBody(const std::string& cls, const std::string& message) {
    return {{"error", {{"class", cls}, {"message", message}}}};
}

const std::vector<std::string>& providerNames() {
    static const std::vector<std::string> names = {
        // report form base, client framework
        "DtsPGnUempr",
        "DtsGnEmpre",
        "DtsGnEmpresa",
        "DtsPTemporal",
        "DtsDulvar",
        "DtsGnEmpr",
        "DtsGnBrelf",
        // notes store
        "DtsPGnNotas",
        "DtsPGnConot",
        "DtsPGnNfile",
        "DtsPGnUsuar",
        "DtsPExiste",
        // report parameter form and deductions processing
        "DtsNmNccon",
        "DtsNmNcipr",
        "DtsNmUccos",
        "DtsNmJedes",
        "DtsNmCarel",
        "DtsNomTerc",
        "DtsNmTerce",
        "DtsNmAcum",
        "DtsNmAcumu1",
        "DtsNmAcum2",
        "DtsNmReint",
        "DtsNmProEmba",
        "DtsProApvo",
        "DtsProDAVo",
        "DtsProDApo",
        "DtsProDLib",
        "DtsProFCon",
        "DtsProRein",
        "DtsProRete",
        "DtsProavol",
        "DtsFirm",
        "DtsFirm1",
        "DtsFirm2",
        "DtsFrm",
    };
    return names;
}

bool isKnownProvider(const std::string& name) {
    const std::string u = upper(name);
    for (const auto& n : providerNames())
        if (upper(n) == u) return true;
    return false;
}

AppServer::AppServer(Config cfg, std::unique_ptr<Backend> backend)
    : cfg_(std::move(cfg)), backend_(std::move(backend)), pool_(*backend_, cfg_.dbConnections),
      deltaPolicy_(DeltaPolicy::parse(cfg_.deltaTables)),
      logins_(cfg_.loginMaxFailures, cfg_.loginLockSeconds) {
    if (!cfg_.mailboxKeyFile.empty()) {
        mailboxKey_ = std::make_unique<mailbox::Key>();
        mailbox::Key::load(cfg_.mailboxKeyFile, *mailboxKey_);
        auto lease = pool_.acquire();
        mailbox::bindLegacyValues(*lease, *mailboxKey_);
    }
}

namespace {
// The request's JSON object; its nesting is bounded before it is parsed.
json parseBody(const std::string& body) {
    if (!wire::nestingWithin(body)) fail(400, "Solicitud mal formada: " + wire::nestingRefusal());
    json req = json::parse(body, nullptr, false);
    if (req.is_discarded()) fail(400, "Solicitud mal formada: el cuerpo no es JSON válido");
    if (!req.is_object()) fail(400, "Solicitud mal formada: se esperaba un objeto JSON");
    return req;
}
VariantArray argsOf(const json& req) { return req.contains("args") ? wire::decodeArray(req["args"]) : VariantArray{}; }
}  // namespace

Response AppServer::handle(const std::string& path, const std::string& body, const std::string& token,
                           const std::string& clientAddress) {
    try {
        return dispatch(path, body, token, clientAddress);
    } catch (const HttpError& e) {
        return {e.status, errorBody(e.cls, e.message)};
    } catch (const Refused& e) {
        return {422, errorBody("EDatabaseError", e.what())};
    } catch (const ConnectionLost& e) {
        // Only this call fails: the broken connection is not reused.
        return {503, errorBody("EDatabaseError", e.what())};
    } catch (const DbError& e) {
        return {422, errorBody("EDatabaseError", e.what())};
    } catch (const rtl::EConvertError& e) {
        return {400, errorBody("EOleException", "Solicitud mal formada: " + e.message().toStdString())};
    } catch (const json::exception& e) {
        return {400, errorBody("EOleException", std::string("Solicitud mal formada: ") + e.what())};
    } catch (const rtl::Exception& e) {
        return {500, errorBody("EOleException", e.message().toStdString())};
    } catch (const std::exception& e) {
        return {500, errorBody("EOleException", std::string("Error interno del servidor: ") + e.what())};
    }
}

// Routes a call. Nothing of a body is read before its call is known and,
// when it needs one, its session checked: an unauthenticated request costs a
// look at its path and token only.
Response AppServer::dispatch(const std::string& path, const std::string& body, const std::string& token,
                             const std::string& address) {
    if (path == "/v1/menu/login") return menuLogin(parseBody(body), address);
    static const std::string methodPrefix = "/v1/method/", providerPrefix = "/v1/provider/";
    if (path.rfind(methodPrefix, 0) == 0) {
        const std::string name = path.substr(methodPrefix.size());
        if (name == "ProgramLogin") return programLogin(argsOf(parseBody(body)), address);
        // Set_Appserver is called before the log-in (bridge mode); a plain server ignores it.
        if (name == "Set_Appserver") return {200, {{"result", wire::encodeVariant(Variant())}, {"out", json::array()}}};
        if (!isMethod(name)) fail(404, "Método desconocido: " + name);
        if (token.empty()) fail(401, "Sesión no válida o vencida");
        auto lease = pool_.acquire();
        Connection& c = *lease;
        const Session s = requireSession(c, token);
        return method(c, name, argsOf(parseBody(body)), s);
    }
    if (path.rfind(providerPrefix, 0) == 0) {
        const std::string rest = path.substr(providerPrefix.size());
        const auto slash = rest.find('/');
        const std::string name = rest.substr(0, slash);
        const std::string op = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        if (!isKnownProvider(name)) fail(404, "Proveedor desconocido: " + name);
        if (op != "open" && op != "apply") fail(404, "Operación desconocida del proveedor " + name + ": " + op);
        if (token.empty()) fail(401, "Sesión no válida o vencida");
        // A session checked a moment ago needs no connection: the body is
        // read before one is taken, and the connection serves the
        // statement only.
        std::optional<ConnectionPool::Lease> lease;
        std::optional<Session> s = cachedSession(token);
        if (!s) {
            lease.emplace(pool_.acquire());
            s = requireSession(**lease, token, true);
        }
        const json req = parseBody(body);
        if (!lease) lease.emplace(pool_.acquire());
        Connection& c = **lease;
        if (op == "apply") return providerApply(c, req, *s);
        return providerOpen(c, req, *s, [&] { lease.reset(); });
    }
    fail(404, "Recurso desconocido: " + path);
}

}  // namespace zorsrv
