#pragma once
// What a program does before it makes its Qt application, so that a run
// without a desktop session (the offscreen platform, a service, a batch run)
// prints on standard error only the program's own messages:
//  - XDG_RUNTIME_DIR unset (no login session): it is set to the folder Qt
//    falls back to, <temp>/runtime-<user>, created owner-only and checked to
//    be the user's own. Qt warns each time it looks for that folder without
//    the variable; with it every process of the user still agrees on it (the
//    menu's hand-off file lives there). A folder that is not the user's own
//    is left to Qt, which warns and refuses it.
//  - a platform that ignores window size hints (offscreen, minimal) warns
//    "This plugin does not support propagateSizeHints()" each time a window's
//    size limits change; that warning is dropped. Every other message goes to
//    the handler installed before.
// Call it once, early in main (or before the plug-in makes an application for
// a host that is not a Qt program); calling it again changes nothing.
#include <QString>

namespace os {

void prepareQtProcess();

// The folder XDG_RUNTIME_DIR names after prepareQtProcess() when it was unset
// (empty when that folder could not be made the user's own).
QString fallbackRuntimeDir();

}  // namespace os
