#pragma once
// Database access of the application server, behind a small interface so that
// a second engine (PostgreSQL) can sit beside the embedded SQLite one.
//
// A Backend opens Connections; a Connection is used by one thread at a time
// (the server keeps a small pool). Statements take positional placeholders in
// the backend's own form (placeholder(i)); the server's SQL lexer rewrites the
// client's :NAME parameters into them. The server's own statements are written
// with ?N placeholders, which every backend accepts.
//
// Client SQL (prepare(sql, true)) is checked by sqltext::refusal before it
// reaches the engine, and the engine guards it again: an authorizer on SQLite,
// on PostgreSQL a link logged in as a SELECT-only role that belongs to no
// other, a READ ONLY transaction per statement and row-level security by
// company. Each client statement runs under the statement timeout. A client
// statement prepared outside a transaction (a provider open) must only read,
// as the engine judges it; inside begin()..commit() it is a delta's generated
// statement.
#include "platform/rtl/variant.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorsrv {

// A failure reported by the database; the text is the database's own message.
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A statement refused before it runs (more than one statement, schema change,
// access to the server's own tables ...). The text is the user-facing reason.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What is known of a result column.
struct ColumnInfo {
    std::string name;
    std::string declType;  // declared type of the column, empty for an expression
    std::string table;     // origin table, empty for an expression
    std::string origin;    // origin column name
    bool notNull = false;  // NOT NULL in the origin table
    bool primaryKey = false;
};

// A value read from a row, in the engine's storage classes.
struct Cell {
    enum class Kind { Null,
                      Integer,
                      Real,
                      Text,
                      Blob } kind = Kind::Null;
    std::int64_t i = 0;
    double r = 0;
    std::string s;  // text (UTF-8) or blob bytes
};

// Whose rows a client statement may see and a delta may write: the companies
// the session's user holds with the program's access flag granted.
struct ClientScope {
    std::vector<int> companies;
};

// One table column as the schema declares it.
struct TableColumn {
    std::string name;
    std::string declType;
    bool notNull = false;
    int pkOrder = 0;  // 1.. for primary-key columns, 0 otherwise
};

class Statement {
public:
    virtual ~Statement() = default;
    // Binds positional parameter i (1-based). Variants map to the engine's
    // types: integers, real, currency as real, text, date-time as ISO text,
    // bytes as blob, null/empty as NULL, Boolean as 1/0. Arrays are refused.
    virtual void bind(int index, const rtl::Variant& value) = 0;
    virtual int parameterCount() const = 0;
    // Advances to the next row; false when done. Raises DbError.
    virtual bool step() = 0;
    virtual int columnCount() const = 0;
    virtual ColumnInfo column(int i) const = 0;
    virtual Cell cell(int i) const = 0;
    // The same into a cell the caller keeps from row to row: the storage of
    // its text is reused, so reading a large result allocates nothing per cell.
    virtual void readCell(int i, Cell& into) const { into = cell(i); }
    // Rows changed by the last step of an INSERT, UPDATE or DELETE.
    virtual std::int64_t changes() const = 0;
    virtual bool readOnly() const = 0;
    // The names of the positional parameters, in order (upper-cased), before
    // binding: an engine that types its parameters types a null by the name's
    // prefix (PSM_ smallint, PIN_ integer, PST_ text).
    virtual void setParameterNames(const std::vector<std::string>& names) {}
    // Every row of the executed statement is in memory: reading them and
    // their columns needs the connection no more.
    virtual bool rowsInMemory() const { return false; }
};

class Connection {
public:
    virtual ~Connection() = default;
    // Prepares exactly one statement. `client` marks SQL that came from a
    // client: it runs under the access rules (no schema changes, no ATTACH,
    // no PRAGMA, no transaction control, no server tables, no password hashes).
    // Anything but blanks and comments after the first statement is refused.
    virtual std::unique_ptr<Statement> prepare(const std::string& sql, bool client) = 0;
    // Runs server-side SQL without results (no client text ever goes here).
    virtual void exec(const std::string& sql) = 0;
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void savepoint(const std::string& name) = 0;
    virtual void rollbackTo(const std::string& name) = 0;
    virtual void release(const std::string& name) = 0;
    // The transaction ends with the next statement, in its round trip, when
    // that statement succeeds (a failed one leaves the transaction to roll
    // back); commit() is then not called. False: this engine does not, and
    // the caller commits as usual.
    virtual bool commitWithNextStatement() { return false; }
    virtual std::string lastError() const = 0;
    // Columns of a table, empty when there is no such table. The names are
    // the stored ones (PostgreSQL folds unquoted names to lower case).
    virtual std::vector<TableColumn> tableColumns(const std::string& table) = 0;
    // The table's name as stored, to be quoted in generated statements.
    virtual std::string tableIdentifier(const std::string& table) { return table; }
    // False once the link to the database is known to be broken (the server
    // went away). Cheap and non-blocking: reads what the engine already sent.
    virtual bool alive() { return true; }
    // Sets the scope of the client statements and deltas that follow on this
    // connection (until the next call). Every engine enforces it itself.
    virtual void setClientScope(const ClientScope& scope) {}
    // The table as a delta's generated statement names it (quoted): the
    // stored table itself, never anything that shadows it.
    virtual std::string deltaTable(const std::string& table) { return "\"" + tableIdentifier(table) + "\""; }
};

// The link to the database broke (the database restarted or went away). The
// call that met it fails with this; the connection is then thrown away.
class ConnectionLost : public DbError {
public:
    using DbError::DbError;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Connection> connect() = 0;
    // Engine code of the login result ("SQLITE", "PG").
    virtual std::string engineCode() const = 0;
    // Database name shown to the user (file name, database name).
    virtual std::string databaseName() const = 0;
    // Placeholder text of positional parameter i (1-based): "?1", "$1".
    virtual std::string placeholder(int i) const = 0;
    // Placeholder i converted to a column's declared type (generated delta
    // statements, whose values come untyped from the client's cells).
    virtual std::string typedPlaceholder(int i, const std::string& declType) const { return placeholder(i); }
    // Runs a schema script (statements separated by ";" at line ends).
    virtual void runScript(const std::string& text) = 0;
    // After the schema scripts: what the engine needs beyond them (the
    // number-preserving UPPER of PostgreSQL).
    virtual void initDialect() {}
};

// Opens the SQLite backend on a database file (created when missing). Client
// statements are interrupted after statementTimeoutMs (0: no limit).
std::unique_ptr<Backend> openSqlite(const std::string& path, int statementTimeoutMs = 0);

// PostgreSQL enforces the client scope with row-level security on every
// table with COD_EMPR, fed by the scope in the same pipeline as each
// statement; a connection never given a scope sees no row of those tables.
// Inside begin()/commit(), statements prepared with `client` are delta
// statements: they run as the delta role, under the same scope.
struct PgOptions {
    // libpq connection string without a password: the password comes from
    // PGPASSWORD or the password file (PGPASSFILE, ~/.pgpass).
    std::string conninfo;
    int statementTimeoutMs = 30000;
    // Role the client statements' links log in as (the connection string
    // with this user; its password from the same password file). It must be
    // a member of no other role (schema/roles.sql).
    std::string clientRole = "zor_client";
    // Role deltas are applied as (SET LOCAL ROLE inside the server's
    // transaction, on the server's link; the server's role is a member of it).
    std::string deltaRole = "zor_delta";
};

// Opens the PostgreSQL backend (libpq). Raises DbError when it cannot connect
// or when the connection string carries a password.
std::unique_ptr<Backend> openPostgres(const PgOptions& options);

}  // namespace zorsrv
