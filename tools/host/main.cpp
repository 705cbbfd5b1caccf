// zorhost: a stand-in for the suite's menu program. Opens a menu session on
// the application server, leaves the hand-off for the program, loads the
// plug-in, embeds its parameter form and unloads it when the window closes.
#include "handoff.h"
#include "hostwindow.h"
#include "menulogin.h"
#include "options.h"

#include "platform/os/library.h"
#include "platform/os/qtprocess.h"
#include "zorcompanions.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QMetaType>
#include <QPixmap>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const QString& text) { std::fprintf(stderr, "zorhost: %s\n", text.toLocal8Bit().constData()); }

// Without a screen nobody can close the suite's error dialog: the menu takes
// the program's errors on its standard error instead, and remembers that one
// was shown (a headless run that showed an error has failed).
bool gErrorShown = false;
void printError(const ZorErrorInfo* info, void*) {
    gErrorShown = true;
    const QString text = QString::fromUtf16(info->errorMessage ? info->errorMessage : u"");
    std::fprintf(stderr, "zorhost: error del programa: %s\n", text.toLocal8Bit().constData());
}
void answerErrorsOnStderr(const QString& libDir) {
    qputenv("ZOR_LIB_DIR", qgetenv("ZOR_LIB_DIR").isEmpty() ? libDir.toLocal8Bit() : qgetenv("ZOR_LIB_DIR"));
    if (os::LibHandle h = os::loadLibrary(QStringLiteral("ZorError.dll")))
        if (auto set = reinterpret_cast<ZorErrorSetHookFn>(os::getProcAddress(h, "ZorErrorSetHook"))) set(&printError, nullptr);
}

bool haveDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen") return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// The menu session key, for scripts that reuse the session; only the user may read it.
QString writeSessionFile(const QString& path, const QString& session) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QStringLiteral("No fue posible escribir %1: %2").arg(path, f.errorString());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(session.toUtf8() + '\n');
    if (!f.commit()) return QStringLiteral("No fue posible escribir %1: %2").arg(path, f.errorString());
    return {};
}

// The host window as it is on screen, with the plug-in's form in it, as a PNG.
QString saveGrab(QWidget& window, const QString& path) {
    QCoreApplication::sendPostedEvents();  // pending layouts and resizes first
    const QPixmap picture = window.grab();
    if (picture.isNull()) return QStringLiteral("No fue posible capturar la ventana.");
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !picture.save(&f, "PNG") || !f.commit())
        return QStringLiteral("No fue posible escribir la imagen %1: %2").arg(path, f.errorString());
    return {};
}

// Batch mode: the plug-in's batch run drives the loaded parameter form (its
// own validation, processing and layouts) and writes the report. The run is
// reached through Qt's type registry, shared with the plug-in, so the
// plug-in's exports stay as they are. The form's message goes to stderr.
int runBatch(const zorhost::Options& o, QWidget* form) {
    const QMetaObject* mo = QMetaType::fromName("report::TLoteDulvar*").metaObject();
    QObject* run = mo ? mo->newInstance() : nullptr;
    if (!run) {
        fail(QStringLiteral("el programa cargado no tiene ejecución por lotes."));
        return 2;
    }
    QString error;
    const bool called = QMetaObject::invokeMethod(run, "ejecutar", Qt::DirectConnection, Q_RETURN_ARG(QString, error),
                                                  Q_ARG(QObject*, form), Q_ARG(QVariantMap, o.batchParams),
                                                  Q_ARG(QString, o.output));
    delete run;
    if (!called) {
        fail(QStringLiteral("el programa cargado no tiene ejecución por lotes."));
        return 2;
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // A run that answers success leaves a report; anything else is a failure.
    if (!o.output.isEmpty()) {
        if (QFileInfo(o.output).size() <= 0) {
            fail(QStringLiteral("el programa terminó sin escribir %1.").arg(o.output));
            return 1;
        }
        std::fprintf(stdout, "zorhost: reporte escrito en %s\n", QFile::encodeName(o.output).constData());
    }
    if (!o.perThirdParty.isEmpty())
        std::fprintf(stdout, "zorhost: listas por tercero escritas en %s\n", QFile::encodeName(o.perThirdParty).constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const zorhost::ParseResult parsed = zorhost::parseOptions(arguments);
    if (!parsed.options) {
        if (parsed.helpShown) {
            std::fputs(parsed.error.toLocal8Bit().constData(), stdout);
            return 0;
        }
        fail(parsed.error);
        return 64;
    }
    const zorhost::Options& o = *parsed.options;

    // Runs without a user need no screen.
    if ((o.batch || !o.grabFile.isEmpty()) && !haveDisplay()) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!haveDisplay()) {
        fail(QStringLiteral(
            "no hay pantalla: DISPLAY no está definida y QT_QPA_PLATFORM no es offscreen. "
            "Use QT_QPA_PLATFORM=offscreen para una ejecución sin pantalla."));
        return 3;
    }

    const QByteArray password = qgetenv(o.passwordEnv.toLocal8Bit().constData());
    if (password.isEmpty()) {
        fail(QStringLiteral("la variable de entorno %1 no tiene la clave del usuario.").arg(o.passwordEnv));
        return 64;
    }

    os::prepareQtProcess();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("zorhost"));

    const zorhost::MenuLoginResult login =
        zorhost::menuLogin(o.serverHost, o.serverPort, o.user, QString::fromUtf8(password));
    if (!login.ok) {
        fail(login.error);
        return 1;
    }
    if (!o.sessionFile.isEmpty()) {
        if (const QString e = writeSessionFile(o.sessionFile, login.session); !e.isEmpty()) {
            fail(e);
            return 1;
        }
    }

    const QString plugin = o.plugin.isEmpty()
                               ? QDir(app.applicationDirPath()).filePath(QStringLiteral("../lib/libCDulvar.so"))
                               : o.plugin;
    const QString libDir = QFileInfo(plugin).absolutePath();

    // The hand-off marks that the program is started from the menu.
    const QString mark = QStringLiteral("KDulvar;%1;%2").arg(o.effectiveProfile(), o.user);
    if (const QString e = zorhost::writeParams(libDir, mark); !e.isEmpty()) fail(e);
    if (const QString e = zorhost::writeRegistryMark(mark); !e.isEmpty()) fail(e);

    if (QGuiApplication::platformName() == QLatin1String("offscreen")) answerErrorsOnStderr(libDir);

    const QString pluginPath = QFileInfo(plugin).absoluteFilePath();
    // Left loaded until the process ends: its Qt objects and statics go with it.
    os::LibHandle handle = os::loadLibrary(pluginPath);
    if (!handle) {
        fail(QStringLiteral("no fue posible cargar %1: %2").arg(plugin, os::lastLoadError()));
        return 1;
    }
    zorhost::PluginEntryPoints entry;
    entry.load = reinterpret_cast<ZorLoadDllWFn>(os::getProcAddress(handle, "ZorLoadDllW"));
    entry.unload = reinterpret_cast<ZorUnLoadDllFn>(os::getProcAddress(handle, "ZorUnLoadDll"));
    entry.resize = reinterpret_cast<CambiarTamanoFn>(os::getProcAddress(handle, "CambiarTamano"));
    if (!entry.load || !entry.unload || !entry.resize) {
        fail(QStringLiteral("%1 no tiene las funciones ZorLoadDllW, ZorUnLoadDll y CambiarTamano.").arg(plugin));
        return 1;
    }

    zorhost::HostWindow window(entry);
    const QString serverText = QStringLiteral("%1:%2").arg(o.serverHost).arg(o.serverPort);
    const QString profile = o.effectiveProfile();
    const auto u16 = [](const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); };
    const QString credential = QString::fromUtf8(password);
    const std::uint32_t id = entry.load(0, u16(o.protocol), u16(login.session), u16(serverText), u16(o.user),
                                        u16(credential), u16(profile), u16(o.filter), u16(o.clientVersion));
    if (id == 0) {
        fail(QStringLiteral("el programa no pudo iniciar."));
        window.unloadPlugin();
        return 1;
    }
    if (!window.embed(id)) {
        fail(QStringLiteral("no se encontró la ventana %1 del programa.").arg(id));
        window.unloadPlugin();
        return 1;
    }
    if (o.batch) {
        const int rc = runBatch(o, window.form());
        window.unloadPlugin();
        return rc;
    }
    window.show();
    std::fprintf(stdout, "zorhost: ventana %u incrustada\n", id);
    std::fflush(stdout);
    if (!o.quitAfterLoad) {
        const int rc = app.exec();
        window.unloadPlugin();
        return rc;
    }

    // Scripted run: once the window is up, optionally take its picture, then
    // close it as a user would (which unloads the plug-in) and leave.
    int rc = 0;
    QTimer::singleShot(0, &window, [&] {
        if (!o.grabFile.isEmpty()) {
            if (const QString e = saveGrab(window, o.grabFile); !e.isEmpty()) {
                fail(e);
                rc = 1;
            } else {
                std::fprintf(stdout, "zorhost: imagen de la ventana en %s\n", QFile::encodeName(o.grabFile).constData());
            }
        }
        window.close();
        app.exit(rc);
    });
    app.exec();
    const bool closedByWindow = window.unloaded();
    window.unloadPlugin();
    std::fprintf(stdout, "zorhost: programa descargado%s\n", closedByWindow ? " al cerrar la ventana" : "");
    std::fflush(stdout);
    // A scripted run during which the program reported an error did not work.
    if (rc == 0 && gErrorShown) rc = 1;
    return rc;
}
