#pragma once
// The operations of the translation service stand-in, free of the HTTP
// server: one SOAP request in, status and envelope out.
#include "store.h"

#include <QByteArray>
#include <QString>

namespace zorvortel {

struct SoapAnswer {
    int status = 200;  // 500 with a fault
    QByteArray body;
};

// Exit codes of "TServiceResponse".
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotFound = 5;  // no document (or no translation) for the request

class Service {
public:
    explicit Service(Store& store) : store_(store) {}
    // `soapAction` as sent (quotes allowed; empty: dispatch by the body element).
    SoapAnswer handle(const QString& soapAction, const QByteArray& envelope) const;
    // The service description for an endpoint.
    static QByteArray description(const QString& endpoint);

private:
    Store& store_;
};

}  // namespace zorvortel
