/*
 * Translates the texts of a form or data module and remembers what the program itself had written,
 * so that another document can be applied later. Translate() parses the component's document when
 * it has changed, takes a snapshot of the root's texts, swaps in the remembered originals, runs
 * the dictionaries over them and writes back what differs. The originals sit in a registry shared
 * by the language components of the process, which makes repeated translations start from the same
 * texts. Captions and hints of windows are also handled by InterfaceLanguage, which follows the
 * document of the component named KLngDefiOrvane.
 */
#include "language/klngdefi.h"

#include "platform/db/dataset.h"
#include "platform/reports/definition.h"
#include "platform/reports/report.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strutils.h"
#include "platform/vcl/component.h"
#include "platform/vcl/forms.h"
#include "language/window_language.h"

#include <QApplication>

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <functional>

namespace language {

// ------------------------------------------------------------- collections

int TKLngCollectionItem::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

QString TKLngCollectionItem::GetDisplayName() const { return {}; }

void TKLngCollectionItem::Assign(const TKLngCollectionItem& source) { Activo = source.Activo; }

int TKLngOwnedCollection::CountActivos() const {
    int n = 0;
    for (const auto& it : items_)
        if (it && it->Activo) ++n;
    return n;
}

int TKLngOwnedCollection::IndexOf(const TKLngCollectionItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return int(i);
    return -1;
}

void TKLngOwnedCollection::Delete(int index) {
    // Called for its range check alone: a bad index raises here, before erase could be given an
    // invalid iterator.
    itemAt(index);
    items_.erase(items_.begin() + index);
}

TKLngCollectionItem* TKLngOwnedCollection::itemAt(int index) const {
    if (index < 0 || index >= Count())
        throw rtl::Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return items_[std::size_t(index)].get();
}

TKLngCollectionItem* TKLngOwnedCollection::insertItem(int index, std::unique_ptr<TKLngCollectionItem> item) {
    // An index equal to Count() is valid and appends, which is how Add() works.
    if (index < 0 || index > Count()) throw rtl::Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    // The pointer is read before the move empties `item`; the collection owns the object from then
    // on.
    TKLngCollectionItem* raw = item.get();
    items_.insert(items_.begin() + index, std::move(item));
    return raw;
}

void TKLngGdControlItem::setControl(QObject* control) {
    control_ = control;
    if (!control) return;
    // A label that is already set stays; a blank one takes the control's object name.
    if (rtl::trim(Etiqueta).isEmpty()) Etiqueta = control->objectName();
    vcl::Owner* o = vcl::ownerOf(control);
    // The component layer's owner is preferred, and the Qt parent stands in when there is none.
    // vcl::Owner is cast across to QObject with dynamic_cast, which gives null for an owner that
    // is not a QObject.
    owner_ = o ? dynamic_cast<QObject*>(o) : control->parent();
}

QString TKLngGdControlItem::GetDisplayName() const {
    // Without a control the position names the item, such as "Control 2" for index 2; with one it
    // reads like "Total (edTotal)", or just the object name when the label is blank.
    if (!control_) return QStringLiteral("Control %1").arg(Index());
    const QString name = control_->objectName();
    if (rtl::trim(Etiqueta).isEmpty()) return name;
    return QStringLiteral("%1 (%2)").arg(Etiqueta, name);
}

void TKLngGdControlItem::Assign(const TKLngCollectionItem& source) {
    if (const auto* s = dynamic_cast<const TKLngGdControlItem*>(&source)) setControl(s->Control());
}

TKLngGdControlItem* TKLngGdControlList::Add() { return Insert(Count()); }

TKLngGdControlItem* TKLngGdControlList::Insert(int index) {
    return static_cast<TKLngGdControlItem*>(insertItem(index, std::make_unique<TKLngGdControlItem>(this)));
}

TKLngGdControlItem* TKLngGdControlList::Items(int index) const { return static_cast<TKLngGdControlItem*>(itemAt(index)); }

void TKLngGdControlList::SetItems(int index, const TKLngGdControlItem& value) { Items(index)->Assign(value); }

// ------------------------------------------------------------- the root's components

std::vector<QObject*> componentsOf(QObject* root) {
    if (!root) return {};
    // An owner of the component layer answers with its own list. For a plain Qt tree the walk
    // below collects named descendants, a parent before its children. An object without a name, or
    // with one starting with "qt_", is left out, yet its children are still visited.
    if (auto* owner = dynamic_cast<vcl::Owner*>(root)) return owner->components();
    std::vector<QObject*> out;
    std::function<void(QObject*)> walk = [&](QObject* parent) {
        for (QObject* c : parent->children()) {
            const QString n = c->objectName();
            if (!n.isEmpty() && !n.startsWith(QLatin1String("qt_"))) out.push_back(c);
            walk(c);
        }
    };
    walk(root);
    return out;
}

namespace {

// Editors hold the user's data in "text": that is no caption.
bool isEditor(const QObject* o) {
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           qobject_cast<const QTextEdit*>(o) || qobject_cast<const QPlainTextEdit*>(o) ||
           qobject_cast<const QComboBox*>(o);
}

// The meta-object knows declared properties; one added at run time with setProperty does not count
// here.
bool declares(const QObject* o, const char* name) { return o->metaObject()->indexOfProperty(name) >= 0; }

bool publishesCaption(const QObject* o) {
    // A class that declares Caption itself counts even if it is an editor; the editor test applies
    // to the looser hasProp answer alone.
    if (declares(o, "Caption")) return true;
    return !isEditor(o) && vcl::hasProp(o, "Caption");
}

bool publishesHint(const QObject* o) { return vcl::hasProp(o, "Hint"); }

// The published string list: "Items", else "Titulos".
const char* listProperty(const QObject* o) {
    // The type is checked as well as the name, so an "Items" that is not a string list is passed
    // over and "Titulos" gets its turn.
    for (const char* name : {"Items", "Titulos"}) {
        const int i = o->metaObject()->indexOfProperty(name);
        if (i >= 0 && o->metaObject()->property(i).metaType() == QMetaType::fromType<QStringList>()) return name;
    }
    return nullptr;
}

reports::ReportDefinition* reportOf(const QObject* o) {
    // A null or unsuitable ReportDefinition falls through to the Report property, whose definition
    // is used instead.
    const QVariant d = o->property("ReportDefinition");
    if (d.isValid() && d.canConvert<reports::ReportDefinition*>())
        if (auto* def = d.value<reports::ReportDefinition*>()) return def;
    const QVariant r = o->property("Report");
    if (r.isValid() && r.canConvert<reports::Report*>())
        if (auto* rep = r.value<reports::Report*>()) return &rep->definition();
    return nullptr;
}

std::vector<reports::MemoObject*> memosOf(reports::ReportDefinition* def) {
    // The order of the definition's objects is kept, because writeBack pairs the memos with their
    // texts by position.
    std::vector<reports::MemoObject*> out;
    for (reports::ReportObject* obj : def->objects())
        if (obj->kind() == reports::ObjectKind::Memo) out.push_back(static_cast<reports::MemoObject*>(obj));
    return out;
}

bool isProvider(const QObject* o) {
    // The whole chain of base classes is tested by name ending, so a class derived from a provider
    // counts whatever its own name is.
    for (const QMetaObject* m = o->metaObject(); m; m = m->superClass())
        if (QLatin1String(m->className()).endsWith(QLatin1String("Provider"))) return true;
    return false;
}

QObject* objectProp(const QObject* o, const char* name) {
    if (!declares(o, name)) return nullptr;
    return o->property(name).value<QObject*>();
}

db::DataSet* dataSetOf(const QObject* o) {
    // A direct DataSet wins; otherwise one step is made through DataSource to the data set behind
    // it.
    if (auto* ds = qobject_cast<db::DataSet*>(objectProp(o, "DataSet"))) return ds;
    if (QObject* src = objectProp(o, "DataSource")) return qobject_cast<db::DataSet*>(objectProp(src, "DataSet"));
    return nullptr;
}

QObject* focusControlOf(const QObject* label) {
    // Falls back to the buddy that Qt keeps for a QLabel when no FocusControl is set.
    if (QObject* f = objectProp(label, "FocusControl")) return f;
    if (auto* l = qobject_cast<const QLabel*>(label)) return l->buddy();
    return nullptr;
}

// What the translator sees of a root, with the objects behind it.
struct Snapshot {
    // The vectors run in parallel: objects[i] and reports[i] belong to texts.components[i], and
    // dataSets[d] to texts.dataSets[d]. The later steps pair them by index alone, so an entry must
    // be added to both sides together.
    RootTexts texts;
    std::vector<QObject*> objects;
    std::vector<reports::ReportDefinition*> reports;  // per component, may be null
    std::vector<db::DataSet*> dataSets;
};

Snapshot take(QObject* root, const TKLngGdControlList& controles) {
    Snapshot s;
    s.objects = componentsOf(root);
    for (QObject* o : s.objects) {
        ComponentTexts c;
        c.name = o->objectName();
        // Caption, hint, list and memos stay unset when the object has no such text, which differs
        // from an empty text: later steps skip the unset ones.
        if (publishesCaption(o)) c.caption = vcl::getProp(o, "Caption").toString();
        if (publishesHint(o)) c.hint = vcl::getProp(o, "Hint").toString();
        if (const char* lp = listProperty(o)) c.list = o->property(lp).toStringList();
        reports::ReportDefinition* def = reportOf(o);
        if (def) {
            QStringList texts;
            for (auto* m : memosOf(def)) texts << m->text();
            c.memos = texts;
        }
        s.reports.push_back(def);
        c.isProvider = isProvider(o);
        // A data set used by several components is recorded once and they share its index:
        // components on sets A, B and A get 0, 1 and 0. Its field labels are thus translated and
        // written once. Providers are not tied to a data set.
        if (db::DataSet* ds = c.isProvider ? nullptr : dataSetOf(o)) {
            auto it = std::find(s.dataSets.begin(), s.dataSets.end(), ds);
            if (it == s.dataSets.end()) {
                DataSetTexts dt;
                for (const auto& f : ds->fields()) dt.fields.push_back({f->fieldName(), f->displayLabel()});
                s.dataSets.push_back(ds);
                s.texts.dataSets.push_back(std::move(dt));
                // push_back may have moved the storage, so the iterator is taken anew before the
                // index is computed from it.
                it = s.dataSets.end() - 1;
            }
            c.dataSet = int(it - s.dataSets.begin());
        }
        if (qobject_cast<QLabel*>(o) || declares(o, "FocusControl")) {
            c.isLabel = true;
            // The key is filled in when the label points at a control that declares DataField,
            // which lets the translator link the label to that field.
            if (QObject* f = focusControlOf(o); f && declares(f, "DataField"))
                c.focusDataField = Dictionary::keyOf(f->property("DataField").toString());
        }
        for (int i = 0; i < controles.Count(); ++i) {
            const TKLngGdControlItem* item = controles.Items(i);
            // Inactive entries are ignored, as are entries for other objects.
            if (!item->Activo || item->Control() != o) continue;
            c.hasControlItem = true;  // the last one found counts
            c.etiqueta = item->Etiqueta;
            c.strings = item->Strings();
        }
        s.texts.components.push_back(std::move(c));
    }
    return s;
}

void setOrRaise(QObject* o, const char* prop, const QString& value) {
    if (!vcl::setProp(o, prop, value))
        throw rtl::Exception(QStringLiteral("No se pudo asignar la propiedad %1 de %2")
                                 .arg(QLatin1String(prop), o->objectName()));
}

// Writes a text only where it differs from the snapshot, so unchanged properties get no setter
// call. Both arguments must have the same order and length, and `after` may hold a text only where
// the snapshot held one, since `was` is dereferenced without a test. A caption or hint that cannot
// be set raises and ends the write-back at that point.
void writeBack(const Snapshot& before, const RootTexts& after) {
    for (std::size_t i = 0; i < before.objects.size(); ++i) {
        QObject* o = before.objects[i];
        const ComponentTexts& was = before.texts.components[i];
        const ComponentTexts& now = after.components[i];
        if (now.caption && *now.caption != *was.caption) setOrRaise(o, "Caption", *now.caption);
        if (now.hint && *now.hint != *was.hint) setOrRaise(o, "Hint", *now.hint);
        if (now.list && *now.list != *was.list) {
            // List errors are not the caller's concern: the list stays as it was.
            try {
                // Replacing the list can move the selection, so the index is read first and put
                // back if it changed.
                const bool hasIndex = vcl::hasProp(o, "ItemIndex");
                const QVariant index = hasIndex ? vcl::getProp(o, "ItemIndex") : QVariant();
                o->setProperty(listProperty(o), *now.list);
                if (hasIndex && vcl::getProp(o, "ItemIndex") != index) vcl::setProp(o, "ItemIndex", index);
            } catch (...) {
            }
        }
        if (now.memos && *now.memos != *was.memos) {
            const auto memos = memosOf(before.reports[i]);
            // Bounded by both counts, so neither the memos nor the texts are read past their end.
            for (std::size_t m = 0; m < memos.size() && m < std::size_t(now.memos->size()); ++m)
                if (memos[m]->text() != (*now.memos)[qsizetype(m)]) memos[m]->setText((*now.memos)[qsizetype(m)]);
        }
    }
    for (std::size_t d = 0; d < before.dataSets.size(); ++d) {
        const auto& was = before.texts.dataSets[d].fields;
        const auto& now = after.dataSets[d].fields;
        db::Fields& fields = before.dataSets[d]->fields();
        // Fields are paired by position here; the second bound covers a data set that has fewer
        // fields now than when the snapshot was taken.
        for (std::size_t f = 0; f < was.size() && int(f) < fields.count(); ++f)
            if (now[f].displayLabel != was[f].displayLabel) fields[int(f)].setDisplayLabel(now[f].displayLabel);
    }
}

}  // namespace

namespace {

// The texts a root's components had before any document touched them, kept
// per root for the whole process (every language component of the program
// translates the same roots), with the document last applied to the root.
struct Originals {
    // A QPointer turns null when its object is destroyed, so a new object at the same address is
    // not taken for the old one. Dead entries in objects and dataSets keep their place, because
    // components[k] and shown[k] belong to objects[k], and fields[k] and shownFields[k] to
    // dataSets[k].
    QPointer<QObject> root;
    std::vector<QPointer<QObject>> objects;
    std::vector<ComponentTexts> components;  // the program's texts
    std::vector<ComponentTexts> shown;       // the texts last written by a translation
    std::vector<QPointer<db::DataSet>> dataSets;
    std::vector<DataSetTexts> fields, shownFields;
    // Set by remember(); it tells Translate that an empty document has texts to restore rather
    // than nothing to do.
    bool translated = false;
};

std::vector<Originals>& originalsRegistry() {
    static std::vector<Originals> r;
    return r;
}

ComponentTexts programTexts(QObject* o, ComponentTexts c) {
    // A text the window walker already translated: the program's own is the original.
    if (c.caption) c.caption = programText(o, "Caption", *c.caption);
    if (c.hint) c.hint = programText(o, "Hint", *c.hint);
    return c;
}

Originals& originalsOf(QObject* root, const Snapshot& now) {
    auto& reg = originalsRegistry();
    // Entries of destroyed roots go first: erasing moves the remaining ones, so it has to happen
    // before a pointer or reference into the vector is taken. The reference returned at the end
    // holds until the registry next changes.
    std::erase_if(reg, [](const Originals& o) { return o.root.isNull(); });
    Originals* found = nullptr;
    for (Originals& o : reg)
        if (o.root == root) found = &o;
    if (!found) {
        reg.emplace_back();
        found = &reg.back();
        found->root = root;
    }
    Originals& o = *found;
    // Components and data sets new since the last translation start from their texts now.
    for (std::size_t i = 0; i < now.objects.size(); ++i) {
        // An object already known is skipped, or its translated text would be stored as the
        // original.
        if (std::find(o.objects.begin(), o.objects.end(), now.objects[i]) != o.objects.end()) continue;
        o.objects.emplace_back(now.objects[i]);
        o.components.push_back(programTexts(now.objects[i], now.texts.components[i]));
        // This keeps the text now on screen, not the program's own. If the window walker had
        // already translated it, follow() then sees no change and leaves the original alone.
        o.shown.push_back(now.texts.components[i]);
    }
    for (std::size_t d = 0; d < now.dataSets.size(); ++d) {
        if (std::find(o.dataSets.begin(), o.dataSets.end(), now.dataSets[d]) != o.dataSets.end()) continue;
        o.dataSets.emplace_back(now.dataSets[d]);
        o.fields.push_back(now.texts.dataSets[d]);
        o.shownFields.push_back(now.texts.dataSets[d]);
    }
    return o;
}

// With original "Guardar" and shown "Save", a current "Save" is our own translation and the
// original stays. A current "Cerrar" can only have been written since, so it becomes the new
// original.
template <typename T>
void follow(std::optional<T>& original, const std::optional<T>& shown, const std::optional<T>& now) {
    // The program wrote a new text since the last translation: that is the original now.
    if (now && (!shown || *now != *shown)) original = now;
}

// The root's texts as the program wrote them, in the order of `now`.
RootTexts originalTexts(Originals& o, const Snapshot& now) {
    // Starts as a copy of the current texts, so names, flags and data set indexes are today's and
    // only the translatable texts are put back to the originals.
    RootTexts out = now.texts;
    for (std::size_t i = 0; i < now.objects.size(); ++i) {
        // The search finds an entry because originalsOf() has just added the objects it did not
        // know; the index is used without a further check.
        const auto k = std::size_t(std::find(o.objects.begin(), o.objects.end(), now.objects[i]) - o.objects.begin());
        ComponentTexts& was = o.components[k];
        const ComponentTexts& shown = o.shown[k];
        ComponentTexts& c = out.components[i];
        follow(was.caption, shown.caption, c.caption);
        follow(was.hint, shown.hint, c.hint);
        follow(was.list, shown.list, c.list);
        follow(was.memos, shown.memos, c.memos);
        if (c.caption && was.caption) c.caption = was.caption;
        if (c.hint && was.hint) c.hint = was.hint;
        // A list or memo set whose size differs from its original keeps its current texts, since
        // entries could no longer be paired one to one.
        if (c.list && was.list && c.list->size() == was.list->size()) c.list = was.list;
        if (c.memos && was.memos && c.memos->size() == was.memos->size()) c.memos = was.memos;
    }
    for (std::size_t d = 0; d < now.dataSets.size(); ++d) {
        const auto k = std::size_t(std::find(o.dataSets.begin(), o.dataSets.end(), now.dataSets[d]) - o.dataSets.begin());
        auto& fields = out.dataSets[d].fields;
        // Labels are matched by field name rather than by position, so a data set whose fields
        // were reordered still gets the right originals.
        for (FieldTexts& f : fields) {
            FieldTexts* was = nullptr;
            const FieldTexts* shown = nullptr;
            for (FieldTexts& w : o.fields[k].fields)
                if (w.fieldName == f.fieldName) was = &w;
            for (const FieldTexts& w : o.shownFields[k].fields)
                if (w.fieldName == f.fieldName) shown = &w;
            // A field that was not there before starts with its current label as the original.
            if (!was) {
                o.fields[k].fields.push_back(f);
                continue;
            }
            // The same rule as follow(): a label other than the one last shown was set by the
            // program and replaces the original.
            if (!shown || shown->displayLabel != f.displayLabel) was->displayLabel = f.displayLabel;
            f.displayLabel = was->displayLabel;
        }
    }
    return out;
}

// Stores the texts about to be written, so that the next run can tell them from texts the program
// writes in between.
void remember(Originals& o, const Snapshot& now, const RootTexts& after) {
    for (std::size_t i = 0; i < now.objects.size(); ++i) {
        const auto k = std::size_t(std::find(o.objects.begin(), o.objects.end(), now.objects[i]) - o.objects.begin());
        o.shown[k] = after.components[i];
    }
    for (std::size_t d = 0; d < now.dataSets.size(); ++d) {
        const auto k = std::size_t(std::find(o.dataSets.begin(), o.dataSets.end(), now.dataSets[d]) - o.dataSets.begin());
        o.shownFields[k] = after.dataSets[d];
    }
    o.translated = true;
}

}  // namespace

TKLngDefi::TKLngDefi(QObject* owner) : QObject(owner), controles_(this) {
    // The window walker needs widgets, so it is installed when a QApplication runs, not for a
    // plain QCoreApplication or none.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) InterfaceLanguage::instance().install();
}

// The program's document is withdrawn only while it is still the one this component holds; another
// set since then stays in force.
TKLngDefi::~TKLngDefi() {
    // The program's shared component goes with its form: the windows that stay get their own texts back.
    if (objectName() == QLatin1String("KLngDefiOrvane") && !jsonText_.isEmpty() &&
        InterfaceLanguage::instance().document() == jsonText_)
        InterfaceLanguage::instance().setDocument(QString());
}

void TKLngDefi::setJsonText(const QString& text) {
    // The dictionaries are not rebuilt here; Translate() notices that the text differs from the
    // one it last parsed.
    jsonText_ = text;
    // The shared component speaks for the whole program: every window follows its document.
    if (objectName() == QLatin1String("KLngDefiOrvane")) InterfaceLanguage::instance().setDocument(text);
}

// The cast selects the QObject overload; without it the call would choose this same function and
// recurse without end.
void TKLngDefi::Translate(vcl::Form* aForm) { Translate(static_cast<QObject*>(aForm)); }

void TKLngDefi::Translate(vcl::DataModule* aDataModule) { Translate(static_cast<QObject*>(aDataModule)); }

void TKLngDefi::Translate(QObject* root) {
    if (!root) return;
    // A document of blanks counts as none, so it is not given to the parser.
    const QString doc = rtl::trim(jsonText_).isEmpty() ? QString() : jsonText_;
    // The parsed dictionaries are reused while the text stays the same, so translating several
    // roots parses a document once.
    if (!FBoDiccionarios || doc != builtFrom_) {
        // A new document (another company's language) replaces the dictionaries.
        dicts_ = doc.isEmpty() ? Dictionaries{} : parseDocument(doc);
        FBoDiccionarios = !doc.isEmpty();
        builtFrom_ = doc;
    }
    // A document that was parsed but yields no entries is treated like a missing one.
    const bool empty = dicts_.textoPlano.isEmpty() && dicts_.campos.isEmpty() && dicts_.etiquetas.isEmpty();
    const Snapshot before = take(root, controles_);
    Originals& originals = originalsOf(root, before);
    // Nothing to translate and nothing translated before: the root keeps its
    // texts (the window walker may have to give some back).
    if (empty && !originals.translated) {
        if (root->isWidgetType()) InterfaceLanguage::instance().translateWindow(static_cast<QWidget*>(root));
        return;
    }
    // Always from the texts the program wrote: a second language component,
    // or a second document, translates them again, never a translation.
    RootTexts after = originalTexts(originals, before);
    // With empty dictionaries `after` still holds the originals, so the write-back below returns a
    // translated root to the program's own texts.
    if (!empty) translate(dicts_, after);
    remember(originals, before, after);
    // Runs after remember(), when `originals` is no longer needed: it calls property setters, and
    // a Translate() started from one could move the registry's entries.
    writeBack(before, after);
    if (root->isWidgetType()) InterfaceLanguage::instance().translateWindow(static_cast<QWidget*>(root));
}

}  // namespace language
