/*
 * Keeps each sort entry as plain text and edits the caller's list in place; sortEntry adds the
 * direction as a suffix and sortEntryColumn takes it off, so the column is recovered from the text
 * itself.
 */
#include "qbe/sort_list.h"

namespace qbe {

namespace {
const QLatin1String kAsc(" - ASC");
const QLatin1String kDesc(" - DESC");
}  // namespace

QString sortEntry(const QString& column, SortDirection direction) {
    return column + (direction == SortDirection::Asc ? kAsc : kDesc);
}

QString sortEntryColumn(const QString& entry) {
    if (entry.endsWith(kAsc))
        return entry.chopped(kAsc.size());
    if (entry.endsWith(kDesc))
        return entry.chopped(kDesc.size());
    return entry;
}

bool addSortEntry(QStringList& list, const QString& column, SortDirection direction) {
    for (const QString& e : list) {
        // The direction is left out of the comparison, but case counts: once "X - ASC" is listed,
        // X descending is refused and setSortDirection has to change it.
        if (sortEntryColumn(e) == column)
            return false;
    }
    list.append(sortEntry(column, direction));
    return true;
}

void setSortDirection(QStringList& list, qsizetype index, SortDirection direction) {
    if (index < 0 || index >= list.size())
        return;
    // Stripping the old suffix first keeps directions from piling up.
    list[index] = sortEntry(sortEntryColumn(list[index]), direction);
}

qsizetype moveSortEntryUp(QStringList& list, qsizetype index) {
    if (index <= 0 || index >= list.size())
        return index;
    list.swapItemsAt(index, index - 1);
    return index - 1;
}

qsizetype moveSortEntryDown(QStringList& list, qsizetype index) {
    // With three entries, index 2 gives 3 >= 3 and stays where it is.
    if (index < 0 || index + 1 >= list.size())
        return index;
    list.swapItemsAt(index, index + 1);
    return index + 1;
}

void removeSortEntry(QStringList& list, qsizetype index) {
    if (index >= 0 && index < list.size())
        list.removeAt(index);
}

}  // namespace qbe
