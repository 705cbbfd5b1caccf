/*
 * Stateless text helpers that leave their arguments unchanged; callers count characters from 1,
 * and pos and copy shift that to QString's 0-based index on the way in and out.
 */
#include "strutils.h"

namespace rtl {

QString trimLeft(const QString& s) {
    int i = 0;
    while (i < s.size() && s[i].unicode() <= ' ') ++i;
    return s.mid(i);
}

QString trimRight(const QString& s) {
    int j = s.size();
    while (j > 0 && s[j - 1].unicode() <= ' ') --j;
    return s.left(j);
}

QString trim(const QString& s) {
    int i = 0, j = s.size();
    while (i < j && s[i].unicode() <= ' ') ++i;
    while (j > i && s[j - 1].unicode() <= ' ') --j;
    return s.mid(i, j - i);
}

QString upperCase(const QString& s) { return s.toUpper(); }
QString lowerCase(const QString& s) { return s.toLower(); }

bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
int compareText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive); }

int pos(const QString& sub, const QString& s, int offset) {
    if (sub.isEmpty() || offset < 1 || offset > s.size()) return 0;
    // A miss gives -1 + 1 = 0, so 0 can serve as "not found"; pos("b", "abcb", 3) searches from
    // index 2, hits index 3 and returns 4.
    return int(s.indexOf(sub, offset - 1)) + 1;
}

QString copy(const QString& s, int index, int count) {
    if (count <= 0) return QString();
    // Raising the index does not shorten count: copy("abc", -1, 2) gives "ab".
    if (index < 1) index = 1;
    if (index > s.size()) return QString();
    return s.mid(index - 1, count);
}

QString stringReplace(const QString& s, const QString& oldPattern, const QString& newPattern, int flags) {
    if (oldPattern.isEmpty()) return s;
    const Qt::CaseSensitivity cs = (flags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString out;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = s.indexOf(oldPattern, from, cs);
        if (at < 0) break;
        out += QStringView(s).mid(from, at - from);
        out += newPattern;
        // Continuing behind the match keeps matches from overlapping: replacing every "aa" in
        // "aaa" with "b" gives "ba". It must precede the break, or the tail would repeat the
        // matched text.
        from = at + oldPattern.size();
        if (!(flags & rfReplaceAll)) break;
    }
    out += QStringView(s).mid(from);
    return out;
}

QString quotedStr(const QString& s, QChar quote) {
    QString out(quote);
    for (QChar c : s) {
        out += c;
        if (c == quote) out += c;
    }
    out += quote;
    return out;
}

}  // namespace rtl
