#pragma once
// TKLngDefi: the language component. It holds the language document, builds
// its three dictionaries once, and rewrites the visible texts of a form or
// data module in place (captions, hints, list items, column titles, report
// texts, field display labels and the captions of labels bound to fields).
//
// A component is recognised as a report definition of the report engine
// when it publishes "ReportDefinition" (reports::ReportDefinition*) or
// "Report" (reports::Report*) as a property; as a data-set provider when a
// class of its meta-object chain ends in "Provider".
#include "language/lngdefi_translator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vcl {
class Form;
class DataModule;
}  // namespace vcl
namespace reports {
class ReportDefinition;
}

namespace language {

class TKLngOwnedCollection;

class TKLngCollectionItem {
public:
    explicit TKLngCollectionItem(TKLngOwnedCollection* collection) : collection_(collection) {}
    virtual ~TKLngCollectionItem() = default;
    TKLngCollectionItem(const TKLngCollectionItem&) = delete;
    TKLngCollectionItem& operator=(const TKLngCollectionItem&) = delete;

    bool Activo = true;
    TKLngOwnedCollection* Collection() const { return collection_; }
    int Index() const;
    virtual QString GetDisplayName() const;
    virtual void Assign(const TKLngCollectionItem& source);

private:
    TKLngOwnedCollection* collection_;
};

class TKLngOwnedCollection {
public:
    explicit TKLngOwnedCollection(QObject* owner) : owner_(owner) {}
    virtual ~TKLngOwnedCollection() = default;
    TKLngOwnedCollection(const TKLngOwnedCollection&) = delete;
    TKLngOwnedCollection& operator=(const TKLngOwnedCollection&) = delete;

    QObject* GetCollectionOwner() const { return owner_; }
    int Count() const { return int(items_.size()); }
    // Items of kind TKLngCollectionItem whose Activo is true.
    int CountActivos() const;
    void Delete(int index);
    void Clear() { items_.clear(); }
    int IndexOf(const TKLngCollectionItem* item) const;

protected:
    TKLngCollectionItem* itemAt(int index) const;  // raises for an index out of range
    TKLngCollectionItem* insertItem(int index, std::unique_ptr<TKLngCollectionItem> item);

private:
    QObject* owner_;
    std::vector<std::unique_ptr<TKLngCollectionItem>> items_;
};

class TKLngGdControlItem : public TKLngCollectionItem {
public:
    using TKLngCollectionItem::TKLngCollectionItem;

    QObject* Control() const { return control_; }
    // Stores the control, sets Etiqueta to its name when the label is blank
    // and takes the control's owner as the item's owner.
    void setControl(QObject* control);
    QString Etiqueta;
    const QStringList& Strings() const { return strings_; }
    void setStrings(const QStringList& lines) { strings_ = lines; }
    QStringList& strings() { return strings_; }
    QObject* Owner() const { return owner_; }

    // "Control %d" without a control; else the control's name, or
    // "<label> (<name>)" when the label is not blank.
    QString GetDisplayName() const override;
    // Copies only the control.
    void Assign(const TKLngCollectionItem& source) override;

private:
    QPointer<QObject> control_;
    QPointer<QObject> owner_;
    QStringList strings_;
};

class TKLngGdControlList : public TKLngOwnedCollection {
public:
    using TKLngOwnedCollection::TKLngOwnedCollection;
    TKLngGdControlItem* Add();
    TKLngGdControlItem* Insert(int index);
    TKLngGdControlItem* Items(int index) const;
    void SetItems(int index, const TKLngGdControlItem& value);  // assigns
};

class TKLngDefi : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString JsonText READ jsonText WRITE setJsonText)
public:
    explicit TKLngDefi(QObject* owner = nullptr);
    ~TKLngDefi() override;

    QString jsonText() const { return jsonText_; }
    // Stores the text; the dictionaries are built at the next translation
    // (again when the document has changed since they were built). Set on
    // the shared component "KLngDefiOrvane", it is also the document of
    // every window of the program (InterfaceLanguage).
    void setJsonText(const QString& text);

    TKLngGdControlList& Controles() { return controles_; }
    const TKLngGdControlList& Controles() const { return controles_; }

    void Translate(vcl::Form* aForm);
    void Translate(vcl::DataModule* aDataModule);
    // Any root: a vcl owner's components, else its named descendants. A
    // root translated before under another document (or none) first gets
    // back the texts it had before any translation; a blank document leaves
    // the root with those texts.
    void Translate(QObject* root);

    bool dictionariesBuilt() const { return FBoDiccionarios; }
    const Dictionaries& dictionaries() const { return dicts_; }

private:
    QString jsonText_;
    TKLngGdControlList controles_;
    Dictionaries dicts_;  // FDcTextoPlano, FDcEtiquetas, FDcCampos
    QString builtFrom_;   // the document the dictionaries were built from
    bool FBoDiccionarios = false;
};

// The components of a root in its order: a vcl owner's components, else its
// named descendants depth first.
std::vector<QObject*> componentsOf(QObject* root);

}  // namespace language
