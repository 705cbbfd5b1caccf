#pragma once
// The menu session on the application server (POST /v1/menu/login).
#include <QString>

namespace zorhost {

struct MenuLoginResult {
    bool ok = false;
    QString session;  // the menu session key
    QString error;    // when !ok, in the system's words
};

MenuLoginResult menuLogin(const QString& host, int port, const QString& user, const QString& password,
                          int timeoutSeconds = 15);

}  // namespace zorhost
