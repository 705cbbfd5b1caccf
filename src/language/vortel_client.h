#pragma once
// Client of the translation service: the HTTP transport, the service
// interface bound to an address, and TVORTELClientObject with its uniform
// calling convention (variant array in, variant out, error text out,
// integer result).
#include "language/vortel_messages.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vortel {

// A failure of the transport (connection, time-out, HTTP status).
class ETransportError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

struct TransportOptions {
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 30000;  // per read: a service that stops answering fails after this
    qint64 maxResponseBytes = 32 * 1024 * 1024;
};

// Blocking HTTP/1.1 transport for SOAP 1.1 (text/xml; charset=utf-8).
class HttpTransport {
public:
    explicit HttpTransport(TransportOptions options = {}) : options_(options) {}
    const TransportOptions& options() const { return options_; }
    void setOptions(const TransportOptions& o) { options_ = o; }

    // POSTs an envelope with the SOAP action and answers the response body.
    // An HTTP status other than 200 answers the body too when it holds a SOAP
    // fault (the caller reads it), else raises ETransportError.
    QByteArray post(const QString& url, const QString& soapAction, const QByteArray& envelope);
    // GET (the service description); raises ETransportError unless 200.
    QByteArray get(const QString& url);

private:
    QByteArray send(const QString& method, const QString& url, const QString& soapAction, const QByteArray& body);
    TransportOptions options_;
};

// The service interface, operations in their order.
class IKWsVortel {
public:
    virtual ~IKWsVortel() = default;
    virtual TranslateResponse Translate(const vortel::Translate& request) = 0;
    virtual DiccionarioResponse Diccionario(const vortel::Diccionario& request) = 0;
    virtual GetEspecificactionByLenguageResponse GetEspecificactionByLenguage(
        const vortel::GetEspecificactionByLenguage& request) = 0;
    virtual TranslateByAPIResponse TranslateByAPI(const vortel::TranslateByAPI& request) = 0;
};

// Registration of the interface and its types: namespace, SOAP actions,
// document/literal style, "utf-8". Done once at start and by every
// TVORTELClientObject; registering again has no further effect.
void RegisterInterfaceService();
bool interfaceRegistered();
// The registered SOAP action of an operation (empty for an unknown one).
QString registeredSoapAction(const QString& operation);
// Number of times the registration actually filled the tables (stays 1).
int registrationCount();

// The development default address: the local machine, port 54310.
QString defaultAddress(bool useWSDL);

// Binds a proxy to a transport. `address` empty: the development default.
// With `useWSDL` the service description at the address is read and the
// endpoint of service "SKWsVortel", port "BasicHttpBinding_IKWsVortel" is
// used; otherwise the address is the endpoint. A transport created here is
// dropped when the proxy cannot be obtained. Raises on failure.
std::unique_ptr<IKWsVortel> ObtenerServicio(bool useWSDL = false, const QString& address = {},
                                            std::shared_ptr<HttpTransport> transport = {});

class TVORTELClientObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString URL READ url WRITE setUrl)
public:
    explicit TVORTELClientObject(QObject* owner = nullptr);

    QString url() const { return url_; }
    void setUrl(const QString& u) { url_ = u; }
    // Transport settings of the calls (time-outs).
    const TransportOptions& transportOptions() const { return options_; }
    void setTransportOptions(const TransportOptions& o) { options_ = o; }

    // "Translate": pDataIN whole; result "TranslateResult", pDataOUT "pDataOUT", pStError "pStError".
    int Traducir(const rtl::Variant& pDataIN, rtl::Variant& pDataOUT, QString& pStError);
    // "Diccionario": as Traducir.
    int Diccionario(const rtl::Variant& pDataIN, rtl::Variant& pDataOUT, QString& pStError);
    // "GetEspecificactionByLenguage" with LangId = pDataIN[0], ProgramId =
    // pDataIN[1] as text. pDataOUT becomes a one-element array holding the
    // document when "ExitCode" is 0 and left empty otherwise; result 0.
    int Especificacion(const rtl::Variant& pDataIN, rtl::Variant& pDataOUT, QString& pStError);

    static void RegisterInterfaceService() { vortel::RegisterInterfaceService(); }

private:
    template <class F>
    int guarded(rtl::Variant& pDataOUT, QString& pStError, F body);

    QString url_;
    TransportOptions options_;
};

}  // namespace vortel
