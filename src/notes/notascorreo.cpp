#include "notes/notascorreo.h"

#include "platform/os/inifile.h"
#include "platform/rtl/strutils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace notes {

namespace {

const QString kSeccion = QStringLiteral("CORREO");

bool siNo(const os::IniFile& ini, const QString& clave) {
    return rtl::trim(ini.readString(kSeccion, clave, QStringLiteral("N"))).toUpper() == QStringLiteral("S");
}

// An RFC 2047 encoded word when the text is not plain printable ASCII.
QByteArray palabraCodificada(const QString& s) {
    bool simple = true;
    for (QChar ch : s)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E || ch == u'"' || ch == u'=' || ch == u'?') simple = false;
    if (simple) return s.toLatin1();
    return "=?UTF-8?B?" + s.toUtf8().toBase64() + "?=";
}

// Base64 in lines of 76 characters.
QByteArray base64Lineas(const QByteArray& data) {
    const QByteArray b = data.toBase64();
    QByteArray out;
    out.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b.size(); i += 76) out += b.mid(i, 76) + "\r\n";
    return out;
}

// An address that cannot break the command or header it goes into.
void comprobarDireccion(const QString& a) {
    for (QChar ch : a)
        if (ch.unicode() < 0x20 || ch == u'<' || ch == u'>' || ch == u',')
            throw ESMTPError(QStringLiteral("Dirección de correo no válida: ") + a);
}

void inicializarCurl() {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Lectura {
    const QByteArray* datos;
    qsizetype pos = 0;
};

size_t leer(char* buffer, size_t size, size_t nitems, void* userdata) {
    auto* l = static_cast<Lectura*>(userdata);
    const qsizetype n = std::min<qsizetype>(qsizetype(size * nitems), l->datos->size() - l->pos);
    if (n > 0) std::memcpy(buffer, l->datos->constData() + l->pos, size_t(n));
    l->pos += n;
    return size_t(n);
}

// How the session protects the mailbox password.
enum class Transporte {
    Implicito,        // USEASSL alone: TLS from the first byte (smtps)
    StartTlsExigido,  // USETLS: STARTTLS or nothing
    StartTlsClave,    // neither, with a password to send: STARTTLS or nothing
    StartTlsSiHay,    // neither, nothing secret to send (relay, loopback): STARTTLS when offered
};

bool esLoopback(const QString& servidor) {
    QString host = rtl::trim(servidor);
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    // The client library resolves this name itself, always to the loopback.
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QByteArray texto = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, texto.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, texto.constData(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

Transporte transporte(const AjustesCorreo& a, const CredencialCorreo& c) {
    if (a.ssl && !a.tls) return Transporte::Implicito;
    if (a.tls) return Transporte::StartTlsExigido;
    const bool clave = !a.sinLogin && !c.clave.isEmpty();
    return clave && !esLoopback(a.servidor) ? Transporte::StartTlsClave : Transporte::StartTlsSiHay;
}

// Options of one session with the server.
struct Sesion {
    CURL* h = curl_easy_init();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* destinos = nullptr;
    QByteArray url, usuario, ca;
    Transporte modo = Transporte::StartTlsSiHay;
    QString servidor;
    // The envelope's first command went out: what fails from here on is the
    // sending, not the connection (greeting, TLS and log-in are behind).
    bool enviando = false;
    ~Sesion() {
        if (destinos) curl_slist_free_all(destinos);
        if (h) curl_easy_cleanup(h);
    }
    QString error(CURLcode rc) const {
        if (rc == CURLE_USE_SSL_FAILED && modo == Transporte::StartTlsClave)
            return QStringLiteral(
                       "El servidor de correo \"%1\" no ofrece STARTTLS y la clave del buzón no se envía sin "
                       "cifrar. Active USEASSL o USETLS en la sección CORREO de Textos.ini.")
                .arg(servidor);
        const QString detalle = QString::fromUtf8(errorBuffer);
        return detalle.isEmpty() ? QString::fromUtf8(curl_easy_strerror(rc)) : detalle;
    }
};

// Watches the commands the client sends, only for the first of the envelope;
// nothing of what passes (the log-in among it) is kept.
int observar(CURL*, curl_infotype tipo, char* datos, size_t n, void* userdata) {
    auto* s = static_cast<Sesion*>(userdata);
    static constexpr char kMail[] = "MAIL FROM:";
    if (tipo == CURLINFO_HEADER_OUT && !s->enviando && n >= sizeof kMail - 1 &&
        std::memcmp(datos, kMail, sizeof kMail - 1) == 0)
        s->enviando = true;
    return 0;
}

void configurar(Sesion& s, const AjustesCorreo& a, const CredencialCorreo& c, bool conLogin) {
    s.modo = transporte(a, c);
    s.servidor = a.servidor;
    s.url = QStringLiteral("%1://%2:%3")
                .arg(s.modo == Transporte::Implicito ? QStringLiteral("smtps") : QStringLiteral("smtp"), a.servidor)
                .arg(a.puerto)
                .toUtf8();
    curl_easy_setopt(s.h, CURLOPT_URL, s.url.constData());
    curl_easy_setopt(s.h, CURLOPT_ERRORBUFFER, s.errorBuffer);
    curl_easy_setopt(s.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(s.h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(s.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(s.h, CURLOPT_LOW_SPEED_TIME, 60L);
    // The highest protocol both sides speak, never below TLS 1.2; the
    // certificate and the host name are always verified.
    curl_easy_setopt(s.h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(s.h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(s.h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!a.archivoCA.isEmpty()) {
        s.ca = QFile::encodeName(a.archivoCA);
        curl_easy_setopt(s.h, CURLOPT_CAINFO, s.ca.constData());
    }
    // With STARTTLS required the client stops before AUTH when the server
    // does not offer it (CURLE_USE_SSL_FAILED); "when offered" goes on in
    // plain text only when nothing secret is to be sent.
    switch (s.modo) {
        case Transporte::Implicito: break;
        case Transporte::StartTlsExigido:
        case Transporte::StartTlsClave: curl_easy_setopt(s.h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL)); break;
        case Transporte::StartTlsSiHay: curl_easy_setopt(s.h, CURLOPT_USE_SSL, long(CURLUSESSL_TRY)); break;
    }
    curl_easy_setopt(s.h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(s.h, CURLOPT_DEBUGFUNCTION, &observar);
    curl_easy_setopt(s.h, CURLOPT_DEBUGDATA, &s);
    if (conLogin && !a.sinLogin) {
        s.usuario = c.usuario.toUtf8();
        curl_easy_setopt(s.h, CURLOPT_USERNAME, s.usuario.constData());
        curl_easy_setopt(s.h, CURLOPT_PASSWORD, c.clave.constData());
    }
}

}  // namespace

AjustesCorreo leerAjustesCorreo(const QString& archivoIni) {
    const os::IniFile ini(archivoIni);
    AjustesCorreo a;
    a.servidor = rtl::trim(ini.readString(kSeccion, QStringLiteral("SERVIDOR")));
    a.puerto = ini.readInteger(kSeccion, QStringLiteral("PORT"), 0) & 0xFFFF;
    a.ssl = siNo(ini, QStringLiteral("USEASSL"));
    a.sinLogin = siNo(ini, QStringLiteral("USEAEXCHANGE"));
    a.tls = siNo(ini, QStringLiteral("USETLS"));
    a.archivoCA = rtl::trim(ini.readString(kSeccion, QStringLiteral("CAFILE")));
    return a;
}

QByteArray componerMensaje(const MensajeCorreo& m, const QByteArray& boundaryDado) {
    const QByteArray boundary =
        boundaryDado.isEmpty() ? "=_zor_" + QUuid::createUuid().toByteArray(QUuid::Id128) : boundaryDado;
    comprobarDireccion(m.remitente);
    comprobarDireccion(m.destinatario);
    QByteArray out;
    const QString fecha = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss "));
    const int offset = QDateTime::currentDateTime().offsetFromUtc() / 60;
    out += "Date: " + fecha.toLatin1() +
           QStringLiteral("%1%2%3").arg(offset < 0 ? u'-' : u'+').arg(std::abs(offset) / 60, 2, 10, QChar(u'0')).arg(std::abs(offset) % 60, 2, 10, QChar(u'0')).toLatin1() +
           "\r\n";
    out += "From: " + (m.nombreRemitente.isEmpty() ? QByteArray() : palabraCodificada(m.nombreRemitente) + " ") + "<" +
           m.remitente.toUtf8() + ">\r\n";
    if (!m.destinatario.isEmpty()) out += "To: <" + m.destinatario.toUtf8() + ">\r\n";
    out += "Subject: " + palabraCodificada(m.asunto) + "\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::Id128) + "@zor.notas>\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lineas(m.cuerpo.join(QStringLiteral("\r\n")).toUtf8());
    for (const QString& ruta : m.adjuntos) {
        QFile f(ruta);
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("No se puede abrir el archivo \"%1\". %2").arg(ruta, f.errorString()));
        const QByteArray datos = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw EFOpenError(QStringLiteral("No se puede leer el archivo \"%1\". %2").arg(ruta, f.errorString()));
        const QByteArray nombre = palabraCodificada(QFileInfo(ruta).fileName());
        out += "--" + boundary + "\r\n";
        out += "Content-Type: application/octet-stream; name=\"" + nombre + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; filename=\"" + nombre + "\"\r\n\r\n";
        out += base64Lineas(datos);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

CredencialCorreo::~CredencialCorreo() {
    // Best effort: the password does not linger in this buffer.
    if (!clave.isEmpty()) std::fill(clave.begin(), clave.end(), '\0');
}

EnvioCorreo enviarCorreo(const AjustesCorreo& a, const CredencialCorreo& c, const MensajeCorreo& m) {
    inicializarCurl();
    // The message first: what cannot be sent needs no log-in.
    QByteArray mensaje;
    std::optional<EnvioCorreo> noEnviable;
    try {
        if (rtl::trim(m.destinatario).isEmpty()) throw ESMTPError(QStringLiteral("No hay destinatario para el mensaje."));
        mensaje = componerMensaje(m);
    } catch (const rtl::Exception& e) {
        noEnviable = EnvioCorreo{ResultadoEnvio::ErrorEnvio, e.message(), QString::fromLatin1(e.className())};
    } catch (const std::exception& e) {
        noEnviable = EnvioCorreo{ResultadoEnvio::ErrorEnvio, QString::fromUtf8(e.what()), QStringLiteral("Exception")};
    }
    if (noEnviable) {
        // Which of the two messages the user reads depends on whether the
        // server can be reached: the greeting and TLS, without a log-in.
        Sesion s;
        if (!s.h) return {ResultadoEnvio::SinConexion, QStringLiteral("No fue posible iniciar el cliente de correo."), {}};
        configurar(s, a, c, false);
        curl_easy_setopt(s.h, CURLOPT_CONNECT_ONLY, 1L);
        const CURLcode rc = curl_easy_perform(s.h);
        if (rc != CURLE_OK) return {ResultadoEnvio::SinConexion, s.error(rc), {}};
        return *noEnviable;
    }

    // One session: greeting, TLS, one log-in, the envelope and the data.
    Sesion s;
    if (!s.h) return {ResultadoEnvio::SinConexion, QStringLiteral("No fue posible iniciar el cliente de correo."), {}};
    configurar(s, a, c, true);
    const QByteArray desde = "<" + m.remitente.toUtf8() + ">";
    const QByteArray para = "<" + m.destinatario.toUtf8() + ">";
    curl_easy_setopt(s.h, CURLOPT_MAIL_FROM, desde.constData());
    s.destinos = curl_slist_append(nullptr, para.constData());
    curl_easy_setopt(s.h, CURLOPT_MAIL_RCPT, s.destinos);
    Lectura lectura{&mensaje};
    curl_easy_setopt(s.h, CURLOPT_READFUNCTION, &leer);
    curl_easy_setopt(s.h, CURLOPT_READDATA, &lectura);
    curl_easy_setopt(s.h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(s.h, CURLOPT_INFILESIZE_LARGE, curl_off_t(mensaje.size()));
    const CURLcode rc = curl_easy_perform(s.h);
    if (rc == CURLE_OK) return {};
    if (!s.enviando) return {ResultadoEnvio::SinConexion, s.error(rc), {}};
    return {ResultadoEnvio::ErrorEnvio, s.error(rc), QString::fromLatin1(ESMTPError(QString()).className())};
}

QString mensajeSinConexion(const QString& servidor, const QString& error) {
    return QStringLiteral("Imposible conectar con el servidor ") + u'"' + servidor + u'"' + u'\r' + error;
}

QString mensajeErrorEnvio(const QString& tipo, const QString& error) {
    return QStringLiteral("Error enviando correo electrónico. ") + QStringLiteral("\r\n") + tipo + QStringLiteral(": ") + error;
}

}  // namespace notes
