/*
 * Turns the argument list into a filled Options or an error text, without printing or exiting.
 * parseOptions declares the options, parses, then checks values one after another and returns at
 * the first problem; r.options is set at the very end, so testing it is enough to know the
 * outcome. The form values of a batch run gather in batchParams from the --params file, the
 * options of the same names and a few entries added here. batchParameterNames feeds both the file
 * check and the option declarations, so a name added there is accepted in both.
 */
#include "options.h"

#include "platform/rtl/datetime.h"

#include <QCommandLineParser>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QRegularExpression>

#include <vector>

namespace zorhost {

// These names also become option names, so a new one must differ from the options declared in
// parseOptions. The company is not among them: a company= line in a --params file is refused, and
// parseOptions adds that entry itself.
QStringList batchParameterNames() {
    return {QStringLiteral("kind"), QStringLiteral("nature"), QStringLiteral("title"),
            QStringLiteral("cdp"), QStringLiteral("start"),
            QStringLiteral("end"), QStringLiteral("accounting"), QStringLiteral("process"),
            QStringLiteral("unit"), QStringLiteral("document"), QStringLiteral("prototypes"),
            QStringLiteral("signatory1"), QStringLiteral("signatory2"), QStringLiteral("retroactive")};
}

QString readBatchParams(const QString& path, QVariantMap& values) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("No fue posible leer %1: %2").arg(path, f.errorString());
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    const QStringList names = batchParameterNames();
    // n advances on skipped lines too, so the number in the error matches the line in the file.
    for (int n = 1; !in.atEnd(); ++n) {
        const QString line = in.readLine().trimmed();
        // A # starts a comment at the beginning of a line; after a value it stays part of the
        // value.
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        const QString key = line.left(eq).trimmed();
        // With no equals sign, left(-1) gives the whole line, so a bare "kind" would pass as a
        // known name; the eq < 0 test catches it. Entries read before a bad line stay in values,
        // and parseOptions drops them by returning without options.
        if (eq < 0 || !names.contains(key))
            return QStringLiteral("%1:%2: se esperaba NOMBRE=VALOR con NOMBRE uno de %3.")
                .arg(path)
                .arg(n)
                .arg(names.join(QStringLiteral(", ")));
        // Splitting at the first equals sign keeps later ones: "title=A=B" stores "A=B" under
        // title. "title=" stores an empty value, which differs from leaving the name out.
        values.insert(key, line.mid(eq + 1).trimmed());
    }
    return {};
}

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
    const QCommandLineOption batch(QStringLiteral("batch"), QString::fromUtf8("Genera el reporte en --output sin ventana ni usuario."));
    const QCommandLineOption grab(QStringLiteral("grab"),
                                  QString::fromUtf8("Guarda una imagen PNG de la ventana con el programa incrustado y termina."),
                                  "ARCHIVO.png");
    const QCommandLineOption quitAfterLoad(QStringLiteral("quit-after-load"),
                                           QString::fromUtf8("Carga, incrusta, cierra y termina (verificación sin usuario)."));
    p.addOptions({server, user, passwordEnv, company, type, flags, profile, protocol, plugin, sessionFile, filter,
                  version, batch, grab, quitAfterLoad});
    const QCommandLineOption output(QStringLiteral("output"),
                                    QString::fromUtf8("Con --batch: archivo del reporte (.pdf, .xlsx o .xml)."), "ARCHIVO");
    const QCommandLineOption params(QStringLiteral("params"),
                                    QString::fromUtf8("Con --batch: archivo de valores NOMBRE=VALOR del formulario."), "ARCHIVO");
    const QCommandLineOption saveTitle(QStringLiteral("save-title"),
                                       QString::fromUtf8("Con --batch: guarda --title como título de la empresa para todos."));
    const QCommandLineOption perThirdParty(QStringLiteral("per-third-party"),
                                           QString::fromUtf8("Con --batch (--kind 1 o 4): carpeta de las listas por tercero "
                                                             "(un PDF y un XLSX por tercero y resumen_terceros.csv)."),
                                           "CARPETA");
    p.addOptions({output, params, saveTitle, perThirdParty});
    std::vector<QCommandLineOption> values;
    for (const QString& n : batchParameterNames()) {
        // The options are kept in this vector because the loop further down asks the parser about
        // each one. The parser holds its own copy, so growth of the vector does not affect it.
        values.emplace_back(n, QString::fromUtf8("Con --batch: valor \"%1\" del formulario.").arg(n), "VALOR");
        p.addOption(values.back());
    }

    ParseResult r;
    // parse() reports an unknown option or a missing value by returning false, where process()
    // would print and end the program.
    if (!p.parse(arguments)) {
        r.error = p.errorText();
        return r;
    }
    // Tested before the required options, so --help works alone. The help text travels in error,
    // and helpShown tells the caller that it is not a failure.
    if (p.isSet(QStringLiteral("help"))) {
        r.helpShown = true;
        r.error = p.helpText();
        return r;
    }

    Options o;
    const QString hostPort = p.value(server);
    // The last colon separates the port, so a host that has colons itself stays whole: "::1:8095"
    // gives host "::1" and port 8095. An empty host, as in ":8095", puts the colon at 0; portOk
    // then stays false and the value is refused.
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
    // A given profile replaces company, type and flags in effectiveProfile, so the company may
    // then be missing or not numeric. Without one, company 12 with the default type and flags
    // gives "12DSSSSSS".
    if (o.profile.isEmpty() && !digits.match(o.company).hasMatch()) {
        r.error = QStringLiteral("Indique el código numérico de la empresa (--company) o el perfil (--profile).");
        return r;
    }
    o.userType = p.value(type).toUpper();
    // Upper case is applied first, so "d" is accepted. The check runs even when a profile is
    // given, which the default D passes.
    if (o.userType != u"C" && o.userType != u"D" && o.userType != u"A") {
        r.error = QStringLiteral("Tipo de Usuario Invalido");
        return r;
    }
    o.flags = p.value(flags);
    o.protocol = p.value(protocol);
    o.plugin = p.value(plugin);
    o.sessionFile = p.value(sessionFile);
    o.filter = p.value(filter);
    // The client's date as a host writes it: in the process's date format,
    // which the plug-in's start-up reads and writes again in the session's.
    o.clientVersion = p.isSet(version) ? p.value(version) : QStringLiteral("14.0.0;%1").arg(rtl::dateToStr(rtl::date()));
    o.batch = p.isSet(batch);
    o.grabFile = p.value(grab);
    // An empty file name would otherwise look the same as no --grab at all, and the window would
    // stay open waiting for a user.
    if (p.isSet(grab) && o.grabFile.isEmpty()) {
        r.error = QStringLiteral("Indique el archivo PNG de la imagen (--grab).");
        return r;
    }
    o.quitAfterLoad = p.isSet(quitAfterLoad) || !o.grabFile.isEmpty();
    if (o.batch && o.quitAfterLoad) {
        r.error = QStringLiteral("--batch no se combina con --grab ni con --quit-after-load.");
        return r;
    }
    o.output = p.value(output);
    // Tracks whether an option meant for batch runs was given, so that it is refused without
    // --batch instead of being ignored.
    bool batchValues = p.isSet(output) || p.isSet(params) || p.isSet(saveTitle) || p.isSet(perThirdParty);
    if (p.isSet(params)) {
        if (const QString e = readBatchParams(p.value(params), o.batchParams); !e.isEmpty()) {
            r.error = e;
            return r;
        }
    }
    // Runs after the file was read and insert replaces, so the command line wins: "kind=1" in the
    // file with --kind 4 gives 4.
    for (const QCommandLineOption& v : values) {
        if (!p.isSet(v)) continue;
        batchValues = true;
        o.batchParams.insert(v.names().constFirst(), p.value(v));
    }
    // Like per-third-party below, this key is outside batchParameterNames, so it can be set by its
    // option but not by a --params line.
    if (p.isSet(saveTitle)) o.batchParams.insert(QStringLiteral("save-title"), QStringLiteral("S"));
    if (p.isSet(perThirdParty)) {
        o.perThirdParty = p.value(perThirdParty);
        if (o.perThirdParty.isEmpty()) {
            r.error = QStringLiteral("Indique la carpeta de las listas por tercero (--per-third-party).");
            return r;
        }
        o.batchParams.insert(QStringLiteral("per-third-party"), o.perThirdParty);
    }
    if (batchValues && !o.batch) {
        r.error = QStringLiteral("--output, --params y los valores del formulario son de --batch.");
        return r;
    }
    if (o.batch) {
        // The run is for the company asked for (the plug-in refuses another).
        if (o.profile.isEmpty()) o.batchParams.insert(QStringLiteral("company"), o.company);
        const QString ext = QFileInfo(o.output).suffix().toLower();
        // The output may be left out when third-party lists were asked for, but a name that is
        // given must still have a known extension. With neither option, ext is empty and the run
        // is refused; "r.PDF" passes because the suffix was lowered.
        if ((!o.output.isEmpty() || o.perThirdParty.isEmpty()) && ext != u"pdf" && ext != u"xlsx" && ext != u"xml") {
            r.error = QStringLiteral("Indique el archivo del reporte con extensión .pdf, .xlsx o .xml (--output).");
            return r;
        }
    }
    r.options = std::move(o);
    return r;
}

}  // namespace zorhost
