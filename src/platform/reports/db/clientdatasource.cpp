/*
 * Lets a report read a live data set by moving that data set's own cursor, so value() has a side
 * effect although it is const. The outermost beginRead notes the current record and disables the
 * controls, and the matching endRead undoes both. For a closed or destroyed data set the counts
 * are 0, while reading a name, type or value throws.
 */
#include "clientdatasource.h"

#include "platform/reports/definition.h"

namespace reports {

FieldType ClientDataSource::reportType(db::FieldType t) {
    switch (t) {
        case db::FieldType::SmallInt:
        case db::FieldType::Integer:
        case db::FieldType::LargeInt: return FieldType::Integer;
        case db::FieldType::Float: return FieldType::Float;
        case db::FieldType::Currency: return FieldType::Currency;
        case db::FieldType::Boolean: return FieldType::Boolean;
        case db::FieldType::DateTime:
        case db::FieldType::Date: return FieldType::DateTime;
        case db::FieldType::Blob: return FieldType::Blob;
        case db::FieldType::String:
        case db::FieldType::FixedChar:
        case db::FieldType::Memo:
        case db::FieldType::Unknown: break;
    }
    return FieldType::String;
}

db::DataSet& ClientDataSource::checked(const char* what) const {
    // The QPointer turns null when the data set is destroyed, so this test must come before any
    // use of it.
    if (!ds_) throw EReportError(QStringLiteral("El conjunto de datos del reporte ya no existe (%1)").arg(QLatin1String(what)));
    if (!ds_->active())
        throw EReportError(QStringLiteral("El conjunto de datos %1 está cerrado (%2)").arg(ds_->name(), QLatin1String(what)));
    return *ds_;
}

int ClientDataSource::fieldCount() const { return ds_ && ds_->active() ? ds_->fields().count() : 0; }

QString ClientDataSource::fieldName(int i) const { return checked("nombre de campo").fields()[i].fieldName(); }

FieldType ClientDataSource::fieldType(int i) const { return reportType(checked("tipo de campo").fields()[i].dataType()); }

int ClientDataSource::rowCount() const { return ds_ && ds_->active() ? ds_->recordCount() : 0; }

rtl::Variant ClientDataSource::value(int row, int field) const {
    db::DataSet& ds = checked("lectura de filas");
    if (row < 0 || row >= ds.recordCount() || field < 0 || field >= ds.fields().count())
        throw EReportError(QStringLiteral("Fila %1, campo %2 fuera del conjunto de datos %3").arg(row + 1).arg(field + 1).arg(ds.name()));
    // Rows count from 0 and records from 1: row 4 is record 5.
    if (ds.recNo() != row + 1) ds.setRecNo(row + 1);
    return ds.fields()[field].value();
}

int ClientDataSource::currentRow() const {
    if (!ds_ || !ds_->active()) return 0;
    // During a read value() moves the cursor, so the noted record answers instead. Record 7 gives
    // row 6; record 0 is held at row 0.
    return std::max(0, (reading_ ? startRecNo_ : ds_->recNo()) - 1);
}

void ClientDataSource::beginRead() const {
    // A closed data set still counts the call, so that its endRead matches.
    if (reading_++ || !isActive()) return;
    startRecNo_ = ds_->recNo();
    ds_->disableControls();
    disabled_ = true;
}

void ClientDataSource::endRead() const {
    if (reading_ == 0 || --reading_ > 0 || !ds_) return;
    // Moves back while the controls are still disabled, and only if the data set is still open.
    if (ds_->active() && startRecNo_ > 0 && ds_->recNo() != startRecNo_) ds_->setRecNo(startRecNo_);
    if (disabled_) ds_->enableControls();
    disabled_ = false;
}

}  // namespace reports
