#pragma once
// Blocking client of the application server's HTTP/JSON protocol
// (docs/wire.md). One instance per connection; not thread-safe (the plug-in
// calls it from its one user-interface thread). No event loop is run.
#include "platform/remote/classregistry.h"
#include "platform/remote/wire.h"
#include "platform/rtl/variant.h"

#include <QString>

#include <memory>
#include <vector>

namespace httplib {
struct Request;
class Result;
}  // namespace httplib

namespace remote {

struct ClientOptions {
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 120000;
    // Defaults overridden by ZOR_REMOTE_CONNECT_TIMEOUT_MS and
    // ZOR_REMOTE_READ_TIMEOUT_MS when set.
    static ClientOptions fromEnvironment();
};

struct MethodResult {
    rtl::Variant result;
    rtl::VariantArray out;
};

struct ParamValue {
    QString name;
    rtl::Variant value;
};

struct OpenRequest {
    QString sql;
    std::vector<ParamValue> params;
    QString table;
};

struct OpenResult {
    std::vector<wire::FieldDesc> fields;
    std::vector<std::vector<rtl::Variant>> rows;
};

enum class ChangeKind { Insert,
                        Modify,
                        Delete };

struct Change {
    ChangeKind kind = ChangeKind::Modify;
    std::vector<std::pair<QString, rtl::Variant>> values;    // new values (insert: all, modify: changed)
    std::vector<std::pair<QString, rtl::Variant>> original;  // values as read (modify, delete)
};

struct ApplyRequest {
    QString sql;
    std::vector<ParamValue> params;
    QString table;
    std::vector<wire::FieldDesc> fields;
    int maxErrors = -1;
    std::vector<Change> delta;
};

struct ApplyError {
    int index = 0;  // position in the delta
    QString message;
};

struct ApplyResult {
    int applied = 0;
    std::vector<ApplyError> errors;
};

class RemoteClient {
public:
    RemoteClient(Endpoint endpoint, ClientOptions options = ClientOptions::fromEnvironment());
    ~RemoteClient();
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    const Endpoint& endpoint() const { return endpoint_; }
    // Random id sent as X-Zor-Client on every call.
    const QString& clientId() const { return clientId_; }
    // Session token of the last ProgramLogin that answered one.
    const QString& sessionToken() const { return session_; }
    void setSessionToken(const QString& token) { session_ = token; }

    // GET /v1/health; raises like every call when the server cannot be reached.
    void health();

    // POST /v1/method/<name>. A "session" member of the answer is kept as the
    // session token.
    MethodResult callMethod(const QString& name, const rtl::VariantArray& args);

    OpenResult providerOpen(const QString& provider, const OpenRequest& request);
    ApplyResult providerApply(const QString& provider, const ApplyRequest& request);

    // Drops the kept-alive connection.
    void disconnect();

    // A second client of the same caller: the same server, options, client
    // id (a bridge routes by it) and session token, on a connection of its
    // own. Each of the two is used by one thread at a time.
    std::unique_ptr<RemoteClient> sibling() const;

private:
    wire::json post(const std::string& path, const wire::json& body);
    // Sends a request on the kept-alive connection (a fresh one when the kept
    // one is about to reach the server's keep-alive time), the answer's text
    // into `text`. A call that changes nothing and failed on a reused
    // connection before any byte of answer arrived is sent once more.
    httplib::Result send(httplib::Request& req, std::string& text);
    // The answer's text of a POST whose status is below 400; raises otherwise.
    std::string postText(const std::string& path, const std::string& body);
    [[noreturn]] void failed(int httpError) const;
    [[noreturn]] void transportError(const QString& what) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    Endpoint endpoint_;
    ClientOptions options_;
    QString clientId_;
    QString session_;
};

}  // namespace remote
