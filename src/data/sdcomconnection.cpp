/*
 * Opens a remote client to the application server on demand and sends data set requests and named
 * method calls through it. The existence of client_ is the connection state: setConnected creates
 * or drops it, and client() has it created when a request finds none. Changing an address property
 * drops the connection unless loading_ is set, so the next request connects with the new values.
 * AppServer holds no transport of its own and fetches the client for each call.
 */
#include "sdcomconnection.h"

#include "platform/rtl/exceptions.h"

namespace data {

using rtl::Variant;

SDCOMConnection::SDCOMConnection(QObject* parent) : QObject(parent) {}
SDCOMConnection::~SDCOMConnection() = default;

// An equal value leaves an open connection alone; a new one closes it before being stored. During
// loading the value is just stored. setServerGUID and setServerName work the same way.
void SDCOMConnection::setComputerName(const QString& v) {
    if (v == computerName_) return;
    if (!loading_) setConnected(false);
    computerName_ = v;
}

void SDCOMConnection::setServerGUID(const QString& v) {
    if (v == serverGuid_) return;
    if (!loading_) setConnected(false);
    serverGuid_ = v;
}

void SDCOMConnection::setServerName(const QString& v) {
    if (v == serverName_) return;
    if (!loading_) setConnected(false);
    serverName_ = v;
}

QString SDCOMConnection::connectionFailure(const QString& caught) const {
    const QChar cr(13);
    // A blank computer name appears as LocalMachine in the message only; the property keeps its
    // value.
    const QString computer = computerName_.trimmed().isEmpty() ? QStringLiteral("LocalMachine") : computerName_;
    return QStringLiteral("SDCOM ") + objectName() + QStringLiteral(". Non successful connection Server!") + cr + cr +
           QStringLiteral("ComputerName: ") + computer + cr + QStringLiteral("Server Name: ") + serverName_ + cr + cr +
           QStringLiteral("Error message:") + cr + caught;
}

void SDCOMConnection::setConnected(bool v) {
    if (v == connected()) return;
    if (!v) {
        client_->disconnect();
        client_.reset();
        return;
    }
    try {
        auto& reg = remote::ClassRegistry::instance();
        reg.refresh();
        QString classId = serverGuid_.trimmed();
        // Only a GUID that parses and is not null is used, in the form toString gives it. Other
        // text, such as "abc" or blanks, is cleared, so that ServerName is looked up instead.
        if (auto g = remote::Guid::parse(classId); g && !g->isNull()) classId = g->toString();
        else
            classId.clear();
        if (classId.isEmpty()) {
            classId = reg.progIdToClassId(serverName_);
            if (classId.isEmpty())
                throw rtl::EOleException(QStringLiteral("Cadena de clase no válida: '%1'").arg(serverName_));
        }
        // The client stays in a local until health() returns. If that throws, client_ is still
        // null and connected() answers false.
        auto c = std::make_unique<remote::RemoteClient>(reg.endpointFor(classId, computerName_));
        c->health();
        client_ = std::move(c);
    } catch (const rtl::Exception& e) {
        throw rtl::Exception(connectionFailure(e.message()));
    } catch (const std::exception& e) {
        throw rtl::Exception(connectionFailure(QString::fromUtf8(e.what())));
    }
}

QString SDCOMConnection::serverGUIDNet() const {
    if (guidNet_.d1 == 0 && guidNet_.d2 == 0 && guidNet_.d3 == 0) return {};
    return guidNet_.toString();
}

// Outside loading this disconnects even when the value is unchanged. Empty text resets the GUID
// but leaves ServerNameNet; text that does not parse raises an error and keeps the old GUID. A
// GUID with a registered program id also replaces ServerNameNet.
void SDCOMConnection::setServerGUIDNet(const QString& v) {
    if (!loading_) setConnected(false);
    if (v.isEmpty()) {
        guidNet_ = remote::Guid();
        return;
    }
    const auto g = remote::Guid::parse(v);
    if (!g) throw rtl::EOleException(QStringLiteral("Cadena de clase no válida: '%1'").arg(v));
    guidNet_ = *g;
    const QString progId = remote::ClassRegistry::instance().classIdToProgId(g->toString());
    if (!progId.isEmpty()) serverNameNet_ = progId;
}

void SDCOMConnection::setServerNameNet(const QString& v) {
    if (v == serverNameNet_) return;
    // During loading only the name is stored, so a GUID already read is not overwritten. Otherwise
    // the GUID follows the name, and a name with no registered class resets it.
    if (!loading_) {
        setConnected(false);
        const QString cls = remote::ClassRegistry::instance().progIdToClassId(v);
        const auto g = cls.isEmpty() ? std::nullopt : remote::Guid::parse(cls);
        guidNet_ = g ? *g : remote::Guid();
    }
    serverNameNet_ = v;
}

remote::RemoteClient& SDCOMConnection::client() {
    // setConnected either sets client_ or throws, so the dereference below never meets null.
    if (!client_) setConnected(true);
    return *client_;
}

// A reference kept by the caller still works after a disconnect, because its calls go through
// client(), which connects again.
AppServer& SDCOMConnection::appServer() {
    if (!client_) setConnected(true);
    return app_;
}

db::DataPacket SDCOMConnection::providerOpen(const QString& provider, const QString& sql, const std::vector<db::ParamValue>& params,
                                             const QString& table) {
    remote::OpenRequest req{sql, {}, table};
    for (const auto& p : params) req.params.push_back({p.name, p.value});
    remote::OpenResult r = client().providerOpen(provider, req);
    db::DataPacket out;
    for (const auto& f : r.fields) out.fields.push_back({f.name, db::fromWire(f.type), f.size, f.required, f.key});
    out.rows = std::move(r.rows);
    return out;
}

db::ApplyOutcome SDCOMConnection::providerApply(const QString& provider, const QString& sql, const std::vector<db::ParamValue>& params,
                                                const QString& table, const std::vector<db::PacketField>& fields, int maxErrors,
                                                const std::vector<db::DeltaChange>& delta) {
    remote::ApplyRequest req;
    req.sql = sql;
    for (const auto& p : params) req.params.push_back({p.name, p.value});
    req.table = table;
    for (const auto& f : fields) req.fields.push_back({f.name, db::toWire(f.type), f.size, f.required, f.key});
    req.maxErrors = maxErrors;
    // A kind that is neither Insert nor Delete is sent as Modify.
    for (const auto& d : delta)
        req.delta.push_back({d.kind == db::UpdateKind::Insert ? remote::ChangeKind::Insert
                                                              : (d.kind == db::UpdateKind::Delete ? remote::ChangeKind::Delete : remote::ChangeKind::Modify),
                             d.values, d.original});
    const remote::ApplyResult r = client().providerApply(provider, req);
    db::ApplyOutcome out;
    out.applied = r.applied;
    for (const auto& e : r.errors) out.errors.push_back({e.index, e.message});
    return out;
}

// ---------------------------------------------------------------- AppServer

remote::MethodResult AppServer::call(const QString& method, const rtl::VariantArray& args) { return c_.client().callMethod(method, args); }

namespace {
// A reply with too few outputs gives an empty Variant instead of an index error: with one output,
// outAt(r, 1) is empty.
Variant outAt(const remote::MethodResult& r, std::size_t i) { return i < r.out.size() ? r.out[i] : Variant(); }
// An empty or null result counts as 0, so callers cannot tell it from a returned 0.
int intResult(const remote::MethodResult& r) { return r.result.isEmptyOrNull() ? 0 : r.result.toInt(); }
}  // namespace

// Output 0 is the result and output 1 the error text. Both are written after the call returns, so
// an exception leaves the caller's variables unchanged.
int AppServer::ProgramLogin(const Variant& items, Variant& result, QString& error) {
    const auto r = call(QStringLiteral("ProgramLogin"), {items});
    result = outAt(r, 0);
    const Variant e = outAt(r, 1);
    error = e.isEmptyOrNull() ? QString() : e.toString();
    return intResult(r);
}

void AppServer::Set_Appserver(const QString& kind, const QString& host) { call(QStringLiteral("Set_Appserver"), {kind, host}); }
void AppServer::AsignaEmpresa(const Variant& company) { call(QStringLiteral("AsignaEmpresa"), {company}); }
void AppServer::ActualizarSalidas(const QString& programCode) { call(QStringLiteral("ActualizarSalidas"), {programCode}); }
Variant AppServer::BuscarFechaServidor() { return call(QStringLiteral("BuscarFechaServidor"), {}).result; }

void AppServer::BuscarPathProgramaArreglo(const Variant& programs, const QString& credentials, const QString& userType,
                                          const QString& userCode, Variant& out) {
    const auto r = call(QStringLiteral("BuscarPathProgramaArreglo"), {programs, credentials, userType, userCode});
    out = outAt(r, 0);
}

int AppServer::Generic(const Variant& in, Variant& out) {
    const auto r = call(QStringLiteral("Generic"), {in});
    out = outAt(r, 0);
    return intResult(r);
}

}  // namespace data
