// Running statements on PostgreSQL: each statement with what must precede
// it (BEGIN, the scope, a role switch, SAVEPOINT, RELEASE) in one pipeline,
// client statements on the client's link in a read-only transaction of
// their own, and the database's errors as the server's.
#include "pg_connection.h"

#include <utility>

namespace zorsrv::pg {

void PgConnection::execRaw(const std::string& sql) {
    std::string text;
    for (const auto& p : pending_) text += p + "; ";
    pending_.clear();
    text += sql;
    Result r(PQexec(conn_, text.c_str()));
    const auto st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) failed(conn_, r.get());
}

Result PgConnection::runStatement(const char* sql, bool client, int n, const Oid* types, const char* const* values, const int* lengths, const int* formats, PGconn** on) {
    if (client && !inTransaction_) {
        *on = ensureClient();
        return runClient(sql, n, types, values, lengths, formats);
    }
    reconnectIfLost();
    *on = conn_;
    if (inTransaction_ && client != deltaRole_) {
        pending_.push_back(client ? "SET LOCAL ROLE " + quoteIdent(opt_.deltaRole) : std::string("SET LOCAL ROLE NONE"));
        deltaRole_ = client;
    }
    std::vector<PipeItem> items;
    for (auto& p : pending_) items.push_back({PipeItem::Kind::Command, std::move(p)});
    pending_.clear();
    items.push_back({PipeItem::Kind::Statement, sql});
    const bool ending = std::exchange(commitNext_, false) && inTransaction_;
    if (ending) items.push_back({PipeItem::Kind::Command, "COMMIT"});
    Result r = pipeline(conn_, items, n, types, values, lengths, formats);
    const auto st = PQresultStatus(r.get());
    if (ending && (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)) {  // the statement and the COMMIT went through
        inTransaction_ = false;
        deltaRole_ = false;
    }
    return r;
}

[[noreturn]] void PgConnection::failed(PGconn* link, PGresult* r) {
    const std::string msg = messageOf(r, link);
    if (PQstatus(link) != CONNECTION_OK) {
        if (link == conn_) inTransaction_ = false;
        else
            clientBroken_ = true;
        throw ConnectionLost("Se perdió la conexión con la base de datos (" + msg + "); intente de nuevo");
    }
    throw DbError(msg);
}

Result PgConnection::runClient(const char* sql, int n, const Oid* types, const char* const* values, const int* lengths, const int* formats) {
    for (int attempt = 0;; ++attempt) {
        std::vector<PipeItem> items;
        if (clientDirty_) {
            items.push_back({PipeItem::Kind::Command, "DISCARD ALL"});
            items.push_back({PipeItem::Kind::Sync, {}});
            clientCache_.clear();  // DISCARD ALL drops the link's prepared statements
            clientScope_.reset();  // and its companies
        }
        // The link keeps the companies it was last given; they change with
        // the statement that needs others, in its transaction, so a failure
        // takes the change back with it.
        const bool rescope = clientScope_ != scope_;
        if (rescope) items.push_back({PipeItem::Kind::Command, scopeCommand(false)});
        clientScope_.reset();
        items.push_back({PipeItem::Kind::Statement, sql});
        bool cachedFailure = false;
        Result r = pipeline(client_, items, n, types, values, lengths, formats, &cachedFailure);
        const auto st = PQresultStatus(r.get());
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
            clientDirty_ = std::strncmp(PQcmdStatus(r.get()), "SELECT", 6) != 0;
            if (!clientDirty_ && PQtransactionStatus(client_) == PQTRANS_IDLE) clientScope_ = scope_;
            return r;
        }
        if (clientDirty_) clientBroken_ = true;  // the reset itself may have failed: open the link afresh next time
        // A failure inside BEGIN ... COMMIT leaves the transaction open
        // and aborted (a sync ends only an implicit one): end it now.
        if (!clientBroken_ && PQstatus(client_) == CONNECTION_OK && PQtransactionStatus(client_) != PQTRANS_IDLE) {
            Result back(PQexec(client_, "ROLLBACK"));
            if (PQresultStatus(back.get()) != PGRES_COMMAND_OK) clientBroken_ = true;
        }
        // A statement prepared by an earlier call fails once the tables it
        // reads changed their columns ("cached plan must not change result
        // type"): forgotten by now, it is prepared again, once. A read-only
        // statement in a transaction of its own has no effect to repeat.
        if (attempt == 0 && cachedFailure && !clientBroken_ && sqlState(r.get()) == "0A000") {
            ensureClient();
            continue;
        }
        return r;
    }
}

Result PgConnection::run(const char* sql, const std::vector<std::string>& params) {
    std::vector<const char*> v;
    for (const auto& p : params) v.push_back(p.c_str());
    PGconn* on = nullptr;
    Result r = runStatement(sql, false, int(v.size()), nullptr, v.data(), nullptr, nullptr, &on);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) failed(on, r.get());
    return r;
}

namespace {

// What a pipeline sends, in order: each unit answers with its results up to
// a null, a sync with a result of its own.
struct Unit {
    enum class Kind { Reset,    // DEALLOCATE ALL (the link's names start afresh)
                      Prepare,  // a named statement made from an item's text
                      Run,      // an item: by its name, or its text when unnamed
                      Sync } kind;
    const PipeItem* item = nullptr;
    std::string name;    // of a prepared statement; empty: sent as text
    bool fresh = false;  // prepared in this pipeline
};

// The cache's key: the text, and for the statement its parameter types
// (a named statement keeps the types it was prepared with).
std::string keyOf(const PipeItem& it, int n, const Oid* types) {
    std::string k = it.text;
    if (it.kind != PipeItem::Kind::Statement) return k;
    k.push_back('\0');
    k += std::to_string(n);
    for (int i = 0; types && i < n; ++i) {
        k.push_back(',');
        k += std::to_string(types[i]);
    }
    return k;
}

}  // namespace

Result PgConnection::pipeline(PGconn* link, const std::vector<PipeItem>& items, int n, const Oid* types, const char* const* values,
                              const int* lengths, const int* formats, bool* cachedFailure) {
    StatementCache& cache = link == conn_ ? serverCache_ : clientCache_;
    std::vector<Unit> units;
    units.reserve(items.size() * 2 + 3);
    // Past the limit, and only outside a transaction (DEALLOCATE fails in an
    // aborted one), the link's names are dropped, alone before a sync.
    if (cache.held >= StatementCache::kLimit && PQtransactionStatus(link) == PQTRANS_IDLE) {
        units.push_back({Unit::Kind::Reset, nullptr, {}, false});
        units.push_back({Unit::Kind::Sync, nullptr, {}, false});
        cache.clear();
    }
    std::vector<std::string> freshKeys;
    for (const auto& it : items) {
        if (it.kind == PipeItem::Kind::Sync) {
            units.push_back({Unit::Kind::Sync, &it, {}, false});
            continue;
        }
        if (it.text == "DISCARD ALL") {  // drops every name: never one itself
            units.push_back({Unit::Kind::Run, &it, {}, false});
            continue;
        }
        std::string key = keyOf(it, n, types);
        auto found = cache.names.find(key);
        if (found != cache.names.end()) {
            units.push_back({Unit::Kind::Run, &it, found->second, false});
            continue;
        }
        const std::string name = "zor_" + std::to_string(++cache.counter);
        ++cache.held;
        cache.names.emplace(key, name);
        freshKeys.push_back(std::move(key));
        units.push_back({Unit::Kind::Prepare, &it, name, true});
        units.push_back({Unit::Kind::Run, &it, name, true});
    }

    bool sent = PQenterPipelineMode(link) == 1;
    for (const auto& u : units) {
        if (!sent) break;
        const bool statement = u.item && u.item->kind == PipeItem::Kind::Statement;
        const int count = statement ? n : 0;
        switch (u.kind) {
            case Unit::Kind::Reset: sent = PQsendQueryParams(link, "DEALLOCATE ALL", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1; break;
            case Unit::Kind::Sync: sent = PQpipelineSync(link) == 1; break;
            case Unit::Kind::Prepare:
                sent = PQsendPrepare(link, u.name.c_str(), u.item->text.c_str(), count, statement ? types : nullptr) == 1;
                break;
            case Unit::Kind::Run:
                if (!u.name.empty())
                    sent = PQsendQueryPrepared(link, u.name.c_str(), count, statement ? values : nullptr, statement ? lengths : nullptr,
                                               statement ? formats : nullptr, 0) == 1;
                else
                    sent = PQsendQueryParams(link, u.item->text.c_str(), count, statement ? types : nullptr, statement ? values : nullptr,
                                             statement ? lengths : nullptr, statement ? formats : nullptr, 0) == 1;
                break;
        }
    }
    sent = sent && PQpipelineSync(link) == 1;
    if (!sent) abandonPipeline(link);
    // Results in order of sending: each unit's end with a null, each sync
    // with its own result.
    Result mine, error;
    std::size_t errorUnit = units.size();
    std::size_t syncs = 1;
    for (const auto& u : units) syncs += u.kind == Unit::Kind::Sync ? 1 : 0;
    for (std::size_t k = 0; k <= units.size() && PQstatus(link) == CONNECTION_OK;) {
        const bool sync = k == units.size() || units[k].kind == Unit::Kind::Sync;
        PGresult* raw = PQgetResult(link);
        if (!raw) {
            if (sync) break;  // only on a broken link: a sync always answers
            ++k;
            continue;
        }
        Result r(raw);
        const auto st = PQresultStatus(raw);
        if (st == PGRES_PIPELINE_SYNC) {
            --syncs;
            ++k;
            if (syncs == 0) break;
            continue;
        }
        if (st == PGRES_PIPELINE_ABORTED) continue;
        if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
            if (!error) {
                error = std::move(r);
                errorUnit = k;
            }
        } else if (k < units.size() && units[k].kind == Unit::Kind::Run && units[k].item->kind == PipeItem::Kind::Statement) {
            mine = std::move(r);
        }
    }
    if (error) {
        // Names made here may not exist (their pipeline failed); a failed
        // named statement is prepared again next time.
        for (const auto& k : freshKeys) cache.names.erase(k);
        if (errorUnit < units.size() && units[errorUnit].item && !units[errorUnit].fresh) {
            cache.names.erase(keyOf(*units[errorUnit].item, n, types));
            if (cachedFailure) *cachedFailure = units[errorUnit].item->kind == PipeItem::Kind::Statement;
        }
        // The names' reset failed: the link's state is unknown.
        if (errorUnit < units.size() && units[errorUnit].kind == Unit::Kind::Reset) {
            if (link == conn_) broken_ = true;
            else
                clientBroken_ = true;
        }
    }
    if (PQstatus(link) != CONNECTION_OK) {
        if (link == conn_) {
            inTransaction_ = false;
            broken_ = true;
        } else {
            clientBroken_ = true;
        }
        if (error) failed(link, error.get());
        throw ConnectionLost("Se perdió la conexión con la base de datos; intente de nuevo");
    }
    if (PQexitPipelineMode(link) != 1) abandonPipeline(link);
    if (error) return error;
    if (!mine) abandonPipeline(link);
    return mine;
}

[[noreturn]] void PgConnection::abandonPipeline(PGconn* link) {
    const std::string msg = messageOf(nullptr, link);
    if (link == conn_) {
        broken_ = true;
        inTransaction_ = false;
    } else {
        clientBroken_ = true;
    }
    throw ConnectionLost("Se perdió la conexión con la base de datos (" + msg + "); intente de nuevo");
}

void PgStatement::execute() {
    if (res_) return;
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const auto& p : params_) {
        types.push_back(p.type);
        values.push_back(p.null ? nullptr : p.value.data());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    PGconn* on = nullptr;
    Result r = conn_->runStatement(sql_.c_str(), client_, int(params_.size()), types.data(), values.data(), lengths.data(),
                                   formats.data(), &on);
    const auto st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        const std::string msg = messageOf(r.get(), on);
        const std::string state = sqlState(r.get());
        if (PQstatus(on) != CONNECTION_OK) conn_->failed(on, r.get());
        // Lack of rights (a grant, a revoked function, a row outside the
        // company scope) is the role doing its work: a refusal, like the
        // lexer's; so is a write in the client's read-only transaction.
        if (state == "42501") throw Refused("Sentencia no permitida: " + msg);
        if (state == "25006") throw Refused("Sentencia no permitida: las consultas de los clientes solo leen (" + msg + ")");
        if (state == "57014") throw DbError("La sentencia excedió el tiempo máximo de ejecución (" + msg + ")");
        throw DbError(msg);
    }
    res_ = std::move(r);
}

}  // namespace zorsrv::pg
