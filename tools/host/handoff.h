#pragma once
// The menu's hand-off to the program it starts: the parameter text of the
// parameters library and the registry value CusVerK under the current user's
// key CoSymUndoAsq. The program reads and clears both at start-up.
#include <QString>

namespace zorhost {

// Both return an empty text on success, else the error in the system's words.
QString writeParams(const QString& libDir, const QString& text);
QString writeRegistryMark(const QString& value);

}  // namespace zorhost
