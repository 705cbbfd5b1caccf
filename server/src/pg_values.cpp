// Values on PostgreSQL: parameters bound with their types, result values
// read as cells, the declared types of result columns and the catalog's
// facts about their tables.
#include "pg_connection.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

namespace zorsrv::pg {

namespace {

// Declared type text of a result column, in the words the server's type
// mapping reads (typeFromDecl); "" lets the server type it from its values.
std::string declTypeOf(Oid type, int typmod, bool fromTable) {
    switch (type) {
        case kBool: return "BOOLEAN";
        case kInt2: return "SMALLINT";
        case kInt4: return "INTEGER";
        case kInt8: return "BIGINT";
        case kFloat4:
        case kFloat8: return "DOUBLE PRECISION";
        case kNumeric:
            // The modifier is 4 plus the precision in the high 16 bits and the scale in the low
            // 16. NUMERIC(10,2) arrives as 655366: less 4 it is 655362, which is 10 * 65536 + 2. A
            // column without a modifier reports -1 and falls through to the plain name.
            if (typmod >= 4) {
                const int tm = typmod - 4;
                return "NUMERIC(" + std::to_string((tm >> 16) & 0xffff) + "," + std::to_string(tm & 0xffff) + ")";
            }
            return "NUMERIC";
        case kBpchar: return typmod >= 4 ? "CHAR(" + std::to_string(typmod - 4) + ")" : "CHAR(1)";
        case kVarchar:
            // The same offset of 4 applies to lengths, so a modifier of 54 gives VARCHAR(50).
            if (typmod >= 4) return "VARCHAR(" + std::to_string(typmod - 4) + ")";
            return fromTable ? "TEXT" : "";
        case kText: return fromTable ? "TEXT" : "";  // an expression's text: sized by its values
        case kUnknown: return "";
        case kTimestamp:
        // Both kinds share one declared type because cellOf cuts the zone off the values of the
        // second.
        case kTimestamptz: return "TIMESTAMP";
        case kDate: return "DATE";
        case kTime: return "TIME";
        case kBytea: return "BYTEA";
        default: return "";
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

// Text form of a value read in text format, as a cell.
Cell cellOf(const char* v, int len, Oid type) {
    // No branch yields a Null cell, so a caller must test for SQL NULL before it comes here.
    Cell c;
    switch (type) {
        case kInt2:
        case kInt4:
        case kInt8:
            c.kind = Cell::Kind::Integer;
            c.i = std::strtoll(v, nullptr, 10);
            return c;
        case kFloat4:
        case kFloat8:
            c.kind = Cell::Kind::Real;
            c.r = std::strtod(v, nullptr);  // also "NaN", "Infinity"
            return c;
        case kBool:
            c.kind = Cell::Kind::Integer;
            c.i = v[0] == 't' ? 1 : 0;
            return c;
        case kBytea: {
            c.kind = Cell::Kind::Blob;
            // Two hex digits make one byte after the "\x" mark: "\x4a6f" gives 4 * 16 + 10 = 74
            // and 6 * 16 + 15 = 111, the bytes "Jo". The test on k + 1 keeps the pair inside len.
            if (len >= 2 && v[0] == '\\' && v[1] == 'x')
                for (int k = 2; k + 1 < len; k += 2) c.s.push_back(char(hexValue(v[k]) * 16 + hexValue(v[k + 1])));
            return c;
        }
        case kTimestamp:
        case kTimestamptz:
        case kDate: {
            // ISO DateStyle: "2024-02-29 13:45:00[.fff][+zz]"; the wire form has a 'T'.
            c.kind = Cell::Kind::Text;
            c.s.assign(v, std::size_t(len));
            // A plain date is exactly 10 characters long, so the size test leaves it alone and
            // keeps the index in range.
            if (c.s.size() > 10 && c.s[10] == ' ') c.s[10] = 'T';
            if (type == kTimestamptz) {
                // The search starts at 19, just past "2024-02-29T13:45:00", so the dashes of the
                // date can't match. "2024-02-29T13:45:00.5+02" becomes "2024-02-29T13:45:00.5":
                // the clock time stays as sent, with no conversion. A shorter text such as
                // "infinity" finds nothing and is kept whole.
                const auto z = c.s.find_first_of("+-", 19);
                if (z != std::string::npos) c.s.resize(z);
            }
            return c;
        }
        case kBpchar:
            // CHAR(n) comes padded with blanks, which are not part of the value
            // (they do not count in comparisons either): read as stored on SQLite.
            c.kind = Cell::Kind::Text;
            // A value made only of blanks ends as an empty Text cell, not as a Null one.
            c.s.assign(v, std::size_t(len));
            while (!c.s.empty() && c.s.back() == ' ') c.s.pop_back();
            return c;
        default:  // numeric stays decimal text (exact); text types as they are
            c.kind = Cell::Kind::Text;
            c.s.assign(v, std::size_t(len));
            return c;
    }
}

namespace {

std::string isoTimestamp(rtl::TDateTime t) {
    return rtl::fromTDateTime(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
}

// The amount is held in ten-thousandths and printed with integers alone, so no rounding enters:
// -50 gives "-0.0050". The sign is written apart because -50 / 10000 is 0 and would lose it.
// Adding 1 before negating, and again after, keeps the smallest 64-bit value from overflowing.
std::string currencyText(rtl::Currency cur) {
    const std::int64_t s = cur.scaled;
    const std::uint64_t a = s < 0 ? std::uint64_t(-(s + 1)) + 1 : std::uint64_t(s);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", s < 0 ? "-" : "", static_cast<unsigned long long>(a / 10000),
                  static_cast<unsigned long long>(a % 10000));
    return buf;
}

}  // namespace

std::vector<TableColumn> PgConnection::tableColumns(const std::string& table) {
    static const char* q =
        "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
        // The place in the primary key, from 1 (indkey counts from 0: its
        // first column would read as no key column at all).
        "COALESCE((SELECT k.n FROM pg_index i, unnest(i.indkey) WITH ORDINALITY AS k(attnum, n) "
        "WHERE i.indrelid = c.oid AND i.indisprimary AND k.attnum = a.attnum), 0) "
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "JOIN pg_attribute a ON a.attrelid = c.oid "
        "WHERE n.nspname = current_schema() AND c.relname = $1 AND c.relkind IN ('r', 'p') "
        "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
    // PostgreSQL folds unquoted names to lower case and the catalog stores them so, while the
    // match on relname is exact. A name that matches no table of the current schema gives an empty
    // list.
    const std::string name = lower(table);
    Result r = run(q, {name});
    std::vector<TableColumn> cols;
    for (int k = 0; k < PQntuples(r.get()); ++k) {
        TableColumn c;
        c.name = PQgetvalue(r.get(), k, 0);
        c.declType = PQgetvalue(r.get(), k, 1);
        c.notNull = PQgetvalue(r.get(), k, 2)[0] == 't';
        // For a primary key declared as (B, A), B reads 1 and A reads 2, whatever their order in
        // the table; a column outside the key reads 0.
        c.pkOrder = std::atoi(PQgetvalue(r.get(), k, 3));
        cols.push_back(std::move(c));
    }
    return cols;
}

// Asks the catalog once per table and answers from meta_ afterwards, so a result with twenty
// columns of one table costs one extra query. The reference points into meta_ and is good only
// while that entry stays there.
const TableMeta& PgConnection::tableMeta(Oid table) {
    auto it = meta_.find(table);
    if (it != meta_.end()) return it->second;
    static const char* q =
        "SELECT a.attnum, a.attname, a.attnotnull, c.relname, "
        "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary "
        "AND a.attnum = ANY (i.indkey)) "
        "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
        "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped";
    Result r = run(q, {std::to_string(table)});
    TableMeta m;
    for (int k = 0; k < PQntuples(r.get()); ++k) {
        m.name = PQgetvalue(r.get(), k, 3);
        // Keyed by attribute number, not by row position, because dropped columns leave gaps: a
        // table of three that lost its second has keys 1 and 3. PQftablecol reports the same
        // numbers, which lets column() look them up directly.
        m.columns[std::atoi(PQgetvalue(r.get(), k, 0))] = {PQgetvalue(r.get(), k, 1), PQgetvalue(r.get(), k, 2)[0] == 't',
                                                           PQgetvalue(r.get(), k, 4)[0] == 't'};
    }
    return meta_.emplace(table, std::move(m)).first->second;
}

void PgStatement::bind(int index, const rtl::Variant& v) {
    if (index < 1) throw DbError("Índice de parámetro inválido");
    // Parameters may be bound in any order: binding 3 first makes room for 1 and 2 as well.
    if (std::size_t(index) > params_.size()) params_.resize(std::size_t(index));
    Param& p = params_[std::size_t(index) - 1];
    // Binding an index again starts from a clean Param; otherwise the binary flag of an earlier
    // Bytes value would stay on a later text one.
    p = Param{};
    p.null = false;
    switch (v.type()) {
        case rtl::VarType::Empty:
        case rtl::VarType::Null: {
            p.null = true;
            // A null has no type of its own, so the parameter's name decides it. The names must
            // therefore be set before binding, as providerOpen does. Statements run through
            // query() or execute() set none, and their nulls go out with type 0.
            const std::string name = std::size_t(index) <= names_.size() ? names_[std::size_t(index) - 1] : std::string();
            if (name.rfind("PSM_", 0) == 0) p.type = kInt2;
            else if (name.rfind("PIN_", 0) == 0)
                p.type = kInt4;
            else if (name.rfind("PST_", 0) == 0)
                p.type = kText;
            else
                p.type = 0;  // typed by the statement
            break;
        }
        case rtl::VarType::Boolean:
            p.type = kBool;
            p.value = v.toBool() ? "t" : "f";
            break;
        case rtl::VarType::SmallInt:
            p.type = kInt2;
            p.value = std::to_string(v.toInt64());
            break;
        case rtl::VarType::Integer:
            p.type = kInt4;
            p.value = std::to_string(v.toInt64());
            break;
        case rtl::VarType::Int64:
            p.type = kInt8;
            p.value = std::to_string(v.toInt64());
            break;
        case rtl::VarType::Double: {
            const double d = v.toDouble();
            p.type = kFloat8;
            if (std::isnan(d)) p.value = "NaN";
            else if (std::isinf(d))
                p.value = d > 0 ? "Infinity" : "-Infinity";
            else {
                char buf[40];
                // Seventeen significant digits bring any finite double back to the same bits; 0.1
                // goes out as "0.10000000000000001".
                std::snprintf(buf, sizeof buf, "%.17g", d);
                p.value = buf;
            }
            break;
        }
        case rtl::VarType::Currency:
            p.type = kNumeric;
            p.value = currencyText(v.toCurrency());
            break;
        case rtl::VarType::String:
            p.type = kText;
            p.value = v.toString().toUtf8().toStdString();
            break;
        case rtl::VarType::DateTime:
            p.type = kTimestamp;
            p.value = isoTimestamp(v.toDateTime());
            break;
        case rtl::VarType::Bytes: {
            const QByteArray b = v.toBytes();
            p.type = kBytea;
            // The bytes travel raw, with no hex text. The value is assigned with its length, so a
            // zero byte inside does not end it.
            p.binary = true;
            p.value.assign(b.constData(), std::size_t(b.size()));
            break;
        }
        // bindNamed already answers 400 to a list sent by a client; this stops one that comes from
        // the server's own statements.
        case rtl::VarType::Array: throw Refused("un parámetro no puede ser una lista de valores");
    }
}

ColumnInfo PgStatement::column(int i) const {
    // The column facts are read from the result, so the statement has to run first. Every
    // parameter must be bound before the first call, which is why providerOpen binds and only then
    // asks for columns.
    const_cast<PgStatement*>(this)->execute();
    PGresult* r = res_.get();
    ColumnInfo c;
    c.name = PQfname(r, i);
    // Unquoted names come back folded to lower case; the suite's are upper case.
    if (lower(c.name) == c.name) c.name = upper(c.name);
    // An expression belongs to no table: PQftable gives InvalidOid and PQftablecol gives 0. Such a
    // column keeps its name and declared type, and the table facts below stay at their defaults.
    const Oid table = PQftable(r, i);
    const int col = PQftablecol(r, i);
    c.declType = declTypeOf(PQftype(r, i), PQfmod(r, i), table != InvalidOid && col > 0);
    if (table != InvalidOid && col > 0) {
        const TableMeta& m = conn_->tableMeta(table);
        auto it = m.columns.find(col);
        if (it != m.columns.end()) {
            // Upper case lets providerOpen compare this with its main table when it marks key
            // fields. The origin is the column's real name even under an alias: "cod AS x" gives
            // the name X and the origin COD.
            c.table = upper(m.name);
            c.origin = upper(it->second.name);
            c.notNull = it->second.notNull;
            c.primaryKey = it->second.primaryKey;
        }
    }
    return c;
}

}  // namespace zorsrv::pg
