#pragma once
// Text helpers with the runtime's rules where they differ from QString's:
// positions are 1-based, trimming removes every character up to the blank.
#include <QString>

namespace rtl {

// Removes leading and trailing characters <= ' ' (blanks and control characters).
QString trim(const QString& s);
QString trimLeft(const QString& s);
QString trimRight(const QString& s);
// Whole-text case change (every letter, accented ones included).
QString upperCase(const QString& s);
QString lowerCase(const QString& s);
// Equality / order ignoring letter case.
bool sameText(const QString& a, const QString& b);
int compareText(const QString& a, const QString& b);
// 1-based position of the first occurrence of `sub` in `s` at or after
// `offset`; 0 when absent or when `sub` is empty.
int pos(const QString& sub, const QString& s, int offset = 1);
// `count` characters from 1-based `index`; an index below 1 counts as 1, a
// range past the end is cut, a negative count gives "".
QString copy(const QString& s, int index, int count);

enum ReplaceFlag { rfNone = 0,
                   rfReplaceAll = 1,
                   rfIgnoreCase = 2 };
// Replaces the first (or with rfReplaceAll every) occurrence of `oldPattern`;
// the text put in is never searched again.
QString stringReplace(const QString& s, const QString& oldPattern, const QString& newPattern, int flags);
// The text between single quotes, each single quote inside doubled.
QString quotedStr(const QString& s, QChar quote = QLatin1Char('\''));

}  // namespace rtl
