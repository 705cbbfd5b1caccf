#include "platform/db/widgets/datasource.h"

#include "platform/vcl/component.h"
#include "platform/vcl/guard.h"

namespace vcl {

DataSource::DataSource(QObject* parent, const QString& name) : QObject(parent) {
    if (!name.isEmpty()) setObjectName(name);
    registerWithOwner(this);
}

DataSource::~DataSource() {
    if (ds_) ds_->removeListener(this);
}

void DataSource::setDataSet(db::DataSet* ds) {
    if (ds_ == ds) return;
    if (ds_) {
        ds_->removeListener(this);
        disconnect(destroyedConn_);
    }
    ds_ = ds;
    if (ds_) {
        ds_->addListener(this);
        destroyedConn_ = connect(ds_, &QObject::destroyed, this, [this] { dataSetDestroyed(); });
    }
    emit dataSetChanged();
    emit stateChanged();
    emit recordChanged(nullptr);
}

void DataSource::setDataSetObject(QObject* o) { setDataSet(qobject_cast<db::DataSet*>(o)); }

void DataSource::dataSetDestroyed() {
    ds_ = nullptr;
    emit dataSetChanged();
    emit stateChanged();
    emit recordChanged(nullptr);
}

void DataSource::setEnabled(bool v) {
    if (enabled_ == v) return;
    enabled_ = v;
    emit dataSetChanged();
    emit stateChanged();
    emit recordChanged(nullptr);
}

db::DataSetState DataSource::state() const {
    return ds_ && enabled_ ? ds_->state() : db::DataSetState::Inactive;
}

bool DataSource::edit() {
    if (!ds_ || !enabled_ || !ds_->active()) return false;
    const auto s = ds_->state();
    if (s == db::DataSetState::Edit || s == db::DataSetState::Insert) return true;
    if (!autoEdit_) return false;
    ds_->edit();
    return ds_->state() == db::DataSetState::Edit || ds_->state() == db::DataSetState::Insert;
}

void DataSource::updateRecord() {
    emit updateDataRequested();
    if (OnUpdateData) OnUpdateData(*this);
}

void DataSource::dataSetChanged(db::DataSet&) {
    if (!enabled_) return;
    emit dataSetChanged();
    emit recordChanged(nullptr);
    fire(OnDataChange, this, *this, static_cast<db::Field*>(nullptr));
}

void DataSource::recordChanged(db::DataSet&, db::Field* field) {
    if (!enabled_) return;
    emit recordChanged(field);
    fire(OnDataChange, this, *this, field);
}

void DataSource::stateChanged(db::DataSet&) {
    if (!enabled_) return;
    emit stateChanged();
    fire(OnStateChange, this, *this);
}

void DataSource::scrolled(db::DataSet&) {
    if (!enabled_) return;
    emit scrolled();
    emit recordChanged(nullptr);
    fire(OnDataChange, this, *this, static_cast<db::Field*>(nullptr));
}

// --- FieldDataLink

FieldDataLink::FieldDataLink(QObject* control) : QObject(control) {}

void FieldDataLink::setDataSource(DataSource* s) {
    if (src_ == s) return;
    src_ = s;
    reconnect();
}

void FieldDataLink::setFieldName(const QString& n) {
    fieldName_ = n;
    if (onReload) onReload();
}

void FieldDataLink::reconnect() {
    for (auto& c : conns_) disconnect(c);
    conns_.clear();
    if (src_) {
        auto reload = [this] {
            if (onReload) onReload();
        };
        conns_.push_back(connect(src_, qOverload<db::Field*>(&DataSource::recordChanged), this, [this](db::Field* f) {
            if (!onReload) return;
            if (!f || f == field()) onReload();
        }));
        conns_.push_back(connect(src_, qOverload<>(&DataSource::dataSetChanged), this, reload));
        conns_.push_back(connect(src_, qOverload<>(&DataSource::stateChanged), this, [this] {
            if (onStateChange) onStateChange();
        }));
        conns_.push_back(connect(src_, &DataSource::updateDataRequested, this, [this] {
            if (onUpdateData) onUpdateData();
        }));
        conns_.push_back(connect(src_, &QObject::destroyed, this, [this] {
            src_ = nullptr;
            if (onReload) onReload();
        }));
    }
    if (onReload) onReload();
    if (onStateChange) onStateChange();
}

db::Field* FieldDataLink::field() const {
    if (!src_ || !src_->dataSet() || fieldName_.isEmpty() || !src_->active()) return nullptr;
    return src_->dataSet()->findField(fieldName_);
}

bool FieldDataLink::active() const { return src_ && src_->active(); }

bool FieldDataLink::editing() const {
    const auto s = src_ ? src_->state() : db::DataSetState::Inactive;
    return s == db::DataSetState::Edit || s == db::DataSetState::Insert;
}

bool FieldDataLink::canModify() const {
    db::Field* f = field();
    return f && !f->readOnly() && f->fieldKind() == db::FieldKind::Data && (editing() || (src_ && src_->autoEdit()));
}

bool FieldDataLink::edit() { return src_ && field() && src_->edit(); }

void FieldDataLink::write(const rtl::Variant& v) {
    db::Field* f = field();
    if (!f) return;
    if (!edit()) return;
    f->setValue(v);
}

}  // namespace vcl
