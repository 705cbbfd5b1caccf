#pragma once
// The interface language of the whole process: the document of the current
// company's language applied to every window the program shows, not only to
// the components a form owns. Installed once on the application, it walks a
// top-level window's widgets when the window is shown (labels, buttons, group
// boxes, tabs, menus and actions, list headers, window titles, tool tips,
// calendars' month and day names) and translates their texts by the
// document's "texto" table; it keeps each text's original, so that a change
// of language (or a company without a document) brings the originals back.
// It also loads Qt's own translations of the language (file and print
// dialogs, standard buttons) from the system's Qt translation package.
//
// Messages the program raises are looked up the same way (translateText):
// the Spanish text is the key, an untranslated message reads as it is.
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <memory>


class QWidget;

namespace language {

// QCoreApplication::translate(kTranslationContext, text) answers the current
// document's translation of `text` (or `text`) once the language is installed.
inline constexpr char kTranslationContext[] = "zor";

// The plain-text table of a document with its patterns: an "original" that
// holds "%s" or "%d" matches a text with any words (%s) or an integer (%d) in
// their place, and its "traducido" gets the same values in the same order.
class TextTable {
public:
    TextTable() = default;
    explicit TextTable(const QString& json);

    bool isEmpty() const { return exact_.isEmpty() && patterns_.empty(); }
    // The translation of `text` (exact entry, then without '&' marks, then
    // patterns); empty optional when none applies.
    bool find(const QString& text, QString& out) const;
    // `text` translated, or `text` itself.
    QString text(const QString& text) const;
    // The document's language for Qt and the calendars ("idioma", e.g. "en");
    // empty when the document does not say.
    QString idioma() const { return idioma_; }

private:
    struct Pattern;
    QHash<QString, QString> exact_;     // key: trimmed, upper-cased original
    QHash<QString, QString> unmarked_;  // the same keys without '&'
    std::vector<std::shared_ptr<Pattern>> patterns_;
    QString idioma_;
};

class InterfaceLanguage : public QObject {
    Q_OBJECT
public:
    static InterfaceLanguage& instance();

    // Installs the application event filter and Qt's translation of the
    // current language; safe to call again. Needs the application object.
    void install();
    bool installed() const { return installed_; }

    // The document of the current language ("" : the program's own Spanish
    // texts). A different document re-translates every open window.
    void setDocument(const QString& json);
    QString document() const { return json_; }
    const TextTable& table() const { return table_; }

    // The language of the interface: the document's "idioma", else Spanish.
    QString languageName() const;
    QLocale locale() const;
    // Where Qt's own translations are read from (the system's Qt
    // translations folder unless set, e.g. by a test).
    void setQtTranslationsPath(const QString& dir) { qtPath_ = dir; }
    QString qtTranslationsPath() const;
    // The Qt catalogues loaded for the current language (file names).
    QStringList loadedQtCatalogues() const { return loaded_; }

    // Translates a window and all its widgets and actions now.
    void translateWindow(QWidget* window);
    // Every open top-level window.
    void translateAllWindows();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InterfaceLanguage() = default;
    void loadQtTranslations();
    void translateWidget(QWidget* w);

    QString json_;
    TextTable table_;
    bool installed_ = false;
    bool busy_ = false;
    bool everTranslated_ = false;  // a document with texts was set once
    QString qtPath_;
    std::vector<std::unique_ptr<QTranslator>> translators_;
    QStringList loaded_;
};

// The text the program wrote in `slot` ("Caption", "Hint", "text" ...) of
// `o` when the window walker translated it and it still shows that
// translation; else `current`.
QString programText(const QObject* o, const char* slot, const QString& current);

// A text of the program (a message, a caption built at run time) in the
// current interface language; unchanged when the document has no entry.
QString translateText(const QString& text);

}  // namespace language
