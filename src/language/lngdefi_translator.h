#pragma once
// The decisions of the language component, free of windows: the language
// document turned into its three dictionaries, and the translation of a
// root's components as plain values (name, property, text) in the order the
// root owns them.
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace language {

// Entry of a dictionary: the "traducido" value, trimmed.
struct TKLanguage {
    QString TRA_DUCC;
};

// Text -> translation. Keys are trimmed and upper-cased; look-ups match the
// whole trimmed, upper-cased text.
class Dictionary {
public:
    static QString keyOf(const QString& text);
    void add(const QString& original, const QString& translated);  // a later key replaces an earlier one
    const TKLanguage* find(const QString& text) const;
    bool isEmpty() const { return map_.isEmpty(); }
    int count() const { return int(map_.size()); }
    void clear() { map_.clear(); }

private:
    QHash<QString, TKLanguage> map_;
};

// The three tables of a document: "texto", "etiqueta", "campo".
struct Dictionaries {
    Dictionary textoPlano, etiquetas, campos;
};

// Parses a language document; a document that does not parse, or a member
// that is missing or not of the expected shape, gives empty tables. Array
// elements without a text "original" are skipped.
Dictionaries parseDocument(const QString& json);

enum class Mode { T,
                  C,
                  E };

// A field of a data set as the translator sees it.
struct FieldTexts {
    QString fieldName;
    QString displayLabel;
};
struct DataSetTexts {
    std::vector<FieldTexts> fields;
};

// One component directly owned by the root.
struct ComponentTexts {
    QString name;
    std::optional<QString> caption;    // published "Caption"
    std::optional<QString> hint;       // published "Hint"
    std::optional<QStringList> list;   // "Items", else "Titulos" (string lists)
    std::optional<QStringList> memos;  // a report definition: its memo texts in object order
    bool isProvider = false;           // data-set providers are skipped in the field step
    int dataSet = -1;                  // index into RootTexts::dataSets (its DataSet or its DataSource's)
    // A label control: the trimmed, upper-cased "DataField" of its focus control (empty: none).
    bool isLabel = false;
    QString focusDataField;
    // Set by mode T when the caption had a plain-text entry: a label that
    // reads as itself keeps that translation over its field's name (mode C).
    bool captionTranslated = false;
    // Mode E: the active item of the label collection for this component (the last one found).
    bool hasControlItem = false;
    QString etiqueta;
    QStringList strings;
};

struct RootTexts {
    std::vector<ComponentTexts> components;
    std::vector<DataSetTexts> dataSets;
};

// Applies one dictionary in one mode to the components, in place.
void applyDictionary(const Dictionary& d, Mode mode, RootTexts& root);
// Modes T, C and E in that order, each only with a non-empty dictionary.
void translate(const Dictionaries& d, RootTexts& root);

}  // namespace language
