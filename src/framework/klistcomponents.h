#pragma once
// The two shared lists of the client forms: the registry of named components
// (it holds the interface-language component KLngDefiOrvane) and the list of
// data sets offered for detailed export.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace db {
class ClientDataSet;
}

namespace framework {

class TKListComponents {
public:
    TKListComponents() = default;
    // Frees every entry, last to first; an error freeing one does not stop the rest.
    ~TKListComponents();
    TKListComponents(const TKListComponents&) = delete;
    TKListComponents& operator=(const TKListComponents&) = delete;

    // Appends a new, empty, ownerless component; answers its index.
    int Add();
    // Appends `component` (the list owns it from now on); answers its index.
    int Add(QObject* component);
    int count() const { return int(items_.size()); }
    QObject* item(int index) const;
    // First entry whose trimmed name equals the trimmed name, ignoring case.
    QObject* ItemByName(const QString& aName) const;
    template <class T> bool ItemIs(const QString& aName) const { return qobject_cast<T*>(ItemByName(aName)) != nullptr; }
    template <class T> bool ItemIs(int aIndex) const { return qobject_cast<T*>(item(aIndex)) != nullptr; }

private:
    std::vector<QPointer<QObject>> items_;
};

// The process-wide registry: created by the report form, freed with it.
TKListComponents* sharedComponents();
void setSharedComponents(TKListComponents* list);

struct TKDatasetToExportItem {
    QString Titulo;
    QString SQLInicial;
    db::ClientDataSet* DataSet() const { return dataSet_; }
    // Also takes the data set's command text, trimmed, as SQLInicial.
    void setDataSet(db::ClientDataSet* ds);
    std::function<void(QObject* sender)> OnBeforeExport;

private:
    db::ClientDataSet* dataSet_ = nullptr;
};

class TKDatasetToExportList {
public:
    TKDatasetToExportList() = default;
    ~TKDatasetToExportList();
    TKDatasetToExportList(const TKDatasetToExportList&) = delete;
    TKDatasetToExportList& operator=(const TKDatasetToExportList&) = delete;

    // 0 and no change when the data set is listed already; else the new index.
    int Add(db::ClientDataSet* aDataset, const QString& aTitulo, std::function<void(QObject*)> aOnBeforeExport = {});
    int IndexOf(const db::ClientDataSet* aDataset) const;
    // Detaches the item of the data set and hands it to the caller (nullptr when absent).
    std::unique_ptr<TKDatasetToExportItem> Extract(const db::ClientDataSet* aDataset);
    int count() const { return int(items_.size()); }
    TKDatasetToExportItem* item(int i) const { return items_.at(std::size_t(i)).get(); }
    // The extra titles that are not blank (trimmed), then the items' titles.
    QStringList Titulos(const QStringList& extra = {}) const;

private:
    std::vector<std::unique_ptr<TKDatasetToExportItem>> items_;
};

// The shared export list, created on first use.
TKDatasetToExportList& exportList();

}  // namespace framework
