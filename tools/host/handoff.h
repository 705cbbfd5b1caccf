#pragma once
// The menu's hand-off to the program it starts: the parameter text of the
// parameters library and the registry value under the current user's key
// (the names are those of host/session.h, shared with the program's start-up).
// The program reads and empties both at start-up.
#include <QString>

namespace zorhost {

// Both return an empty text on success, else the error in the system's words.
// The parameters library is loaded by its Windows name; libDir is where the
// plug-in lives, searched when ZOR_LIB_DIR does not say where to look.
QString writeParams(const QString& libDir, const QString& text);
QString writeRegistryMark(const QString& value);

}  // namespace zorhost
