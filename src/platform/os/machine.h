#pragma once
// Facts about the machine and the session's user.
#include <QString>
#include <cstdint>

namespace os {

QString userName();      // OS user of the process
QString computerName();  // host name
// First IPv4 address of the host name as name resolution lists it; else the
// first non-loopback IPv4 interface address; else "127.0.0.1".
QString firstIPv4();

struct MemoryStatus {
    std::uint64_t totalPhysical = 0;      // bytes
    std::uint64_t availablePhysical = 0;  // bytes
    int memoryLoad = 0;                   // percent in use, 0..100
};
// From /proc/meminfo (MemTotal, MemAvailable).
MemoryStatus memoryStatus();
// Bytes free for the user on the file system holding `path`; -1 when unknown.
std::int64_t freeDiskSpace(const QString& path);

}  // namespace os
