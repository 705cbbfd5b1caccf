// Applying a delta: one transaction, a savepoint per row, each row checked
// against the delta policy (tables, columns, types, companies of the scope)
// before its statement is generated. A refused row is that row's error.
#include "appserver.h"

#include "request_util.h"
#include "sqltext.h"

#include "platform/remote/wire.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace zorsrv {

using namespace request;
using rtl::Variant;
using rtl::VariantArray;
using wire::FieldType;

// Deletes the GN_NFILE rows of the note whose original key is `note`
// (FOR_NOTA, RMT_NOTA), on the caller's connection and transaction.
// Nothing when deltas may not write GN_NFILE (the site keeps no files).
void AppServer::deleteNoteFiles(Connection& c, const std::vector<std::pair<std::string, Variant>>& note) {
    if (!deltaPolicy_.tableRefusal("GN_NFILE").empty()) return;
    std::map<std::string, std::string> columnName, columnType;  // upper -> as stored; stored -> declared type
    for (const auto& col : tableColumns(c, "GN_NFILE")) {
        columnName[upper(col.name)] = col.name;
        columnType[col.name] = col.declType;
    }
    std::string where;
    VariantArray params;
    for (const char* key : {"FOR_NOTA", "RMT_NOTA"}) {
        auto cn = columnName.find(key);
        if (cn == columnName.end()) return;  // a database without the notes' files
        const Variant* value = nullptr;
        for (const auto& [col, v] : note)
            if (upper(col) == key) value = &v;
        if (!value) throw DbError(std::string("Falta el valor original de la clave ") + key);
        params.push_back(*value);
        where += (where.empty() ? " WHERE " : " AND ") + quoteIdent(cn->second) + " = " +
                 backend_->typedPlaceholder(int(params.size()), columnType[cn->second]);
    }
    auto st = c.prepare("DELETE FROM " + c.deltaTable("GN_NFILE") + where, true);
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(int(i) + 1, params[i]);
    while (st->step()) {}
}

std::vector<TableColumn> AppServer::tableColumns(Connection& c, const std::string& table) {
    // Clients cannot change the schema; an administrator's change is seen
    // within this time.
    constexpr auto kKeep = std::chrono::seconds(30);
    const std::string key = upper(table);
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(cacheMutex_);
        auto it = columns_.find(key);
        if (it != columns_.end() && now < it->second.until) return it->second.columns;
    }
    auto cols = c.tableColumns(table);
    if (!cols.empty()) {
        std::lock_guard lock(cacheMutex_);
        if (columns_.size() > 10000) columns_.clear();
        columns_[key] = {cols, now + kKeep};
    }
    return cols;
}

Response AppServer::providerApply(Connection& c, const json& req, const Session& session) {
    const std::string sql = stringMember(req, "sql", false);
    const std::string table = mainTableOf(req, sql);
    if (table.empty()) fail(422, "No se pudo determinar la tabla a actualizar", "EDatabaseError");
    if (!sqltext::isIdentifier(table)) fail(422, "Nombre de tabla inválido: " + table, "EDatabaseError");
    if (upper(table).rfind("SV_", 0) == 0 || upper(table).rfind("SQLITE_", 0) == 0)
        fail(422, "Sentencia no permitida: acceso a la tabla del servidor " + table, "EDatabaseError");
    if (const std::string why = deltaPolicy_.tableRefusal(table); !why.empty()) fail(422, why, "EDatabaseError");
    const auto columns = tableColumns(c, table);
    if (columns.empty()) fail(422, "La tabla " + table + " no existe", "EDatabaseError");
    bool companyTable = false;
    for (const auto& col : columns) companyTable = companyTable || upper(col.name) == "COD_EMPR";
    std::set<int> scope(session.scope.companies.begin(), session.scope.companies.end());
    int maxErrors = -1;
    if (req.contains("maxErrors")) {
        if (!req["maxErrors"].is_number_integer()) fail(400, "Solicitud mal formada: 'maxErrors' debe ser un entero");
        // Read whole, never wrapped: any negative means no limit, a count past
        // what a delta can hold is as good as none.
        const json& m = req["maxErrors"];
        const std::int64_t v = m.is_number_unsigned() ? std::int64_t(std::min<std::uint64_t>(m.get<std::uint64_t>(), INT32_MAX))
                                                      : m.get<std::int64_t>();
        maxErrors = v < 0 ? -1 : int(std::min<std::int64_t>(v, INT32_MAX));
    }
    std::map<std::string, FieldType> fieldTypes;
    std::set<std::string> keyFields;
    if (req.contains("fields")) {
        if (!req["fields"].is_array()) fail(400, "Solicitud mal formada: 'fields' debe ser una lista");
        for (const auto& f : req["fields"]) {
            const auto d = wire::decodeFieldDesc(f);
            fieldTypes[upper(d.name.toStdString())] = d.type;
            if (d.key) keyFields.insert(upper(d.name.toStdString()));
        }
    }
    const json& delta = member(req, "delta");
    if (!delta.is_array()) fail(400, "Solicitud mal formada: 'delta' debe ser una lista");

    std::map<std::string, std::string> columnName;  // upper -> as stored
    std::map<std::string, std::string> columnType;  // stored name -> declared type
    const std::string storedTable = c.deltaTable(table);
    std::vector<std::string> pk;
    bool tableKey = false;  // pk is the table's own primary key (not the client's key fields)
    {
        std::vector<std::pair<int, std::string>> order;
        for (const auto& col : columns) {
            columnName[upper(col.name)] = col.name;
            columnType[col.name] = col.declType;
            if (col.pkOrder > 0) order.push_back({col.pkOrder, upper(col.name)});
        }
        std::sort(order.begin(), order.end());
        for (auto& [o, n] : order) pk.push_back(n);
        tableKey = !pk.empty();
        if (pk.empty()) pk.assign(keyFields.begin(), keyFields.end());
    }

    // Decodes the cells of one change part into (column, value).
    auto decodePart = [&](const json& change, const char* part) {
        std::vector<std::pair<std::string, Variant>> out;
        if (!change.contains(part) || change[part].is_null()) return out;
        const json& obj = change[part];
        if (!obj.is_object()) throw rtl::EConvertError(QStringLiteral("'%1' debe ser un objeto").arg(QLatin1String(part)));
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const std::string name = upper(it.key());
            auto cn = columnName.find(name);
            if (!sqltext::isIdentifier(name) || cn == columnName.end())
                throw DbError("El campo " + it.key() + " no existe en la tabla " + table);
            // Only the columns the program edits are written (never a secret);
            // the original values only locate the row.
            if (std::strcmp(part, "values") == 0)
                if (const std::string why = deltaPolicy_.columnRefusal(table, name); !why.empty()) throw Refused(why);
            auto ft = fieldTypes.find(name);
            Variant v = ft != fieldTypes.end() ? wire::decodeCell(*it, ft->second) : plainCell(*it);
            if (const std::string why = cellRefusal(name, columnType[cn->second], v); !why.empty()) throw DbError(why);
            out.push_back({cn->second, std::move(v)});
        }
        return out;
    };

    c.setClientScope(session.scope);
    c.begin();
    int applied = 0;
    json errors = json::array();
    bool aborted = false;
    // A delta of one row needs no savepoint: the transaction is the row's,
    // rolled back whole when the row fails. When the row is an insert, or
    // is located by the table's whole primary key (at most one row changes)
    // and is not a note's deletion (its files follow in the same
    // transaction), the engine may end the transaction with its statement,
    // in the same round trip: a row that changed nothing committed nothing.
    const bool single = delta.size() == 1;
    bool ended = false;  // the transaction is over (committed with its statement, or rolled back)
    auto rowFailed = [&] {
        if (single) {
            c.rollback();
            ended = true;
            return;
        }
        c.rollbackTo("ZOR_ROW");
        c.release("ZOR_ROW");
    };
    try {
        for (std::size_t index = 0; index < delta.size(); ++index) {
            const json& change = delta[index];
            if (!single) c.savepoint("ZOR_ROW");
            try {
                if (!change.is_object() || !change.contains("kind") || !change["kind"].is_string())
                    throw rtl::EConvertError(QStringLiteral("cambio sin 'kind'"));
                const std::string kind = change["kind"].get<std::string>();
                const auto values = decodePart(change, "values");
                const auto original = decodePart(change, "original");
                // Rows of the session's companies only: the company a row has
                // and the one it gets must both be in the scope.
                if (companyTable) {
                    auto check = [&](const std::vector<std::pair<std::string, Variant>>& part, bool required) {
                        bool found = false;
                        for (const auto& [col, v] : part) {
                            if (upper(col) != "COD_EMPR") continue;
                            found = true;
                            int company = 0;
                            if (!companyOf(v, company))
                                throw DbError("El valor del campo COD_EMPR no es un código de empresa: \"" + str(v) + "\"");
                            if (!scope.count(company))
                                throw DbError("La empresa " + std::to_string(company) + " no está entre las empresas permitidas al usuario " +
                                              trim(session.user) + "; el registro no se modificó");
                        }
                        if (required && !found) throw DbError("Falta el valor de la empresa (COD_EMPR) del registro");
                    };
                    const std::string k = change.value("kind", std::string());
                    check(values, k == "insert");
                    check(original, k != "insert");
                }
                std::string stmt;
                VariantArray params;
                // Values come from cells the client typed loosely: each placeholder
                // takes its column's type where the engine needs it.
                auto ph = [&](const Variant& v, const std::string& col) {
                    params.push_back(v);
                    return backend_->typedPlaceholder(int(params.size()), columnType[col]);
                };
                auto where = [&](bool withChanged) {
                    std::string w;
                    std::set<std::string> used;
                    // Null-safe: a null original is IS NULL, any other value
                    // an equality the table's indexes serve (PostgreSQL
                    // uses none for IS NOT DISTINCT FROM: every delta row
                    // would scan its table).
                    auto add = [&](const std::string& col, const Variant& v) {
                        if (!used.insert(upper(col)).second) return;
                        const std::string q = quoteIdent(col);
                        w += (w.empty() ? " WHERE " : " AND ") + (v.isEmptyOrNull() ? q + " IS NULL" : q + " = " + ph(v, col));
                    };
                    for (const auto& k : pk) {
                        bool found = false;
                        for (const auto& [col, v] : original)
                            if (upper(col) == k) {
                                add(col, v);
                                found = true;
                            }
                        if (!found) throw DbError("Falta el valor original de la clave " + k);
                    }
                    if (pk.empty())  // no key known: the row is found by every original value
                        for (const auto& [col, v] : original) add(col, v);
                    if (companyTable)  // the row is found within its (checked) company
                        for (const auto& [col, v] : original)
                            if (upper(col) == "COD_EMPR") add(col, v);
                    if (withChanged)
                        for (const auto& [col, nv] : values)
                            for (const auto& [ocol, ov] : original)
                                if (ocol == col) add(col, ov);
                    if (w.empty()) throw DbError("No hay valores originales para ubicar el registro");
                    return w;
                };
                if (kind == "insert") {
                    if (values.empty()) throw DbError("Inserción sin valores");
                    std::string cols, vals;
                    for (const auto& [col, v] : values) {
                        cols += (cols.empty() ? "" : ", ") + quoteIdent(col);
                        vals += (vals.empty() ? "" : ", ") + ph(v, col);
                    }
                    stmt = "INSERT INTO " + storedTable + " (" + cols + ") VALUES (" + vals + ")";
                } else if (kind == "modify") {
                    if (values.empty()) {
                        if (!single) c.release("ZOR_ROW");
                        ++applied;
                        continue;
                    }
                    std::string set;
                    for (const auto& [col, v] : values) set += (set.empty() ? "" : ", ") + quoteIdent(col) + " = " + ph(v, col);
                    stmt = "UPDATE " + storedTable + " SET " + set;
                    stmt += where(true);
                } else if (kind == "delete") {
                    stmt = "DELETE FROM " + storedTable + where(false);
                } else {
                    throw rtl::EConvertError(QStringLiteral("tipo de cambio desconocido '%1'").arg(QString::fromStdString(kind)));
                }
                auto st = c.prepare(stmt, true);
                for (std::size_t i = 0; i < params.size(); ++i) st->bind(int(i) + 1, params[i]);
                const bool notesDelete = kind == "delete" && upper(table) == "GN_NOTAS";
                if (single && (kind == "insert" || tableKey) && !notesDelete && c.commitWithNextStatement()) ended = true;
                while (st->step()) {}
                if (kind != "insert" && st->changes() == 0) throw DbError("El registro fue modificado o eliminado por otro usuario");
                if (kind != "insert" && st->changes() > 1) throw DbError("La clave no identifica un único registro");
                // A note's files go with it, in the note's own savepoint: the
                // note and its files are deleted together or not at all.
                if (notesDelete) deleteNoteFiles(c, original);
                if (!single) c.release("ZOR_ROW");
                ++applied;
            } catch (const rtl::EConvertError& e) {
                rowFailed();
                errors.push_back({{"index", index}, {"message", "Cambio mal formado: " + e.message().toStdString()}});
            } catch (const std::runtime_error& e) {  // DbError, Refused
                rowFailed();
                errors.push_back({{"index", index}, {"message", std::string(e.what())}});
            }
            if (maxErrors >= 0 && int(errors.size()) > maxErrors) {
                aborted = true;
                break;
            }
        }
        if (aborted) {
            if (!ended) c.rollback();
            applied = 0;
        } else if (!ended) {
            c.commit();
        }
    } catch (...) {
        try {
            c.rollback();
        } catch (...) {}
        throw;
    }
    return {200, {{"applied", applied}, {"errors", std::move(errors)}}};
}

}  // namespace zorsrv
