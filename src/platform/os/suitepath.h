#pragma once
// The suite folder: the fixed Windows paths of the suite ("c:\Orvane\Version\help.ini",
// "c:\Orvane\Consultas\") resolve under one root folder.
#include <QString>

namespace os {

// The root: env ZOR_SUITE_ROOT, else $XDG_DATA_HOME/orvane, else ~/.local/share/orvane
// (or the folder given to setSuiteRoot).
QString suiteRoot();
// Overrides the root for the process (tests); an empty text goes back to the default.
void setSuiteRoot(const QString& root);

// Maps a Windows path to a local one under the root: a drive ("c:") is dropped,
// backslashes become slashes, and each component is matched against the
// existing entries of its folder ignoring letter case (the first match in name
// order wins); components that do not exist keep the given spelling. A
// trailing separator is kept. "." components are dropped; a ".." component
// raises rtl::EOSError "La ruta '<path>' sale de la carpeta de la suite".
QString suitePath(const QString& windowsPath);

}  // namespace os
