/*
 * Edits the line list and reports each change through changed(), which calls OnChange at once or,
 * inside an update bracket, leaves a mark for the outermost endUpdate.
 */
#include "sstrings.h"

#include <QRegularExpression>

namespace data {

void SStrings::changed() {
    if (updates_ > 0) {
        pending_ = true;
        return;
    }
    if (OnChange) OnChange();
}

void SStrings::endUpdate() {
    if (updates_ == 0) return;
    if (--updates_ == 0 && pending_) {
        pending_ = false;
        if (OnChange) OnChange();
    }
}

void SStrings::setText(const QString& text) {
    // CR LF comes first so that it counts as one break, not two. "a\r\n\nb\n" gives three lines:
    // "a", an empty one and "b".
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList l;
    if (!text.isEmpty()) {
        l = text.split(breaks);
        if (l.size() > 1 && l.last().isEmpty()) l.removeLast();  // a final line break ends the last line
    }
    lines_ = l;
    changed();
}

void SStrings::add(const QString& line) {
    lines_ << line;
    changed();
}
void SStrings::insert(int index, const QString& line) {
    // The index is clamped, not rejected: with three lines, 9 appends and -1 inserts at the front.
    lines_.insert(qBound(0, index, int(lines_.size())), line);
    changed();
}
void SStrings::removeAt(int index) {
    if (index < 0 || index >= lines_.size()) return;
    lines_.removeAt(index);
    changed();
}
void SStrings::setLine(int index, const QString& line) {
    if (index < 0 || index >= lines_.size()) return;
    lines_[index] = line;
    changed();
}
void SStrings::clear() {
    if (lines_.isEmpty()) return;
    lines_.clear();
    changed();
}
void SStrings::assign(const QStringList& lines) {
    lines_ = lines;
    changed();
}

}  // namespace data
