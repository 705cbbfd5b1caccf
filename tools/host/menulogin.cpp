/*
 * Posts the user and password as JSON and turns the reply into either a session key or an error
 * text. Failures are sorted in order: no reply at all, an HTTP error status, then a success status
 * with an unusable body. ok becomes true after the last check.
 */
#include "menulogin.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace zorhost {

MenuLoginResult menuLogin(const QString& host, int port, const QString& user, const QString& password,
                          int timeoutSeconds) {
    MenuLoginResult r;
    httplib::Client cli(host.toStdString(), port);
    // The limit applies to connecting and to reading separately, so a slow server can hold the
    // caller for longer than timeoutSeconds in total.
    cli.set_connection_timeout(timeoutSeconds, 0);
    cli.set_read_timeout(timeoutSeconds, 0);
    const nlohmann::json body = {{"user", user.toStdString()}, {"password", password.toStdString()}};
    const auto res = cli.Post("/v1/menu/login", body.dump(), "application/json");
    if (!res) {
        r.error = QStringLiteral("No fue posible conectar con el servidor %1:%2 (%3).")
                      .arg(host)
                      .arg(port)
                      .arg(QString::fromStdString(httplib::to_string(res.error())));
        return r;
    }
    // With exceptions off, a body that is not JSON gives a discarded value, for which is_object()
    // is false. An HTML error page with status 502 therefore still reports the 502.
    nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
    if (res->status >= 400) {
        QString message;
        if (answer.is_object() && answer.contains("error") && answer["error"].is_object())
            message = QString::fromStdString(answer["error"].value("message", std::string()));
        r.error = QStringLiteral("El servidor rechazó el ingreso al menú (%1)%2")
                      .arg(res->status)
                      .arg(message.isEmpty() ? QString() : QStringLiteral(": ") + message);
        return r;
    }
    // The order matters: the type and presence tests guard the indexing and the get after them.
    if (!answer.is_object() || !answer.contains("session") || !answer["session"].is_string() ||
        answer["session"].get<std::string>().empty()) {
        r.error = QStringLiteral("Respuesta inválida del servidor al ingresar al menú.");
        return r;
    }
    r.ok = true;
    r.session = QString::fromStdString(answer["session"].get<std::string>());
    return r;
}

}  // namespace zorhost
