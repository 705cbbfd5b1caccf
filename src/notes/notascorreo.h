#pragma once
// Mail dispatch of a note over SMTP: the "CORREO" settings of the suite's
// texts file, the MIME message with its attachments, and the session with
// the mail server (implicit TLS, STARTTLS or none; log-in or relay). The
// server's certificate is always verified, and the mailbox password never
// crosses in plain text except towards a loopback address.
#include "platform/rtl/exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace notes {

// A failure of the dispatch; className() is the type named in the message.
using rtl::Exception;
ZOR_DECLARE_EXCEPTION(ESMTPError, Exception, 'X')
ZOR_DECLARE_EXCEPTION(EFOpenError, Exception, 'X')

struct AjustesCorreo {
    QString servidor;       // "SERVIDOR"
    int puerto = 0;         // "PORT"
    bool ssl = false;       // "USEASSL" = "S": implicit TLS
    bool sinLogin = false;  // "USEAEXCHANGE" = "S": no authentication
    bool tls = false;       // "USETLS" = "S": STARTTLS after connecting
    QString archivoCA;      // "CAFILE": certificates of a private authority (empty: the system's)
};

// The settings from section "CORREO" of the ini text (defaults when absent).
AjustesCorreo leerAjustesCorreo(const QString& archivoIni);

struct MensajeCorreo {
    QString asunto;
    QString remitente, nombreRemitente;  // sender address and display name
    QString destinatario;                // empty: no recipient
    QStringList cuerpo;                  // lines of the text
    QStringList adjuntos;                // paths of the attached files, in order
};

// The message as sent (headers, text and attachments, CR LF line ends).
// Raises EFOpenError for an attachment that cannot be read.
QByteArray componerMensaje(const MensajeCorreo& m, const QByteArray& boundary = {});

// The mailbox log-in. The password is kept only as long as the session.
struct CredencialCorreo {
    QString usuario;
    QByteArray clave;  // UTF-8; wiped by the destructor
    ~CredencialCorreo();
};

enum class ResultadoEnvio { Enviado,
                            SinConexion,
                            ErrorEnvio };

struct EnvioCorreo {
    ResultadoEnvio resultado = ResultadoEnvio::Enviado;
    QString error;      // the error's text
    QString tipoError;  // the error's type (ErrorEnvio)
};

// Sends the message in one session with one log-in. The transport:
// USEASSL alone, TLS from the start; USETLS, STARTTLS required; neither,
// STARTTLS whenever the server offers it, and when it does not and a
// password would be sent to a server that is not a loopback address, the
// session stops before the log-in with a message naming USEASSL and USETLS
// (a relay without log-in, or a loopback server, goes on in plain text).
// SinConexion with the connection's error when the greeting, TLS or the
// log-in fail (no route, refused, no STARTTLS, the certificate not trusted,
// the password refused); ErrorEnvio when the message cannot be sent (an
// unreadable attachment, no recipient, a refused address): then the server
// is only reached, without a log-in, to tell which of the two it is.
// Never raises.
EnvioCorreo enviarCorreo(const AjustesCorreo& a, const CredencialCorreo& c, const MensajeCorreo& m);

// The messages the notes form shows for a failed dispatch.
QString mensajeSinConexion(const QString& servidor, const QString& error);
QString mensajeErrorEnvio(const QString& tipo, const QString& error);

}  // namespace notes
