#pragma once
// SQLite destination of the demo data, and the loader of the schema files.
#include "rowsink.h"

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace zor::demo {

// Runs the statements of one schema file (statements end with ";" at the end
// of a line; "--" starts a comment). Raises rtl::EDatabaseError naming the
// file and the failing statement.
void loadSchemaFile(sqlite3* db, const QString& path);

// Splits the text of a schema file into its statements (comments removed,
// blank statements dropped).
QStringList splitSchemaStatements(const QString& text);

class SqliteSink final : public RowSink {
public:
    // Opens (or creates) the database file. `fastLoad` switches the journal
    // off and synchronous writes off for the duration of a bulk load.
    explicit SqliteSink(const QString& path, bool fastLoad = true);
    ~SqliteSink() override;
    SqliteSink(const SqliteSink&) = delete;
    SqliteSink& operator=(const SqliteSink&) = delete;

    void beginTable(const QString& table, const QStringList& columns) override;
    void addRow(const Row& values) override;
    void endTable() override;
    void abortTable() override;
    bool hasTable(const QString& table) override;
    long long rowCount(const QString& table) override;
    void clearTable(const QString& table) override;

    // Rows per transaction.
    void setBatchSize(int rows) { batch_ = rows > 0 ? rows : 1; }
    sqlite3* handle() const { return db_; }

private:
    void exec(const char* sql);
    [[noreturn]] void fail(const QString& what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    QString table_;
    int columns_ = 0;
    int pending_ = 0;
    int batch_ = 100000;
    bool inTransaction_ = false;
};

// ISO 8601 text of a runtime date-time, without any time-zone conversion:
// "YYYY-MM-DDTHH:MM:SS".
QString isoDateTime(rtl::TDateTime value);

}  // namespace zor::demo
