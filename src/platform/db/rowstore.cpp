/*
 * Packs variants into a 64-bit word and a type tag per cell and rebuilds them on reading. Writes
 * all go through put and variants are read back through cell, so the two must agree on the coding
 * of each type. Texts, byte strings and arrays sit in side lists that only grow until clear, even
 * when cells are overwritten or erased. Cell positions are computed from the width, so clear has
 * to set it before rows are appended.
 */
#include "rowstore.h"

#include <cstring>
#include <limits>

namespace db {

using rtl::Variant;
using rtl::VarType;

namespace {

constexpr std::uint32_t kNoText = std::numeric_limits<std::uint32_t>::max();

// Copies the bit pattern instead of converting the number, so 1.5 keeps its fraction and doubleOf
// restores the same double.
std::uint64_t bitsOf(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double doubleOf(std::uint64_t b) {
    double d = 0;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Two texts a cell may hold for one another: equal, and both null or both not.
bool sameText(const QString& a, const QString& b) {
    // Null and empty texts are kept apart because a cell must read back what was stored. Comparing
    // the pointers first spares the character comparison when both share their data.
    return a.size() == b.size() && a.isNull() == b.isNull() && (a.constData() == b.constData() || a == b);
}

}  // namespace

void RowStore::clear(std::size_t width) {
    width_ = width;
    rows_ = 0;
    blocks_.clear();
    texts_.clear();
    others_.clear();
    lastText_.assign(width, kNoText);
}

std::int64_t RowStore::append(const Row& row) {
    const std::int64_t id = std::int64_t(rows_);
    if (rows_ % kBlockRows == 0) {
        Block b;
        // The words start uninitialised, which holds only because append calls assign at once and
        // assign writes every cell of the row.
        b.bits = std::make_unique_for_overwrite<std::uint64_t[]>(kBlockRows * width_);
        b.tags = std::make_unique<std::uint8_t[]>(kBlockRows * width_);
        blocks_.push_back(std::move(b));
    }
    ++rows_;
    assign(id, row);
    return id;
}

void RowStore::assign(std::int64_t id, const Row& row) {
    const std::size_t n = std::min(width_, row.size());
    for (std::size_t c = 0; c < n; ++c) put(id, c, row[c]);
    // Cells the row lacks are written too; otherwise a replaced row would keep its old values
    // there.
    for (std::size_t c = n; c < width_; ++c) put(id, c, Variant());
}

void RowStore::erase(std::int64_t id) {
    for (std::size_t c = 0; c < width_; ++c) put(id, c, Variant());
}

void RowStore::put(std::int64_t id, std::size_t col, const Variant& v) {
    Block& b = blocks_[std::size_t(id) / kBlockRows];
    // With 5 columns, row 1030 and column 2 fall in block 1, row 6 of it, at 6 * 5 + 2 = 32.
    const std::size_t at = (std::size_t(id) % kBlockRows) * width_ + col;
    const VarType t = v.type();
    std::uint64_t bits = 0;
    switch (t) {
        case VarType::Empty:
        case VarType::Null: break;
        case VarType::Boolean: bits = v.toBool() ? 1 : 0; break;
        case VarType::SmallInt:
        // Widening through the signed type keeps the sign, so -1 reads back as -1 both in cell and
        // in integer().
        case VarType::Integer: bits = std::uint64_t(std::int64_t(v.toInt())); break;
        case VarType::Int64: bits = std::uint64_t(v.toInt64()); break;
        case VarType::Currency: bits = std::uint64_t(v.toCurrency().scaled); break;
        case VarType::Double: bits = bitsOf(v.toDouble()); break;
        case VarType::DateTime: bits = bitsOf(v.toDateTime()); break;
        case VarType::String: {
            QString s = v.toString();
            std::uint32_t& last = lastText_[col];
            // Only the column's latest text is compared: in an empty store, "A", "A", "B", "A" in
            // one column take positions 0, 0, 1, 2.
            if (last == kNoText || !sameText(texts_[last], s)) {
                last = std::uint32_t(texts_.size());
                texts_.push_back(std::move(s));
            }
            bits = last;
            break;
        }
        case VarType::Bytes:
        case VarType::Array:
            bits = others_.size();
            others_.push_back(v);
            break;
    }
    b.bits[at] = bits;
    b.tags[at] = std::uint8_t(t);
}

Variant RowStore::cell(std::int64_t id, std::size_t col) const {
    const std::uint64_t b = bits(id, col);
    switch (VarType(tag(id, col))) {
        case VarType::Empty: return Variant();
        case VarType::Null: return Variant::null();
        case VarType::Boolean: return Variant(b != 0);
        case VarType::SmallInt: return Variant(std::int16_t(std::int64_t(b)));
        case VarType::Integer: return Variant(std::int32_t(std::int64_t(b)));
        case VarType::Int64: return Variant(std::int64_t(b));
        case VarType::Currency: return Variant(rtl::Currency{std::int64_t(b)});
        case VarType::Double: return Variant(doubleOf(b));
        case VarType::DateTime: return Variant::dateTime(doubleOf(b));
        case VarType::String: return Variant(texts_[std::size_t(b)]);
        case VarType::Bytes:
        case VarType::Array: return others_[std::size_t(b)];
    }
    return Variant();
}

RowStore::Row RowStore::row(std::int64_t id) const {
    Row r;
    r.reserve(width_);
    for (std::size_t c = 0; c < width_; ++c) r.push_back(cell(id, c));
    return r;
}

double RowStore::number(std::int64_t id, std::size_t col) const {
    const std::uint64_t b = bits(id, col);
    // Every tag but Double is read as a signed integer, so the caller must check the type first: a
    // String cell would give its position in texts_.
    return VarType(tag(id, col)) == VarType::Double ? doubleOf(b) : double(std::int64_t(b));
}

std::int64_t RowStore::integer(std::int64_t id, std::size_t col) const { return std::int64_t(bits(id, col)); }

}  // namespace db
