/*
 * Allocates, measures and frees UTF-16 strings that carry their byte length just before the first
 * character. The allocation starts at that prefix while callers hold a pointer to the text, so
 * freeing and measuring first step back to it.
 */
#include "zorbstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// The byte length must fit the 32-bit prefix.
constexpr std::uint32_t kMaxLen = (UINT32_MAX - kPrefix - sizeof(char16_t)) / sizeof(char16_t);

std::uint32_t* prefixOf(BSTR s) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(s) - kPrefix);
}

}  // namespace

extern "C" {

BSTR SysAllocStringLen(const char16_t* text, std::uint32_t len) {
    // The limit is 2147483644 units: their bytes, the 4-byte prefix and the 2-byte terminator
    // still fit in 32 bits.
    if (len > kMaxLen) return nullptr;
    const std::size_t bytes = std::size_t(len) * sizeof(char16_t);
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
    if (!block) return nullptr;
    const std::uint32_t byteLen = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &byteLen, kPrefix);
    auto* s = reinterpret_cast<char16_t*>(block + kPrefix);
    if (text)
        std::memcpy(s, text, bytes);
    else
        std::memset(s, 0, bytes);
    s[len] = u'\0';
    return s;
}

BSTR SysAllocString(const char16_t* text) {
    if (!text) return nullptr;
    std::size_t len = 0;
    while (text[len] != u'\0') ++len;
    // Checked before the cast, which would otherwise cut a longer length down to its low 32 bits.
    if (len > kMaxLen) return nullptr;
    return SysAllocStringLen(text, static_cast<std::uint32_t>(len));
}

void SysFreeString(BSTR s) {
    if (s) std::free(prefixOf(s));
}

std::uint32_t SysStringByteLen(BSTR s) {
    if (!s) return 0;
    std::uint32_t byteLen;
    std::memcpy(&byteLen, prefixOf(s), kPrefix);
    return byteLen;
}

std::uint32_t SysStringLen(BSTR s) {
    return SysStringByteLen(s) / sizeof(char16_t);
}

}  // extern "C"
