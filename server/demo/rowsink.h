#pragma once
// Destination of the generated rows. The generator only ever talks to this
// interface: a table is opened with its column names, filled row by row with
// typed variants in column order, and closed. A sink batches the rows in
// transactions and writes them with one prepared statement per table.
#include "platform/rtl/variant.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace zor::demo {

using Row = std::vector<rtl::Variant>;

class RowSink {
public:
    virtual ~RowSink() = default;

    // Starts writing rows into `table`; every later row holds one value per
    // column, in this order. Raises rtl::EDatabaseError when the table or a
    // column does not exist.
    virtual void beginTable(const QString& table, const QStringList& columns) = 0;
    // Writes one row (values in the column order of beginTable). Empty and
    // null variants are stored as NULL; date-times as ISO 8601 text or
    // timestamps; bytes as binary.
    virtual void addRow(const Row& values) = 0;
    // Ends the table: commits what is pending.
    virtual void endTable() = 0;
    // Undoes every uncommitted row of the current table (after a failure).
    virtual void abortTable() = 0;
    // Whether the destination holds a table of that name (for optional parts
    // such as the server's program catalogue).
    virtual bool hasTable(const QString& table) = 0;
    // Number of rows in `table` as the destination sees it.
    virtual long long rowCount(const QString& table) = 0;
    // Removes every row of a table (one the demo must not ship filled).
    virtual void clearTable(const QString& table) = 0;
};

}  // namespace zor::demo
