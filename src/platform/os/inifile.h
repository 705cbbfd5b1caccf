#pragma once
// Windows-style initialisation files: "[Section]" lines and "Key=Value" lines.
// Sections and keys are found ignoring letter case and keep the spelling they
// were first written with; comment lines (";" or "#") and blank lines are kept
// in place. Input may use CRLF or LF and be UTF-8 or, when not valid UTF-8,
// Latin-1; output is UTF-8 with CRLF line ends.
#include <QString>
#include <QStringList>

#include <memory>

namespace os {

class MemIniFile {
public:
    MemIniFile();
    explicit MemIniFile(const QString& text);
    virtual ~MemIniFile();
    MemIniFile(const MemIniFile&);
    MemIniFile& operator=(const MemIniFile&);

    // Replaces the whole content with `text` / with the lines.
    void setText(const QString& text);
    void setStrings(const QStringList& lines);
    QString text() const;
    void clear();

    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    // The value with the standard decimal conversion; `def` when missing or not an integer.
    int readInteger(const QString& section, const QString& key, int def = 0) const;
    // "0" is false, any other integer is true; `def` when missing or not an integer.
    bool readBool(const QString& section, const QString& key, bool def = false) const;
    virtual void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);  // "1" / "0"

    QStringList readSection(const QString& section) const;        // keys in file order
    QStringList readSections() const;                             // section names in file order
    QStringList readSectionValues(const QString& section) const;  // "Key=Value" lines
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    virtual void eraseSection(const QString& section);
    virtual void deleteKey(const QString& section, const QString& key);

protected:
    virtual void changed() {}

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

// File-backed: reads the file when constructed (a missing file is empty) and
// writes it back, atomically, after every change, as the runtime's TIniFile
// does; updateFile() writes it again on demand. A file that cannot be written
// raises rtl::EOSError "No se pudo escribir el archivo '<file>': <reason>".
class IniFile : public MemIniFile {
public:
    explicit IniFile(QString fileName);
    const QString& fileName() const { return fileName_; }
    // Reads the file again, dropping nothing that was written (writes are saved at once).
    void reload();
    void updateFile();

protected:
    void changed() override { updateFile(); }

private:
    QString fileName_;
};

// Decodes file bytes: UTF-8 (with or without BOM) when valid, else Latin-1.
QString decodeText(const QByteArray& bytes);

}  // namespace os
