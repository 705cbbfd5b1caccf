/*
 * Answers questions about the user, host, memory and disk by asking the system afresh on each
 * call. The functions share no state and raise nothing themselves: when a source fails they fall
 * back to another one or to a fixed value.
 */
#include "machine.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace os {

QString userName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    const QString u = qEnvironmentVariable("USER");
    return u.isEmpty() ? qEnvironmentVariable("LOGNAME") : u;
}

QString computerName() { return QHostInfo::localHostName(); }

QString firstIPv4() {
    // The resolver's answer for the own host name, in its order.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    return QStringLiteral("127.0.0.1");
}

MemoryStatus memoryStatus() {
    MemoryStatus m;
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly)) return m;
    std::uint64_t freeKb = 0;
    bool haveAvailable = false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // simplified() folds the padding into single blanks, so "MemTotal:   8000 kB" splits into
        // name, number and unit.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        const std::uint64_t kb = parts[1].toULongLong();
        if (parts[0] == "MemTotal:") m.totalPhysical = kb * 1024;
        else if (parts[0] == "MemAvailable:") {
            m.availablePhysical = kb * 1024;
            haveAvailable = true;
        } else if (parts[0] == "MemFree:")
            freeKb = kb;
    }
    // Without a MemAvailable line the free memory stands in, which is lower because it leaves out
    // reclaimable cache.
    if (!haveAvailable) m.availablePhysical = freeKb * 1024;
    if (m.totalPhysical > 0) {
        // The values are unsigned, so a plain subtraction would wrap round if available exceeded
        // total.
        const std::uint64_t used = m.totalPhysical > m.availablePhysical ? m.totalPhysical - m.availablePhysical : 0;
        // Adding half the total rounds to the nearest percent: total 8000 and used 5000 give
        // (500000 + 4000) / 8000 = 63.
        m.memoryLoad = int((used * 100 + m.totalPhysical / 2) / m.totalPhysical);
    }
    return m;
}

std::int64_t freeDiskSpace(const QString& path) {
    struct statvfs st {};
    if (statvfs(QFile::encodeName(path).constData(), &st) != 0) return -1;
    // f_bavail leaves out blocks reserved for root, and is counted in units of f_frsize, not
    // f_bsize.
    return std::int64_t(st.f_bavail) * std::int64_t(st.f_frsize);
}

}  // namespace os
