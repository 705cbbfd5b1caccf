// A provider open: the client's statement with its named parameters bound,
// run under the session's scope, its rows written as the data packet's text
// (packet.h). The mail sender's statement is the server's own copy.
#include "appserver.h"

#include "packet.h"
#include "request_util.h"
#include "sqltext.h"

#include "platform/remote/wire.h"

#include <sodium.h>

#include <algorithm>
#include <map>

namespace zorsrv {

using namespace request;
using namespace packet;
using rtl::Variant;
using rtl::VariantArray;

namespace {

struct BoundParams {
    std::string sql;  // rewritten with the backend's placeholders
    VariantArray values;
    std::vector<std::string> names;  // of the placeholders, in order
};

BoundParams bindNamed(const Backend& b, const std::string& sql, const json& params) {
    // The engine's own rules of literals: a ":X" inside $$...$$ or E'...'
    // is text on PostgreSQL, not a parameter.
    const auto refs = sqltext::findParams(sql, b.engineCode() == "PG" ? sqltext::Dialect::Postgres : sqltext::Dialect::Sqlite);
    const auto names = sqltext::distinctNames(refs);
    std::map<std::string, Variant> given;
    if (!params.is_null()) {
        if (!params.is_array()) fail(400, "Solicitud mal formada: 'params' debe ser una lista");
        for (const auto& p : params) {
            if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || !p.contains("value"))
                fail(400, "Solicitud mal formada: cada parámetro lleva 'name' y 'value'");
            const std::string name = upper(trim(p["name"].get<std::string>()));
            Variant v;
            try {
                v = wire::decodeVariant(p["value"]);
            } catch (const rtl::Exception& e) { fail(400, "Valor inválido del parámetro " + name + ": " + e.message().toStdString()); }
            if (v.isArray()) fail(400, "Valor inválido del parámetro " + name + ": una lista no es un valor");
            if (given.count(name)) fail(400, "El parámetro " + name + " se indicó dos veces");
            given[name] = v;
        }
    }
    for (const auto& [name, v] : given)
        if (std::find(names.begin(), names.end(), name) == names.end())
            fail(422, "El parámetro " + name + " no aparece en la sentencia", "EDatabaseError");
    BoundParams out;
    for (const auto& n : names) {
        auto it = given.find(n);
        if (it == given.end()) fail(422, "Falta el valor del parámetro " + n, "EDatabaseError");
        out.values.push_back(it->second);
    }
    out.names = names;
    out.sql = sqltext::rewrite(sql, refs, [&](int k) { return b.placeholder(k); });
    return out;
}

}  // namespace

Response AppServer::providerOpen(Connection& c, const json& req, const Session& session, const std::function<void()>& release) {
    const std::string sql = stringMember(req, "sql", true);
    const BoundParams bp = bindNamed(*backend_, sql, req.contains("params") ? req["params"] : json());
    const std::string mainTable = mainTableOf(req, sql);
    // The mailbox password (GN_USUAR.PAS_MBOX) leaves the server only through
    // the mail sender's statement, for the session's own user, decrypted.
    // Any other statement meets the engine's guard: on SQLite the column
    // reads as NULL, on PostgreSQL the client role cannot read it (refused).
    // The same statement for another user gives that user's name and address
    // and a NULL password (the notes send from another user's mailbox only
    // when it has one).
    const bool sender = mailbox::isSenderStatement(sql);
    bool ownMailbox = false;
    std::unique_ptr<Statement> st;
    if (sender) {
        const Variant& who = bp.values.at(0);
        ownMailbox = who.type() == rtl::VarType::String && upper(trim(str(who))) == upper(trim(session.user));
        st = c.prepare(mailbox::senderStatement(), false);
        // The own user: the session's code, whatever blanks the client added.
        st->bind(1, ownMailbox ? text(trim(session.user)) : who);
    } else {
        c.setClientScope(session.scope);
        st = c.prepare(bp.sql, true);
        st->setParameterNames(bp.names);
        for (std::size_t i = 0; i < bp.values.size(); ++i) st->bind(int(i) + 1, bp.values[i]);
    }

    const int n = st->columnCount();
    const std::size_t width = std::size_t(n);
    std::vector<ColumnInfo> cols;
    std::vector<TypeInfo> types;
    cols.reserve(width);
    types.reserve(width);
    bool allKnown = true;
    for (int i = 0; i < n; ++i) {
        cols.push_back(st->column(i));
        types.push_back(typeFromDecl(cols.back().declType));
        allKnown = allKnown && types.back().known;
    }
    // From here on `c` is not used when the rows are in memory: it serves
    // the next call while this one writes its packet.
    if (st->rowsInMemory()) release();
    // The packet is written as text directly: a tree of hundreds of thousands
    // of cells would cost more than reading them from the database.
    auto writeFields = [&](std::string& out) {
        out += "{\"fields\":[";
        for (int i = 0; i < n; ++i) {
            wire::FieldDesc f;
            f.name = QString::fromStdString(cols[i].name);
            f.type = types[i].type;
            f.size = (f.type == FieldType::String || f.type == FieldType::FixedChar) ? types[i].size : 0;
            f.required = cols[i].notNull;
            f.key = cols[i].primaryKey && !mainTable.empty() && upper(cols[i].table) == mainTable;
            if (i) out.push_back(',');
            out += wire::encodeFieldDesc(f).dump(-1, ' ', false, json::error_handler_t::replace);
        }
        out += "],\"rows\":[";
    };
    std::string out;
    if (allKnown && !sender) {
        // Every column has its declared type: each row goes into the text as
        // it is read, through one cell per column kept from row to row.
        writeFields(out);
        PacketWriter w;
        std::vector<Cell> cells(width);
        bool first = true;
        while (st->step()) {
            w.put(first ? "[" : kRowBreak);
            first = false;
            for (int i = 0; i < n; ++i) {
                Cell& cl = cells[std::size_t(i)];
                st->readCell(i, cl);
                if (i) w.put(',');
                appendCell(w, cl, types[std::size_t(i)].type);
            }
            w.put(']');
        }
        return w.finish(std::move(out));
    }

    // Expressions, and the mail sender's statement, need every row before the
    // first is written: the rows are kept, row after row in one table of cells.
    std::vector<Cell> cells;
    std::size_t count = 0;
    while (st->step()) {
        cells.resize(cells.size() + width);
        for (int i = 0; i < n; ++i) st->readCell(i, cells[count * width + std::size_t(i)]);
        ++count;
    }
    auto at = [&](std::size_t row, int column) -> Cell& { return cells[row * width + std::size_t(column)]; };
    // Wipes the decrypted passwords however this call ends.
    struct Wipe {
        std::vector<Cell>& cells;
        std::size_t width;
        int column;
        ~Wipe() {
            if (column < 0) return;
            for (std::size_t k = std::size_t(column); k < cells.size(); k += width) sodium_memzero(cells[k].s.data(), cells[k].s.size());
        }
    } wipe{cells, width, sender ? 2 : -1};
    if (sender) {
        // Column 2 is PAS_MBOX. Another user's, or a sealed one without a
        // key, reads as NULL; a value stored in clear before the key was
        // introduced is given as it is (to its own user only) until
        // --set-mailbox stores it sealed; a value that does not open under
        // the key is an error whose text says nothing of the value.
        for (std::size_t k = 0; k < count; ++k) {
            Cell& cl = at(k, 2);
            if (cl.kind == Cell::Kind::Null) continue;
            std::string plain;
            if (ownMailbox && !mailbox::isSealed(cl.s)) continue;
            if (!ownMailbox || !mailboxKey_) {
                sodium_memzero(cl.s.data(), cl.s.size());
                cl = Cell{};
                continue;
            }
            const bool ok = mailbox::open(*mailboxKey_, cl.s, trim(session.user), plain);
            sodium_memzero(cl.s.data(), cl.s.size());
            if (!ok) fail(422, "No se pudo descifrar la clave del buzón con la llave del servidor", "EDatabaseError");
            cl.kind = Cell::Kind::Text;
            cl.s = std::move(plain);
        }
    }
    // Expressions take their type from the values they produced.
    for (int i = 0; i < n; ++i) {
        if (types[std::size_t(i)].known) continue;
        bool anyReal = false, anyText = false, anyBlob = false, anyInt = false, wide = false;
        std::size_t maxLen = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const Cell& cl = at(k, i);
            switch (cl.kind) {
                case Cell::Kind::Integer:
                    anyInt = true;
                    wide = wide || cl.i < INT32_MIN || cl.i > INT32_MAX;
                    break;
                case Cell::Kind::Real: anyReal = true; break;
                case Cell::Kind::Text:
                    anyText = true;
                    maxLen = std::max(maxLen, utf16Length(cl.s));
                    break;
                case Cell::Kind::Blob: anyBlob = true; break;
                default: break;
            }
        }
        TypeInfo& t = types[std::size_t(i)];
        if (anyBlob) t.type = FieldType::Blob;
        else if (anyText) {
            t.type = FieldType::String;
            t.size = int(std::max<std::size_t>(maxLen, 1));
        } else if (anyReal)
            t.type = FieldType::Float;
        else if (anyInt)
            t.type = wide ? FieldType::LargeInt : FieldType::Integer;
        else {
            t.type = FieldType::String;
            t.size = 1;
        }
    }
    writeFields(out);
    PacketWriter w(sender);
    for (std::size_t k = 0; k < count; ++k) {
        w.put(k ? kRowBreak : "[");
        for (int i = 0; i < n; ++i) {
            if (i) w.put(',');
            appendCell(w, at(k, i), types[std::size_t(i)].type);
        }
        w.put(']');
    }
    return w.finish(std::move(out));
}

}  // namespace zorsrv
