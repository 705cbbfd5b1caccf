/*
 * Translates the visible texts of a Qt application at run time from a JSON document. The document
 * is parsed into a lookup table; windows are then walked when shown or when the document changes,
 * and single widgets are looked at again when they paint. Each text passes through a slot function
 * that asks the table and reports whether the shown text must change. The program's wording and
 * the last shown wording are kept as dynamic properties on the objects themselves, so a later
 * document, or an empty one, starts again from the program's wording. A busy flag keeps the event
 * filter from answering changes the walker makes.
 */
#include "language/window_language.h"

#include "platform/rtl/strutils.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <nlohmann/json.hpp>

namespace language {

// ------------------------------------------------------------- text table

struct TextTable::Pattern {
    QRegularExpression match;
    QStringList kinds;  // "%s" / "%d" in the order of the original
    QString translated;
};

namespace {

// The constructor keys its entries with this; find does the same two steps apart, because it also
// needs the trimmed text in its own case.
QString keyOf(const QString& s) { return rtl::upperCase(rtl::trim(s)); }
// The lookahead drops an '&' unless another follows it: "&ABRIR" becomes "ABRIR", and in "A && B"
// only the second mark goes, which leaves "A & B".
QString unmarked(const QString& s) {
    QString out = s;
    out.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return out;
}
const QRegularExpression& placeholder() {
    // Keys are upper-cased: "%S" and "%D" are the same placeholders.
    static const QRegularExpression re(QStringLiteral("%[sdSD]"));
    return re;
}

}  // namespace

// Parsing runs without exceptions, so a malformed document just leaves the table empty. "idioma"
// is read before "texto" is looked for: a document with a language but no texts still sets the
// language. When two entries have the same key, the later one wins in both hashes, while find
// takes the earlier of two patterns.
TextTable::TextTable(const QString& json) {
    const nlohmann::json doc = nlohmann::json::parse(json.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return;
    if (const auto i = doc.find("idioma"); i != doc.end() && i->is_string())
        idioma_ = rtl::trim(QString::fromStdString(i->get<std::string>())).toLower();
    const auto m = doc.find("texto");
    if (m == doc.end() || !m->is_object()) return;
    const auto list = m->find("traducciones");
    if (list == m->end() || !list->is_array()) return;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        const auto o = item.find("original");
        if (o == item.end() || !o->is_string()) continue;
        const auto t = item.find("traducido");
        const QString original = QString::fromStdString(o->get<std::string>());
        const QString translated =
            rtl::trim(t != item.end() && t->is_string() ? QString::fromStdString(t->get<std::string>()) : QString());
        const QString key = keyOf(original);
        if (key.isEmpty()) continue;
        exact_.insert(key, translated);
        // Second key for texts whose mark stands on another letter or is absent: an entry "&Abrir"
        // is also found by "A&brir" and by "Abrir".
        unmarked_.insert(unmarked(key), translated);
        if (!key.contains(placeholder())) continue;
        auto p = std::make_shared<Pattern>();
        // Blanks between the words match any number of blanks; a %s may be empty.
        auto literal = [](const QString& text) {
            // Each word is escaped on its own, so a "(" or "." in a message is matched literally.
            // Splitting at blanks and joining with "\s*" also covers a blank right beside a
            // placeholder, which yields an empty part.
            QStringList parts;
            for (const QString& w : text.split(QLatin1Char(' '))) parts << QRegularExpression::escape(w);
            return parts.join(QStringLiteral("\\s*"));
        };
        QString re = QStringLiteral("^");
        qsizetype at = 0;
        // Builds one anchored expression from the pieces between placeholders. The key "NOTA %D DE
        // %S" gives "^NOTA\s*(-?\d+)\s*DE\s*(.*?)$"; the final anchor makes the lazy group reach
        // to the end of the text instead of stopping at nothing.
        for (auto it = placeholder().globalMatch(key); it.hasNext();) {
            const auto hit = it.next();
            re += literal(key.mid(at, hit.capturedStart() - at));
            re += hit.captured().compare(QLatin1String("%d"), Qt::CaseInsensitive) == 0 ? QStringLiteral("(-?\\d+)")
                                                                                        : QStringLiteral("(.*?)");
            p->kinds << hit.captured();
            at = hit.capturedEnd();
        }
        re += literal(key.mid(at)) + QStringLiteral("$");
        // The expression comes from the upper-cased key but find runs it on the text as written,
        // so it must ignore case. The dot option lets a %s value span several lines.
        p->match = QRegularExpression(re, QRegularExpression::DotMatchesEverythingOption |
                                              QRegularExpression::CaseInsensitiveOption);
        p->translated = translated;
        patterns_.push_back(std::move(p));
    }
}

// Tries the cheap hash lookups first and the patterns last. On false, out keeps the value it had;
// slotText relies on that by putting the program's text there beforehand.
bool TextTable::find(const QString& text, QString& out) const {
    const QString trimmed = rtl::trim(text);
    if (trimmed.isEmpty()) return false;
    const QString key = rtl::upperCase(trimmed);
    if (auto it = exact_.constFind(key); it != exact_.constEnd()) {
        out = *it;
        return true;
    }
    if (auto it = unmarked_.constFind(unmarked(key)); it != unmarked_.constEnd()) {
        out = *it;
        return true;
    }
    // Patterns are tried in document order and the first match ends the search, so a general one
    // placed early hides a narrower one after it.
    for (const auto& p : patterns_) {
        // The values come from the text as written.
        const auto m = p->match.match(trimmed);
        if (!m.hasMatch()) continue;
        QString result = p->translated;
        int n = 0;
        QString built;
        qsizetype at = 0;
        // Fills the translation by position. With "Nota %d de %s" translated as "Note %d of %s",
        // the text "Nota 12 de Ana" captures "12" and "Ana" and builds "Note 12 of Ana". The
        // letter of a placeholder in the translation is not compared; one beyond the captured
        // values becomes empty text.
        for (auto it = placeholder().globalMatch(result); it.hasNext();) {
            const auto hit = it.next();
            built += result.mid(at, hit.capturedStart() - at);
            const int cap = n + 1;
            built += n < int(p->kinds.size()) ? trimmed.mid(m.capturedStart(cap), m.capturedLength(cap)) : QString();
            ++n;
            at = hit.capturedEnd();
        }
        built += result.mid(at);
        out = built;
        return true;
    }
    return false;
}

QString TextTable::text(const QString& text) const {
    QString out;
    return find(text, out) ? out : text;
}

// ------------------------------------------------------------- text slots

namespace {

// One visible text of an object ("text", "title", "tab3" ...). The object
// keeps, as dynamic properties, the text as the program wrote it and the
// text last shown; when the program writes a new text the original follows.
bool slotText(QObject* o, const QByteArray& slot, const QString& current, const TextTable& table, QString& out) {
    // The property names are shared with programText, which builds them again from the same
    // prefixes; a change here has to be made there too.
    const QByteArray origName = "_zorLngOrig_" + slot;
    const QByteArray seenName = "_zorLngSeen_" + slot;
    const QVariant seen = o->property(seenName.constData());
    if (!seen.isValid() && table.isEmpty()) return false;  // never translated: nothing to restore
    // If the object still shows what was last put there, its text is a translation and the noted
    // one is used. "Guardar" shown as "Save" is thus looked up again as "Guardar". If the program
    // has since written "Cerrar", that differs from "Save" and becomes the new source text.
    const QString original = seen.isValid() && seen.toString() == current ? o->property(origName.constData()).toString()
                                                                          : current;
    // Preset because find leaves out alone when it has no entry; this is what brings the program's
    // text back after a change of document.
    out = original;
    table.find(original, out);
    // Only what changed: a label is looked at again at every paint.
    if (!seen.isValid() || seen.toString() != current) o->setProperty(origName.constData(), original);
    if (!seen.isValid() || seen.toString() != out) o->setProperty(seenName.constData(), out);
    return out != current;
}

// Asks the class's meta-object, so a dynamic property of the same name does not count, nor does a
// read-only one.
bool declares(const QObject* o, const char* name) {
    const int i = o->metaObject()->indexOfProperty(name);
    return i >= 0 && o->metaObject()->property(i).isWritable();
}

// The user's own text and data: never translated.
bool isEditor(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w);
}

// The search starts at the parent, so the calendar itself is not counted. Its inner widgets are
// left to the calendar's locale, which translateOwnTexts sets.
bool insideCalendar(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QCalendarWidget*>(p)) return true;
    return false;
}

void translateProperty(QObject* o, const char* prop, const QByteArray& slot, const TextTable& t) {
    QString out;
    if (slotText(o, slot, o->property(prop).toString(), t, out)) o->setProperty(prop, out);
}

// A declared "Caption" is the text to write, and the action's own text is then not touched. The
// title of an attached menu is a slot of the menu, not of the action.
void translateAction(QAction* a, const TextTable& t) {
    if (a->isSeparator()) return;
    if (declares(a, "Caption")) translateProperty(a, "Caption", "Caption", t);
    else {
        QString out;
        if (slotText(a, "text", a->text(), t, out)) a->setText(out);
    }
    if (QMenu* m = a->menu()) {
        QString out;
        if (slotText(m, "title", m->title(), t, out)) m->setTitle(out);
    }
}

void translateHeader(QHeaderView* h, const TextTable& t) {
    QAbstractItemModel* m = h->model();
    if (!m) return;
    const int n = h->orientation() == Qt::Horizontal ? m->columnCount() : m->rowCount();
    for (int i = 0; i < n; ++i) {
        const QVariant v = m->headerData(i, h->orientation(), Qt::DisplayRole);
        // A title that is not a string, such as the plain section number a model gives by default,
        // is left as it is.
        if (v.typeId() != QMetaType::QString) continue;
        QString out;
        const QByteArray slot = "header" + QByteArray::number(i);
        if (slotText(h, slot, v.toString(), t, out) && !m->setHeaderData(i, h->orientation(), out, Qt::DisplayRole)) {
            // A model that keeps its own titles: it is translated through its fields.
            h->setProperty(("_zorLngSeen_" + slot).constData(), v.toString());
        }
    }
}

// A file dialog's kinds of file ("Todos los Archivos (*.*)"): the whole
// text, else its description before the patterns.
void translateFilters(QFileDialog* fd, const TextTable& t) {
    // Same bookkeeping as slotText, but over the whole list at once. With only "Imágenes" in the
    // table, "Imágenes (*.png)" is cut at the last " (" and becomes the translated word followed
    // by " (*.png)".
    const QStringList current = fd->nameFilters();
    const QVariant seen = fd->property("_zorLngSeen_filters");
    if (!seen.isValid() && t.isEmpty()) return;
    const QStringList original =
        seen.isValid() && seen.toStringList() == current ? fd->property("_zorLngOrig_filters").toStringList() : current;
    QStringList out;
    for (const QString& f : original) {
        QString tr;
        const qsizetype open = f.lastIndexOf(QLatin1String(" ("));
        if (t.find(f, tr)) out << tr;
        else if (open > 0 && t.find(f.left(open), tr))
            out << tr + f.mid(open);
        else
            out << f;
    }
    fd->setProperty("_zorLngOrig_filters", original);
    fd->setProperty("_zorLngSeen_filters", out);
    if (out != current) {
        // The selected filter is carried over by its position, since its text may differ in the
        // new list.
        const QString selected = fd->selectedNameFilter();
        const qsizetype at = current.indexOf(selected);
        fd->setNameFilters(out);
        if (at >= 0 && at < out.size()) fd->selectNameFilter(out[at]);
    }
}

// The widget's own texts (not its children's).
void translateOwnTexts(QWidget* w, const TextTable& t, const QLocale& locale, bool spanish) {
    if (w->isWindow()) translateProperty(w, "windowTitle", "windowTitle", t);
    if (auto* fd = qobject_cast<QFileDialog*>(w)) translateFilters(fd, t);
    if (auto* cal = qobject_cast<QCalendarWidget*>(w)) {
        // Month and day names follow the language; Spanish keeps the calendar's own.
        const QVariant orig = cal->property("_zorLngOrigLocale");
        // Noted once, before the first change of locale, and not overwritten later; the return to
        // Spanish depends on it.
        if (!orig.isValid()) cal->setProperty("_zorLngOrigLocale", cal->locale());
        const QLocale want = spanish ? cal->property("_zorLngOrigLocale").toLocale() : locale;
        if (cal->locale() != want) cal->setLocale(want);
        return;
    }
    if (isEditor(w) || insideCalendar(w)) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) translateProperty(e, "placeholderText", "placeholder", t);
        return;
    }
    if (declares(w, "Caption")) translateProperty(w, "Caption", "Caption", t);
    else if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w))
        translateProperty(w, "text", "text", t);
    else if (qobject_cast<QGroupBox*>(w))
        translateProperty(w, "title", "title", t);
    // An empty tool tip is still visited if it was translated before, so the notes follow the
    // program when it clears the tip.
    if (declares(w, "Hint")) translateProperty(w, "Hint", "Hint", t);
    else if (!w->toolTip().isEmpty() || w->property("_zorLngSeen_toolTip").isValid())
        translateProperty(w, "toolTip", "toolTip", t);
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            QString out;
            if (slotText(tabs, "tab" + QByteArray::number(i), tabs->tabText(i), t, out)) tabs->setTabText(i, out);
        }
    }
    if (auto* h = qobject_cast<QHeaderView*>(w)) translateHeader(h, t);
    if (auto* m = qobject_cast<QMenu*>(w)) {
        QString out;
        if (slotText(m, "title", m->title(), t, out)) m->setTitle(out);
    }
    for (QAction* a : w->actions()) translateAction(a, t);
}

bool isSpanish(const QString& lang) { return lang.isEmpty() || lang.startsWith(QLatin1String("es")); }

}  // namespace

// ------------------------------------------------------------- the language

namespace {

// The document as a Qt translator of the context "zor": code that cannot
// link the language component asks QCoreApplication::translate("zor", text).
class DocumentTranslator : public QTranslator {
public:
    // A null string tells Qt to go on to the next translator and finally to the source text. The
    // table is read at each call, so a new document needs no new installation.
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (!context || qstrcmp(context, kTranslationContext) != 0 || !sourceText) return {};
        QString out;
        return InterfaceLanguage::instance().table().find(QString::fromUtf8(sourceText), out) ? out : QString();
    }
    // No catalogue is loaded into this translator, so the base class would call it empty.
    bool isEmpty() const override { return false; }
};

}  // namespace

InterfaceLanguage& InterfaceLanguage::instance() {
    static InterfaceLanguage* lang = new InterfaceLanguage();  // lives as long as the process
    return *lang;
}

// Without an application object it returns before setting the flag, so a later call can still do
// the work.
void InterfaceLanguage::install() {
    if (installed_ || !qApp) return;
    installed_ = true;
    qApp->installEventFilter(this);
    static DocumentTranslator document;
    QCoreApplication::installTranslator(&document);
    loadQtTranslations();
}

QString InterfaceLanguage::languageName() const {
    return table_.idioma().isEmpty() ? QStringLiteral("es") : table_.idioma();
}

QLocale InterfaceLanguage::locale() const { return QLocale(languageName()); }

QString InterfaceLanguage::qtTranslationsPath() const {
    return qtPath_.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : qtPath_;
}

// A blank document counts as none, and setting the same document again does nothing. The earlier
// language has to be read before the table is replaced. install loads the Qt catalogues itself, so
// they are reloaded here only when it had already run and the language differs.
void InterfaceLanguage::setDocument(const QString& json) {
    const QString doc = rtl::trim(json).isEmpty() ? QString() : json;
    if (doc == json_) return;
    const QString before = languageName();
    json_ = doc;
    table_ = TextTable(doc);
    // It does not go back to false: after a change to an empty document, paint events must still
    // give the program's texts back.
    if (!table_.isEmpty()) everTranslated_ = true;
    if (!installed_) install();
    else if (languageName() != before)
        loadQtTranslations();
    // The language components translate the forms they own first (they run
    // right after the document is set); the other open windows follow.
    QTimer::singleShot(0, this, [this] { translateAllWindows(); });
}

void InterfaceLanguage::loadQtTranslations() {
    if (!qApp) return;
    for (auto& t : translators_) QCoreApplication::removeTranslator(t.get());
    translators_.clear();
    loaded_.clear();
    const QString lang = languageName();
    // Qt's own texts are English: an English interface needs no catalogue.
    if (lang.startsWith(QLatin1String("en"))) return;
    // Spanish comes through here as well, because Qt's own dialogs are English without a
    // catalogue.
    const QLocale loc(lang);
    for (const char* catalogue : {"qtbase", "qt"}) {
        auto tr = std::make_unique<QTranslator>();
        if (!tr->load(loc, QString::fromLatin1(catalogue), QStringLiteral("_"), qtTranslationsPath())) continue;
        loaded_ << QFileInfo(tr->filePath()).fileName();
        QCoreApplication::installTranslator(tr.get());
        translators_.push_back(std::move(tr));
        break;  // "qt_xx" only gathers the same catalogues when "qtbase_xx" is missing
    }
}

void InterfaceLanguage::translateWidget(QWidget* w) {
    translateOwnTexts(w, table_, locale(), isSpanish(languageName()));
}

// While busy_ is set, the title and paint events caused by these writes are ignored. The catch
// makes sure the flag is cleared; left set, it would stop all later translation. An action met
// twice, through its widget and in the last loop, already shows its translation the second time
// and is not written again.
void InterfaceLanguage::translateWindow(QWidget* window) {
    if (!window || busy_) return;
    busy_ = true;
    try {
        translateWidget(window);
        for (QWidget* c : window->findChildren<QWidget*>()) translateWidget(c);
        for (QAction* a : window->findChildren<QAction*>()) translateAction(a, table_);
    } catch (...) {
    }
    busy_ = false;
}

void InterfaceLanguage::translateAllWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) translateWindow(w);
}

// Returns false on every path, so the widgets still receive their events.
bool InterfaceLanguage::eventFilter(QObject* watched, QEvent* event) {
    if (busy_ || !watched->isWidgetType()) return false;
    switch (event->type()) {
        case QEvent::Show: {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow()) translateWindow(w);
            break;
        }
        case QEvent::Paint:
        case QEvent::WindowTitleChange: {
            // A text the program wrote while the window was open. Never any
            // document in this process: nothing to translate or give back.
            if (!everTranslated_) break;
            auto* w = static_cast<QWidget*>(watched);
            if (event->type() == QEvent::WindowTitleChange && !w->isWindow()) break;
            if (event->type() == QEvent::Paint && !declares(w, "Caption") && !qobject_cast<QLabel*>(w) &&
                !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QGroupBox*>(w) && !w->isWindow())
                break;
            // A new text set during a paint asks for another paint, but that one finds the shown
            // text equal to the noted one and writes nothing, so the cycle ends.
            busy_ = true;
            try {
                translateWidget(w);
            } catch (...) {
            }
            busy_ = false;
            break;
        }
        default: break;
    }
    return false;
}

// Reverses slotText for one slot. When the shown text differs from the noted translation, the
// program has written it since, and it is already the program's own.
QString programText(const QObject* o, const char* slot, const QString& current) {
    if (!o) return current;
    const QVariant seen = o->property(("_zorLngSeen_" + QByteArray(slot)).constData());
    if (!seen.isValid() || seen.toString() != current) return current;
    return o->property(("_zorLngOrig_" + QByteArray(slot)).constData()).toString();
}

QString translateText(const QString& text) { return InterfaceLanguage::instance().table().text(text); }

}  // namespace language
