/*
 * Keeps a registry that owns components and finds them by name, and an export list that keys its
 * items by data set pointer. The registry is shared through a plain pointer that must be set
 * before use and reads null until then, whereas the export list builds itself. Registry indexes
 * stay fixed because entries are never removed; export indexes shift when an item is extracted.
 */
#include "framework/klistcomponents.h"

#include "platform/db/clientdataset.h"
#include "platform/rtl/strutils.h"

namespace framework {

namespace {
TKListComponents* gShared = nullptr;
}

TKListComponents::~TKListComponents() {
    // An entry whose component was already destroyed elsewhere reads as null here, so it is not
    // freed twice.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        try {
            delete it->data();
        } catch (...) {
        }
    }
    // Another list may have been made the shared one meanwhile; that one stays registered.
    if (gShared == this) gShared = nullptr;
}

int TKListComponents::Add() { return Add(new QObject); }

int TKListComponents::Add(QObject* component) {
    items_.emplace_back(component);
    return int(items_.size()) - 1;
}

QObject* TKListComponents::item(int index) const {
    if (index < 0 || index >= int(items_.size())) return nullptr;
    return items_[std::size_t(index)].data();
}

QObject* TKListComponents::ItemByName(const QString& aName) const {
    const QString wanted = rtl::trim(aName);
    for (const auto& p : items_)
        if (p && rtl::trim(p->objectName()).compare(wanted, Qt::CaseInsensitive) == 0) return p.data();
    return nullptr;
}

TKListComponents* sharedComponents() { return gShared; }
void setSharedComponents(TKListComponents* list) { gShared = list; }

void TKDatasetToExportItem::setDataSet(db::ClientDataSet* ds) {
    dataSet_ = ds;
    // A snapshot: later changes to the data set's command text do not reach SQLInicial.
    SQLInicial = ds ? rtl::trim(ds->commandText()) : QString();
}

TKDatasetToExportList::~TKDatasetToExportList() {
    while (!items_.empty()) {
        try {
            items_.pop_back();
        } catch (...) {
        }
    }
}

int TKDatasetToExportList::Add(db::ClientDataSet* aDataset, const QString& aTitulo,
                               std::function<void(QObject*)> aOnBeforeExport) {
    if (IndexOf(aDataset) >= 0) return 0;
    auto item = std::make_unique<TKDatasetToExportItem>();
    item->Titulo = rtl::trim(aTitulo);
    item->setDataSet(aDataset);
    item->OnBeforeExport = std::move(aOnBeforeExport);
    items_.push_back(std::move(item));
    return int(items_.size()) - 1;
}

int TKDatasetToExportList::IndexOf(const db::ClientDataSet* aDataset) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->DataSet() == aDataset) return int(i);
    return -1;
}

std::unique_ptr<TKDatasetToExportItem> TKDatasetToExportList::Extract(const db::ClientDataSet* aDataset) {
    const int i = IndexOf(aDataset);
    if (i < 0) return nullptr;
    // Moved out first, since erasing destroys what the slot holds; with three items, extracting
    // index 1 turns old index 2 into 1.
    auto item = std::move(items_[std::size_t(i)]);
    items_.erase(items_.begin() + i);
    return item;
}

QStringList TKDatasetToExportList::Titulos(const QStringList& extra) const {
    QStringList out;
    for (const QString& t : extra)
        if (!rtl::trim(t).isEmpty()) out << rtl::trim(t);
    // Blank titles are kept here, so item i sits at i plus the number of non-blank extras.
    for (const auto& it : items_) out << rtl::trim(it->Titulo);
    return out;
}

TKDatasetToExportList& exportList() {
    static TKDatasetToExportList list;
    return list;
}

}  // namespace framework
