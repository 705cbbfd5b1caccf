/*
 * Gives plain QObjects the runtime's property names and keeps each Owner's list of components. A
 * property call tries the declared Qt property first, then the special cases Tag and Color, then a
 * Qt equivalent. Owner refreshes its list lazily: components() runs sweep, which drops dead
 * objects and appends newly found ones, and the count, index and name lookups all build on it.
 */
#include "platform/vcl/component.h"

#include "platform/vcl/colors.h"

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMetaProperty>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace vcl {

int tag(const QObject* obj) {
    if (!obj) return 0;
    return obj->property("Tag").toInt();
}

void setTag(QObject* obj, int value) {
    if (obj) obj->setProperty("Tag", value);
}

namespace {

// Sees only properties declared with Q_PROPERTY, not dynamic ones. That lets setProp refuse an
// unknown name, where QObject::setProperty would create a dynamic property.
bool declared(const QObject* obj, const char* name) {
    return obj->metaObject()->indexOfProperty(name) >= 0;
}

// The Qt property standing for a runtime name on an object that does not publish it.
const char* qtEquivalent(const QObject* obj, const QByteArray& name) {
    // Order matters: group boxes and menus are widgets too and would otherwise fall through to
    // windowTitle, which they do not display as their caption.
    if (name == "Caption") {
        if (qobject_cast<const QGroupBox*>(obj) || qobject_cast<const QMenu*>(obj)) return "title";
        if (declared(obj, "text")) return "text";
        if (qobject_cast<const QWidget*>(obj)) return "windowTitle";
        return nullptr;
    }
    if (name == "Text") return declared(obj, "text") ? "text" : declared(obj, "plainText") ? "plainText"
                                                                                           : nullptr;
    if (name == "Hint") return declared(obj, "toolTip") ? "toolTip" : nullptr;
    if (name == "Enabled") return declared(obj, "enabled") ? "enabled" : nullptr;
    if (name == "Visible") return declared(obj, "visible") ? "visible" : nullptr;
    if (name == "Checked") return declared(obj, "checked") ? "checked" : nullptr;
    if (name == "ItemIndex") return declared(obj, "currentIndex") ? "currentIndex" : nullptr;
    return nullptr;
}

}  // namespace

bool hasProp(const QObject* obj, const char* name) {
    if (!obj) return false;
    const QByteArray n(name);
    return declared(obj, name) || n == "Tag" || qtEquivalent(obj, n) ||
           (n == "Color" && qobject_cast<const QWidget*>(obj));
}

bool setProp(QObject* obj, const char* name, const QVariant& value) {
    if (!obj) return false;
    const QByteArray n(name);
    // A class that declares the name itself wins over the equivalents below. The answer is Qt's
    // own, false when the value cannot be converted.
    if (declared(obj, name)) return obj->setProperty(name, value);
    if (n == "Tag") {
        obj->setProperty("Tag", value.toInt());
        return true;
    }
    if (n == "Color") {
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w) return false;
        // Read as 64 bits and then narrowed, so a system colour is accepted as a negative or as a
        // large unsigned number.
        const TColor c = TColor(value.toLongLong());
        QPalette p = w->palette();
        const QColor qc = toQColor(c);
        // clNone and clDefault have no paintable colour: the palette stays as it is and only the
        // number is remembered.
        if (qc.isValid()) {
            p.setColor(QPalette::Window, qc);
            p.setColor(QPalette::Base, qc);
            w->setPalette(p);
            // A child widget does not fill its background from the palette unless this is on.
            w->setAutoFillBackground(true);
        }
        // Keeps the number itself, since the palette holds only the resolved colour: clBtnFace
        // would otherwise read back as 0xF0F0F0.
        w->setProperty("vclColor", int(c));
        return true;
    }
    if (const char* q = qtEquivalent(obj, n)) return obj->setProperty(q, value);
    return false;
}

QVariant getProp(const QObject* obj, const char* name) {
    if (!obj) return {};
    const QByteArray n(name);
    if (declared(obj, name)) return obj->property(name);
    if (n == "Tag") return obj->property("Tag").toInt();
    if (n == "Color") {
        auto* w = qobject_cast<const QWidget*>(obj);
        if (!w) return {};
        const QVariant v = w->property("vclColor");
        // A widget never coloured through setProp answers with its current palette background.
        return v.isValid() ? v : QVariant(int(fromQColor(w->palette().color(QPalette::Window))));
    }
    if (const char* q = qtEquivalent(obj, n)) return obj->property(q);
    return {};
}

// --- Owner

void Owner::sweep() const {
    list_.erase(std::remove_if(list_.begin(), list_.end(), [](const QPointer<QObject>& p) { return p.isNull(); }),
                list_.end());
    QObject* root = ownerObject();
    if (!root) return;
    auto known = [this](QObject* o) {
        return std::any_of(list_.begin(), list_.end(), [o](const QPointer<QObject>& p) { return p == o; });
    };
    // Depth first in child order: the order in which a .ui file or a
    // constructor created them. Another owner's subtree is its own.
    std::function<void(QObject*)> walk = [&](QObject* parent) {
        for (QObject* c : parent->children()) {
            // Owner is not a QObject, hence dynamic_cast. Skipping here leaves out both the nested
            // owner and everything below it.
            if (dynamic_cast<Owner*>(c)) continue;
            const QString n = c->objectName();
            // An unnamed object is not listed, but its children are still visited. The qt_ prefix
            // marks Qt's internal widgets.
            if (!n.isEmpty() && !n.startsWith(QLatin1String("qt_")) && !known(c)) list_.emplace_back(c);
            if (c->property("vclComposite").toBool()) continue;  // a control's own parts are not components
            walk(c);
        }
    };
    walk(root);
}

std::vector<QObject*> Owner::components() const {
    sweep();
    std::vector<QObject*> out;
    out.reserve(list_.size());
    // Objects may be registered before they have a name; they stay in the list but are held back
    // until they get one.
    for (const auto& p : list_)
        if (p && !p->objectName().isEmpty()) out.push_back(p.data());
    return out;
}

int Owner::componentCount() const { return int(components().size()); }

QObject* Owner::component(int index) const {
    // Each call sweeps the whole tree, so a loop over many indexes is cheaper on one components()
    // result.
    const auto all = components();
    return index >= 0 && std::size_t(index) < all.size() ? all[std::size_t(index)] : nullptr;
}

QObject* Owner::findComponent(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    // With duplicate names the first in component order wins.
    for (QObject* o : components())
        if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) return o;
    return nullptr;
}

void Owner::insertComponent(QObject* obj) {
    if (!obj) return;
    for (const auto& p : list_)
        if (p == obj) return;
    list_.emplace_back(obj);
}

void Owner::removeComponent(QObject* obj) {
    // For objects outside the owner's tree this is final; a named descendant is found again by the
    // next sweep and placed last.
    list_.erase(std::remove_if(list_.begin(), list_.end(), [obj](const QPointer<QObject>& p) { return p == obj || p.isNull(); }),
                list_.end());
}

Owner* ownerOf(const QObject* obj) {
    // Starts at the parent, so an object that is itself an Owner gets the one enclosing it.
    for (QObject* p = obj ? obj->parent() : nullptr; p; p = p->parent())
        if (auto* o = dynamic_cast<Owner*>(p)) return o;
    return nullptr;
}

void registerWithOwner(QObject* obj) {
    // The parent must be set before this call, because the owner is found by climbing from it.
    if (Owner* o = ownerOf(obj)) o->insertComponent(obj);
}

}  // namespace vcl
