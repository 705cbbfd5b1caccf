#pragma once
// Session parameters: process-wide values that the load entry points fill from
// the host's strings and that the start-up completes. One thread touches them
// (the host's user-interface thread), so they need no locking.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace session {

// Filled by the load.
extern QString gStProtocolo;       // host string 2: "DCOM" or the bridge protocol
extern QString gStSesion;          // host string 3: the menu's session key, opaque
extern QString gStServidor;        // host string 4: application-server host
extern QString gStUsuario;         // host string 5: user code as passed
extern QString gStClaveHost;       // host string 6: credential, only forwarded
extern QString gStEmprUsua;        // host string 7: "<company><type letter><flags>"
extern QString gStFiltro;          // host string 8 after the filter extraction
extern QString gStVersionCliente;  // host string 9 before the first ";"
extern QString gStFechaCliente;    // host string 9 after the first ";"
extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;

// Filled by the start-up of the report form.
extern QString gStCodUsua;
extern QString gStClave;
extern QString gStCodEmpr;
extern QString gStEmprInic;
extern QString gStTipUsua;
extern std::int16_t gInPosTipo;
extern QString gStCodProg;
extern QString gStUsuaWindows;
extern QString gStMotor;
extern QString gStNomBase;
extern QString gStNomServ;
extern QString gStDireccionIP;
extern QString gStDateFormat;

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

// The load's storing of the host strings 2 to 9 (index 0 is host string 2):
// steps 1 to 5 of the load, without creating any object.
void storeHostStrings(const QString (&hostStrings)[8]);

}  // namespace session
