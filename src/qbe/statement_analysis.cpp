/*
 * Examines a statement by plain text search, without a full SQL parser, and combines the findings
 * with the data set's fields into a catalogue. analyzeStatement supplies the join flag, alias and
 * select items, from which buildCatalogue decides how each column is referenced. Select items are
 * paired with fields by position, so both lists have to be in the same order. Criteria typed
 * earlier are carried over through criterionKey, which drops the table qualifier so that they
 * survive a change of alias.
 */
#include "qbe/statement_analysis.h"

#include <QHash>

namespace qbe {

namespace {

bool isSeparator(QChar c) {
    return c == QChar(u'\0') || c == u'\n' || c == u'\r' || c == u' ' || c == u'\t';
}

// Runs of separators yield no empty words, so blank text gives an empty list.
QStringList words(const QString& text) {
    QStringList out;
    QString current;
    for (QChar c : text) {
        if (isSeparator(c)) {
            if (!current.isEmpty())
                out.append(std::exchange(current, QString()));
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

// Words that can follow a table name without being its alias.
bool isJoinKeyword(const QString& w) {
    static const QStringList keywords = {"INNER", "LEFT", "RIGHT", "FULL", "CROSS", "JOIN", "NATURAL", "OUTER",
                                         "ON", "GROUP", "HAVING", "ORDER", "UNION", "WITH"};
    return keywords.contains(w.toUpper());
}

// Splits at the commas that are outside parentheses and literals.
QStringList splitTopLevel(const QString& text) {
    QStringList items;
    QString current;
    // "F(A,0) X, B" splits into "F(A,0) X" and " B", because the first comma is at depth 1. A
    // doubled quote inside a literal flips inLiteral twice and leaves it as it was.
    int depth = 0;
    bool inLiteral = false;
    for (QChar c : text) {
        if (c == u'\'')
            inLiteral = !inLiteral;
        else if (!inLiteral && c == u'(')
            ++depth;
        else if (!inLiteral && c == u')' && depth > 0)
            --depth;
        if (c == u',' && depth == 0 && !inLiteral) {
            items.append(std::exchange(current, QString()));
            continue;
        }
        current += c;
    }
    // The rest is added even when empty, so the result has at least one item; analyzeStatement
    // skips items without words.
    items.append(current);
    return items;
}

}  // namespace

StatementAnalysis analyzeStatement(const QString& sql) {
    StatementAnalysis a;
    const qsizetype from = sql.indexOf(QLatin1String("FROM"), 0, Qt::CaseInsensitive);
    // Without FROM the result keeps its defaults: no flags set and no table name.
    if (from < 0)
        return a;
    QString fromPart = sql.mid(from);
    const qsizetype where = fromPart.indexOf(QLatin1String("WHERE"), 0, Qt::CaseInsensitive);
    if (where >= 0)
        fromPart.truncate(where);
    a.fromPart = fromPart;

    const QString upper = fromPart.toUpper();
    a.biEmple = upper.contains(QLatin1String("BI_EMPLE"));
    a.nmContr = upper.contains(QLatin1String("NM_CONTR"));
    // A comma is what counts; tables linked by JOIN keywords alone leave this false.
    a.join = fromPart.contains(u',');

    // The first table and its alias: the words after FROM, up to the first comma.
    QStringList first = words(fromPart.left(fromPart.indexOf(u',')));
    if (!first.isEmpty() && first.front().compare(QLatin1String("FROM"), Qt::CaseInsensitive) == 0)
        first.removeFirst();
    if (!first.isEmpty()) {
        a.tabEmpr = first[0];
        // "FROM T1 E" and "FROM T1 AS E" both give E, the latter by moving aliasAt to 2. "FROM T1
        // INNER JOIN T2" keeps T1, because INNER is a keyword and not an alias.
        qsizetype aliasAt = 1;
        if (first.size() > 2 && first[1].compare(QLatin1String("AS"), Qt::CaseInsensitive) == 0)
            aliasAt = 2;
        if (first.size() > aliasAt && !isJoinKeyword(first[aliasAt])) {
            a.alias = true;
            a.tabEmpr = first[aliasAt];
        }
    }

    if (a.join) {
        // Each select item contributes its last word; for "SELECT DISTINCT x"
        // that is x, so the items keep the positions of the data set's fields.
        for (const QString& item : splitTopLevel(sql.left(from))) {
            const QStringList w = words(item);
            if (w.isEmpty())
                continue;
            const QString& last = w.back();
            if (last.compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0 ||
                last.compare(QLatin1String("DISTINCT"), Qt::CaseInsensitive) == 0)
                continue;
            a.campos.append(last);
        }
    }
    return a;
}

// For example, " e.cod_x " becomes COD_X, the same key as an unqualified cod_x.
QString criterionKey(const QString& columnReference) {
    const QString upper = columnReference.trimmed().toUpper();
    const qsizetype point = upper.indexOf(u'.');
    return point < 0 ? upper : upper.mid(point + 1);
}

Catalogue buildCatalogue(const QList<FieldInfo>& fields, const StatementAnalysis& analysis,
                         const Catalogue& previous, QStringList& excluded, const CatalogueOptions& options) {
    const QLatin1String casCont("CAS_CONT");
    bool casContVisible = false;
    for (const FieldInfo& f : fields) {
        if (f.name.compare(casCont, Qt::CaseInsensitive) == 0 && f.visible)
            casContVisible = true;
    }
    // The caller's list is changed, not a copy. Removing takes out every copy and adding happens
    // only when the name is absent, so repeated calls do not make the list grow.
    if (casContVisible)
        excluded.removeAll(casCont);
    else if (!excluded.contains(casCont))
        excluded.append(casCont);

    QHash<QString, QString> remembered;
    for (const TArCampos& c : previous) {
        // Blank criteria are not remembered; if two earlier columns share a key, the later one
        // replaces the first.
        if (!c.lStValoCampo.trimmed().isEmpty())
            remembered.insert(criterionKey(c.lStNombCampo), c.lStValoCampo.trimmed());
    }

    QStringList excludedTrimmed;
    for (const QString& e : excluded)
        excludedTrimmed.append(e.trimmed());

    static const QStringList audit = {"ACT_USUA", "ACT_HORA", "ACT_ESTA"};
    Catalogue out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldInfo& f = fields[i];
        const QString upper = f.name.toUpper();
        if (upper == QLatin1String("COD_EMPR") || upper == QLatin1String("ADJ_GUID"))
            continue;
        if (f.kind != FieldKind::Data || f.type == FieldType::Blob || !f.visible)
            continue;
        // Case matters in this comparison, unlike in the checks around it, so an excluded name has
        // to be spelled like the field.
        if (excludedTrimmed.contains(f.name.trimmed()))
            continue;
        if (!options.auditor && audit.contains(upper))
            continue;

        TArCampos c;
        // The index counts skipped fields too, so field 2 takes campos[2] whatever was left out
        // before it. The join case comes first because the alias belongs to the first table only,
        // while a select item can name a column of another. A field beyond the end of campos falls
        // back to the alias or the bare name.
        if (analysis.join && i < analysis.campos.size())
            c.lStNombCampo = analysis.campos[i];
        else if (analysis.alias)
            c.lStNombCampo = analysis.tabEmpr + u'.' + f.name;
        else
            c.lStNombCampo = f.name;
        c.lStTipoCampo = tipoCampo(f.type);
        // The upper-case field name matches the form criterionKey produces; a column without a
        // remembered criterion gets an empty one.
        c.lStValoCampo = remembered.value(upper);
        c.lStDescCampo = f.displayLabel;
        out.append(c);
    }
    return out;
}

}  // namespace qbe
