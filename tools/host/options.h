#pragma once
// Command line of the host stand-in.
#include <QString>
#include <QStringList>
#include <QVariantMap>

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
    QString output;              // --output: the report file of a batch run (.pdf, .xlsx, .xml)
    QVariantMap batchParams;     // the form's values by name, from --params and the command line
    QString perThirdParty;       // --per-third-party: folder of the remittance lists
    QString grabFile;            // --grab: picture of the window, then exit
    bool quitAfterLoad = false;  // --quit-after-load (implied by --grab)

    // Host string 7: "<company><type letter><flags>" unless --profile says it.
    QString effectiveProfile() const { return profile.isEmpty() ? company + userType + flags : profile; }
};

struct ParseResult {
    std::optional<Options> options;
    QString error;  // in the system's words, when options is empty
    bool helpShown = false;
};

// The names of the form's values in a batch run: each is an option
// "--<name> VALUE" and a line "<name>=VALUE" of the --params file.
QStringList batchParameterNames();

// Reads a --params file into values (a later line wins); answers the error
// in the system's words, empty when read.
QString readBatchParams(const QString& path, QVariantMap& values);

// Parses arguments (argv[0] first). Never reads the password itself.
ParseResult parseOptions(const QStringList& arguments);

}  // namespace zorhost
