#include "zorcompanions.h"

#include "common.h"

#include "platform/os/suitepath.h"

#include <QFileInfo>

namespace {

struct Call {
    QString program, second, command;
    bool exists = false;
};

int32_t gCount = 0;
Call gLast;

// The suite names its programs by Windows paths ("c:\Orvane\...\X.exe"); those
// resolve under the suite folder. A local path is taken as it stands.
bool programExists(const QString& command) {
    if (command.isEmpty()) return false;
    const bool windowsPath =
        command.contains(u'\\') || (command.size() >= 2 && command.at(1) == u':' && command.at(0).isLetter());
    try {
        return QFileInfo(windowsPath ? os::suitePath(command) : command).isFile();
    } catch (...) {
        return false;  // a path leaving the suite folder is no program of the suite
    }
}

}  // namespace

extern "C" {

void actprogserv(const char16_t* program, const char16_t* second, const char16_t* command) {
    try {
        Call c{companion::text(program), companion::text(second), companion::text(command), false};
        // Nothing to bring up to date here beyond knowing the program is there;
        // a missing program is no error of this library.
        c.exists = programExists(c.command);
        gLast = std::move(c);
        ++gCount;
    } catch (...) {
    }
}

int32_t ZorSrLocalLastCall(BSTR* program, BSTR* second, BSTR* command, int32_t* exists) {
    try {
        companion::storeBstr(program, gLast.program);
        companion::storeBstr(second, gLast.second);
        companion::storeBstr(command, gLast.command);
        if (exists) *exists = gLast.exists ? 1 : 0;
    } catch (...) {
    }
    return gCount;
}

}  // extern "C"
