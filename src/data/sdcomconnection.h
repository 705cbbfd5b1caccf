#pragma once
// Connection to the application server: where it is (computer name, class
// id, program id), the bridge server's identifiers, and the server's named
// methods. Data sets name it as their remote server.
#include "platform/db/provider.h"
#include "platform/remote/classregistry.h"
#include "platform/remote/remoteclient.h"

#include <QObject>

#include <memory>

namespace data {

class SDCOMConnection;

// The application server's dispatch interface.
class AppServer {
public:
    explicit AppServer(SDCOMConnection& c) : c_(c) {}
    int ProgramLogin(const rtl::Variant& items, rtl::Variant& result, QString& error);
    void Set_Appserver(const QString& kind, const QString& host);
    void AsignaEmpresa(const rtl::Variant& company);
    void ActualizarSalidas(const QString& programCode);
    rtl::Variant BuscarFechaServidor();
    void BuscarPathProgramaArreglo(const rtl::Variant& programs, const QString& credentials, const QString& userType,
                                   const QString& userCode, rtl::Variant& out);
    int Generic(const rtl::Variant& in, rtl::Variant& out);
    // Any method by name: the result and the by-reference outputs.
    remote::MethodResult call(const QString& method, const rtl::VariantArray& args);

private:
    SDCOMConnection& c_;
};

class SDCOMConnection : public QObject, public db::ProviderClient {
    Q_OBJECT
    Q_PROPERTY(QString ComputerName READ computerName WRITE setComputerName)
    Q_PROPERTY(QString ServerGUID READ serverGUID WRITE setServerGUID)
    Q_PROPERTY(QString ServerName READ serverName WRITE setServerName)
    Q_PROPERTY(bool Connected READ connected WRITE setConnected)
    Q_PROPERTY(QString ServerGUIDNet READ serverGUIDNet WRITE setServerGUIDNet)
    Q_PROPERTY(QString ServerNameNet READ serverNameNet WRITE setServerNameNet)
    Q_PROPERTY(QString PublicKeyToken READ publicKeyToken WRITE setPublicKeyToken)
public:
    explicit SDCOMConnection(QObject* parent = nullptr);
    ~SDCOMConnection() override;

    QString computerName() const { return computerName_; }
    void setComputerName(const QString& v);
    // Class id of the direct server; empty means: look ServerName up.
    QString serverGUID() const { return serverGuid_; }
    void setServerGUID(const QString& v);
    QString serverName() const { return serverName_; }
    void setServerName(const QString& v);

    bool connected() const { return client_ != nullptr; }
    // Connects (reaches the server) or disconnects. A failure raises
    // rtl::Exception with the connection failure message.
    void setConnected(bool v);
    void open() { setConnected(true); }
    void close() { setConnected(false); }

    QString serverGUIDNet() const;
    void setServerGUIDNet(const QString& v);
    QString serverNameNet() const { return serverNameNet_; }
    void setServerNameNet(const QString& v);
    const remote::Guid& serverGuidNetValue() const { return guidNet_; }
    QString publicKeyToken() const { return publicKeyToken_; }
    void setPublicKeyToken(const QString& v) { publicKeyToken_ = v; }

    // Set while the component is read from a form definition.
    bool loading() const { return loading_; }
    void setLoading(bool v) { loading_ = v; }

    // The named methods; connects first when needed.
    AppServer& appServer();
    // The transport of the open connection; connects first when needed.
    remote::RemoteClient& client();

    db::DataPacket providerOpen(const QString& provider, const QString& sql, const std::vector<db::ParamValue>& params,
                                const QString& table) override;
    db::ApplyOutcome providerApply(const QString& provider, const QString& sql, const std::vector<db::ParamValue>& params,
                                   const QString& table, const std::vector<db::PacketField>& fields, int maxErrors,
                                   const std::vector<db::DeltaChange>& delta) override;

private:
    QString connectionFailure(const QString& caught) const;

    QString computerName_, serverGuid_, serverName_;
    remote::Guid guidNet_;
    QString serverNameNet_, publicKeyToken_;
    bool loading_ = false;
    std::unique_ptr<remote::RemoteClient> client_;
    AppServer app_{*this};
};

}  // namespace data
