#pragma once
// Translation of the criteria grid and the sort list into the text appended
// to a data set's statement: " where " / " and " conditions, then " order by ".
#include "qbe/catalogue.h"

#include <QChar>
#include <QStringList>

namespace qbe {

// Prefix written before an unqualified column: blank for a blank qualifier or
// a lone point, the qualifier itself when it holds a point, else qualifier + ".".
QString tablePrefix(const QString& qualifier);

// The qualifier the dialog hands to the translator for the data set's table
// name: blank for a list of tables, table + "." when a column refers to
// COD_EMPL, blank otherwise.
QString dialogQualifier(const QString& tableName, const Catalogue& catalogue);

struct TranslationInput {
    CriteriaRows rows;      // grid rows 1.. (row i belongs to catalogue entry i - 1)
    int whereFlag = 0;      // 1: open the conditions with " where "
    int count = 0;          // rows to translate
    QString qualifier;      // table name or alias of the data set's single table
    QString dateMask;       // text an untouched date criterion shows
    QChar dateSeparator = QLatin1Char('/');
    QStringList sortList;   // "<column> - ASC" / "<column> - DESC"
};

// Translates rows 1..count and the sort list. Every translated row's criterion,
// as typed, is stored into the matching catalogue entry's lStValoCampo. Rows
// beyond the grid or the catalogue are not translated. Refused criteria give
// no condition and no notice.
QString AsignarSQL(Catalogue& catalogue, const TranslationInput& input);

// The parts of the translation, exposed for the dialog's own checks.
bool containsForbiddenWord(const QString& criterion);
// A date criterion still showing (part of) the mask: separator next to Y, M or D.
bool looksLikeDateMask(const QString& criterion, QChar dateSeparator);
// SQL text literal: between apostrophes, inner apostrophes doubled.
QString quoted(const QString& text);

}  // namespace qbe
