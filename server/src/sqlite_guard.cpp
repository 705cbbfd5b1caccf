// The SQLite engine's company guard. Every table of the suite with a
// COD_EMPR column is shadowed, per connection, by a temporary view that keeps
// the rows of the scope's companies; the authorizer refuses what could read
// around the views or change anything outside a delta; the progress handler
// ends a client statement past its deadline.
#include "sqlite_connection.h"

#include <cctype>
#include <string>

namespace zorsrv::sqlite {

std::int64_t SqliteConnection::schemaVersion() {
    auto st = prepare("PRAGMA main.schema_version", false);
    return st->step() ? st->cell(0).i : -1;
}

void SqliteConnection::shadowCompanyTables() {
    // A table added since (the administrator's change) is shadowed too:
    // the views are made again from the schema as it is now.
    if (scoped_) {
        std::string drop = "BEGIN;";
        for (const auto& t : shadowedNames_) drop += "DROP VIEW IF EXISTS temp.\"" + t + "\";";
        drop += "COMMIT;";
        exec(drop);
        exec("DETACH DATABASE \"" + base_ + "\"");
        scoped_ = false;
    }
    schemaVersion_ = schemaVersion();
    std::vector<std::string> tables;
    {
        auto st = prepare("SELECT name FROM main.sqlite_master WHERE type = 'table'", false);
        while (st->step()) tables.push_back(st->cell(0).s);
    }
    std::set<std::string> company;
    for (const auto& t : tables) {
        const std::string u = upperAscii(t);
        if (u.rfind("SV_", 0) == 0 || u.rfind("SQLITE_", 0) == 0) continue;  // never within a client's reach
        for (const auto& col : tableColumns(t))
            if (upperAscii(col.name) == "COD_EMPR") company.insert(t);
    }
    unsigned char raw[16];
    sqlite3_randomness(int(sizeof raw), raw);
    static const char* hex = "0123456789abcdef";
    base_ = "zor_";
    for (unsigned char b : raw) {
        base_ += hex[b >> 4];
        base_ += hex[b & 15];
    }
    std::string uri = "file:";
    for (unsigned char ch : path_) {
        if (std::isalnum(ch) || ch == '/' || ch == '.' || ch == '-' || ch == '_') uri += char(ch);
        else {
            uri += '%';
            uri += hex[ch >> 4];
            uri += hex[ch & 15];
        }
    }
    uri += "?mode=ro";
    exec("ATTACH DATABASE '" + uri + "' AS \"" + base_ + "\"");
    exec("PRAGMA \"" + base_ + "\".mmap_size=1073741824");
    exec("PRAGMA \"" + base_ + "\".cache_size=-65536");
    std::string views = "BEGIN;";
    for (const auto& t : company)
        views += "CREATE TEMP VIEW \"" + t + "\" AS SELECT * FROM \"" + base_ + "\".\"" + t + "\" WHERE " + kScopeFunction +
                 "(\"COD_EMPR\");";
    views += "COMMIT;";
    exec(views);
    shadowed_.clear();
    shadowedNames_.assign(company.begin(), company.end());
    for (const auto& t : company) shadowed_.insert(upperAscii(t));
    scoped_ = true;
}

void SqliteConnection::scopeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* c = static_cast<SqliteConnection*>(sqlite3_user_data(ctx));
    if (!c->restricted_) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    if (!c->scopeSet_) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    sqlite3_int64 v = 0;
    switch (sqlite3_value_numeric_type(argv[0])) {
        case SQLITE_INTEGER: v = sqlite3_value_int64(argv[0]); break;
        case SQLITE_FLOAT: {
            const double d = sqlite3_value_double(argv[0]);
            if (d != double(sqlite3_int64(d))) {
                sqlite3_result_int(ctx, 0);
                return;
            }
            v = sqlite3_int64(d);
            break;
        }
        default: sqlite3_result_int(ctx, 0); return;
    }
    sqlite3_result_int(ctx, std::binary_search(c->scope_.begin(), c->scope_.end(), int(v)) && v == int(v));
}

int SqliteConnection::progress(void* self) {
    auto* c = static_cast<SqliteConnection*>(self);
    if (!c->restricted_ || std::chrono::steady_clock::now() < c->deadline_) return 0;
    c->timedOut_ = true;
    return 1;
}

int SqliteConnection::authorize(void* self, int action, const char* a1, const char* a2, const char* dbName, const char* inner) {
    auto* c = static_cast<SqliteConnection*>(self);
    if (!c->restricted_) return SQLITE_OK;
    auto deny = [&](std::string why) {
        if (c->denied_.empty()) c->denied_ = std::move(why);  // the first reason is the one the user wrote
        return SQLITE_DENY;
    };
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            if (equalsNoCase(a2, "load_extension")) return deny("función no disponible (load_extension)");
            // Functions that hand out addresses of the process or take them.
            if (equalsNoCase(a2, "fts3_tokenizer") || equalsNoCase(a2, "fts5") || equalsNoCase(a2, "fts5_source_id"))
                return deny(std::string("función no disponible (") + a2 + ")");
            // Merges two objects in time proportional to the product of
            // their member counts, in one step that no deadline ends.
            if (equalsNoCase(a2, "json_patch")) return deny("función no disponible (json_patch)");
            return SQLITE_OK;
        case SQLITE_READ:
            if (startsWithNoCase(a1, "SV_")) return deny(std::string("acceso a la tabla del servidor ") + a1);
            // The engine's catalogs: the schema is not the client's to read.
            // (Table-valued functions read the row id of the catalog to
            // register themselves; nothing else of it is read.)
            if (startsWithNoCase(a1, "SQLITE_")) {
                if (equalsNoCase(a1, "sqlite_master") && equalsNoCase(a2, "ROWID")) return SQLITE_OK;
                return deny(std::string("acceso al catálogo del motor (") + a1 + ")");
            }
            if (startsWithNoCase(a1, "PRAGMA_") || equalsNoCase(a1, "dbstat")) return deny("PRAGMA");
            // Password hashes never leave the server: the column reads as NULL.
            // So does the mailbox password, which only the server's own statement reads.
            if (equalsNoCase(a1, "GN_USUAR") && (equalsNoCase(a2, "CLA_HASH") || equalsNoCase(a2, "PAS_MBOX")))
                return SQLITE_IGNORE;
            // A company table is read through its view (the temporary
            // schema), which reads it through the private schema; the
            // table itself in `main` only by a delta's own statement.
            // The private schema only through the view of the same name.
            if (!c->base_.empty() && equalsNoCase(dbName, c->base_.c_str()) && !equalsNoCase(inner, a1))
                return deny("esquema reservado del servidor");
            if (!c->inDelta_ && equalsNoCase(dbName, "main") && c->shadowed_.count(upperAscii(a1 ? a1 : "")))
                return deny(std::string("la tabla ") + a1 + " se consulta por su nombre, sin esquema ni otra definición con ese nombre");
            return SQLITE_OK;
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            if (startsWithNoCase(a1, "SV_")) return deny(std::string("acceso a la tabla del servidor ") + a1);
            if (!c->inDelta_) {
                // Registering a table-valued function touches the catalog
                // in memory; the read-only check judges the statement.
                if (action == SQLITE_UPDATE && equalsNoCase(a1, "sqlite_master")) return SQLITE_OK;
                return deny("solo se admiten consultas (los cambios se envían como delta)");
            }
            // Writes to sqlite_master come with CREATE/DROP/ALTER, which are refused by their
            // own codes; direct writes are refused by the defensive mode.
            if (equalsNoCase(a1, "GN_USUAR") && action == SQLITE_UPDATE && equalsNoCase(a2, "CLA_HASH"))
                return deny("la clave de los usuarios solo se cambia en el servidor");
            if (equalsNoCase(a1, "GN_USUAR") && action == SQLITE_UPDATE && equalsNoCase(a2, "PAS_MBOX"))
                return deny("la clave del buzón solo se cambia en la administración del servidor");
            return SQLITE_OK;
        case SQLITE_ATTACH:
        case SQLITE_DETACH: return deny("ATTACH/DETACH");
        case SQLITE_PRAGMA: return deny("PRAGMA");
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT: return deny("control de transacciones");
        case SQLITE_ALTER_TABLE: return deny("cambio de esquema (ALTER)");
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_TEMP_VIEW:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_VTABLE:
            return deny("cambio de esquema (CREATE)");
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TEMP_INDEX:
        case SQLITE_DROP_TEMP_TABLE:
        case SQLITE_DROP_TEMP_TRIGGER:
        case SQLITE_DROP_TEMP_VIEW:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_DROP_VTABLE:
            return deny("cambio de esquema (DROP)");
        default:
            return deny("operación no admitida");
    }
}

}  // namespace zorsrv::sqlite
