/*
 * Turns the grid's criteria and sort entries into sectioned text and back, and moves that text to
 * and from disk. On the way out, savedQueryFrom gathers the rows, serializeSavedQuery lays them
 * out and writeSavedQueryFile commits the bytes. On the way in, readSavedQueryFile hands the bytes
 * to parseSavedQuery, and restoreCriteria matches the parsed result to the grid rows by column
 * reference. The format holds one entry per line, so storedCriterion runs both when a query is
 * built and when it is written. No state is shared; the SavedQuery passed along carries
 * everything.
 */
#include "qbe/saved_query.h"

#include "qbe/criteria_translator.h"
#include "platform/rtl/exceptions.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

namespace qbe {

namespace {

const QLatin1String kSql("SQL");
const QLatin1String kOrder("ORDER");

bool hasLineBreak(const QString& s) {
    return s.contains(u'\n') || s.contains(u'\r');
}

// Values keep their blanks inside; a value framed by double quotes is read
// without them, so such a value is written framed once more.
QString encodeValue(const QString& v) {
    // The value "A" goes out as ""A"", and decodeValue takes one pair off again; a lone quote is
    // too short for either test and passes unchanged.
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        return u'"' + v + u'"';
    return v;
}

QString decodeValue(QString v) {
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    return v;
}

QString decode(const QByteArray& bytes) {
    QByteArray data = bytes;
    // Left in place, the mark would become three stray characters in the Latin-1 fallback, and a
    // section header on the first line would not be recognised.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so hasError() has to be asked after
    // this line.
    QString text = utf8.decode(data);
    if (utf8.hasError())
        text = QString::fromLatin1(data);
    return text;
}

}  // namespace

QString SavedQuery::criterion(const QString& columnReference) const {
    for (const auto& [k, v] : criteria) {
        if (k.compare(columnReference, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// Replaces the value in place, keeping the entry's position and the key's first spelling; when two
// rows share a column, the later one wins.
void SavedQuery::setCriterion(const QString& columnReference, const QString& value) {
    for (auto& [k, v] : criteria) {
        if (k.compare(columnReference, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    }
    criteria.append({columnReference, value});
}

QString storedCriterion(const QString& criterion) {
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    QString s = criterion.trimmed();
    s.replace(breaks, QStringLiteral(" "));
    return s;
}

// Each refused form would be misread by parseSavedQuery: "=" would end the key early, "[" would
// open a section, and ";" would make the line a skipped remark.
bool isStorableKey(const QString& key) {
    const QString k = key.trimmed();
    return !k.isEmpty() && !hasLineBreak(k) && !k.contains(u'=') && !k.startsWith(u'[') && !k.startsWith(u';');
}

SavedQuery savedQueryFrom(const CriteriaRows& rows, const QStringList& sortList) {
    SavedQuery q;
    for (const CriteriaRow& r : rows) {
        if (!r.expresion.isEmpty())
            q.setCriterion(r.campo, storedCriterion(r.expresion));
    }
    for (const QString& e : sortList)
        q.order.append(storedCriterion(e));
    return q;
}

SavedQuery parseSavedQuery(const QByteArray& bytes) {
    SavedQuery q;
    enum class Section { None,
                         Sql,
                         Order } section = Section::None;
    QStringList orderKeys;
    const QStringList lines = decode(bytes).split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // A header without its bracket closes the current section, so the keys below it are
            // dropped rather than filed under the previous one.
            if (close < 0) {
                section = Section::None;
                continue;
            }
            // For "[SQL]" the bracket is at 4, so three characters from position 1 are taken; text
            // after the bracket is ignored.
            const QString name = line.mid(1, close - 1).trimmed();
            section = name.compare(kSql, Qt::CaseInsensitive) == 0     ? Section::Sql
                      : name.compare(kOrder, Qt::CaseInsensitive) == 0 ? Section::Order
                                                                       : Section::None;
            continue;
        }
        // Only the first "=" splits the line, so "A=>=5" gives key A and value ">=5".
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || section == Section::None)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        const QString value = decodeValue(line.mid(eq + 1));
        if (section == Section::Sql) {
            // setCriterion would let a later duplicate overwrite the first, so the test is made
            // here.
            bool seen = false;
            for (const auto& kv : q.criteria)
                seen = seen || kv.first.compare(key, Qt::CaseInsensitive) == 0;
            if (!seen)
                q.criteria.append({key, value});
        } else if (!orderKeys.contains(key, Qt::CaseInsensitive)) {
            // The key only serves to spot repeats; entries keep their file order even if their
            // numbers say otherwise.
            orderKeys.append(key);
            q.order.append(value);
        }
    }
    return q;
}

QByteArray serializeSavedQuery(const SavedQuery& query) {
    QString text;
    if (!query.criteria.isEmpty()) {
        text += QLatin1String("[SQL]\r\n");
        for (const auto& [k, v] : query.criteria) {
            if (!isStorableKey(k))
                continue;
            text += k.trimmed() + u'=' + encodeValue(storedCriterion(v)) + QLatin1String("\r\n");
        }
    }
    if (!query.order.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1String("\r\n");
        text += QLatin1String("[ORDER]\r\n");
        for (qsizetype i = 0; i < query.order.size(); ++i)
            text += QString::number(i) + u'=' + encodeValue(storedCriterion(query.order[i])) + QLatin1String("\r\n");
    }
    return text.toUtf8();
}

SavedQuery readSavedQueryFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseSavedQuery(f.readAll());
}

void writeSavedQueryFile(const QString& path, const SavedQuery& query) {
    // The data goes to a temporary file until commit(); leaving earlier discards it, so a failed
    // write keeps the previous file.
    QSaveFile f(path);
    const QByteArray data = serializeSavedQuery(query);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw rtl::EOSError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(path, f.errorString()));
}

// Three digits is a minimum width: 7 gives SQL007 and 1000 gives SQL1000.
QString savedQueryName(int number) {
    return QStringLiteral("SQL%1").arg(number, 3, 10, QLatin1Char('0'));
}

RestoredCriteria restoreCriteria(SavedQuery& query, const CriteriaRows& rows, const QString& dateFormat,
                                 QChar dateSeparator) {
    RestoredCriteria out;
    for (const CriteriaRow& r : rows) {
        QString v = query.criterion(r.campo);
        bool rewrite = false;
        if (r.tipo == QLatin1String("D") && looksLikeDateMask(v, dateSeparator) && v != dateFormat) {
            v = dateFormat;
            rewrite = true;
        }
        // Parsed text cannot bring a line break here, since the parser splits at them; a query
        // filled in memory can.
        if (hasLineBreak(v)) {
            v = storedCriterion(v);
            rewrite = true;
        }
        if (rewrite) {
            // Only the query in memory is updated; storing it is left to the caller, who learns of
            // it from changed.
            query.setCriterion(r.campo, v);
            out.changed = true;
        }
        out.criteria.append(v);
    }
    return out;
}

}  // namespace qbe
