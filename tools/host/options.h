#pragma once
// Command line of the host stand-in.
#include <QString>
#include <QStringList>

#include <optional>

namespace zorhost {

struct Options {
    QString serverHost;
    int serverPort = 0;
    QString user;
    QString passwordEnv;
    QString company;
    QString userType = QStringLiteral("D");
    QString flags = QStringLiteral("SSSSSS");
    QString profile;  // when given, used as it stands
    QString protocol = QStringLiteral("DCOM");
    QString plugin;
    QString sessionFile;
    QString filter;
    QString clientVersion;  // "<version>;<date>"
    bool batch = false;
    QString grabFile;      // --grab: picture of the window, then exit
    bool quitAfterLoad = false;  // --quit-after-load (implied by --grab)

    // Host string 7: "<company><type letter><flags>" unless --profile says it.
    QString effectiveProfile() const { return profile.isEmpty() ? company + userType + flags : profile; }
};

struct ParseResult {
    std::optional<Options> options;
    QString error;  // in the system's words, when options is empty
    bool helpShown = false;
};

// Parses arguments (argv[0] first). Never reads the password itself.
ParseResult parseOptions(const QStringList& arguments);

}  // namespace zorhost
