#pragma once
// The batch run of the report: fills the parameter form's controls as a user
// would, runs the form's own generation and writes the report to a file. A
// host reaches it without any exported symbol: the class is registered with
// Qt's type system by name ("report::TLoteDulvar*"), so a host sharing the Qt
// libraries creates it through its meta-object and calls the invokables.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace report {

class TLoteDulvar : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TLoteDulvar(QObject* parent = nullptr);

    // The parameter names ejecutar understands, in the order it fills them.
    Q_INVOKABLE static QStringList claves();

    // forma: the window the load answered (a report::TFrmDulvar). parametros:
    // texts by name (see claves()); a name left out keeps the form's value.
    // "company" is the company the run is for (a run of another company
    // fails); "save-title" S stores the title as the company's default;
    // "per-third-party" a folder for the remittance lists (the kinds that have them).
    // salida: the file to write, ".pdf", ".xlsx" or ".xml" (spreadsheet XML),
    // or empty with "per-third-party". Answers the message of the failure,
    // exactly as the form raised or showed it, or an empty text when the
    // report was written. A run that fails leaves an earlier file at salida
    // as it was; a run that works replaces it in one rename.
    Q_INVOKABLE QString ejecutar(QObject* forma, const QVariantMap& parametros, const QString& salida);
};

}  // namespace report
