#pragma once
// The rules of the dialog's sort list: entries "<column> - ASC" or
// "<column> - DESC", in the order they are applied.
#include <QStringList>

namespace qbe {

enum class SortDirection { Asc,
                           Desc };

// "<column> - ASC" / "<column> - DESC".
QString sortEntry(const QString& column, SortDirection direction);
// The column part of an entry (the entry unchanged when it has no direction).
QString sortEntryColumn(const QString& entry);

// "Ordenar": appends an entry for the column unless one for the same column is
// already listed. Returns whether an entry was added.
bool addSortEntry(QStringList& list, const QString& column, SortDirection direction);
// The direction radio group: rewrites entry `index` with the direction.
void setSortDirection(QStringList& list, qsizetype index, SortDirection direction);
// Moves entry `index` one place up / down; returns the entry's new index
// (unchanged at the edges or for an index out of range).
qsizetype moveSortEntryUp(QStringList& list, qsizetype index);
qsizetype moveSortEntryDown(QStringList& list, qsizetype index);
// Removes entry `index`; nothing happens for an index out of range (no selection).
void removeSortEntry(QStringList& list, qsizetype index);

}  // namespace qbe
