#pragma once
// The component model: named components owned by a form or data module in
// creation order, the Tag every component carries, published properties read
// and written by name, modal results and the screen cursors.
#include "platform/vcl/colors.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <vector>

namespace vcl {

enum ModalResultValue : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
    mrClose = 11
};
using ModalResult = int;

// Tag of any component: the real "Tag" property where declared, else a
// dynamic property of that name (0 when unset).
int tag(const QObject* obj);
void setTag(QObject* obj, int value);

// Published properties by name. The runtime names (Caption, Hint, Items,
// ItemIndex, Color, Enabled, Visible, ShowHint, Tag, Text, Titulos, DataSet,
// DataSource ...) are declared with Q_PROPERTY on the vcl classes; on plain Qt
// objects the usual equivalents are used (Caption -> text/title/windowTitle,
// Hint -> toolTip, Color -> background of the palette). setProp answers false
// for a name the object does not publish (no dynamic property is created,
// except Tag); getProp answers an invalid QVariant then.
bool setProp(QObject* obj, const char* name, const QVariant& value);
QVariant getProp(const QObject* obj, const char* name);
bool hasProp(const QObject* obj, const char* name);

// Owner of components (forms and data modules). Components are the named
// objects (objectName = component name) created on the owner, in creation
// order: objects registered explicitly and every named descendant, found
// depth first, that registered itself or was created by a .ui file.
class Owner {
public:
    virtual ~Owner() = default;
    std::vector<QObject*> components() const;
    int componentCount() const;
    QObject* component(int index) const;  // nullptr out of range
    // Case-insensitive, like the runtime's FindComponent; nullptr when absent.
    QObject* findComponent(const QString& name) const;
    template <class T> std::vector<T*> componentsOf() const {
        std::vector<T*> out;
        for (QObject* o : components())
            if (auto* t = qobject_cast<T*>(o)) out.push_back(t);
        return out;
    }
    // Registers a component that is not a descendant of the owner object
    // (or registers one early, to fix its place in the order).
    void insertComponent(QObject* obj);
    void removeComponent(QObject* obj);

protected:
    virtual QObject* ownerObject() const = 0;

private:
    void sweep() const;
    mutable std::vector<QPointer<QObject>> list_;
};

// The owner (form or data module) an object belongs to: the nearest ancestor
// that is an Owner; nullptr when none.
Owner* ownerOf(const QObject* obj);
// Registers obj with its owner found through its parents (a no-op without one).
void registerWithOwner(QObject* obj);

}  // namespace vcl

// Tag on a class that is not a control (forms, data modules, menus, timers);
// the controls have it with their common properties (controls.h). The class
// goes on in its public section.
#define VCL_TAG                                         \
    Q_PROPERTY(int Tag READ tagValue WRITE setTagValue) \
                                                        \
public:                                                 \
    int tagValue() const { return tag_; }               \
    void setTagValue(int v) { tag_ = v; }               \
                                                        \
private:                                                \
    int tag_ = 0;                                       \
                                                        \
public:

// Caption read with the widget's `get` and written with its `set` (text,
// title, window title). The class goes on in its public section.
#define VCL_CAPTION_AS(get, set)                              \
    Q_PROPERTY(QString Caption READ caption WRITE setCaption) \
                                                              \
public:                                                       \
    QString caption() const { return get(); }                 \
    void setCaption(const QString& c) { set(c); }
