#pragma once
// Saved queries (".kqb"): a Windows-style initialisation text with the
// section "SQL" (column reference = criterion) and the section "ORDER"
// ("0", "1", ... = sort entry).
#include "qbe/catalogue.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

namespace qbe {

struct SavedQuery {
    QList<QPair<QString, QString>> criteria;  // in file order, keys unique (ignoring case)
    QStringList order;                        // sort entries in file order

    // The criterion stored for a column reference (keys ignore case); empty when missing.
    QString criterion(const QString& columnReference) const;
    void setCriterion(const QString& columnReference, const QString& value);

    friend bool operator==(const SavedQuery&, const SavedQuery&) = default;
};

// A criterion as it is stored: trimmed, every run of line breaks one blank.
QString storedCriterion(const QString& criterion);

// "GuardarExpresion" + "GuardarOrdenamiento": the rows with a criterion, and the sort list.
SavedQuery savedQueryFrom(const CriteriaRows& rows, const QStringList& sortList);

// Text codec. Reading is lenient like the platform's initialisation files:
// lines that are neither a section nor key=value are skipped, the first of
// repeated keys wins, sections and keys ignore case. Text that is not UTF-8 is
// read as Latin-1 (files saved by Windows programs in their 8-bit code page).
SavedQuery parseSavedQuery(const QByteArray& bytes);
QByteArray serializeSavedQuery(const SavedQuery& query);

// A key the text format can hold: not blank, no line break, no "=", not
// starting with "[" or ";".
bool isStorableKey(const QString& key);

// Files. A missing or unreadable file reads as an empty query. Writing
// replaces the file as a whole and raises rtl::EOSError when it fails.
SavedQuery readSavedQueryFile(const QString& path);
void writeSavedQueryFile(const QString& path, const SavedQuery& query);

// "SQL" + number in three digits: SQL001, SQL002 ...
QString savedQueryName(int number);

// "VisualizaConsulta": the criteria to show for the grid rows from a saved
// query. A date row holding a date mask other than `dateFormat` shows
// `dateFormat`, and a value with line breaks shows them as one blank; both
// rewrite the stored query (`changed` tells whether it was rewritten).
struct RestoredCriteria {
    QStringList criteria;  // one per grid row
    bool changed = false;
};
RestoredCriteria restoreCriteria(SavedQuery& query, const CriteriaRows& rows, const QString& dateFormat,
                                 QChar dateSeparator);

}  // namespace qbe
