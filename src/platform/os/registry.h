#pragma once
// The current user's registry hive, kept in one INI-style file per user:
// $XDG_CONFIG_HOME/orvane/registry.ini (~/.config/orvane/registry.ini), or the
// file named by env ZOR_REGISTRY_FILE. A key path such as
// "Software\Orvane\CoSymUndoAsq" is one section; values are its entries. Keys
// and value names are matched ignoring case. The file is read again by every
// openKey and written atomically after every change, so two processes (or two
// instances in one process) see each other's writes.
#include <QString>

namespace os {

class Registry {
public:
    Registry();
    // Opens `key` (backslash path, leading "\" optional); with `create` a missing
    // key is created. False when it does not exist and create is off.
    bool openKey(const QString& key, bool create);
    bool keyExists(const QString& key) const;
    void closeKey();
    const QString& currentKey() const { return current_; }

    // Value access on the open key; reading a missing value gives "".
    // Raises rtl::EOSError when no key is open or the file cannot be written.
    QString readString(const QString& name) const;
    void writeString(const QString& name, const QString& value);
    bool valueExists(const QString& name) const;
    bool deleteValue(const QString& name);

    static QString storeFile();

private:
    QString current_;
    bool open_ = false;
};

}  // namespace os
