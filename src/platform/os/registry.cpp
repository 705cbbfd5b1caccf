/*
 * Emulates registry keys and values on top of an INI file, one section per key path. An object
 * remembers only the path of its open key; each operation opens the store anew, so no content is
 * held between calls. openKey() has to succeed before values are read, written or deleted,
 * otherwise needOpen() raises.
 */
#include "registry.h"

#include "inifile.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFileInfo>

namespace os {

namespace {
// Gives "/Software/Orvane/" and "Software\Orvane" the same section name; a path of separators
// alone becomes empty, which callers treat as no key.
QString normalise(const QString& key) {
    QString k = key.trimmed();
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (k.startsWith(QLatin1Char('\\'))) k.remove(0, 1);
    while (k.endsWith(QLatin1Char('\\'))) k.chop(1);
    return k;
}

// A key also exists when only a deeper one is stored: "Software\Orvane\X" implies
// "Software\Orvane". The backslash added to the prefix keeps "Software\Orv" from matching.
bool keyIn(const IniFile& ini, const QString& k) {
    if (ini.sectionExists(k)) return true;
    const QString prefix = k + QLatin1Char('\\');
    for (const QString& s : ini.readSections())
        if (s.startsWith(prefix, Qt::CaseInsensitive)) return true;
    return false;
}

IniFile openStore() {
    const QString file = Registry::storeFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    return IniFile(file);
}
}  // namespace

QString Registry::storeFile() {
    const QString env = qEnvironmentVariable("ZOR_REGISTRY_FILE");
    if (!env.isEmpty()) return env;
    QString cfg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (cfg.isEmpty()) cfg = QDir::homePath() + QStringLiteral("/.config");
    return cfg + QStringLiteral("/orvane/registry.ini");
}

Registry::Registry() = default;

// On failure the key opened earlier, if there is one, stays open.
bool Registry::openKey(const QString& key, bool create) {
    const QString k = normalise(key);
    if (k.isEmpty()) return false;
    IniFile ini = openStore();
    if (!keyIn(ini, k)) {
        if (!create) return false;
        // A key without values is an empty section, so only its header line is appended.
        ini.setText(ini.text() + QLatin1Char('[') + k + QLatin1String("]\r\n"));
        ini.updateFile();
    }
    current_ = k;
    open_ = true;
    return true;
}

bool Registry::keyExists(const QString& key) const {
    const QString k = normalise(key);
    return !k.isEmpty() && keyIn(openStore(), k);
}

void Registry::closeKey() {
    current_.clear();
    open_ = false;
}

static void needOpen(bool open) {
    if (!open) throw rtl::EOSError(QStringLiteral("No hay una clave del registro abierta"));
}

QString Registry::readString(const QString& name) const {
    needOpen(open_);
    return openStore().readString(current_, name);
}

void Registry::writeString(const QString& name, const QString& value) {
    needOpen(open_);
    IniFile ini = openStore();
    ini.writeString(current_, name, value);
}

bool Registry::valueExists(const QString& name) const {
    needOpen(open_);
    return openStore().valueExists(current_, name);
}

bool Registry::deleteValue(const QString& name) {
    needOpen(open_);
    IniFile ini = openStore();
    // Checked first so that a missing value is reported as false and causes no write.
    if (!ini.valueExists(current_, name)) return false;
    ini.deleteKey(current_, name);
    return true;
}

}  // namespace os
