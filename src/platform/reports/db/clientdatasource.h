#pragma once
// A report data set over a client data set: the report reads the rows in the
// data set's current index order (and filter), straight from the data set,
// without a copy of the table.
#include "platform/reports/datasource.h"

#include "platform/db/clientdataset.h"

#include <QPointer>

namespace reports {

// The report moves the data set's cursor to the row it reads, as reading a
// data set does (scroll events run; controls are disabled meanwhile), and puts
// it back on the record it was on when the preparation ends. Calculated and
// lookup fields read as the data set computes them for the current record.
class ClientDataSource : public DataSource {
public:
    explicit ClientDataSource(db::DataSet& ds) : ds_(&ds) {}

    bool isActive() const override { return ds_ && ds_->active(); }
    int fieldCount() const override;
    QString fieldName(int i) const override;
    FieldType fieldType(int i) const override;
    int rowCount() const override;
    // Raises EReportError when the data set was closed or destroyed, or the
    // row or field is out of range.
    rtl::Variant value(int row, int field) const override;
    int currentRow() const override;

    void beginRead() const override;
    void endRead() const override;

    static FieldType reportType(db::FieldType t);

private:
    db::DataSet& checked(const char* what) const;

    QPointer<db::DataSet> ds_;
    mutable int reading_ = 0;
    mutable int startRecNo_ = 0;
    mutable bool disabled_ = false;
};

}  // namespace reports
