/*
 * Turns the rows of the criteria grid and the sort list into the conditions and the order clause
 * appended to a statement. AsignarSQL walks the rows, drops those that give no condition, and
 * writes the rest in a form chosen by the column's type and the way the criterion is written. Text
 * that enters the statement unquoted first passes criterionStructure, and criterionRefusal words
 * its verdict for the exception that ends the translation. criteriaRefusal runs the same
 * translation on a copy of the catalogue, so a caller can learn of a refusal beforehand.
 */
#include "qbe/criteria_translator.h"

#include "qbe/pcre_pattern.h"
#include "platform/rtl/exceptions.h"

#include <array>

namespace qbe {

namespace {

// The fixed patterns. The text-operator pattern is compiled on first use and
// kept for the process; \bexpr\b\s*\(.*\)$ and \bexpr\b\s* are matched by
// isRawExpression and removeExprWords, in one pass: the regular-expression
// engine takes quadratic time on long cells full of "expr".
const Pattern& textOperatorPattern() {
    static const Pattern p(QStringLiteral(R"(^\s*(?:in|=|<>)+\s*.*$)"));
    return p;
}

// The empty check comes first because front() needs at least one character. Only ASCII digits
// count, so digits of other scripts do not select the number and date forms of AsignarSQL.
bool startsWithDecimalDigit(const QString& s) {
    return !s.isEmpty() && s.front() >= QLatin1Char('0') && s.front() <= QLatin1Char('9');
}

// A column that already holds a point is taken as qualified and kept. The prefix comes from
// tablePrefix and is glued on as it stands, so it must bring its own point.
QString columnReference(const QString& campo, const QString& prefix) {
    return campo.contains(QLatin1Char('.')) ? campo : prefix + campo;
}

// \w and \s of the patterns: ASCII only (UTF mode without Unicode properties).
bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool isPatternSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= 0x09 && u <= 0x0D);
}

// A character that continues an SQL identifier (a prefix letter glued to it
// is part of the identifier, not a literal's prefix).
bool isIdentifierChar(QChar c) {
    return isWordChar(c) || c == u'$' || c.unicode() >= 0x80;
}

// Index just past the closing `close` of text opened at `open`; doubled
// closers stand for one. -1 when it is never closed.
qsizetype skipQuoted(const QString& t, qsizetype open, QChar close, bool doubling) {
    // With doubling, the six characters 'a''b' opened at 0 give 6: the pair at 2 and 3 is stepped
    // over as one inner apostrophe, and the one at 5 closes the text.
    const qsizetype n = t.size();
    for (qsizetype i = open + 1; i < n; ++i) {
        if (t[i] != close)
            continue;
        if (doubling && i + 1 < n && t[i + 1] == close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

// Whether s holds the word "expr" (caseless, ASCII word boundaries) at p.
bool exprWordAt(const QString& s, qsizetype p) {
    // Setting bit 0x20 folds an ASCII capital to its small letter, so EXPR, Expr and expr compare
    // alike. The length check must come first, since four characters are read from p on.
    const qsizetype n = s.size();
    if (p + 4 > n)
        return false;
    if ((s[p].unicode() | 0x20) != u'e' || (s[p + 1].unicode() | 0x20) != u'x' || (s[p + 2].unicode() | 0x20) != u'p' ||
        (s[p + 3].unicode() | 0x20) != u'r')
        return false;
    // Both neighbours must be absent or no word character: "expr(" holds the word, "expr2" and
    // "_expr" do not.
    return !(p > 0 && isWordChar(s[p - 1])) && !(p + 4 < n && isWordChar(s[p + 4]));
}

// s with every match of \bexpr\b\s* removed.
QString removeExprWords(const QString& s) {
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    // The index moves inside the body: by one for a copied character, by the word and its blanks
    // for a match. "expr (A > 1)" thus becomes "(A > 1)".
    for (qsizetype i = 0; i < n;) {
        if (!exprWordAt(s, i)) {
            out += s[i++];
            continue;
        }
        i += 4;
        while (i < n && isPatternSpace(s[i]))
            ++i;
    }
    return out;
}

}  // namespace

// Finds the closing parenthesis at the end first, then looks from the left for an "expr" word
// followed by optional blanks and a "(". This gives the pattern's answer without backtracking.
bool isRawExpression(const QString& s) {
    const qsizetype n = s.size();
    // The ")" before $: the last character, or the one before a final newline.
    qsizetype close = -1;
    if (n >= 1 && s[n - 1] == u')')
        close = n - 1;
    else if (n >= 2 && s[n - 1] == u'\n' && s[n - 2] == u')')
        close = n - 2;
    if (close < 0)
        return false;
    // ".*" does not cross a newline: the "(" must come after the last one.
    const qsizetype lastNewline = close > 0 ? s.lastIndexOf(u'\n', close - 1) : -1;
    for (qsizetype p = 0; p + 4 <= n; ++p) {
        if (!exprWordAt(s, p))
            continue;
        qsizetype q = p + 4;
        while (q < n && isPatternSpace(s[q]))
            ++q;
        // The "(" must stand before the closing ")" found above and on the same line as it, as the
        // pattern's ".*" demands.
        if (q < close && s[q] == u'(' && q > lastNewline)
            return true;
        p = q - 1;  // the next "expr" cannot start inside the blanks
    }
    return false;
}

// Reads the text once from left to right, jumping over quoted stretches and counting open
// parentheses. The order matters, not just the totals: "1) or (2" has one of each, but its ")"
// arrives at depth 0 and gives ClosesUnopened, because it would close the parenthesis AsignarSQL
// writes around the row.
Structure criterionStructure(const QString& t, bool group) {
    const qsizetype n = t.size();
    int depth = 0;
    bool opened = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = t[i];
        // Blanks may stand before and after the group. Other text before the first "(" gives
        // Outside, and "(A=1) or (B=2)" is refused at the "o", where depth is back at 0.
        if (group && !isPatternSpace(c)) {
            if (!opened && c != u'(')
                return Structure::Outside;
            // The group's own ")" came before the end: the rest stands outside it.
            if (opened && depth == 0)
                return Structure::ClosesUnopened;
        }
        qsizetype end = 0;
        switch (c.unicode()) {
            case u'\'': {
                // An E counts as a prefix when it stands alone before the apostrophe. In LIKE'a\b'
                // the E ends a longer identifier, so the text is a plain one and its backslash is
                // accepted.
                const bool prefixed = i > 0 && (t[i - 1] == u'E' || t[i - 1] == u'e') && (i < 2 || !isIdentifierChar(t[i - 2]));
                end = skipQuoted(t, i, c, true);
                if (end < 0 || (prefixed && t.mid(i, end - i).contains(u'\\')))
                    return Structure::OpenQuote;
                // The loop's own increment then lands just past the closing apostrophe, so nothing
                // inside the text is read as a parenthesis or comment. The other quoted forms step
                // on in the same way.
                i = end - 1;
                break;
            }
            case u'"':
            case u'`':
                end = skipQuoted(t, i, c, true);
                if (end < 0)
                    return Structure::OpenQuote;
                i = end - 1;
                break;
            case u'[':
                // A bracketed name ends at the first "]"; doubling is not applied here.
                end = skipQuoted(t, i, u']', false);
                if (end < 0)
                    return Structure::OpenQuote;
                i = end - 1;
                break;
            case u'-':
                if (i + 1 < n && t[i + 1] == u'-')
                    return Structure::Comment;
                break;
            case u'/':
                if (i + 1 < n && t[i + 1] == u'*')
                    return Structure::Comment;
                break;
            case u'$': {
                // A "$" after an identifier character belongs to that name, as in SYS$DATE, and
                // opens no dollar-quoted text.
                if (i > 0 && isIdentifierChar(t[i - 1]))
                    break;
                // j runs over an optional tag, which may not begin with a digit. "$$" and "$tag$"
                // end on a second "$" and are refused, while in "$1" j stays on the digit and the
                // scan goes on.
                qsizetype j = i + 1;
                if (j < n && (isWordChar(t[j]) || t[j].unicode() >= 0x80) && !(t[j] >= u'0' && t[j] <= u'9'))
                    while (j < n && (isWordChar(t[j]) || t[j].unicode() >= 0x80))
                        ++j;
                if (j < n && t[j] == u'$')
                    return Structure::DollarQuote;
                break;
            }
            case u'(':
                ++depth;
                opened = true;
                break;
            case u')':
                if (depth == 0)
                    return Structure::ClosesUnopened;
                --depth;
                break;
            default:
                break;
        }
    }
    // Reached when the scan met no refusal. An empty text is Ok without group and Outside with it,
    // since no parenthesis was opened.
    if (depth > 0)
        return Structure::LeavesOpen;
    if (group && !opened)
        return Structure::Outside;
    return Structure::Ok;
}

QString criterionRefusal(Structure s, const QString& column) {
    // The messages are shown to the user as they are, so they name the column by the caption seen
    // in the grid and stay in the dialog's language.
    const QString head = QStringLiteral("La expresión de la columna \"%1\" ").arg(column);
    switch (s) {
        case Structure::Ok:
            return {};
        case Structure::ClosesUnopened:
            return head + QStringLiteral("cierra un paréntesis que no abrió.");
        case Structure::LeavesOpen:
            return head + QStringLiteral("deja un paréntesis sin cerrar.");
        case Structure::OpenQuote:
            return head + QStringLiteral("deja una comilla o un corchete sin cerrar.");
        case Structure::Comment:
            return head + QStringLiteral("no puede llevar comentarios (-- o /*).");
        case Structure::DollarQuote:
            return head + QStringLiteral("no puede llevar textos entre marcas $.");
        case Structure::Outside:
            return head + QStringLiteral("debe escribirse completa dentro de expr( ... ).");
    }
    return {};
}

QString tablePrefix(const QString& qualifier) {
    // A qualifier ending in a point, as dialogQualifier returns it, passes unchanged; a bare
    // NM_CONTR becomes "NM_CONTR.".
    const QString q = qualifier.trimmed();
    if (q.isEmpty() || q == QLatin1String("."))
        return {};
    if (!q.contains(QLatin1Char('.')))
        return q + QLatin1Char('.');
    return q;
}

// A comma means several tables, and no single name could then qualify the columns. An empty table
// name can give a lone ".", which tablePrefix reads as blank.
QString dialogQualifier(const QString& tableName, const Catalogue& catalogue) {
    if (tableName.contains(QLatin1Char(',')))
        return {};
    for (const TArCampos& c : catalogue) {
        if (c.lStNombCampo.contains(QLatin1String("COD_EMPL"), Qt::CaseInsensitive))
            return tableName + QLatin1Char('.');
    }
    return {};
}

namespace {

// Whether the upper-case text holds one of the forbidden words, in one pass.
bool holdsForbiddenWord(const QString& upper) {
    // The words are matched anywhere in the text, without word boundaries: SALTERIO holds ALTER
    // and counts. The text must already be in capitals.
    static const std::array<QLatin1String, 10> words = {
        QLatin1String("SELECT"), QLatin1String("INSERT"), QLatin1String("DELETE"), QLatin1String("UPDATE"),
        QLatin1String("CREATE"), QLatin1String("ALTER"), QLatin1String("MODIFY"), QLatin1String("DROP"),
        QLatin1String("ORDER"), QLatin1String("GRANT")};
    const qsizetype n = upper.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = upper[i].unicode();
        // A quick way past characters that begin none of the words. These nine letters are the
        // first letters of the list above, so a new word with another initial needs its letter
        // added here too.
        if (c != u'S' && c != u'I' && c != u'D' && c != u'U' && c != u'C' && c != u'A' && c != u'M' && c != u'O' &&
            c != u'G')
            continue;
        for (QLatin1String w : words) {
            // The length is tested before sliced, which requires the range to lie inside the text.
            if (w.front() == QLatin1Char(char(c)) && i + w.size() <= n && QStringView(upper).sliced(i, w.size()) == w)
                return true;
        }
    }
    return false;
}

}  // namespace

bool containsForbiddenWord(const QString& criterion) {
    return holdsForbiddenWord(criterion.toUpper());
}

bool looksLikeDateMask(const QString& criterion, QChar sep) {
    const QString upper = criterion.toUpper();
    // With "/" as separator, 15/MM/2024 still holds "/M" and counts as a mask, while 15/03/2024
    // has digits on both sides of the separators and does not.
    for (QChar letter : {QLatin1Char('Y'), QLatin1Char('M'), QLatin1Char('D')}) {
        if (upper.contains(QString(sep) + letter) || upper.contains(QString(letter) + sep))
            return true;
    }
    return false;
}

QString quoted(const QString& text) {
    QString inner = text;
    // D'ORO becomes 'D''ORO', so an apostrophe in the criterion cannot end the literal early.
    inner.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

// Each row passes three stages: its criterion is stored in the catalogue, tests that drop it are
// applied, and a condition is written after a connector. A refusal leaves by exception, and the
// catalogue entries up to the refused row have then already been stored.
QString AsignarSQL(Catalogue& catalogue, const TranslationInput& in) {
    QString text;
    QString connector = QStringLiteral(" ");
    bool whereWritten = false;
    const QString prefix = tablePrefix(in.qualifier);
    const QString upperMask = in.dateMask.toUpper();

    // The smallest of the three limits wins, and a negative count becomes 0. With count 5, three
    // grid rows and four catalogue entries, three rows are translated.
    const qsizetype rows = std::min<qsizetype>({qsizetype(std::max(in.count, 0)), in.rows.size(), catalogue.size()});
    for (qsizetype i = 0; i < rows; ++i) {
        const CriteriaRow& row = in.rows[i];
        QString c = row.expresion;
        // Stored before the tests below, so a criterion that gives no condition still reappears
        // when a grid is filled from this catalogue.
        catalogue[i].lStValoCampo = c;

        const QString upper = c.toUpper();
        // Clearing sends the row out by the empty test that follows.
        if (holdsForbiddenWord(upper))
            c.clear();
        if (c.isEmpty())
            continue;
        if (upper == upperMask)
            continue;
        const QString& type = row.tipo;
        // Catches a mask filled in part, such as 15/MM/2024; the comparison above catches one left
        // untouched.
        if (type == QLatin1String("D") && looksLikeDateMask(c, in.dateSeparator))
            continue;
        // A text criterion with two apostrophes side by side gives no condition unless EXPR
        // appears somewhere in it.
        if (type == QLatin1String("S") && c.contains(QLatin1String("''")) &&
            !upper.contains(QLatin1String("EXPR")))
            continue;
        if (type == QLatin1String("M") && c.trimmed().toUpper().startsWith(QLatin1String("IN ")))
            continue;

        // This stands after the dropping tests, so a grid with no usable criterion writes no
        // "where". With whereFlag 1 the first written row opens with "where" and later ones with
        // "and"; with another value the first row also starts with "and", to continue conditions
        // already in the statement.
        if (in.whereFlag == 1 && !whereWritten) {
            text += QLatin1String(" where ");
            connector = QStringLiteral(" ");
            whereWritten = true;
        } else {
            connector = QStringLiteral(" and ");
        }

        const QString f = columnReference(row.campo, prefix);
        const QString trimmed = c.trimmed();

        // What goes into the statement as SQL text must stay inside the
        // row's parenthesis: the criterion is checked as it is written there.
        const QString column = row.descripcion.trimmed().isEmpty() ? row.campo : row.descripcion.trimmed();
        // The lambda is built for each row because it holds that row's caption by reference; a
        // blank caption falls back to the column reference.
        const auto check = [&column](const QString& sql, bool group) {
            const Structure st = criterionStructure(sql, group);
            if (st != Structure::Ok)
                throw rtl::Exception(criterionRefusal(st, column));
        };

        // Tested before the type, so it holds for columns of any type. "expr(SALARIO > 10)" is
        // written as " and (SALARIO > 10)". The row adds no column and no parentheses here, which
        // is why the text must be one complete group.
        if (isRawExpression(trimmed)) {
            const QString raw = removeExprWords(trimmed);
            check(raw.trimmed(), true);
            text += connector + raw;
            continue;
        }

        if (type == QLatin1String("S") || type == QLatin1String("M")) {
            // The operator list writes IS NULL and IS NOT NULL in the capitals looked for here. A
            // text column gives (UPPER(NOMBRE) IS NULL), and a memo leaves out UPPER.
            if (c.contains(QLatin1String("NULL"))) {
                check(c, false);
                if (type == QLatin1String("M"))
                    text += connector + u'(' + f + u' ' + c + u')';
                else
                    text += connector + QLatin1String("(UPPER(") + f + QLatin1String(") ") + c + u')';
            } else if (type == QLatin1String("M")) {
                text += connector + u'(' + f + QLatin1String(" like ") + quoted(c) + u')';
            } else if (textOperatorPattern().matches(trimmed)) {
                // The criterion brings its own operator, so "= 'X'" gives (NOMBRE = 'X') and is
                // compared with case respected.
                check(c, false);
                text += connector + u'(' + f + u' ' + c + u')';
            } else {
                // UPPER on both sides makes the match caseless: CENTRO% gives (UPPER(NOMBRE) like
                // UPPER('CENTRO%')). The criterion is inside a literal, so its parentheses need no
                // check.
                text += connector + QLatin1String("(UPPER(") + f + QLatin1String(") like UPPER(") + quoted(c) +
                        QLatin1String("))");
            }
            continue;
        }

        // A leading digit means that no operator was typed, so "=" is supplied: 1500 gives
        // (SALARIO=1500), and a date is quoted as well. Otherwise the criterion brings the
        // operator, and "> 1500" gives (SALARIO > 1500).
        if (startsWithDecimalDigit(trimmed)) {
            if (type == QLatin1String("D")) {
                text += connector + u'(' + f + QLatin1String(" = ") + quoted(trimmed) + u')';
            } else {
                check(trimmed, false);
                text += connector + u'(' + f + u'=' + trimmed + u')';
            }
        } else {
            check(trimmed, false);
            text += connector + u'(' + f + u' ' + trimmed + u')';
        }
    }

    // Sort order. Only entries with a direction are written, and the commas
    // go between written entries, so the clause is never left dangling.
    QStringList sorted;
    for (const QString& entry : in.sortList) {
        QString column;
        QLatin1String direction;
        if (entry.contains(QLatin1String("- ASC"))) {
            // " - ASC" has six characters, so "COD_EMPL - ASC" of fourteen leaves the eight of
            // COD_EMPL. The lower limit of 0 matters for a shorter entry, since left() returns the
            // whole text for a negative length. " - DESC" takes seven in the same way.
            column = entry.left(std::max<qsizetype>(0, entry.size() - 6));
            direction = QLatin1String(" ASC");
        } else if (entry.contains(QLatin1String("- DESC"))) {
            column = entry.left(std::max<qsizetype>(0, entry.size() - 7));
            direction = QLatin1String(" DESC");
        } else {
            continue;
        }
        sorted.append(columnReference(column, prefix) + direction);
    }
    if (!sorted.isEmpty())
        text += QLatin1String(" order by ") + sorted.join(u',');

    return text;
}

QString criteriaRefusal(const Catalogue& catalogue, const TranslationInput& input) {
    // AsignarSQL writes into the catalogue it is given, so it gets a copy. Running the real
    // translation and discarding its text keeps this check from drifting away from what is later
    // written.
    Catalogue copy = catalogue;
    try {
        AsignarSQL(copy, input);
    } catch (const rtl::Exception& e) {
        return e.message();
    }
    return {};
}

}  // namespace qbe
