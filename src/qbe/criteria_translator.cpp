#include "qbe/criteria_translator.h"

#include "qbe/pcre_pattern.h"

#include <array>

namespace qbe {

namespace {

// The two fixed patterns, compiled on first use and kept for the process.
const Pattern& rawExpressionPattern()
{
    static const Pattern p(QStringLiteral(R"(\bexpr\b\s*\(.*\)$)"));
    return p;
}

const Pattern& exprKeywordPattern()
{
    static const Pattern p(QStringLiteral(R"(\bexpr\b\s*)"));
    return p;
}

const Pattern& textOperatorPattern()
{
    static const Pattern p(QStringLiteral(R"(^\s*(?:in|=|<>)+\s*.*$)"));
    return p;
}

bool startsWithDecimalDigit(const QString& s)
{
    return !s.isEmpty() && s.front() >= QLatin1Char('0') && s.front() <= QLatin1Char('9');
}

QString columnReference(const QString& campo, const QString& prefix)
{
    return campo.contains(QLatin1Char('.')) ? campo : prefix + campo;
}

}  // namespace

QString tablePrefix(const QString& qualifier)
{
    const QString q = qualifier.trimmed();
    if (q.isEmpty() || q == QLatin1String("."))
        return {};
    if (!q.contains(QLatin1Char('.')))
        return q + QLatin1Char('.');
    return q;
}

QString dialogQualifier(const QString& tableName, const Catalogue& catalogue)
{
    if (tableName.contains(QLatin1Char(',')))
        return {};
    for (const TArCampos& c : catalogue) {
        if (c.lStNombCampo.contains(QLatin1String("COD_EMPL"), Qt::CaseInsensitive))
            return tableName + QLatin1Char('.');
    }
    return {};
}

bool containsForbiddenWord(const QString& criterion)
{
    static const std::array<QLatin1String, 10> words = {
        QLatin1String("SELECT"), QLatin1String("INSERT"), QLatin1String("DELETE"), QLatin1String("UPDATE"),
        QLatin1String("CREATE"), QLatin1String("ALTER"),  QLatin1String("MODIFY"), QLatin1String("DROP"),
        QLatin1String("ORDER"),  QLatin1String("GRANT")};
    const QString upper = criterion.toUpper();
    for (QLatin1String w : words) {
        if (upper.contains(w))
            return true;
    }
    return false;
}

bool looksLikeDateMask(const QString& criterion, QChar sep)
{
    const QString upper = criterion.toUpper();
    for (QChar letter : {QLatin1Char('Y'), QLatin1Char('M'), QLatin1Char('D')}) {
        if (upper.contains(QString(sep) + letter) || upper.contains(QString(letter) + sep))
            return true;
    }
    return false;
}

QString quoted(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString AsignarSQL(Catalogue& catalogue, const TranslationInput& in)
{
    QString text;
    QString connector = QStringLiteral(" ");
    bool whereWritten = false;
    const QString prefix = tablePrefix(in.qualifier);
    const QString upperMask = in.dateMask.toUpper();

    const qsizetype rows = std::min<qsizetype>({qsizetype(std::max(in.count, 0)), in.rows.size(), catalogue.size()});
    for (qsizetype i = 0; i < rows; ++i) {
        const CriteriaRow& row = in.rows[i];
        QString c = row.expresion;
        catalogue[i].lStValoCampo = c;

        if (containsForbiddenWord(c))
            c.clear();
        if (c.isEmpty())
            continue;
        if (c.toUpper() == upperMask)
            continue;
        const QString& type = row.tipo;
        if (type == QLatin1String("D") && looksLikeDateMask(c, in.dateSeparator))
            continue;
        if (type == QLatin1String("S") && c.contains(QLatin1String("''")) &&
            !c.toUpper().contains(QLatin1String("EXPR")))
            continue;
        if (type == QLatin1String("M") && c.trimmed().toUpper().startsWith(QLatin1String("IN ")))
            continue;

        if (in.whereFlag == 1 && !whereWritten) {
            text += QLatin1String(" where ");
            connector = QStringLiteral(" ");
            whereWritten = true;
        } else {
            connector = QStringLiteral(" and ");
        }

        const QString f = columnReference(row.campo, prefix);
        const QString trimmed = c.trimmed();

        if (rawExpressionPattern().matches(trimmed)) {
            text += connector + exprKeywordPattern().removeAll(trimmed);
            continue;
        }

        if (type == QLatin1String("S") || type == QLatin1String("M")) {
            if (c.contains(QLatin1String("NULL"))) {
                if (type == QLatin1String("M"))
                    text += connector + u'(' + f + u' ' + c + u')';
                else
                    text += connector + QLatin1String("(UPPER(") + f + QLatin1String(") ") + c + u')';
            } else if (type == QLatin1String("M")) {
                text += connector + u'(' + f + QLatin1String(" like ") + quoted(c) + u')';
            } else if (textOperatorPattern().matches(trimmed)) {
                text += connector + u'(' + f + u' ' + c + u')';
            } else {
                text += connector + QLatin1String("(UPPER(") + f + QLatin1String(") like UPPER(") + quoted(c) +
                        QLatin1String("))");
            }
            continue;
        }

        if (startsWithDecimalDigit(trimmed)) {
            if (type == QLatin1String("D"))
                text += connector + u'(' + f + QLatin1String(" = ") + quoted(trimmed) + u')';
            else
                text += connector + u'(' + f + u'=' + trimmed + u')';
        } else {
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

}  // namespace qbe
