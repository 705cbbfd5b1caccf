#pragma once
// The checks every form file (.ui) of the repository passes: it is written one
// element per line, uic compiles it, and Qt Designer's own form editor, run
// without a screen, loads and saves it without changing its tree (every
// widget, its name, class, properties, attributes, layouts and the order of
// its children) and writes it back byte for byte as it stands.
#include <QString>
#include <QStringList>

namespace formcheck {

// Lines that hold more than one element, or that are longer than kMaxLine
// characters without being a single element holding a long text. Each entry
// names the line ("line 12: ...").
inline constexpr int kMaxLine = 200;
QStringList lineProblems(const QString& text);

// The form's tree flattened to one line per fact, in document order: a
// widget's class, each property's value with its path, the order of a
// container's children. Values are normalised where two spellings mean the
// same (the flags of a set in any order, an alignment's aliases). Empty with
// *error set when the text is not well-formed XML.
QStringList treeFacts(const QString& text, QString* error = nullptr);

// What a tree lost and gained against another: "lost: <fact>" for each fact
// of `before` that `after` lacks, "added: <fact>" for each that only `after`
// has. Empty when both trees are the same.
QStringList treeDifferences(const QString& before, const QString& after);

// Runs uic on the file; empty when it compiled, else uic's messages.
QString uicErrors(const QString& path);

// The text Qt Designer writes when it opens the form and saves it again. Needs
// the process's QApplication. Empty with *error set when Designer refused it.
QString designerSave(const QString& text, QString* error);

// Every .ui file under `root` (its src/ folder and below), sorted, relative to
// root.
QStringList formFiles(const QString& root);

}  // namespace formcheck
