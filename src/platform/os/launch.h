#pragma once
// Opening documents and starting programs: always an argument vector, never a
// shell, so a blank or a quote inside an argument stays inside it.
#include <QString>
#include <QStringList>

#include <functional>

namespace os {

// When set, every launch below calls the hook instead of starting anything and
// reports its result; tests set it to record what would run. An empty function
// restores real launching.
using LaunchHook = std::function<bool(const QString& program, const QStringList& args)>;
void setLaunchHook(LaunchHook hook);

// Opens a file or URL with the desktop's default program (xdg-open).
bool openDocument(const QString& pathOrUrl, QString* error = nullptr);
// Starts `program` detached with `args` in `workingDir` (empty: current folder).
// On failure returns false and sets `error` to
// "No fue posible ejecutar '<program>': <reason>".
bool startProgram(const QString& program, const QStringList& args, const QString& workingDir = QString(),
                  QString* error = nullptr);

}  // namespace os
