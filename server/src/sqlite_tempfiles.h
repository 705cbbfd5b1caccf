// The engine's temporary files (sorts that spill, materialized sub-queries,
// statement journals), all connections together, are bounded like its heap:
// a client statement that would write more answers an error instead of
// filling the disk within its timeout.
#pragma once

#include <cstdint>

namespace zorsrv {

// Name of the engine file layer that counts and bounds the temporary files;
// registered on the first call. Every other file passes through unchanged.
const char* boundedTempFiles();

// Bytes the temporary files of every connection hold now, and their bound
// (ZOR_SQLITE_TEMP_LIMIT_MB, default 2048 MB, read on the first call).
std::int64_t temporaryBytesInUse();
std::int64_t temporaryBytesLimit();

// True once since the last call when a write of this thread was refused for
// the bound: tells a full temporary space from a full disk.
bool takeTemporaryLimitHit();

}  // namespace zorsrv
