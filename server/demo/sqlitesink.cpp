/*
 * Writes generated rows into a SQLite file and loads schema text into a SQLite handle. A table's
 * life is beginTable, then addRow per row, then endTable or abortTable; the prepared insert, the
 * open-transaction flag and the count of pending rows carry the state between these calls. Long
 * tables are committed in batches, so a rollback reaches back only to the last batch commit.
 * Failures surface as rtl::EDatabaseError, except in cleanup, where SQLite's result is ignored.
 */
#include "sqlitesink.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTime>

#include <sqlite3.h>

#include <cmath>

namespace zor::demo {

namespace {

// Day zero of the runtime's date-times: 0 is 1899-12-30, so 2 gives 1900-01-01.
const QDate kEpoch(1899, 12, 30);

QString sqliteMessage(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

}  // namespace

// The whole part counts days and the fraction is the time of day regardless of sign: -1.25 is day
// -1 plus 0.25 of a day, giving 1899-12-29T06:00:00.
QString isoDateTime(rtl::TDateTime value) {
    double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    long long secs = std::llround(frac * 86400.0);
    // Rounding to seconds can fill the day: 1.999999 gives 86400 seconds, which becomes day 2 at
    // 00:00:00. QTime::addSecs wraps at midnight, so without the carry the date would stay a day
    // behind.
    if (secs >= 86400) {
        secs -= 86400;
        whole += value < 0 ? -1 : 1;
    }
    const QDate d = kEpoch.addDays(qint64(whole));
    const QTime t = QTime(0, 0).addSecs(int(secs));
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + t.toString(QStringLiteral("HH:mm:ss"));
}

// A ";" ends a statement only as the last character of a line, so one in mid-line stays inside its
// statement. A "--" cuts the line wherever it stands, even inside a quoted literal, so schema text
// must not hold one there.
QStringList splitSchemaStatements(const QString& text) {
    QStringList out;
    QString current;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // The comment goes first, so that "); -- note" is still seen to end in ";".
        const int comment = line.indexOf(QLatin1String("--"));
        if (comment >= 0) line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (line.endsWith(QLatin1Char(';'))) {
            line.chop(1);
            current += line;
            if (!current.trimmed().isEmpty()) out << current.trimmed();
            current.clear();
        } else {
            current += line + QLatin1Char('\n');
        }
    }
    // Keeps a last statement that has no closing ";".
    if (!current.trimmed().isEmpty()) out << current.trimmed();
    return out;
}

// Statements run one by one and no transaction is opened here, so when one fails the earlier ones
// stay applied unless the caller has its own transaction open.
void loadSchemaFile(sqlite3* db, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw rtl::EDatabaseError(QStringLiteral("No se pudo leer el archivo de esquema '%1': %2").arg(path, f.errorString()));
    const QStringList statements = splitSchemaStatements(QString::fromUtf8(f.readAll()));
    for (const QString& s : statements) {
        char* err = nullptr;
        if (sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            const QString msg = QString::fromUtf8(err ? err : "?");
            sqlite3_free(err);
            throw rtl::EDatabaseError(QStringLiteral("Error cargando el esquema '%1': %2\n%3").arg(path, msg, s.left(200)));
        }
    }
}

SqliteSink::SqliteSink(const QString& path, bool fastLoad) {
    // SQLite usually hands back a handle even when opening fails. It holds the message, so it is
    // read before closing, and it must be closed here because the destructor does not run when a
    // constructor throws.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString msg = db_ ? sqliteMessage(db_) : QStringLiteral("sin memoria");
        sqlite3_close(db_);
        db_ = nullptr;
        throw rtl::EDatabaseError(QStringLiteral("No se pudo abrir la base de datos '%1': %2").arg(path, msg));
    }
    sqlite3_busy_timeout(db_, 10000);
    // Lets tables be filled in any order, as a child row may arrive before its parent. The setting
    // belongs to this connection.
    exec("PRAGMA foreign_keys = OFF");
    if (fastLoad) {
        // A bulk load either completes or is redone from scratch; the
        // database is left in the default rollback journal mode afterwards.
        exec("PRAGMA synchronous = OFF");
        // The rollback journal is kept in memory rather than dropped, so the ROLLBACK in
        // abortTable still works.
        exec("PRAGMA journal_mode = MEMORY");
        // A negative size is in KiB, so this allows about 200 MB of page cache.
        exec("PRAGMA cache_size = -200000");
    }
}

// The order matters: sqlite3_close refuses while a statement is unfinalized, and the journal mode
// cannot change inside a transaction. Rows still pending are rolled back. It calls sqlite3_exec
// directly because exec() throws.
SqliteSink::~SqliteSink() {
    if (insert_) sqlite3_finalize(insert_);
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (db_) {
        sqlite3_exec(db_, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
}

void SqliteSink::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : "?");
        sqlite3_free(err);
        throw rtl::EDatabaseError(QStringLiteral("Error de base de datos (%1): %2").arg(QString::fromUtf8(sql), msg));
    }
}

// Reads the connection's latest error, so call it before any other SQLite call on the handle.
void SqliteSink::fail(const QString& what) {
    const QString msg = sqliteMessage(db_);
    throw rtl::EDatabaseError(QStringLiteral("%1 en la tabla %2: %3").arg(what, table_, msg));
}

// A table still open is ended, and so committed, first. Names cannot be bound as parameters and go
// into the SQL text, hence the pattern check. Columns A and B of T give "INSERT INTO T (A,B)
// VALUES (?,?)". Preparing comes before BEGIN, so a failed prepare leaves no transaction open.
void SqliteSink::beginTable(const QString& table, const QStringList& columns) {
    if (insert_) endTable();
    static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    QStringList names = columns;
    names << table;
    for (const QString& n : names)
        if (!name.match(n).hasMatch()) throw rtl::EDatabaseError(QStringLiteral("Nombre no válido: '%1'").arg(n));
    table_ = table;
    columns_ = int(columns.size());
    QStringList marks;
    for (int i = 0; i < columns_; ++i) marks << QStringLiteral("?");
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &insert_, nullptr) != SQLITE_OK) {
        insert_ = nullptr;
        fail(QStringLiteral("No se pudo preparar la inserción"));
    }
    exec("BEGIN");
    inTransaction_ = true;
    pending_ = 0;
}

// A failure throws with the transaction still open; the caller chooses between abortTable and
// endTable.
void SqliteSink::addRow(const Row& values) {
    if (!insert_) throw rtl::EDatabaseError(QStringLiteral("Fila sin tabla abierta"));
    if (int(values.size()) != columns_)
        throw rtl::EDatabaseError(QStringLiteral("La fila de %1 trae %2 valores para %3 columnas").arg(table_).arg(values.size()).arg(columns_));
    // SQLite rejects new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(insert_);
    for (int i = 0; i < columns_; ++i) {
        const rtl::Variant& v = values[std::size_t(i)];
        // SQLite numbers parameters from 1.
        const int p = i + 1;
        int rc = SQLITE_OK;
        switch (v.type()) {
            case rtl::VarType::Empty:
            case rtl::VarType::Null: rc = sqlite3_bind_null(insert_, p); break;
            case rtl::VarType::Boolean: rc = sqlite3_bind_int(insert_, p, v.toBool() ? 1 : 0); break;
            case rtl::VarType::SmallInt:
            case rtl::VarType::Integer:
            case rtl::VarType::Int64: rc = sqlite3_bind_int64(insert_, p, v.toInt64()); break;
            case rtl::VarType::Double:
            case rtl::VarType::Currency: rc = sqlite3_bind_double(insert_, p, v.toDouble()); break;
            case rtl::VarType::String: {
                const QByteArray u = v.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local buffer is gone
                // before the statement is stepped.
                rc = sqlite3_bind_text(insert_, p, u.constData(), int(u.size()), SQLITE_TRANSIENT);
                break;
            }
            case rtl::VarType::DateTime: {
                const QByteArray u = isoDateTime(v.toDateTime()).toLatin1();
                rc = sqlite3_bind_text(insert_, p, u.constData(), int(u.size()), SQLITE_TRANSIENT);
                break;
            }
            case rtl::VarType::Bytes: {
                const QByteArray b = v.toBytes();
                rc = sqlite3_bind_blob(insert_, p, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                break;
            }
            case rtl::VarType::Array: throw rtl::EDatabaseError(QStringLiteral("Valor no admitido en la tabla %1").arg(table_));
        }
        if (rc != SQLITE_OK) fail(QStringLiteral("No se pudo asignar el valor"));
    }
    if (sqlite3_step(insert_) != SQLITE_DONE) fail(QStringLiteral("No se pudo insertar la fila"));
    // With the default batch of 100000, a table of 250000 rows commits at 100000 and 200000, and
    // endTable commits the other 50000.
    if (++pending_ >= batch_) {
        exec("COMMIT");
        exec("BEGIN");
        pending_ = 0;
    }
}

// Does nothing when no table is open.
void SqliteSink::endTable() {
    if (insert_) {
        sqlite3_finalize(insert_);
        insert_ = nullptr;
    }
    if (inTransaction_) {
        inTransaction_ = false;
        exec("COMMIT");
    }
    pending_ = 0;
}

// Undoes only the rows added since the last batch commit. The result of ROLLBACK is ignored, so
// calling this while handling an error does not raise a second one.
void SqliteSink::abortTable() {
    if (insert_) {
        sqlite3_finalize(insert_);
        insert_ = nullptr;
    }
    if (inTransaction_) {
        inTransaction_ = false;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    pending_ = 0;
}

// Ignores ASCII case and does not count views. The name is bound as a value here, so it needs no
// pattern check.
bool SqliteSink::hasTable(const QString& table) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND UPPER(name) = UPPER(?)", -1, &st, nullptr) != SQLITE_OK)
        fail(QStringLiteral("No se pudo consultar el catálogo"));
    const QByteArray u = table.toUtf8();
    sqlite3_bind_text(st, 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

// Counts over the same connection, so uncommitted rows of the current batch are included.
long long SqliteSink::rowCount(const QString& table) {
    static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    if (!name.match(table).hasMatch()) throw rtl::EDatabaseError(QStringLiteral("Nombre no válido: '%1'").arg(table));
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(table).toUtf8();
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &st, nullptr) != SQLITE_OK) fail(QStringLiteral("No se pudo contar"));
    long long n = 0;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// Takes effect at once when no table is open; otherwise it joins the pending transaction and
// abortTable would undo it. With foreign keys off, rows in other tables that refer to the deleted
// ones stay.
void SqliteSink::clearTable(const QString& table) {
    static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    if (!name.match(table).hasMatch()) throw rtl::EDatabaseError(QStringLiteral("Nombre no válido: '%1'").arg(table));
    const QByteArray sql = QStringLiteral("DELETE FROM %1").arg(table).toUtf8();
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        fail(QStringLiteral("No se pudo vaciar %1").arg(table));
    }
}

}  // namespace zor::demo
