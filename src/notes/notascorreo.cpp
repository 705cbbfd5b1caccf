#include "notes/notascorreo.h"

#include "platform/os/inifile.h"
#include "platform/rtl/strutils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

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

// Options of one session with the server.
struct Sesion {
    CURL* h = curl_easy_init();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* destinos = nullptr;
    QByteArray url, usuario, ca;
    ~Sesion() {
        if (destinos) curl_slist_free_all(destinos);
        if (h) curl_easy_cleanup(h);
    }
    QString error(CURLcode rc) const {
        const QString detalle = QString::fromUtf8(errorBuffer);
        return detalle.isEmpty() ? QString::fromUtf8(curl_easy_strerror(rc)) : detalle;
    }
};

void configurar(Sesion& s, const AjustesCorreo& a, const CredencialCorreo& c) {
    const bool implicito = a.ssl && !a.tls;
    s.url = QStringLiteral("%1://%2:%3")
                .arg(implicito ? QStringLiteral("smtps") : QStringLiteral("smtp"), a.servidor)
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
    if (a.tls) curl_easy_setopt(s.h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!a.sinLogin) {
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
    EnvioCorreo r;
    // Connect: the greeting, TLS and the log-in, without a transfer.
    {
        Sesion s;
        if (!s.h) return {ResultadoEnvio::SinConexion, QStringLiteral("No fue posible iniciar el cliente de correo."), {}};
        configurar(s, a, c);
        curl_easy_setopt(s.h, CURLOPT_CONNECT_ONLY, 1L);
        const CURLcode rc = curl_easy_perform(s.h);
        if (rc != CURLE_OK) return {ResultadoEnvio::SinConexion, s.error(rc), {}};
    }
    try {
        if (rtl::trim(m.destinatario).isEmpty()) throw ESMTPError(QStringLiteral("No hay destinatario para el mensaje."));
        const QByteArray mensaje = componerMensaje(m);
        Sesion s;
        configurar(s, a, c);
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
        if (rc != CURLE_OK) throw ESMTPError(s.error(rc));
    } catch (const rtl::Exception& e) {
        r = {ResultadoEnvio::ErrorEnvio, e.message(), QString::fromLatin1(e.className())};
    } catch (const std::exception& e) {
        r = {ResultadoEnvio::ErrorEnvio, QString::fromUtf8(e.what()), QStringLiteral("Exception")};
    }
    return r;
}

QString mensajeSinConexion(const QString& servidor, const QString& error) {
    return QStringLiteral("Imposible conectar con el servidor ") + u'"' + servidor + u'"' + u'\r' + error;
}

QString mensajeErrorEnvio(const QString& tipo, const QString& error) {
    return QStringLiteral("Error enviando correo electrónico. ") + QStringLiteral("\r\n") + tipo + QStringLiteral(": ") + error;
}

}  // namespace notes
