#pragma once
// The session's parameters, the server-identity constants, the names of the
// menu hand-off, and the rules that read the host's strings.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace session {

// The session's parameters: filled by the load entry points from the host's
// strings and completed by the report form's start-up. The member names are
// the design's (`gSt`/`gIn`: text, integer).
struct Parameters {
    // Filled by the load.
    QString gStProtocolo;       // host string 2: "DCOM" or the bridge protocol
    QString gStSesion;          // host string 3: the menu's session key, opaque
    QString gStServidor;        // host string 4: application-server host
    QString gStUsuario;         // host string 5: user code as passed
    QString gStClaveHost;       // host string 6: credential, only forwarded
    QString gStEmprUsua;        // host string 7: "<company><type letter><flags>"
    QString gStFiltro;          // host string 8 after the filter extraction
    QString gStVersionCliente;  // host string 9 before the first ";"
    QString gStFechaCliente;    // host string 9 after the first ";"
    QString gStServerGUID;
    QString gStServerName;
    QString gStServerGUIDNet;
    QString gStServerNameNet;
    QString gStPublicKeyToken;

    // Filled by the start-up of the report form.
    QString gStCodUsua;
    QString gStClave;
    QString gStCodEmpr;
    QString gStEmprInic;
    QString gStTipUsua;
    std::int16_t gInPosTipo = 0;
    QString gStCodProg;
    QString gStUsuaWindows;
    QString gStMotor;
    QString gStNomBase;
    QString gStNomServ;
    QString gStDireccionIP;
    QString gStDateFormat;
};

// The parameters of this plug-in's session. They belong to the Qt application
// object the load runs in (an object of this library among its children, found
// and created on first use), so they live exactly as long as the application
// and nothing of them is a variable of the process. There is no session
// without a Qt application: asking for one then raises std::logic_error.
// One thread touches them (the user-interface thread).
Parameters& current();

// The constant server identities, as NUL-terminated UTF-16 text that stays
// valid while the library is loaded.
inline constexpr char16_t kServerGUID[] = u"{892AEB17-966F-449F-B417-2675417F8AE4}";
inline constexpr char16_t kServerName[] = u"KDulvar.KDulvarDmr";
inline constexpr char16_t kServerGUIDNet[] = u"{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}";
inline constexpr char16_t kServerNameNet[] = u"KDulvarBD.KDulvar";
inline constexpr char16_t kPublicKeyToken[] = u"a1d9e40c7f3b8e26";

// Protocol value that selects the direct connection to the application server.
inline constexpr char16_t kProtocoloDCOM[] = u"DCOM";

// The menu's hand-off to the program it starts. The menu leaves a text in the
// parameters library and a value under the current user's registry key; the
// start-up reads and empties both, and takes their presence as proof that it
// was started from the menu. Menu and program use these same names.
inline constexpr char16_t kParamsLibrary[] = u"ZorParams.dll";
inline constexpr char16_t kMenuHandOffKey[] = u"CoSymUndoAsq";
inline constexpr char16_t kMenuHandOffValue[] = u"CusVerK";

// The SQL condition picked out of host string 8: the last item whose upper-case
// form begins with "AND", or empty when there is none. Items are separated by
// blanks; a double quote starts an item that runs to the next double quote.
QString extractFilter(const QString& text);

struct ClientVersion {
    QString version;  // before the first ";"
    QString date;     // between the first and a second ";" (or to the end)
};
// Splits host string 9 at ";" into at most two parts, keeping empty parts.
// Without any ";" the whole text is the version and the date is empty.
ClientVersion splitClientVersion(const QString& text);

// 1-based position of the user-type letter in a profile: the first "C"; when
// there is none the first "D"; when there is none the first "A"; 0 when the
// profile has none of the three.
int userTypePosition(const QString& profile);

// The text without leading and trailing blanks (every character up to and
// including U+0020 counts as one, as the host runtime trims).
QString trimBlanks(const QString& s);

// The load's storing of the host strings 2 to 9 (index 0 is host string 2)
// into the session's parameters, before any object is created.
void storeHostStrings(Parameters& p, const QString (&hostStrings)[8]);

}  // namespace session
