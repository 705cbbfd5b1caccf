/*
 * Turns a language document into three lookup tables and rewrites the texts of a root in place
 * from them. parseDocument reads each section through fill, and translate then runs
 * applyDictionary once for each table that has entries. The passes share state in RootTexts: the
 * plain-text pass marks the captions it translated and the field pass reads those marks before it
 * touches a label, so their order matters. A text with no entry stays as it was.
 */
#include "language/lngdefi_translator.h"

#include "platform/rtl/strutils.h"

#include <nlohmann/json.hpp>

namespace language {

QString Dictionary::keyOf(const QString& text) { return rtl::upperCase(rtl::trim(text)); }

void Dictionary::add(const QString& original, const QString& translated) {
    map_.insert(keyOf(original), TKLanguage{rtl::trim(translated)});
}

const TKLanguage* Dictionary::find(const QString& text) const {
    const auto it = map_.constFind(keyOf(text));
    // The pointer leads into the hash, so it holds only until the dictionary is next changed.
    return it == map_.constEnd() ? nullptr : &*it;
}

namespace {

void fill(const nlohmann::json& doc, const char* member, Dictionary& d) {
    const auto m = doc.find(member);
    if (m == doc.end() || !m->is_object()) return;
    const auto list = m->find("traducciones");
    if (list == m->end() || !list->is_array()) return;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        const auto o = item.find("original");
        if (o == item.end() || !o->is_string()) continue;
        const auto t = item.find("traducido");
        // An item whose "traducido" is missing or not a string still makes an entry, with an empty
        // translation.
        const QString translated =
            t != item.end() && t->is_string() ? QString::fromStdString(t->get<std::string>()) : QString();
        d.add(QString::fromStdString(o->get<std::string>()), translated);
    }
}

bool blank(const QString& s) { return rtl::trim(s).isEmpty(); }

// Pairs lines by position: source[i] is looked up and target[i] takes the result. With 2 source
// lines and 3 target lines, the third target line is left alone.
void translateLines(const Dictionary& d, const QStringList& source, QStringList& target) {
    const qsizetype n = std::min(source.size(), target.size());
    for (qsizetype i = 0; i < n; ++i)
        if (const TKLanguage* t = d.find(source[i])) target[i] = t->TRA_DUCC;
}

}  // namespace

Dictionaries parseDocument(const QString& json) {
    Dictionaries out;
    // With exceptions off, malformed JSON comes back as a discarded value, which the next check
    // turns into empty tables.
    const nlohmann::json doc = nlohmann::json::parse(json.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return out;
    fill(doc, "texto", out.textoPlano);
    fill(doc, "etiqueta", out.etiquetas);
    fill(doc, "campo", out.campos);
    return out;
}

void applyDictionary(const Dictionary& d, Mode mode, RootTexts& root) {
    for (ComponentTexts& c : root.components) {
        if (mode != Mode::C) {
            QString working;
            std::optional<QStringList> source;
            if (mode == Mode::E && c.hasControlItem) {
                working = rtl::trim(c.etiqueta);
                // When the item's lines are all blank, source stays unset and the list is not
                // touched in mode E.
                if (!blank(c.strings.join(QString()))) source = c.strings;
            }
            // Caption, then hint: in mode E the label translates the caption,
            // or the hint of a control that has no caption.
            for (std::optional<QString>* prop : {&c.caption, &c.hint}) {
                if (!prop->has_value()) continue;
                if (mode == Mode::T) working = rtl::trim(**prop);
                if (blank(working)) continue;
                if (const TKLanguage* t = d.find(working)) {
                    **prop = t->TRA_DUCC;
                    if (mode == Mode::T && prop == &c.caption) c.captionTranslated = true;
                    // Uses the label up, so a caption that took the translation leaves nothing for
                    // the hint.
                    if (mode == Mode::E) working.clear();
                }
            }
            if (c.list) {
                if (mode == Mode::T) source = *c.list;
                if (source) translateLines(d, *source, *c.list);
            }
            if (mode == Mode::T && c.memos) {
                for (QString& text : *c.memos) {
                    if (blank(text)) continue;
                    if (const TKLanguage* t = d.find(text)) text = t->TRA_DUCC;
                }
            }
        }
        if (mode == Mode::E || c.isProvider || c.dataSet < 0 || c.dataSet >= int(root.dataSets.size())) continue;
        for (FieldTexts& f : root.dataSets[std::size_t(c.dataSet)].fields) {
            const TKLanguage* t = d.find(mode == Mode::T ? f.displayLabel : f.fieldName);
            if (!t) continue;
            f.displayLabel = t->TRA_DUCC;
            if (mode != Mode::C) continue;
            const QString key = Dictionary::keyOf(f.fieldName);
            // Both sides are trimmed and upper-cased: a field named "Code" gives the key "CODE"
            // and matches a label whose focus control is bound to "code".
            for (ComponentTexts& label : root.components)
                if (label.isLabel && label.caption && !label.captionTranslated && !label.focusDataField.isEmpty() &&
                    label.focusDataField == key)
                    label.caption = t->TRA_DUCC;
        }
    }
}

void translate(const Dictionaries& d, RootTexts& root) {
    if (!d.textoPlano.isEmpty()) applyDictionary(d.textoPlano, Mode::T, root);
    if (!d.campos.isEmpty()) applyDictionary(d.campos, Mode::C, root);
    if (!d.etiquetas.isEmpty()) applyDictionary(d.etiquetas, Mode::E, root);
}

}  // namespace language
