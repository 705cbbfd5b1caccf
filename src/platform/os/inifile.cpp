/*
 * Keeps INI text in memory as sections of lines, so that comments, blank lines and order survive a
 * read and a write. setText splits the text and setStrings parses it into Data, which the read and
 * write methods search by section and key without regard to case; text() puts it together again.
 * Methods that edit the contents call changed() afterwards, while loading does not. IniFile adds
 * the disk: reload decodes and parses the file, and updateFile writes text() back as UTF-8.
 */
#include "inifile.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <vector>

namespace os {

namespace {
// Either a key with its value, or any other line (comment, blank, text without a key) kept raw in
// value so that text() can give it back unaltered.
struct Line {
    bool entry = false;
    QString key;    // entries
    QString value;  // entries; the raw text for other lines
};
struct Section {
    QString name;
    std::vector<Line> lines;
};
bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

struct MemIniFile::Data {
    std::vector<Line> preamble;  // lines before the first section
    std::vector<Section> sections;

    // Returns a pointer into the vector, valid only until sections are added or removed. Only the
    // argument is trimmed, so names must be stored trimmed, as setStrings and writeString do.
    Section* find(const QString& name) {
        const QString n = name.trimmed();
        for (auto& s : sections)
            if (same(s.name, n)) return &s;
        return nullptr;
    }
    const Section* find(const QString& name) const { return const_cast<Data*>(this)->find(name); }
    static Line* findKey(Section& s, const QString& key) {
        const QString k = key.trimmed();
        for (auto& l : s.lines)
            if (l.entry && same(l.key, k)) return &l;
        return nullptr;
    }
};

QString decodeText(const QByteArray& bytes) {
    QByteArray b = bytes;
    // The byte order mark goes first; the Latin-1 fallback would otherwise turn it into three
    // characters before the first line.
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    // Stateless makes a sequence cut off at the end of the bytes an error instead of being held
    // for a next call. A lone 0xE9 is invalid UTF-8, for example, so the whole text is then read
    // as Latin-1, where it is "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8(b);
    if (!utf8.hasError()) return s;
    return QString::fromLatin1(b);
}

MemIniFile::MemIniFile() : d_(std::make_unique<Data>()) {}
MemIniFile::MemIniFile(const QString& text) : MemIniFile() { setText(text); }
MemIniFile::~MemIniFile() = default;
// Copies get their own Data, so editing one object leaves the other as it was.
MemIniFile::MemIniFile(const MemIniFile& o) : d_(std::make_unique<Data>(*o.d_)) {}
MemIniFile& MemIniFile::operator=(const MemIniFile& o) {
    if (this != &o) *d_ = *o.d_;
    return *this;
}

void MemIniFile::setText(const QString& text) {
    QString t = text;
    // The pairs go before the single CR, or each CR LF would become two line ends and add a blank
    // line.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    // The line end that closes the last line leaves an empty piece after the split: "a\n" gives
    // "a" and "". Dropping it keeps a blank line from being added at each load and save. Empty
    // text gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    setStrings(lines);
}

// Replaces the whole contents. Lines before the first section go to the preamble, which text()
// writes back but the lookups by section do not see.
void MemIniFile::setStrings(const QStringList& lines) {
    d_ = std::make_unique<Data>();
    Section* cur = nullptr;
    for (const QString& raw : lines) {
        const QString t = rtl::trim(raw);
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            const QString name = t.mid(1, t.size() - 2).trimmed();
            cur = d_->find(name);  // a repeated section continues the first one
            if (!cur) {
                d_->sections.push_back(Section{name, {}});
                cur = &d_->sections.back();
            }
            continue;
        }
        Line l;
        const int eq = int(t.indexOf(QLatin1Char('=')));
        // The first "=" divides the line, so "a=b=c" is key "a" with value "b=c". A line that
        // begins with "=" has no key and is kept raw.
        if (!t.isEmpty() && !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#')) && eq > 0) {
            l.entry = true;
            l.key = rtl::trim(t.left(eq));
            l.value = rtl::trim(t.mid(eq + 1));
            // With "a=1" and then "A=2" the value stays 1, and the second line is dropped, so it
            // is also gone from text().
            if (cur && Data::findKey(*cur, l.key)) continue;  // the first of repeated keys counts
        } else {
            l.value = raw;
        }
        (cur ? cur->lines : d_->preamble).push_back(l);
    }
}

// Lines end in CR LF whatever the input used, and entries come out as key=value without the spaces
// that stood around the "=".
QString MemIniFile::text() const {
    QString out;
    auto put = [&](const std::vector<Line>& lines) {
        for (const auto& l : lines) out += (l.entry ? l.key + QLatin1Char('=') + l.value : l.value) + QLatin1String("\r\n");
    };
    put(d_->preamble);
    for (const auto& s : d_->sections) {
        out += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        put(s.lines);
    }
    return out;
}

void MemIniFile::clear() {
    d_ = std::make_unique<Data>();
    changed();
}

QString MemIniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const Section* s = d_->find(section);
    if (!s) return def;
    const Line* l = Data::findKey(const_cast<Section&>(*s), key);
    return l ? l->value : def;
}

// A missing key is read as a null string and, like text that is not a number, gives def.
int MemIniFile::readInteger(const QString& section, const QString& key, int def) const {
    const QString v = readString(section, key, QString());
    std::int32_t r;
    return rtl::tryStrToInt(rtl::trim(v), r) ? r : def;
}

// Goes through readInteger: "2" is true, "0" is false, and a word such as "yes" gives def.
bool MemIniFile::readBool(const QString& section, const QString& key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void MemIniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QString k = key.trimmed();
    // A "=" in the key would not survive a reload: key "a=b" with value "c" would come back as key
    // "a" with value "b=c".
    if (k.isEmpty() || k.contains(QLatin1Char('=')) || section.trimmed().isEmpty())
        throw rtl::EOSError(QStringLiteral("Clave o sección no válida: [%1] %2").arg(section, key));
    QString v = value;
    // A line break would split the entry in two on the next parse, so each CR or LF becomes a
    // space; "x\r\ny" is stored with two.
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Section* s = d_->find(section);
    if (!s) {
        d_->sections.push_back(Section{section.trimmed(), {}});
        s = &d_->sections.back();
    }
    if (Line* l = Data::findKey(*s, k)) l->value = v;
    else {
        // After the last entry, before trailing blank lines of the section.
        auto at = s->lines.end();
        while (at != s->lines.begin() && !std::prev(at)->entry && rtl::trim(std::prev(at)->value).isEmpty()) --at;
        // Comment lines also stop the walk back: after "a=1", "; note" and two blank lines, the
        // new key goes in at index 2, right below the note.
        s->lines.insert(at, Line{true, k, v});
    }
    changed();
}

void MemIniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void MemIniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList MemIniFile::readSection(const QString& section) const {
    QStringList out;
    if (const Section* s = d_->find(section))
        for (const auto& l : s->lines)
            if (l.entry) out << l.key;
    return out;
}

QStringList MemIniFile::readSections() const {
    QStringList out;
    for (const auto& s : d_->sections) out << s.name;
    return out;
}

QStringList MemIniFile::readSectionValues(const QString& section) const {
    QStringList out;
    if (const Section* s = d_->find(section))
        for (const auto& l : s->lines)
            if (l.entry) out << l.key + QLatin1Char('=') + l.value;
    return out;
}

bool MemIniFile::sectionExists(const QString& section) const { return d_->find(section) != nullptr; }

bool MemIniFile::valueExists(const QString& section, const QString& key) const {
    const Section* s = d_->find(section);
    return s && Data::findKey(const_cast<Section&>(*s), key);
}

void MemIniFile::eraseSection(const QString& section) {
    const QString n = section.trimmed();
    const auto before = d_->sections.size();
    // The section's comments and blank lines go with it. changed() is called only if something was
    // removed.
    std::erase_if(d_->sections, [&](const Section& s) { return same(s.name, n); });
    if (d_->sections.size() != before) changed();
}

void MemIniFile::deleteKey(const QString& section, const QString& key) {
    Section* s = d_->find(section);
    if (!s) return;
    const QString k = key.trimmed();
    const auto before = s->lines.size();
    std::erase_if(s->lines, [&](const Line& l) { return l.entry && same(l.key, k); });
    if (s->lines.size() != before) changed();
}

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) { reload(); }

// A file that cannot be opened, such as one not yet created, gives empty contents and no error.
void IniFile::reload() {
    QFile f(fileName_);
    if (f.open(QIODevice::ReadOnly)) setText(decodeText(f.readAll()));
    else
        setStrings({});
}

void IniFile::updateFile() {
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure
    // before that leaves the old file as it was. Any failing step ends in EOSError.
    QSaveFile f(fileName_);
    if (!f.open(QIODevice::WriteOnly) || f.write(text().toUtf8()) < 0 || !f.commit())
        throw rtl::EOSError(QStringLiteral("No se pudo escribir el archivo '%1': %2").arg(fileName_, f.errorString()));
}

}  // namespace os
