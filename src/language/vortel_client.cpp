/*
 * Calls the translation service with SOAP over HTTP. Each client method fills a request and runs
 * it through guarded, which makes a new proxy for that call; the proxy looks up the SOAP action in
 * a process-wide registry, wraps the request in an envelope, posts it through the transport and
 * decodes the answer. Failures in the transport or the answer travel up as exceptions, and guarded
 * turns them into an error text and the return value 1. The registry has to be filled before a
 * call, which happens at load and again, without effect, in the client's constructor.
 */
#include "language/vortel_client.h"

#include <QHash>
#include <QMutex>
#include <QUrl>

#include <httplib.h>

namespace vortel {
namespace {

// ------------------------------------------------------------- registry

struct Registry {
    // Guards the members below; the functions that read or fill them take it first.
    QMutex mutex;
    bool done = false;
    // Counts the times the tables were really filled. Since done stops later attempts, it does not
    // go above 1.
    int fills = 0;
    QString ns, style, use, encoding;
    QHash<QString, QString> actions;         // operation -> SOAP action
    QHash<QString, QString> typeNamespaces;  // XML type name -> namespace
};

// A function-local static is built on first use, so the registration that runs during static
// initialisation finds it ready.
Registry& registry() {
    static Registry r;
    return r;
}

// The unit's own registration when the library is loaded.
const bool kRegisteredAtStart = [] {
    RegisterInterfaceService();
    return true;
}();

// Builds the message for a failed exchange: where replaces %1 in the sentence, and the HTTP
// library's own name for the error follows in brackets, so that causes sharing the default
// sentence can still be told apart.
QString transportText(httplib::Error e, const QString& where) {
    using httplib::Error;
    QString what;
    switch (e) {
        case Error::Connection: what = QStringLiteral("No se pudo conectar con el servicio de traducción en %1"); break;
        case Error::ConnectionTimeout:
            what = QStringLiteral("Se agotó el tiempo de conexión con el servicio de traducción en %1");
            break;
        case Error::Read:
            what = QStringLiteral("Sin respuesta completa del servicio de traducción en %1 (tiempo agotado o conexión cerrada)");
            break;
        case Error::Write: what = QStringLiteral("No se pudo enviar la petición al servicio de traducción en %1"); break;
        case Error::SSLConnection:
        case Error::SSLServerVerification:
            what = QStringLiteral("Falló la conexión segura con el servicio de traducción en %1");
            break;
        default: what = QStringLiteral("Error de comunicación con el servicio de traducción en %1"); break;
    }
    return what.arg(where) + QStringLiteral(" [%1]").arg(QString::fromStdString(httplib::to_string(e)));
}

// ------------------------------------------------------------- proxy

class Proxy : public IKWsVortel {
public:
    Proxy(QString endpoint, std::shared_ptr<HttpTransport> t) : endpoint_(std::move(endpoint)), transport_(std::move(t)) {}

    TranslateResponse Translate(const vortel::Translate& r) override { return call<TranslateResponse>(kOpTranslate, r); }
    DiccionarioResponse Diccionario(const vortel::Diccionario& r) override {
        return call<DiccionarioResponse>(kOpDiccionario, r);
    }
    GetEspecificactionByLenguageResponse GetEspecificactionByLenguage(
        const vortel::GetEspecificactionByLenguage& r) override {
        return call<GetEspecificactionByLenguageResponse>(kOpGetEspecificacion, r);
    }
    TranslateByAPIResponse TranslateByAPI(const vortel::TranslateByAPI& r) override {
        return call<TranslateByAPIResponse>(kOpTranslateByApi, r);
    }

private:
    // Shared path of the four operations. The caller names the response type and the request type
    // is deduced, so op has to be the operation that belongs to both.
    template <class Resp, class Req>
    Resp call(const char* op, const Req& request) {
        // The action comes from the registry at each call. An unregistered operation would give an
        // empty one, and send would then leave out the SOAPAction header and refuse a status 500
        // answer.
        const QByteArray answer = transport_->post(endpoint_, registeredSoapAction(QString::fromLatin1(op)), envelope(request));
        return fromEnvelope<Resp>(answer);
    }
    QString endpoint_;
    std::shared_ptr<HttpTransport> transport_;
};

// Walks definitions, service, port and address in a WSDL document and returns the first location
// that is not blank. Service and port must match the expected names exactly; anything else is
// passed over, and finding none raises ESoapError.
QString endpointFromDescription(const QByteArray& wsdl) {
    constexpr char kWsdl[] = "http://schemas.xmlsoap.org/wsdl/";
    constexpr char kWsdlSoap[] = "http://schemas.xmlsoap.org/wsdl/soap/";
    const XmlElement doc = parseXml(wsdl);
    if (!doc.is(kWsdl, QStringLiteral("definitions")))
        throw ESoapError(QStringLiteral("La descripción del servicio de traducción no es un documento WSDL"));
    for (const XmlElement& s : doc.children) {
        if (!s.is(kWsdl, QStringLiteral("service")) || s.attribute(QStringLiteral("name")) != QLatin1String(kServiceName))
            continue;
        for (const XmlElement& p : s.children) {
            if (!p.is(kWsdl, QStringLiteral("port")) || p.attribute(QStringLiteral("name")) != QLatin1String(kPortName))
                continue;
            // Only an address in the SOAP namespace counts, so a port of that name bound in
            // another way does not supply the endpoint.
            if (const XmlElement* a = p.child(kWsdlSoap, QStringLiteral("address"))) {
                const QString loc = a->attribute(QStringLiteral("location")).trimmed();
                if (!loc.isEmpty()) return loc;
            }
        }
    }
    throw ESoapError(QStringLiteral("La descripción del servicio de traducción no tiene el servicio %1 con el puerto %2")
                         .arg(QLatin1String(kServiceName), QLatin1String(kPortName)));
}

}  // namespace

void RegisterInterfaceService() {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // Checked under the lock, so two threads arriving together cannot both fill the tables.
    if (r.done) return;
    r.ns = QString::fromLatin1(kTargetNamespace);
    r.style = QStringLiteral("document");
    r.use = QStringLiteral("literal");
    r.encoding = QStringLiteral("utf-8");
    for (const char* op : {kOpTranslate, kOpDiccionario, kOpGetEspecificacion, kOpTranslateByApi})
        r.actions.insert(QString::fromLatin1(op), soapAction(QString::fromLatin1(op)));
    r.typeNamespaces.insert(QStringLiteral("ArrayOfanyType"), QString::fromLatin1(kArraysNamespace));
    r.typeNamespaces.insert(QStringLiteral("TServiceResponse"), QString::fromLatin1(kCommonNamespace));
    // The request and response elements live in the service's own namespace, unlike the two shared
    // types above, which have theirs.
    for (const char* e : {Translate::kElement, TranslateResponse::kElement, Diccionario::kElement,
                          DiccionarioResponse::kElement, GetEspecificactionByLenguage::kElement,
                          GetEspecificactionByLenguageResponse::kElement, TranslateByAPI::kElement,
                          TranslateByAPIResponse::kElement})
        r.typeNamespaces.insert(QString::fromLatin1(e), r.ns);
    r.done = true;
    ++r.fills;
}

bool interfaceRegistered() {
    QMutexLocker lock(&registry().mutex);
    return registry().done;
}

QString registeredSoapAction(const QString& operation) {
    QMutexLocker lock(&registry().mutex);
    // An unknown operation gives an empty string, not an error.
    return registry().actions.value(operation);
}

int registrationCount() {
    QMutexLocker lock(&registry().mutex);
    return registry().fills;
}

// ------------------------------------------------------------- transport

QByteArray HttpTransport::post(const QString& url, const QString& action, const QByteArray& envelope) {
    return send(QStringLiteral("POST"), url, action, envelope);
}

// The empty action marks this as a plain request: no SOAPAction header is sent, and a status 500
// is raised as an error.
QByteArray HttpTransport::get(const QString& url) { return send(QStringLiteral("GET"), url, {}, {}); }

// Sends one request on a connection of its own and returns the body. A bad address, a failed
// exchange, an oversized answer or an unexpected status raises ETransportError.
QByteArray HttpTransport::send(const QString& method, const QString& urlText, const QString& action,
                               const QByteArray& body) {
    const QUrl url(urlText.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw ETransportError(QStringLiteral("Dirección no válida del servicio de traducción: '%1'").arg(urlText));
    // An explicit port wins; otherwise the scheme decides, 443 for https and 80 for http.
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    const QString where = QStringLiteral("%1:%2").arg(url.host()).arg(port);
    // Stays percent-encoded because it goes into the request line as it is. An address with a
    // query but no path, such as host?wsdl, becomes "/?wsdl".
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty()) path = QStringLiteral("/");
    if (url.hasQuery()) path += QLatin1Char('?') + url.query(QUrl::FullyEncoded);

    httplib::Client cli(QStringLiteral("%1://%2").arg(scheme, where).toStdString());
    // Splits milliseconds into the seconds and microseconds the library takes: 1500 gives 1 and
    // 500000.
    const auto ms = [](int v) { return std::pair<time_t, time_t>(v / 1000, (v % 1000) * 1000); };
    const auto [cs, cus] = ms(options_.connectTimeoutMs);
    const auto [rs, rus] = ms(options_.readTimeoutMs);
    cli.set_connection_timeout(cs, cus);
    cli.set_read_timeout(rs, rus);
    // Writing has no option of its own and shares the read limit.
    cli.set_write_timeout(rs, rus);
    cli.set_keep_alive(false);

    httplib::Request req;
    req.method = method.toStdString();
    req.path = path.toStdString();
    // SOAP 1.1 wants the action as a quoted string, so the quotes are part of the header value.
    if (!action.isEmpty()) req.set_header("SOAPAction", ("\"" + action + "\"").toStdString());
    if (method == QLatin1String("POST")) {
        req.set_header("Content-Type", "text/xml; charset=utf-8");
        req.body.assign(body.constData(), std::size_t(body.size()));
    }
    QByteArray answer;
    bool tooLarge = false;
    // Takes the body piece by piece, so the limit is enforced while data arrives. The test comes
    // before the append: with a limit of 1000 bytes and 900 held, a piece of 200 is dropped and
    // returning false stops the transfer.
    req.content_receiver = [&](const char* data, std::size_t len, std::uint64_t, std::uint64_t) {
        if (answer.size() + qint64(len) > options_.maxResponseBytes) {
            tooLarge = true;
            return false;
        }
        answer.append(data, qsizetype(len));
        return true;
    };
    httplib::Response res;
    httplib::Error err = httplib::Error::Success;
    const bool ok = cli.send(req, res, err);
    // Has to come before the test of ok: stopping the transfer also makes send fail, and the size
    // limit would then be reported as a general communication error.
    if (tooLarge)
        throw ETransportError(QStringLiteral("La respuesta del servicio de traducción en %1 supera %2 bytes")
                                  .arg(where)
                                  .arg(options_.maxResponseBytes));
    if (!ok) throw ETransportError(transportText(err, where));
    if (res.status == 200) return answer;
    // SOAP 1.1 answers faults with status 500 and the fault in the body.
    if (res.status == 500 && !action.isEmpty() && !answer.isEmpty()) return answer;
    throw ETransportError(QStringLiteral("El servicio de traducción en %1 respondió HTTP %2 %3")
                              .arg(where)
                              .arg(res.status)
                              .arg(QString::fromStdString(res.reason))
                              .trimmed());
}

// ------------------------------------------------------------- factory

QString defaultAddress(bool useWSDL) {
    return QStringLiteral("http://localhost:%1%2")
        .arg(kDefaultPort)
        .arg(QLatin1String(useWSDL ? kDefaultWsdlPath : kDefaultSoapPath));
}

// Makes a proxy for the service. With useWSDL the address is that of the description, which is
// fetched and read here, so this call can block or raise; without it the address is the endpoint
// itself and nothing is sent yet.
std::unique_ptr<IKWsVortel> ObtenerServicio(bool useWSDL, const QString& address,
                                            std::shared_ptr<HttpTransport> transport) {
    QString addr = address.trimmed();
    if (addr.isEmpty()) addr = defaultAddress(useWSDL);
    // A transport made here is owned by the proxy alone: it goes away with
    // the proxy, or here when no proxy can be made.
    if (!transport) transport = std::make_shared<HttpTransport>();
    QString endpoint = addr;
    // Uses the transport before it is moved into the proxy below.
    if (useWSDL) endpoint = endpointFromDescription(transport->get(addr));
    return std::make_unique<Proxy>(endpoint, std::move(transport));
}

// ------------------------------------------------------------- client object

TVORTELClientObject::TVORTELClientObject(QObject* owner) : QObject(owner) { vortel::RegisterInterfaceService(); }

// Frame shared by the public calls: clears both outputs, runs body on a new proxy and returns its
// result. No exception leaves it.
template <class F>
int TVORTELClientObject::guarded(rtl::Variant& pDataOUT, QString& pStError, F body) {
    // Cleared first so that a failed call does not leave the values of an earlier one.
    pDataOUT = rtl::Variant();
    pStError.clear();
    try {
        // A transport made for each call picks up the current options_ and goes away with the
        // proxy. The false means url_ is used directly as the endpoint, or the default address
        // when it is blank.
        auto proxy = ObtenerServicio(false, url_, std::make_shared<HttpTransport>(options_));
        return body(*proxy);
    } catch (const std::exception& e) {
        pStError = QString::fromUtf8(e.what());
    } catch (...) {
        pStError = QStringLiteral("Error desconocido al llamar el servicio de traducción");
    }
    // Reached only after an exception, with pStError already set.
    return 1;
}

namespace {
// Gives the request its list form: an array passes unchanged, an empty variant becomes no items
// and a single value becomes one item.
rtl::VariantArray inputItems(const rtl::Variant& v) {
    if (v.isArray()) return v.toArray();
    if (v.isEmpty()) return {};
    return {v};
}
// An answer without the member gives an empty array.
rtl::Variant outputArray(const Member<ArrayOfanyType>& m) { return rtl::Variant(m.valueOr().items); }
}  // namespace

int TVORTELClientObject::Traducir(const rtl::Variant& pDataIN, rtl::Variant& pDataOUT, QString& pStError) {
    return guarded(pDataOUT, pStError, [&](IKWsVortel& s) {
        vortel::Translate req;
        req.pDataIN = ArrayOfanyType{inputItems(pDataIN)};
        const TranslateResponse resp = s.Translate(req);
        pDataOUT = outputArray(resp.pDataOUT);
        pStError = resp.pStError.valueOr();
        // An answer without a result element counts as 0.
        return resp.TranslateResult.valueOr(0);
    });
}

// Runs the same steps as Traducir on the dictionary operation.
int TVORTELClientObject::Diccionario(const rtl::Variant& pDataIN, rtl::Variant& pDataOUT, QString& pStError) {
    return guarded(pDataOUT, pStError, [&](IKWsVortel& s) {
        vortel::Diccionario req;
        req.pDataIN = ArrayOfanyType{inputItems(pDataIN)};
        const DiccionarioResponse resp = s.Diccionario(req);
        pDataOUT = outputArray(resp.pDataOUT);
        pStError = resp.pStError.valueOr();
        return resp.DiccionarioResult.valueOr(0);
    });
}

// Takes the language id from element 0 of pDataIN and the program id from element 1, and gives the
// specification back as the single element of pDataOUT.
int TVORTELClientObject::Especificacion(const rtl::Variant& pDataIN, rtl::Variant& pDataOUT, QString& pStError) {
    return guarded(pDataOUT, pStError, [&](IKWsVortel& s) {
        // Set before the call, so the caller finds a one-element array even when the service
        // fails.
        pDataOUT = rtl::Variant(rtl::VariantArray(1));
        const auto item = [&](std::size_t i) {
            // An input that is not an array, or is too short, gives an empty string for the item.
            return pDataIN.isArray() && i < pDataIN.arrayLength() ? pDataIN[i].toString() : QString();
        };
        GetEspecificactionByLenguage req;
        req.LangId = item(0);
        req.ProgramId = item(1);
        const auto resp = s.GetEspecificactionByLenguage(req);
        // Raised inside guarded, so the caller sees it as return value 1 with this text.
        if (!resp.GetEspecificactionByLenguageResult.hasValue())
            throw ESoapError(QStringLiteral("Respuesta no válida del servicio de traducción: falta %1")
                                 .arg(QStringLiteral("GetEspecificactionByLenguageResult")));
        const TServiceResponse& r = resp.GetEspecificactionByLenguageResult.value();
        // A missing ExitCode reads as -1, so only an explicit 0 lets the specification through;
        // otherwise the unset element from above stays.
        if (r.ExitCode.valueOr(-1) == 0) {
            rtl::VariantArray out(1);
            out[0] = rtl::Variant(r.Especification.valueOr());
            pDataOUT = rtl::Variant(std::move(out));
        }
        return 0;
    });
}

}  // namespace vortel
