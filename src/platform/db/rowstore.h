#pragma once
// The rows of a data set kept compact: each cell is its type (one byte) and
// eight bytes of value, rows after rows in blocks of a fixed number of rows
// (a table of hundreds of thousands of rows grows without copying itself
// into a buffer twice its size). Texts live once in a list of the store and a
// cell holds their position: a text equal to the one stored just before in
// the same column, and sharing its characters (the same text handed on, as a
// name repeated over detail rows), takes no new place. Byte strings and
// variant arrays are kept aside whole. What a cell reads back is the variant
// that was stored, of the same type and value.
#include "platform/rtl/variant.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace db {

class RowStore {
public:
    using Row = std::vector<rtl::Variant>;

    // Drops every row and text; rows have `width` cells from now on.
    void clear(std::size_t width);
    std::size_t width() const { return width_; }
    // Row ids handed out so far (erased rows included).
    std::size_t size() const { return rows_; }

    // Adds a row (cells past the width are dropped, missing ones are empty)
    // and answers its id.
    std::int64_t append(const Row& row);
    // Replaces the cells of a row.
    void assign(std::int64_t id, const Row& row);
    // Empties the cells of a row; the id stays taken.
    void erase(std::int64_t id);

    rtl::VarType type(std::int64_t id, std::size_t col) const { return rtl::VarType(tag(id, col)); }
    rtl::Variant cell(std::int64_t id, std::size_t col) const;
    Row row(std::int64_t id) const;
    // The text of a cell of type String, without a copy.
    const QString& text(std::int64_t id, std::size_t col) const { return texts_[std::size_t(bits(id, col))]; }
    // The number in a cell of type SmallInt, Integer, Int64 or Double.
    double number(std::int64_t id, std::size_t col) const;
    std::int64_t integer(std::int64_t id, std::size_t col) const;

private:
    static constexpr std::size_t kBlockRows = 1024;
    struct Block {
        std::unique_ptr<std::uint64_t[]> bits;
        std::unique_ptr<std::uint8_t[]> tags;
    };
    std::uint8_t tag(std::int64_t id, std::size_t col) const {
        return blocks_[std::size_t(id) / kBlockRows].tags[(std::size_t(id) % kBlockRows) * width_ + col];
    }
    std::uint64_t bits(std::int64_t id, std::size_t col) const {
        return blocks_[std::size_t(id) / kBlockRows].bits[(std::size_t(id) % kBlockRows) * width_ + col];
    }
    void put(std::int64_t id, std::size_t col, const rtl::Variant& v);

    std::size_t width_ = 0;
    std::size_t rows_ = 0;
    std::vector<Block> blocks_;
    std::vector<QString> texts_;
    std::vector<rtl::Variant> others_;     // byte strings and arrays
    std::vector<std::uint32_t> lastText_;  // per column: the text stored last
};

}  // namespace db
