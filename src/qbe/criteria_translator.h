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
    CriteriaRows rows;  // grid rows 1.. (row i belongs to catalogue entry i - 1)
    int whereFlag = 0;  // 1: open the conditions with " where "
    int count = 0;      // rows to translate
    QString qualifier;  // table name or alias of the data set's single table
    QString dateMask;   // text an untouched date criterion shows
    QChar dateSeparator = QLatin1Char('/');
    QStringList sortList;  // "<column> - ASC" / "<column> - DESC"
};

// Translates rows 1..count and the sort list. Every translated row's criterion,
// as typed, is stored into the matching catalogue entry's lStValoCampo. Rows
// beyond the grid or the catalogue are not translated. Criteria the rules
// drop (forbidden words, date placeholders ...) give no condition and no
// notice. A criterion that goes into the statement as SQL text and would not
// stay inside its row's parenthesis (criterionStructure) raises rtl::Exception
// with criterionRefusal's message; nothing is translated then.
QString AsignarSQL(Catalogue& catalogue, const TranslationInput& input);

// The first criterion of the rows AsignarSQL would refuse, as its message;
// empty when every one is accepted. The catalogue is not changed.
QString criteriaRefusal(const Catalogue& catalogue, const TranslationInput& input);

// How the parentheses of SQL text stand, reading it as the database does:
// parentheses inside quoted text ('...', "...", `...`, [...]) do not count.
// What the engines would read differently is refused: comments, dollar-quoted
// text (text on one engine, SQL on the other) and an E'...' text with a
// backslash (an escape on one engine, a character on the other).
enum class Structure {
    Ok,
    ClosesUnopened,  // a ")" with no "(" of its own before it
    LeavesOpen,      // a "(" never closed
    OpenQuote,       // a quote or bracket never closed, or E'...' with a backslash
    Comment,         // "--" or "/*": a comment would swallow what follows
    DollarQuote,     // $$ or $tag$
    Outside,         // (group) text outside the one parenthesised group
};
// With `group` the text must be one parenthesised group, "(" ... ")", as the
// raw expression expr(...) is written into the statement.
Structure criterionStructure(const QString& sql, bool group = false);
// The message of a refused criterion, naming the column by its caption.
QString criterionRefusal(Structure s, const QString& column);

// Whether the trimmed criterion is a raw expression: the pattern
// \bexpr\b\s*\(.*\)$ (caseless) matches it. Linear in its length.
bool isRawExpression(const QString& criterion);

// The parts of the translation, exposed for the dialog's own checks.
bool containsForbiddenWord(const QString& criterion);
// A date criterion still showing (part of) the mask: separator next to Y, M or D.
bool looksLikeDateMask(const QString& criterion, QChar dateSeparator);
// SQL text literal: between apostrophes, inner apostrophes doubled.
QString quoted(const QString& text);

}  // namespace qbe
