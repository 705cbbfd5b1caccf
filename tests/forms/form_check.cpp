/*
 * Checks Qt Designer .ui files in four ways: the layout of their lines, whether two versions
 * describe the same form, whether uic accepts them, and what Designer itself would write for them.
 * For the comparison, parse builds a tree of Nodes, facts flattens it into lines of text that each
 * carry a path, and treeDifferences compares the two collections of lines, so harmless reordering
 * and indentation do not count. designerSave loads a form into a fresh editor and returns its
 * contents, which can be compared in the same way. Problems come back as text, and an empty result
 * means none were found.
 */
#include "form_check.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtDesigner/QDesignerComponents>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerIntegration>

#include <memory>
#include <set>
#include <vector>

namespace formcheck {

QStringList lineProblems(const QString& text) {
    // Matches only the start of an opening tag: closing tags, the XML declaration and comments are
    // passed over. '<item><widget>' counts 2, '<string>OK</string>' counts 1.
    static const QRegularExpression start(QStringLiteral("<(?![/?!])"));
    // A long line is allowed when it is one element holding a long text.
    static const QRegularExpression textElement(QStringLiteral(R"(^\s*<(\w+)(\s[^>]*)?>[^<]*</\1>\s*$)"));
    QStringList problems;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const int elements = int(line.count(start));
        // A line with several elements is reported for that alone, even when it is also too long.
        if (elements > 1) problems << QStringLiteral("line %1 holds %2 elements").arg(i + 1).arg(elements);
        else if (line.size() > kMaxLine && !textElement.match(line).hasMatch())
            problems << QStringLiteral("line %1 is %2 characters long").arg(i + 1).arg(line.size());
    }
    return problems;
}

namespace {

struct Node {
    QString tag;
    QList<QPair<QString, QString>> attributes;
    QString text;
    std::vector<Node> children;
};

bool parse(const QString& text, Node& root, QString* error) {
    QXmlStreamReader xml(text);
    // The elements not yet closed, outermost first. The pointers stay valid although they point
    // into vectors: a parent's children grow only when a new sibling starts, and by then the
    // earlier siblings are closed and off the stack.
    std::vector<Node*> open;
    root = Node{};
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                Node n;
                n.tag = xml.name().toString();
                for (const QXmlStreamAttribute& a : xml.attributes()) n.attributes.append({a.name().toString(), a.value().toString()});
                if (open.empty()) {
                    root = std::move(n);
                    open.push_back(&root);
                } else {
                    open.back()->children.push_back(std::move(n));
                    open.push_back(&open.back()->children.back());
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                open.pop_back();
                break;
            case QXmlStreamReader::Characters:
                // The reader may deliver one text in several pieces, so they are appended.
                // Indentation between child elements lands here too; facts ignores it because it
                // uses text only for elements without children.
                if (!open.empty()) open.back()->text += xml.text();
                break;
            default:
                break;
        }
    }
    // atEnd() is also true after an error, so the loop can stop with a half-built tree; root must
    // not be used when this answers false.
    if (xml.hasError()) {
        if (error) *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    if (root.tag.isEmpty()) {
        if (error) *error = QStringLiteral("no element");
        return false;
    }
    return true;
}

// A missing attribute and an empty one both give an empty text; hasAttribute tells them apart.
QString attribute(const Node& n, const QString& name) {
    for (const auto& [k, v] : n.attributes)
        if (k == name) return v;
    return {};
}

bool hasAttribute(const Node& n, const QString& name) {
    for (const auto& a : n.attributes)
        if (a.first == name) return true;
    return false;
}

// The flags of a set in one order, each alias under one name.
QString normalisedSet(const QString& value) {
    static const QMap<QString, QString> aliases{{QStringLiteral("Qt::AlignLeading"), QStringLiteral("Qt::AlignLeft")},
                                                {QStringLiteral("Qt::AlignTrailing"), QStringLiteral("Qt::AlignRight")}};
    // The set sorts the flags and drops repeats: 'Qt::AlignTop|Qt::AlignLeading' becomes
    // 'Qt::AlignLeft|Qt::AlignTop'.
    std::set<QString> flags;
    for (const QString& f : value.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString t = f.trimmed();
        flags.insert(aliases.value(t, t));
    }
    return QStringList(flags.begin(), flags.end()).join(QLatin1Char('|'));
}

// The step of a path that names a child among its siblings: its name where it
// has one (widgets, layouts, properties, attributes, actions), a custom
// widget's class, an item's cell, else its tag (numbered when repeated).
QString stepOf(const Node& n, QMap<QString, int>& seen) {
    if (hasAttribute(n, QStringLiteral("name"))) return n.tag + QLatin1Char('[') + attribute(n, QStringLiteral("name")) + QLatin1Char(']');
    if (n.tag == QLatin1String("customwidget")) {
        for (const Node& c : n.children)
            if (c.tag == QLatin1String("class")) return n.tag + QLatin1Char('[') + c.text.trimmed() + QLatin1Char(']');
    }
    if (n.tag == QLatin1String("item") && hasAttribute(n, QStringLiteral("row")))
        return QStringLiteral("item[%1,%2]").arg(attribute(n, QStringLiteral("row")), attribute(n, QStringLiteral("column")));
    // seen belongs to one parent and counts by tag, so three plain items become item, item#1 and
    // item#2. Such steps depend on position: an item put in front renames those after it.
    const int i = seen[n.tag]++;
    return i == 0 ? n.tag : n.tag + QLatin1Char('#') + QString::number(i);
}

// The tags whose order among siblings is part of the form. Others, such as properties, may move
// without giving a difference.
bool ordered(const QString& tag) {
    return tag == QLatin1String("widget") || tag == QLatin1String("layout") || tag == QLatin1String("item") ||
           tag == QLatin1String("action") || tag == QLatin1String("addaction") || tag == QLatin1String("tabstop");
}

// Attributes that change nothing in the widgets uic builds: a span of one
// cell (the default) and Designer's mark of a custom widget that extends
// QWidget.
bool neutral(const QString& key, const QString& value) {
    return ((key == QLatin1String("rowspan") || key == QLatin1String("colspan")) && value == QLatin1String("1")) ||
           key == QLatin1String("native");
}

// Adds one line for each attribute and each leaf value, then goes down into the children. A
// property 'text' holding the string OK in widget b gives 'widget[b]/property[text]/string =
// "OK"'. The name attribute is skipped because stepOf already put it in the path.
void facts(const Node& n, const QString& path, QStringList& out) {
    for (const auto& [k, v] : n.attributes)
        if (k != QLatin1String("name") && !neutral(k, v)) out << path + QStringLiteral(" @") + k + QStringLiteral(" = ") + v;
    if (n.children.empty()) {
        // A string keeps its spaces; any other value is compared trimmed.
        QString value = n.tag == QLatin1String("string") ? n.text : n.text.trimmed();
        if (n.tag == QLatin1String("set")) value = normalisedSet(value);
        // An empty string element still gives a line, since setting a text to empty differs from
        // not setting it. Other empty leaves give none.
        if (!value.isEmpty() || n.tag == QLatin1String("string")) out << path + QStringLiteral(" = \"") + value + QLatin1Char('"');
        return;
    }
    QMap<QString, int> seen;
    QStringList order;
    for (const Node& c : n.children) {
        const QString step = stepOf(c, seen);
        if (ordered(c.tag)) order << step;
        facts(c, path.isEmpty() ? step : path + QLatin1Char('/') + step, out);
    }
    // Written only for two or more ordered children, so a swap shows as one changed line at the
    // parent.
    if (order.size() > 1) out << path + QStringLiteral(" children = ") + order.join(QStringLiteral(", "));
}

}  // namespace

QStringList treeFacts(const QString& text, QString* error) {
    Node root;
    if (!parse(text, root, error)) return {};
    QStringList out;
    // The root element is always <ui>: its children start the paths.
    out << QStringLiteral("ui");
    for (const auto& [k, v] : root.attributes) out << QStringLiteral("ui @") + k + QStringLiteral(" = ") + v;
    QMap<QString, int> seen;
    for (const Node& c : root.children) facts(c, stepOf(c, seen), out);
    return out;
}

QStringList treeDifferences(const QString& before, const QString& after) {
    QString errorBefore, errorAfter;
    const QStringList a = treeFacts(before, &errorBefore);
    const QStringList b = treeFacts(after, &errorAfter);
    // Stops here because a text that did not parse has no facts, and comparing would list the
    // whole other form as lost or added.
    if (!errorBefore.isEmpty() || !errorAfter.isEmpty()) {
        QStringList out;
        if (!errorBefore.isEmpty()) out << QStringLiteral("not XML before: ") + errorBefore;
        if (!errorAfter.isEmpty()) out << QStringLiteral("not XML after: ") + errorAfter;
        return out;
    }
    // Multisets keep the number of times a fact occurs, so one that drops from two to one is still
    // reported, and reported once.
    const std::multiset<QString> sa(a.begin(), a.end()), sb(b.begin(), b.end());
    QStringList out;
    for (const QString& f : a)
        if (sb.count(f) < sa.count(f) && !out.contains(QStringLiteral("lost: ") + f)) out << QStringLiteral("lost: ") + f;
    for (const QString& f : b)
        if (sa.count(f) < sb.count(f) && !out.contains(QStringLiteral("added: ") + f)) out << QStringLiteral("added: ") + f;
    return out;
}

QString uicErrors(const QString& path) {
    QProcess uic;
    uic.setProgram(QStringLiteral(ZOR_UIC));
    // With no output file named, uic writes the generated code to standard output, which is why an
    // empty output counts as a failure below.
    uic.setArguments({path});
    uic.start();
    if (!uic.waitForFinished(60000)) return QStringLiteral("uic did not finish: ") + uic.errorString();
    // A warning (a name used twice, an unknown property type) is a fault of the
    // form too.
    const QString messages = QString::fromLocal8Bit(uic.readAllStandardError()).trimmed();
    if (uic.exitStatus() != QProcess::NormalExit || uic.exitCode() != 0)
        return QStringLiteral("uic exited with %1: %2").arg(uic.exitCode()).arg(messages);
    if (uic.readAllStandardOutput().isEmpty()) return QStringLiteral("uic wrote nothing");
    return messages;
}

namespace {
// Designer's form editor as the Designer program sets it up (widget box,
// plug-ins, property editor, object inspector, action editor, integration,
// task menus). A new one for each form: the editor keeps the custom widgets a
// form declares, which would change how it reads the next form.
class DesignerEditor {
public:
    // Builds real widgets, so a QApplication must exist before this runs. The core comes first
    // because the panels, plug-ins and integration are all created for it.
    DesignerEditor() : core_(QDesignerComponents::createFormEditor(nullptr)) {
        QDesignerComponents::initializeResources();
        core_->setWidgetBox(QDesignerComponents::createWidgetBox(core_.get(), &panels_));
        QDesignerComponents::initializePlugins(core_.get());
        core_->setPropertyEditor(QDesignerComponents::createPropertyEditor(core_.get(), &panels_));
        core_->setObjectInspector(QDesignerComponents::createObjectInspector(core_.get(), &panels_));
        core_->setActionEditor(QDesignerComponents::createActionEditor(core_.get(), &panels_));
        core_->setIntegration(new QDesignerIntegration(core_.get(), core_.get()));
        QDesignerComponents::createTaskMenu(core_.get(), core_.get());
    }
    QDesignerFormEditorInterface* core() const { return core_.get(); }

private:
    // The panels go before the editor they show.
    std::unique_ptr<QDesignerFormEditorInterface> core_;
    // Members are destroyed in reverse order, so this must stay declared after core_.
    QWidget panels_;
};
}  // namespace

QString designerSave(const QString& text, QString* error) {
    // Declared before the form window so that the form is destroyed first, while its editor still
    // exists.
    DesignerEditor editor;
    std::unique_ptr<QDesignerFormWindowInterface> form(editor.core()->formWindowManager()->createFormWindow(nullptr));
    QByteArray bytes = text.toUtf8();
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QString message;
    // error is written only on failure; callers tell success from it or from a result that is not
    // empty.
    if (!form->setContents(&in, &message)) {
        if (error) *error = message.isEmpty() ? QStringLiteral("Designer could not open the form") : message;
        return {};
    }
    return form->contents();
}

QStringList formFiles(const QString& root) {
    const QDir top(root);
    QStringList files;
    QDirIterator it(top.filePath(QStringLiteral("src")), {QStringLiteral("*.ui")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << top.relativeFilePath(it.next());
    // The iterator promises no order, so sorting gives the same list on each machine. Paths are
    // relative to root and start with 'src/'.
    files.sort();
    return files;
}

}  // namespace formcheck
