/*
 * Starts programs detached, or hands the launch to an installed hook, and reports failure through
 * the result and an optional error text. Opening a document is a launch of xdg-open, so the hook
 * and error handling cover it too.
 */
#include "launch.h"

#include <QProcess>

namespace os {

namespace {
LaunchHook& hook() {
    static LaunchHook h;
    return h;
}
}  // namespace

void setLaunchHook(LaunchHook h) { hook() = std::move(h); }

bool startProgram(const QString& program, const QStringList& args, const QString& workingDir, QString* error) {
    if (error) error->clear();
    if (program.trimmed().isEmpty()) {
        if (error) *error = QStringLiteral("No se indicó el programa a ejecutar");
        return false;
    }
    // The hook is given neither workingDir nor `error`, so a refusal yields the message without a
    // reason after the name.
    if (hook()) {
        const bool ok = hook()(program, args);
        if (!ok && error) *error = QStringLiteral("No fue posible ejecutar '%1'").arg(program);
        return ok;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    if (!p.startDetached()) {
        if (error) *error = QStringLiteral("No fue posible ejecutar '%1': %2").arg(program, p.errorString());
        return false;
    }
    return true;
}

bool openDocument(const QString& pathOrUrl, QString* error) {
    return startProgram(QStringLiteral("xdg-open"), {pathOrUrl}, QString(), error);
}

}  // namespace os
