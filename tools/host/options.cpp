#include "options.h"

#include <QCommandLineParser>
#include <QDate>
#include <QRegularExpression>

namespace zorhost {

ParseResult parseOptions(const QStringList& arguments) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Menú de prueba: abre una sesión y carga el reporte."));
    p.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"), QString::fromUtf8("Servidor de aplicaciones."), "HOST:PUERTO");
    const QCommandLineOption user(QStringLiteral("user"), QString::fromUtf8("Usuario."), "U");
    const QCommandLineOption passwordEnv(QStringLiteral("password-env"), QString::fromUtf8("Variable de entorno con la clave."), "VAR");
    const QCommandLineOption company(QStringLiteral("company"), QString::fromUtf8("Código de la empresa."), "N");
    const QCommandLineOption type(QStringLiteral("type"), QString::fromUtf8("Tipo de usuario: C, D o A."), "LETRA", "D");
    const QCommandLineOption flags(QStringLiteral("flags"), QString::fromUtf8("Permisos tras el tipo de usuario."), "SN...", "SSSSSS");
    const QCommandLineOption profile(QStringLiteral("profile"), QString::fromUtf8("Perfil completo \"<empresa><tipo><permisos>\"."), "PERFIL");
    const QCommandLineOption protocol(QStringLiteral("protocol"), QString::fromUtf8("Protocolo: DCOM o NET."), "P", "DCOM");
    const QCommandLineOption plugin(QStringLiteral("plugin"), QString::fromUtf8("Ruta de libCDulvar.so."), "RUTA");
    const QCommandLineOption sessionFile(QStringLiteral("session-file"), QString::fromUtf8("Archivo donde guardar la clave de sesión del menú."),
                                         "ARCHIVO");
    const QCommandLineOption filter(QStringLiteral("filter"), QString::fromUtf8("Texto del filtro (cadena 8)."), "TEXTO");
    const QCommandLineOption version(QStringLiteral("client-version"), QString::fromUtf8("\"<versión>;<fecha>\" del cliente."), "TEXTO");
    const QCommandLineOption batch(QStringLiteral("batch"), QString::fromUtf8("Genera el reporte sin ventana (llega con el formulario del reporte)."));
    const QCommandLineOption grab(QStringLiteral("grab"),
                                  QString::fromUtf8("Guarda una imagen PNG de la ventana con el programa incrustado y termina."),
                                  "ARCHIVO.png");
    const QCommandLineOption quitAfterLoad(QStringLiteral("quit-after-load"),
                                           QString::fromUtf8("Carga, incrusta, cierra y termina (verificación sin usuario)."));
    p.addOptions({server, user, passwordEnv, company, type, flags, profile, protocol, plugin, sessionFile, filter,
                  version, batch, grab, quitAfterLoad});

    ParseResult r;
    if (!p.parse(arguments)) {
        r.error = p.errorText();
        return r;
    }
    if (p.isSet(QStringLiteral("help"))) {
        r.helpShown = true;
        r.error = p.helpText();
        return r;
    }

    Options o;
    const QString hostPort = p.value(server);
    const qsizetype colon = hostPort.lastIndexOf(u':');
    bool portOk = false;
    if (colon > 0) o.serverPort = hostPort.mid(colon + 1).toInt(&portOk);
    if (!portOk || o.serverPort <= 0 || o.serverPort > 65535) {
        r.error = QStringLiteral("Indique el servidor como HOST:PUERTO (--server).");
        return r;
    }
    o.serverHost = hostPort.left(colon);
    o.user = p.value(user);
    if (o.user.isEmpty()) {
        r.error = QStringLiteral("Indique el usuario (--user).");
        return r;
    }
    o.passwordEnv = p.value(passwordEnv);
    if (o.passwordEnv.isEmpty()) {
        r.error = QStringLiteral("Indique la variable de entorno con la clave (--password-env).");
        return r;
    }
    o.company = p.value(company);
    o.profile = p.value(profile);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (o.profile.isEmpty() && !digits.match(o.company).hasMatch()) {
        r.error = QStringLiteral("Indique el código numérico de la empresa (--company) o el perfil (--profile).");
        return r;
    }
    o.userType = p.value(type).toUpper();
    if (o.userType != u"C" && o.userType != u"D" && o.userType != u"A") {
        r.error = QStringLiteral("Tipo de Usuario Invalido");
        return r;
    }
    o.flags = p.value(flags);
    o.protocol = p.value(protocol);
    o.plugin = p.value(plugin);
    o.sessionFile = p.value(sessionFile);
    o.filter = p.value(filter);
    o.clientVersion = p.isSet(version) ? p.value(version)
                                       : QStringLiteral("14.0.0;%1").arg(QDate::currentDate().toString(Qt::ISODate));
    o.batch = p.isSet(batch);
    o.grabFile = p.value(grab);
    if (p.isSet(grab) && o.grabFile.isEmpty()) {
        r.error = QStringLiteral("Indique el archivo PNG de la imagen (--grab).");
        return r;
    }
    o.quitAfterLoad = p.isSet(quitAfterLoad) || !o.grabFile.isEmpty();
    if (o.batch && o.quitAfterLoad) {
        r.error = QStringLiteral("--batch no se combina con --grab ni con --quit-after-load.");
        return r;
    }
    r.options = std::move(o);
    return r;
}

}  // namespace zorhost
