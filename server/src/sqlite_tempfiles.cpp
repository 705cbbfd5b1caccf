// A thin file layer over the engine's default one: temporary files are
// counted by the highest byte written (or the size they are given), and a
// write that would take every connection's temporary files past the bound is
// refused with SQLITE_FULL. Database, journal and WAL files are passed through.
#include "sqlite_tempfiles.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace zorsrv {

namespace {

constexpr int kTemporaryKinds = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;

std::atomic<std::int64_t> inUse{0};
std::int64_t limitBytes = 0;
thread_local bool limitHit = false;
sqlite3_vfs* base = nullptr;
sqlite3_vfs layer;

struct File {
    sqlite3_file head;   // what the engine sees
    sqlite3_file* real;  // the base layer's file, in the same allocation right after this
    bool temporary;
    std::int64_t counted;  // bytes of this file in inUse
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

// Takes the file to at least `end` bytes in the count; false when the bound says no.
bool grow(File* f, std::int64_t end) {
    if (!f->temporary || end <= f->counted) return true;
    const std::int64_t more = end - f->counted;
    std::int64_t now = inUse.load(std::memory_order_relaxed);
    do {
        if (now + more > limitBytes) {
            limitHit = true;
            return false;
        }
    } while (!inUse.compare_exchange_weak(now, now + more, std::memory_order_relaxed));
    f->counted = end;
    return true;
}

void shrink(File* f, std::int64_t end) {
    if (!f->temporary || end >= f->counted) return;
    inUse.fetch_sub(f->counted - end, std::memory_order_relaxed);
    f->counted = end;
}

int xClose(sqlite3_file* p) {
    auto* f = reinterpret_cast<File*>(p);
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    shrink(f, 0);
    return rc;
}
int xRead(sqlite3_file* p, void* buf, int amt, sqlite3_int64 off) { return real(p)->pMethods->xRead(real(p), buf, amt, off); }
int xWrite(sqlite3_file* p, const void* buf, int amt, sqlite3_int64 off) {
    auto* f = reinterpret_cast<File*>(p);
    if (!grow(f, off + amt)) return SQLITE_FULL;
    return f->real->pMethods->xWrite(f->real, buf, amt, off);
}
int xTruncate(sqlite3_file* p, sqlite3_int64 size) {
    auto* f = reinterpret_cast<File*>(p);
    const int rc = f->real->pMethods->xTruncate(f->real, size);
    if (rc == SQLITE_OK) shrink(f, size);
    return rc;
}
int xSync(sqlite3_file* p, int flags) { return real(p)->pMethods->xSync(real(p), flags); }
int xFileSize(sqlite3_file* p, sqlite3_int64* size) { return real(p)->pMethods->xFileSize(real(p), size); }
int xLock(sqlite3_file* p, int lock) { return real(p)->pMethods->xLock(real(p), lock); }
int xUnlock(sqlite3_file* p, int lock) { return real(p)->pMethods->xUnlock(real(p), lock); }
int xCheckReservedLock(sqlite3_file* p, int* out) { return real(p)->pMethods->xCheckReservedLock(real(p), out); }
int xFileControl(sqlite3_file* p, int op, void* arg) {
    auto* f = reinterpret_cast<File*>(p);
    // A size hint makes the file that long without a write: it counts, and a
    // hint past the bound is not passed on (the writes that follow are refused).
    if (op == SQLITE_FCNTL_SIZE_HINT && !grow(f, *static_cast<sqlite3_int64*>(arg))) return SQLITE_OK;
    return f->real->pMethods->xFileControl(f->real, op, arg);
}
int xSectorSize(sqlite3_file* p) { return real(p)->pMethods->xSectorSize(real(p)); }
int xDeviceCharacteristics(sqlite3_file* p) { return real(p)->pMethods->xDeviceCharacteristics(real(p)); }
int xShmMap(sqlite3_file* p, int page, int size, int extend, void volatile** out) {
    return real(p)->pMethods->xShmMap(real(p), page, size, extend, out);
}
int xShmLock(sqlite3_file* p, int offset, int n, int flags) { return real(p)->pMethods->xShmLock(real(p), offset, n, flags); }
void xShmBarrier(sqlite3_file* p) { real(p)->pMethods->xShmBarrier(real(p)); }
int xShmUnmap(sqlite3_file* p, int deleteFlag) { return real(p)->pMethods->xShmUnmap(real(p), deleteFlag); }
int xFetch(sqlite3_file* p, sqlite3_int64 off, int amt, void** out) { return real(p)->pMethods->xFetch(real(p), off, amt, out); }
int xUnfetch(sqlite3_file* p, sqlite3_int64 off, void* ptr) { return real(p)->pMethods->xUnfetch(real(p), off, ptr); }

// One table per version of the base layer's methods, so that the engine asks
// this layer only for what the base one can do.
sqlite3_io_methods methodsFor(int version) {
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = xClose;
    m.xRead = xRead;
    m.xWrite = xWrite;
    m.xTruncate = xTruncate;
    m.xSync = xSync;
    m.xFileSize = xFileSize;
    m.xLock = xLock;
    m.xUnlock = xUnlock;
    m.xCheckReservedLock = xCheckReservedLock;
    m.xFileControl = xFileControl;
    m.xSectorSize = xSectorSize;
    m.xDeviceCharacteristics = xDeviceCharacteristics;
    if (version >= 2) {
        m.xShmMap = xShmMap;
        m.xShmLock = xShmLock;
        m.xShmBarrier = xShmBarrier;
        m.xShmUnmap = xShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = xFetch;
        m.xUnfetch = xUnfetch;
    }
    return m;
}
const sqlite3_io_methods methods[3] = {methodsFor(1), methodsFor(2), methodsFor(3)};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* p, int flags, int* outFlags) {
    auto* f = reinterpret_cast<File*>(p);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->temporary = (flags & kTemporaryKinds) != 0;
    f->counted = 0;
    f->real->pMethods = nullptr;
    const int rc = base->xOpen(base, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK || !f->real->pMethods) {
        // The engine calls xClose only when pMethods is set.
        p->pMethods = f->real->pMethods ? &methods[0] : nullptr;
        return rc;
    }
    const int version = f->real->pMethods->iVersion;
    p->pMethods = &methods[version >= 3 ? 2 : version >= 2 ? 1
                                                           : 0];
    return rc;
}

std::int64_t limitFromEnvironment() {
    std::int64_t mb = 2048;
    if (const char* env = std::getenv("ZOR_SQLITE_TEMP_LIMIT_MB"); env && *env && std::atoll(env) > 0) mb = std::atoll(env);
    return mb * 1024 * 1024;
}

}  // namespace

const char* boundedTempFiles() {
    static std::once_flag once;
    std::call_once(once, [] {
        limitBytes = limitFromEnvironment();
        base = sqlite3_vfs_find(nullptr);
        layer = *base;
        layer.zName = "zor_bounded_temp";
        layer.szOsFile = int(sizeof(File)) + base->szOsFile;
        layer.xOpen = xOpen;
        layer.pNext = nullptr;
        sqlite3_vfs_register(&layer, 0);
    });
    return layer.zName;
}

std::int64_t temporaryBytesInUse() { return inUse.load(std::memory_order_relaxed); }
std::int64_t temporaryBytesLimit() {
    boundedTempFiles();
    return limitBytes;
}

bool takeTemporaryLimitHit() {
    const bool hit = limitHit;
    limitHit = false;
    return hit;
}

}  // namespace zorsrv
