// zordemo: fills a suite database with the demo data.
#include "generator.h"
#include "sqlitesink.h"

#include "platform/os/qtprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Demo password used when the chosen environment variable is not set; it is
// documented in server/demo/README.md.
constexpr const char* kDefaultDemoPassword = "Nomina.Demo.2024";

void usage() {
    std::fputs(
        "Uso: zordemo --db RUTA [--seed N] [--size N] [--year AAAA] [--password-env VARIABLE]\n"
        "              [--schema-dir DIRECTORIO] [--translation-url URL] [--program-dir DIRECTORIO]\n",
        stderr);
}

// Bounds are inclusive. Empty text, trailing characters and numbers too large for 64 bits fail
// like an out-of-range value, and out is written only on success: with 1 to 1000, "1000" passes
// while "1001" leaves out as it was.
bool parseInt(const QString& text, long long min, long long max, long long& out) {
    bool ok = false;
    const long long v = text.toLongLong(&ok);
    if (!ok || v < min || v > max) return false;
    out = v;
    return true;
}

// A non-empty ZOR_SOURCE_DIR wins over the folder compiled in through ZOR_DEFAULT_SCHEMA_DIR;
// --schema-dir replaces either.
QString defaultSchemaDir() {
    const QByteArray env = qgetenv("ZOR_SOURCE_DIR");
    if (!env.isEmpty()) return QDir(QString::fromLocal8Bit(env)).filePath(QStringLiteral("server/schema"));
    return QStringLiteral(ZOR_DEFAULT_SCHEMA_DIR);
}

}  // namespace

// Exit codes: 0 after a complete run or --help, 2 for a command line error, 1 for a database that
// already holds companies or for an exception during the run.
int main(int argc, char** argv) {
    // Must come before the QGuiApplication, which picks its platform plugin on construction.
    // Offscreen lets the logos be drawn without a display; a platform already set by the caller is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    os::prepareQtProcess();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();

    QString db, passwordEnv = QStringLiteral("ZOR_DEMO_PASSWORD"), schemaDir = defaultSchemaDir();
    zor::demo::DemoOptions options;
    // Read before the option loop so that --translation-url overrides it; with neither, the
    // default of DemoOptions stays.
    const QByteArray urlEnv = qgetenv("ZOR_DEMO_TRANSLATION_URL");
    if (!urlEnv.isEmpty()) options.translationUrl = QString::fromUtf8(urlEnv);
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument as the option's value, whatever it looks like. It captures i by
        // reference, so the increment also makes the loop skip that value. A missing value ends
        // the process here, so callers need no check.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "Falta el valor de la opción %s\n", qPrintable(a));
                usage();
                std::exit(2);
            }
            return args[++i];
        };
        long long n = 0;
        if (a == QLatin1String("--db")) db = value();
        else if (a == QLatin1String("--seed")) {
            const QString v = value();
            bool ok = false;
            options.seed = v.toULongLong(&ok);
            if (!ok) {
                std::fprintf(stderr, "Semilla no válida: %s\n", qPrintable(v));
                return 2;
            }
        } else if (a == QLatin1String("--size")) {
            if (!parseInt(value(), 1, 1000, n)) {
                std::fputs("El tamaño debe ser un entero entre 1 y 1000\n", stderr);
                return 2;
            }
            // The narrowing loses nothing, as parseInt has already limited n to 1000.
            options.size = int(n);
        } else if (a == QLatin1String("--year")) {
            if (!parseInt(value(), 2000, 2090, n)) {
                std::fputs("El año debe estar entre 2000 y 2090\n", stderr);
                return 2;
            }
            options.year = int(n);
        } else if (a == QLatin1String("--password-env"))
            passwordEnv = value();
        else if (a == QLatin1String("--schema-dir"))
            schemaDir = value();
        else if (a == QLatin1String("--translation-url"))
            options.translationUrl = value();
        else if (a == QLatin1String("--program-dir"))
            options.programDir = value();
        else if (a == QLatin1String("--fast-hash"))
            options.fastHash = true;  // tests only
        else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "Opción desconocida: %s\n", qPrintable(a));
            usage();
            return 2;
        }
    }
    // Checked after the loop, so --help works without --db.
    if (db.isEmpty()) {
        std::fputs("Falta la opción --db\n", stderr);
        usage();
        return 2;
    }

    // Read only now because --password-env may have changed the variable name. The option carries
    // that name, not the password. An unset and an empty variable both give the default.
    const QByteArray pw = qgetenv(passwordEnv.toLocal8Bit().constData());
    options.password = pw.isEmpty() ? QString::fromLatin1(kDefaultDemoPassword) : QString::fromUtf8(pw);

    try {
        // Inside the try, so that exceptions from the sink, the schema load and the generator all
        // end in the handler below. The schema is loaded only when GN_EMPRE is missing.
        zor::demo::SqliteSink sink(db);
        if (!sink.hasTable(QStringLiteral("GN_EMPRE")))
            zor::demo::loadSchemaFile(sink.handle(), QDir(schemaDir).filePath(QStringLiteral("suite.sql")));
        // Must run before generateDemo: it stops a second run from adding demo rows to a filled
        // database.
        if (sink.rowCount(QStringLiteral("GN_EMPRE")) > 0) {
            std::fprintf(stderr, "La base de datos %s ya tiene datos (GN_EMPRE no está vacía); use una base nueva.\n", qPrintable(db));
            return 1;
        }
        const zor::demo::DemoSummary s = zor::demo::generateDemo(sink, options);
        std::printf("Datos de demostración generados en %s (semilla %llu, tamaño %d, año %d)\n", qPrintable(db),
                    static_cast<unsigned long long>(options.seed), options.size, options.year);
        // Tells only where the password came from, never its text.
        std::printf("Contraseña de los usuarios: %s\n",
                    pw.isEmpty() ? "la de demostración por defecto (ver server/demo/README.md)" : qPrintable(QStringLiteral("la de la variable ") + passwordEnv));
        // The map is ordered by key, so tables are listed by name, not in the order they were
        // written.
        for (const auto& [table, rows] : s.rows) std::printf("  %-9s %12lld filas\n", qPrintable(table), rows);
        if (!s.programCatalogue) std::printf("  (SV_PROGR no existe o ya tiene filas: catálogo de programas no escrito)\n");
        std::printf("Firmantes sugeridos:\n");
        for (const auto& f : s.signatories)
            std::printf("  empresa %d  %.0f  %s%s\n", f.company, f.employee, qPrintable(f.name), f.headAssignment ? "  (jefatura)" : "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    return 0;
}
