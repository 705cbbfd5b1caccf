#pragma once
// A provider open's answer written as JSON text directly: the field types of
// the columns, the writer of the text and each cell written into it.
#include "appserver.h"
#include "backend.h"

#include "platform/remote/wire.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorsrv::packet {

using wire::FieldType;

// The field type of a column, from its declared type; `known` is false for
// an expression (no declared type), which is typed from its values.
struct TypeInfo {
    FieldType type = FieldType::String;
    int size = 0;
    bool known = false;
};

TypeInfo typeFromDecl(const std::string& declType);

// The length in UTF-16 code units (a field's size, as the client's strings
// count it) of a UTF-8 text.
std::size_t utf16Length(const std::string& s);

// The text of a data packet, written into pieces of memory of its own and put
// together once at the end: most cells are a few characters long, appending
// each to a string would cost more than writing it, and a string grown to
// tens of megabytes would be copied into new memory each time it outgrew its own.
class PacketWriter {
public:
    // A writer of secrets (decrypted passwords) wipes its memory at the end.
    explicit PacketWriter(bool secret = false) : secret_(secret) {}
    ~PacketWriter() {
        if (secret_)
            for (auto& piece : pieces_) sodium_memzero(piece.data.get(), piece.size);
    }
    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;

    // Room for n characters at the returned pointer; wrote() tells where they end.
    char* room(std::size_t n) {
        if (std::size_t(end_ - p_) >= n) return p_;
        if (!pieces_.empty()) pieces_.back().used = std::size_t(p_ - pieces_.back().data.get());
        // Small for the first piece (most packets are a few rows), larger for each next one.
        const std::size_t size = std::max(pieces_.empty() ? kFirstPiece : std::min(kPiece, pieceSize_ * 2), n);
        pieceSize_ = size;
        pieces_.push_back({std::make_unique_for_overwrite<char[]>(size), size, 0});
        p_ = pieces_.back().data.get();
        end_ = p_ + size;
        return p_;
    }
    void wrote(char* end) { p_ = end; }
    void put(char c) {
        *room(1) = c;
        ++p_;
    }
    void put(std::string_view s) {
        if (s.empty()) return;
        char* p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        p_ = p + s.size();
    }
    // Everything written, appended to `out`.
    void appendTo(std::string& out) {
        if (pieces_.empty()) return;
        pieces_.back().used = std::size_t(p_ - pieces_.back().data.get());
        std::size_t total = out.size();
        for (const auto& piece : pieces_) total += piece.used;
        out.reserve(total);
        for (const auto& piece : pieces_) out.append(piece.data.get(), piece.used);
    }

    // The answer: `head` (the fields and the start of the rows), the rows
    // written here, and the packet's end.
    Response finish(std::string head) {
        put("]}");
        appendTo(head);
        Response res;
        res.raw = std::move(head);
        return res;
    }

private:
    static constexpr std::size_t kFirstPiece = std::size_t(16) << 10, kPiece = std::size_t(1) << 20;
    struct Piece {
        std::unique_ptr<char[]> data;
        std::size_t size, used;
    };
    bool secret_;
    std::vector<Piece> pieces_;
    char* p_ = nullptr;
    char* end_ = nullptr;
    std::size_t pieceSize_ = 0;
};

// Between two rows of a packet: a line break after the comma lets the client
// find where rows begin without reading the texts, and read a large packet in
// pieces at once (wire::decodeOpenAnswer).
constexpr std::string_view kRowBreak = ",\n[";


// A cell written straight into the answer's text, as its field type shows it.
void appendCell(PacketWriter& w, const Cell& c, FieldType t);

}  // namespace zorsrv::packet
