/*
 * Works out which network endpoint serves a class on a given computer, and translates between
 * class ids and ProgIDs. The shared instance holds a table that reload() fills with built-in
 * classes and then overlays with the sections of an INI file. Lookups use the table as it stands;
 * refresh() is what notices a changed file. Class ids are stored in the form normClassId()
 * produces, so they can be compared with plain equality.
 */
#include "classregistry.h"

#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace remote {

bool Guid::isNull() const {
    if (d1 || d2 || d3) return false;
    for (auto b : d4)
        if (b) return false;
    return true;
}

QString Guid::toString() const {
    QString s = QStringLiteral("{%1-%2-%3-").arg(d1, 8, 16, QLatin1Char('0')).arg(d2, 4, 16, QLatin1Char('0')).arg(d3, 4, 16, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i) {
        // The first two bytes of d4 form the fourth group and the other six the last, giving the
        // 8-4-4-4-12 layout.
        if (i == 2) s += QLatin1Char('-');
        s += QStringLiteral("%1").arg(d4[i], 2, 16, QLatin1Char('0'));
    }
    s += QLatin1Char('}');
    return s.toUpper();
}

// Accepts the text with or without braces and in either letter case; anything else gives nullopt.
std::optional<Guid> Guid::parse(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}'))) t = t.mid(1, t.size() - 2);
    if (t.size() != 36) return std::nullopt;
    for (int i : {8, 13, 18, 23})
        if (t[i] != QLatin1Char('-')) return std::nullopt;
    const QString hex = QString(t).remove(QLatin1Char('-'));
    // Hyphens beyond the four expected ones also count towards the 36 characters, and show up here
    // as missing digits.
    if (hex.size() != 32) return std::nullopt;
    for (QChar c : hex)
        if (!((c >= '0' && c <= '9') || (c.toLower() >= 'a' && c.toLower() <= 'f'))) return std::nullopt;
    // All 32 characters are known to be hex digits by now, so the conversions cannot fail and `ok`
    // needs no check.
    Guid g;
    bool ok = true;
    g.d1 = hex.mid(0, 8).toUInt(&ok, 16);
    g.d2 = std::uint16_t(hex.mid(8, 4).toUInt(&ok, 16));
    g.d3 = std::uint16_t(hex.mid(12, 4).toUInt(&ok, 16));
    for (int i = 0; i < 8; ++i) g.d4[i] = std::uint8_t(hex.mid(16 + 2 * i, 2).toUInt(&ok, 16));
    return g;
}

namespace {
// Brings a GUID to upper case with braces, however it was written. Text that is no GUID is trimmed
// and upper-cased, so it still works as an identifier.
QString normClassId(const QString& classId) {
    auto g = Guid::parse(classId);
    return g ? g->toString() : classId.trimmed().toUpper();
}

QString defaultRegistryPath() {
    const QByteArray env = qgetenv("ZOR_CLASS_REGISTRY");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/orvane/classes.ini");
}
}  // namespace

Endpoint parseComputerName(const QString& computerName) {
    QString t = computerName.trimmed();
    Endpoint e;
    if (t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        e.tls = true;
        t = t.mid(8);
        if (t.endsWith(QLatin1Char('/'))) t.chop(1);
        if (t.isEmpty()) throw rtl::EOleException(QStringLiteral("Nombre de equipo inválido: '%1'").arg(computerName.trimmed()));
    }
    if (t.isEmpty()) {
        e.host = QStringLiteral("127.0.0.1");
        return e;
    }
    QString host = t;
    const int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && t.indexOf(QLatin1Char(':')) == colon) {
        host = t.left(colon).trimmed();
        bool ok = false;
        const uint port = t.mid(colon + 1).trimmed().toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            throw rtl::EOleException(QStringLiteral("Nombre de equipo inválido: '%1' (puerto no válido)").arg(t));
        e.port = std::uint16_t(port);
    }
    if (host.isEmpty() || host.contains(QLatin1Char(' ')) || host.contains(QLatin1Char('/')))
        throw rtl::EOleException(QStringLiteral("Nombre de equipo inválido: '%1'").arg(t));
    e.host = host;
    return e;
}

ClassRegistry& ClassRegistry::instance() {
    static ClassRegistry r;
    return r;
}

ClassRegistry::ClassRegistry() { reload(); }

namespace {
// Modification time and size together; a missing file gives an empty stamp, so its creation or
// removal counts as a change too.
QString stampOf(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.exists()) return {};
    return QString::number(fi.lastModified().toMSecsSinceEpoch()) + QLatin1Char('/') + QString::number(fi.size());
}
}  // namespace

void ClassRegistry::refresh() {
    const QString path = defaultRegistryPath();
    if (path != filePath_ || stampOf(path) != fileStamp_) reload();
}

// Rebuilds the table from nothing, so changes made through registerClass() and setClassTls() are
// lost unless the file holds them as well.
void ClassRegistry::reload() {
    entries_.clear();
    entries_.push_back(
        {QStringLiteral("KDulvar.KDulvarDmr"), QStringLiteral("{892AEB17-966F-449F-B417-2675417F8AE4}"), 8211, false, {}});
    entries_.push_back(
        {QStringLiteral("KDulvarBD.KDulvar"), QStringLiteral("{80598444-ECFA-4A5C-8B64-D7C8B5FC1DF1}"), 8212, false, {}});
    filePath_ = defaultRegistryPath();
    // Taken before reading, so a write that arrives during the read leaves a different stamp and
    // the next refresh() loads again.
    fileStamp_ = stampOf(filePath_);
    QFile f(filePath_);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QTextStream in(&f);
    QString section;
    QString progId, caFile;
    // -1 means the section did not give the setting, as does an empty progId or caFile; flush()
    // then keeps what the entry already has.
    int port = -1;
    int tls = -1;
    // Applies the section collected so far to its entry, adding one if the class is new. A section
    // for a built-in class that holds only "Port=9000" changes the port and keeps the ProgID.
    auto flush = [&] {
        if (section.isEmpty()) return;
        const QString cls = normClassId(section);
        Entry* e = nullptr;
        for (auto& x : entries_)
            if (x.classId == cls) e = &x;
        if (!e) {
            entries_.push_back({QString(), cls, 0, false, {}});
            e = &entries_.back();
        }
        if (!progId.isEmpty()) e->progId = progId;
        if (port >= 0) e->port = std::uint16_t(port);
        if (tls >= 0) e->tls = tls == 1;
        if (!caFile.isEmpty()) e->caFile = caFile;
    };
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A section is complete only when the next header appears, so it is stored before the
            // collected values are reset.
            flush();
            section = line.mid(1, line.size() - 2).trimmed();
            progId.clear();
            caFile.clear();
            port = -1;
            tls = -1;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" or with nothing before it, and settings that precede the first
        // section.
        if (eq <= 0 || section.isEmpty()) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key.compare(QLatin1String("ProgID"), Qt::CaseInsensitive) == 0) progId = value;
        else if (key.compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0)
            tls = (value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                   value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
                      ? 1
                      : 0;
        else if (key.compare(QLatin1String("CAFile"), Qt::CaseInsensitive) == 0)
            caFile = value;
        else if (key.compare(QLatin1String("Port"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const uint p = value.toUInt(&ok);
            // An unusable port such as 0 or 70000 is ignored, leaving the entry's port as it was.
            if (ok && p > 0 && p <= 65535) port = int(p);
        }
    }
    // The last section has no header after it to trigger this.
    flush();
}

// The result points into entries_, so it must not be kept across a reload().
const ClassRegistry::Entry* ClassRegistry::byClassId(const QString& classId) const {
    const QString cls = normClassId(classId);
    for (const auto& e : entries_)
        if (e.classId == cls) return &e;
    return nullptr;
}

QString ClassRegistry::progIdToClassId(const QString& progId) const {
    const QString p = progId.trimmed();
    // Entries created from a section without a ProgID have an empty one, which a blank search
    // would otherwise match.
    if (p.isEmpty()) return {};
    for (const auto& e : entries_)
        if (e.progId.compare(p, Qt::CaseInsensitive) == 0) return e.classId;
    return {};
}

QString ClassRegistry::classIdToProgId(const QString& classId) const {
    const Entry* e = byClassId(classId);
    return e ? e->progId : QString();
}

// 0 stands both for an unknown class and for a class without a port.
std::uint16_t ClassRegistry::defaultPort(const QString& classId) const {
    const Entry* e = byClassId(classId);
    return e ? e->port : 0;
}

// Raises when the class is unknown or when neither the computer name nor the class supplies a
// port.
Endpoint ClassRegistry::endpointFor(const QString& classId, const QString& computerName) const {
    const Entry* e = byClassId(classId);
    if (!e) throw rtl::EOleException(QStringLiteral("Clase no registrada: %1").arg(classId.isEmpty() ? QStringLiteral("(vacía)") : classId));
    Endpoint ep = parseComputerName(computerName);
    // A port in the computer name wins over the registered one.
    if (ep.port == 0) ep.port = e->port;
    if (e->tls) ep.tls = true;
    if (ep.tls) ep.caFile = e->caFile;
    if (ep.port == 0) throw rtl::EOleException(QStringLiteral("La clase %1 no tiene puerto registrado").arg(e->classId));
    return ep;
}

// Changes the table in memory only; an unknown class is ignored, not added.
void ClassRegistry::setClassTls(const QString& classId, bool tls, const QString& caFile) {
    const QString cls = normClassId(classId);
    for (auto& e : entries_)
        if (e.classId == cls) {
            e.tls = tls;
            e.caFile = caFile;
        }
}

void ClassRegistry::registerClass(const QString& progId, const QString& classId, std::uint16_t port) {
    const QString cls = normClassId(classId);
    for (auto& e : entries_)
        if (e.classId == cls) {
            // Registering a known class again replaces its ProgID and port but keeps its TLS
            // settings.
            e.progId = progId;
            e.port = port;
            return;
        }
    entries_.push_back({progId, cls, port, false, {}});
}

}  // namespace remote
