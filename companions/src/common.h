#pragma once
// Helpers shared by the companion libraries' sources (compiled into each).
#include "platform/bstr/zorbstr.h"

#include <QString>

namespace companion {

inline QString text(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

// Frees the BSTR in *out (if any) and stores a fresh copy of value.
inline void storeBstr(BSTR* out, const QString& value) {
    if (!out) return;
    BSTR fresh = SysAllocStringLen(reinterpret_cast<const char16_t*>(value.utf16()), uint32_t(value.size()));
    if (!fresh) return;
    SysFreeString(*out);
    *out = fresh;
}

}  // namespace companion
