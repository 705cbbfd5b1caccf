#pragma once
// The folder of saved queries of one form ("c:\Orvane\Consultas\<form>\") and
// the file operations of the dialog's saved-query list, and the rules the
// dialog applies before it closes with OK.
#include <QString>
#include <QStringList>

namespace qbe {

// The saved-query folder of a form, under the suite folder. The form's class
// name loses a namespace qualification ("app::TFrmX" -> "TFrmX"); a name that
// could leave the folder raises rtl::EOSError.
QString savedQueryFolder(const QString& ownerClassName);

// A name the user may give a saved query: not blank once trimmed, no path
// separator, no "..", none of the characters a file name of the suite cannot
// hold (: * ? " < > |), no control character.
bool isValidQueryName(const QString& name);

// "<folder>/<name>.kqb"; rtl::EOSError "Nombre de consulta no válido: '<name>'"
// for a name that isValidQueryName refuses.
QString savedQueryPath(const QString& folder, const QString& name);

// Captions of the saved queries of the folder: every "*.kqb" file (extension
// in any case), without its last four characters, ordered by name ignoring
// case. Empty when the folder does not exist.
QStringList listSavedQueries(const QString& folder);

// Gives the file of `oldName` the trimmed `newName`. rtl::EOSError when a
// name is refused, the file is missing, the new name is taken or the rename
// fails. Renaming to the same name does nothing.
void renameSavedQuery(const QString& folder, const QString& oldName, const QString& newName);

// Deletes the file of `name`; false (and nothing else) when it could not be
// deleted.
bool deleteSavedQuery(const QString& folder, const QString& name);

// What pressing OK does, given the criteria of the grid.
enum class AcceptStep {
    Close,           // close with OK
    WarnRestricted,  // "Query Restringido a Filtrar Siempre", stay open
    AskAll           // "Consulta Todos los Registros ?", close only on Yes
};
// restrict: every cell empty (a date mask counts as filled) -> WarnRestricted.
// confirmAll: every cell empty or the untouched date mask -> AskAll.
AcceptStep acceptStep(const QStringList& criteria, const QString& dateMask, bool restrict, bool confirmAll);

inline const QString kMsgRestricted = QStringLiteral("Query Restringido a Filtrar Siempre");
inline const QString kMsgConfirmAll = QStringLiteral("Consulta Todos los Registros ?");

}  // namespace qbe
