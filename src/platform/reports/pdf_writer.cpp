/*
 * Writes a PDF report to a device, with several threads drawing and compressing pages while one
 * thread puts them out in page order. writeDocument hands prepared pages to workers; each worker
 * draws into its own PageContent, which turns rectangles, lines, glyph runs and images into PDF
 * operators. Fonts and pictures are registered in one Resources object under a mutex, so pages
 * share them by name. The glyphs that pages report are merged by the writing thread. After the
 * last page come the font subsets, the pictures, the shared resources, the page tree and the
 * cross-reference table.
 */
#include "pdf_writer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QGlyphRun>
#include <QHash>
#include <QIODevice>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainterPath>
#include <QRawFont>
#include <QSet>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace reports::pdf {

namespace {

// Numbers in content streams: at most `decimals` decimals (up to 6), no exponent.
void num(QByteArray& out, double v, int decimals = 2) {
    // Indexed directly by `decimals`, so a caller must stay within 0 to 6.
    static constexpr long long scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const long long scale = scales[decimals];
    // Rounding first and then working in integers means a carry needs no special case, and a tiny
    // negative value becomes plain 0: -0.001 at two decimals rounds to n = 0, so no "-0" is
    // written.
    long long n = std::llround(v * double(scale));
    if (n < 0) {
        out.append('-');
        n = -n;
    }
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n / scale);
    (void)ec;
    out.append(buf, end - buf);
    long long frac = n % scale;
    if (frac) {
        char digits[6];
        int count = decimals;
        // Digits are filled from the right, which keeps leading zeros: 1.05 has frac 5 and gives
        // "05". Trailing zeros are then dropped, so 1.50 ends as "1.5"; frac is not zero here, so
        // at least one digit remains.
        for (int i = decimals - 1; i >= 0; --i, frac /= 10) digits[i] = char('0' + frac % 10);
        while (digits[count - 1] == '0') --count;
        out.append('.');
        out.append(digits, count);
    }
}

void integer(QByteArray& out, long long v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end - buf);
}

// Writes the low 16 bits as exactly four digits, the width that two-byte glyph codes and UTF-16
// units need.
void hex4(QByteArray& out, quint32 v) {
    static const char digits[] = "0123456789ABCDEF";
    const char s[4] = {digits[(v >> 12) & 15], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
    out.append(s, 4);
}

// Writes the three components and then the operator, "rg" for filling or "RG" for stroking.
// Components are scaled to rounded thousandths: 128 gives (128000 + 127) / 255 = 502, written
// "0.502". Alpha is not part of the output; opacity() deals with it.
void colour(QByteArray& out, const QColor& c, const char* op) {
    const QRgb rgb = c.rgb();
    for (int v : {qRed(rgb), qGreen(rgb), qBlue(rgb)}) {
        // Three decimals: 0, 1 or 0.xyz.
        const int m = (v * 1000 + 127) / 255;
        if (m == 0 || m == 1000) {
            out.append(m ? '1' : '0');
        } else {
            char d[5] = {'0', '.', char('0' + m / 100), char('0' + m / 10 % 10), char('0' + m % 10)};
            out.append(d, 5);
        }
        out.append(' ');
    }
    out.append(op);
    out.append('\n');
}

// Big-endian read, as font tables are stored. A read outside the data gives 0, so a missing or
// short table looks like a table of zeros and callers need no bounds check of their own.
quint16 u16(const QByteArray& b, qsizetype at) {
    if (at < 0 || at + 2 > b.size()) return 0;
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}
qint16 s16(const QByteArray& b, qsizetype at) { return qint16(u16(b, at)); }
quint32 u32(const QByteArray& b, qsizetype at) { return (quint32(u16(b, at)) << 16) | u16(b, at + 2); }
// Unlike the readers this does not check bounds: the caller must know that the bytes exist.
void put16(QByteArray& b, qsizetype at, quint16 v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xFF);
}
void put32(QByteArray& b, qsizetype at, quint32 v) {
    put16(b, at, quint16(v >> 16));
    put16(b, at + 2, quint16(v & 0xFFFF));
}
void append16(QByteArray& b, quint16 v) {
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}
void append32(QByteArray& b, quint32 v) {
    append16(b, quint16(v >> 16));
    append16(b, quint16(v & 0xFFFF));
}

// Sums the table as big-endian 32-bit words, wrapping on overflow. A tail shorter than four bytes
// counts as if padded with zeros, which agrees with the zero padding that subsetTrueType writes
// after each table.
quint32 checksum(const QByteArray& t) {
    quint32 sum = 0;
    for (qsizetype i = 0; i < t.size(); i += 4) {
        quint32 v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 8) | (i + k < t.size() ? quint8(t[i + k]) : 0);
        sum += v;
    }
    return sum;
}

QByteArray deflate(const char* data, qsizetype size, int level) {
    // compressBound gives the largest size the result can have, so one call is enough; compress2
    // then sets `len` to the real size and the array is cut to it. The zlib format produced is
    // what /FlateDecode expects.
    uLongf len = compressBound(uLong(size));
    QByteArray out(qsizetype(len), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data), uLong(size), level) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    out.resize(qsizetype(len));
    return out;
}

// The PostScript name of a font (name id 6), else its family without blanks.
QString postScriptName(const QByteArray& name, const QRawFont& f) {
    // The table starts with a 6-byte header, followed by records of 12 bytes each; string offsets
    // in the records count from `strings`. The first record that yields a usable name wins.
    const int count = u16(name, 2), strings = u16(name, 4);
    for (int i = 0; i < count; ++i) {
        const qsizetype rec = 6 + i * 12;
        const int platform = u16(name, rec), encoding = u16(name, rec + 2), id = u16(name, rec + 6);
        const int len = u16(name, rec + 8), off = u16(name, rec + 10);
        // Skips other names, and records whose text would run past the end of the table.
        if (id != 6 || strings + off + len > name.size()) continue;
        QString s;
        if (platform == 3 && encoding == 1) {
            for (int k = 0; k + 1 < len; k += 2) s.append(QChar(u16(name, strings + off + k)));
        } else if (platform == 1) {
            s = QString::fromLatin1(name.constData() + strings + off, len);
        } else {
            continue;
        }
        // Keeps printable ASCII without the PDF delimiters, because the result is written
        // unescaped after a slash, where a blank or a bracket would end the name.
        QString clean;
        for (QChar c : s)
            if (c.unicode() > 32 && c.unicode() < 127 && !QStringLiteral("()<>[]{}/%#").contains(c)) clean.append(c);
        if (!clean.isEmpty()) return clean;
    }
    QString family = f.familyName().remove(' ');
    const QString style = f.styleName().remove(' ');
    if (!style.isEmpty() && style != QLatin1String("Regular")) family += '-' + style;
    return family.isEmpty() ? QStringLiteral("Font") : family;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fonts and pictures the pages share, registered from any worker.

class Resources {
public:
    struct Font {
        QRawFont raw;
        // Divisor for font units, kept at 16 or more by fontId.
        int unitsPerEm = 1000;
        QByteArray name;                  // in the shared resources, from what the font is: the same in every run
        std::vector<double> widths;       // by glyph id, in whole thousandths of an em
        std::map<quint32, QString> used;  // glyph id -> the text it shows (writer thread only)
        // No TrueType outlines to embed (a CFF or Type 1 face): its glyphs
        // are drawn as their outlines, so that they show as painted.
        bool outlines = false;
    };
    struct Image {
        QImage image;  // ARGB32
        QByteArray name;
    };

    int fontId(const QRawFont& raw) {
        // Held for the whole lookup and registration, so two workers that meet the same font
        // together still get one entry and one id.
        std::lock_guard lock(mutex_);
        // The head table goes into the key to tell apart font files that share family, style and
        // weight. The pixel size is left out, so one font used at several sizes is embedded once.
        const QByteArray head = raw.fontTable("head");
        const QString key = raw.familyName() + '|' + raw.styleName() + '|' + QString::number(int(raw.weight())) + '|' +
                            QString::number(int(raw.style())) + '|' + QString::number(qHash(head));
        if (auto it = fontKeys_.find(key); it != fontKeys_.end()) return it->second;
        auto f = std::make_unique<Font>();
        f->raw = raw;
        f->name = uniqueName("F", QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1));
        // A missing head table reads as 0; the lower limit keeps the divisions by unitsPerEm
        // valid.
        f->unitsPerEm = std::max<int>(16, u16(head, 18));
        f->outlines = raw.fontTable("glyf").isEmpty() || raw.fontTable("loca").isEmpty();
        const QByteArray hhea = raw.fontTable("hhea"), hmtx = raw.fontTable("hmtx"), maxp = raw.fontTable("maxp");
        // The hmtx table may hold fewer entries than there are glyphs. Glyphs beyond `metrics`
        // repeat the last advance, which is why `last` lives outside the loop. An advance of 1139
        // at 2048 units per em becomes 556.15, stored as 556.
        const int metrics = u16(hhea, 34), glyphs = std::max<int>(u16(maxp, 4), metrics);
        f->widths.resize(std::size_t(glyphs));
        double last = 0;
        for (int g = 0; g < glyphs; ++g) {
            // Whole numbers, as text extraction tools are used to: the
            // positions in the page's content say where each glyph really goes.
            if (g < metrics) last = std::round(u16(hmtx, qsizetype(g) * 4) * 1000.0 / f->unitsPerEm);
            f->widths[std::size_t(g)] = last;
        }
        fonts_.push_back(std::move(f));
        const int id = int(fonts_.size()) - 1;
        fontKeys_.emplace(key, id);
        return id;
    }
    // Stable once registered: workers read the widths without the lock.
    const Font& font(int id) {
        // The lock covers access to the vector, which another worker may be growing. The Font
        // itself sits behind a unique_ptr, so the reference stays good when the vector moves its
        // elements.
        std::lock_guard lock(mutex_);
        return *fonts_[std::size_t(id)];
    }

    // Looks the picture up in two steps: by cache key, which is cheap, then by a digest of its
    // pixels, which finds equal pictures held in separate QImage objects.
    int imageId(const QImage& img) {
        std::lock_guard lock(mutex_);
        if (auto it = imageKeys_.find(img.cacheKey()); it != imageKeys_.end()) return it->second;
        // Another copy of a picture already seen is the same picture.
        QCryptographicHash h(QCryptographicHash::Sha1);
        // One common format makes equal pictures hash equally whatever format they came in, and
        // lets writeDocument read the stored rows as QRgb.
        const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
        // The size is hashed too, since a 2 x 8 and a 4 x 4 picture could have the same run of
        // pixel bytes.
        h.addData(QByteArray::number(argb.width()) + 'x' + QByteArray::number(argb.height()));
        for (int y = 0; y < argb.height(); ++y)
            h.addData(QByteArrayView(reinterpret_cast<const char*>(argb.constScanLine(y)), qsizetype(argb.width()) * 4));
        const QByteArray digest = h.result();
        int id;
        if (auto it = imageContent_.find(digest); it != imageContent_.end()) {
            id = it.value();
        } else {
            images_.push_back({argb, uniqueName("Im", digest)});
            id = int(images_.size()) - 1;
            imageContent_.insert(digest, id);
        }
        imageKeys_.emplace(img.cacheKey(), id);  // cache keys are never handed out twice
        return id;
    }

    // Returns a copy: images_ holds its entries by value, so a reference could dangle once another
    // worker adds a picture.
    QByteArray imageName(int id) {
        std::lock_guard lock(mutex_);
        return images_[std::size_t(id)].name;
    }

    // The writer thread, once every worker is done: by name, so that the
    // objects come in the same order whichever thread met them first.
    std::vector<Font*> fonts() {
        std::vector<Font*> out;
        for (auto& f : fonts_) out.push_back(f.get());
        std::sort(out.begin(), out.end(), [](const Font* a, const Font* b) { return a->name < b->name; });
        return out;
    }
    // The pointers lead into images_ itself and hold as long as no further picture is registered.
    // Like fonts(), this takes no lock and relies on the pages being finished.
    std::vector<const Image*> images() const {
        std::vector<const Image*> out;
        for (const auto& i : images_) out.push_back(&i);
        std::sort(out.begin(), out.end(), [](const Image* a, const Image* b) { return a->name < b->name; });
        return out;
    }
    // Writable access for the writing thread, which fills `used` while workers may still be
    // registering fonts; hence the lock around the vector access.
    Font& fontForMerge(int id) {
        std::lock_guard lock(mutex_);
        return *fonts_[std::size_t(id)];
    }

private:
    // A resource name from a digest of what it names; another one is told
    // apart by a suffix.
    QByteArray uniqueName(const char* prefix, const QByteArray& digest) {
        // Four digest bytes give eight hex digits after the prefix. If that name is taken, "_2",
        // "_3" and so on are tried until the insert succeeds. The caller must already hold mutex_.
        QByteArray name = prefix + digest.left(4).toHex();
        for (int n = 2; !names_.insert(name).second; ++n) name = prefix + digest.left(4).toHex() + '_' + QByteArray::number(n);
        return name;
    }

    // Guards the containers below. The opacity flags are outside it: they are atomics, so workers
    // can set them without waiting.
    std::mutex mutex_;
    std::set<QByteArray> names_;
    std::vector<std::unique_ptr<Font>> fonts_;
    std::unordered_map<QString, int> fontKeys_;
    std::unordered_map<qint64, int> imageKeys_;
    QHash<QByteArray, int> imageContent_;
    std::vector<Image> images_;

public:
    // Opacities used for filling and for stroking, by alpha value: each one
    // a graphics state of the shared resources.
    std::array<std::atomic<bool>, 256> fillAlpha{}, strokeAlpha{};
};

// ---------------------------------------------------------------------------
// Page content

struct PageContent::D {
    Resources* res;
    QByteArray out;
    // Glyphs this worker met for the first time, with their text; the worker moves them into its
    // Job after each page.
    std::vector<GlyphText> newGlyphs;
    // Per worker, kept across the pages it builds.
    QHash<QRawFont, int> fontIds;
    // Indexed by the shared font id. Entries stay null for fonts that only other workers have
    // used.
    std::vector<const Resources::Font*> fonts;
    std::vector<QSet<quint32>> known;  // glyphs already reported, by font
    // Image names by cache key, so a picture repeated across pages, such as a logo, takes the
    // shared lock once per worker.
    std::unordered_map<qint64, QByteArray> imageNames;
    // Graphics state of the page being built.
    QRgb fill = 0, stroke = 0;
    bool hasFill = false, hasStroke = false;
    int fillOpacity = 255, strokeOpacity = 255;
    // -1 stands for "not set on this page", so the first pen writes both its width and its join.
    double width = -1;
    int join = -1;

    // Selects a graphics state named after the alpha value, for example "/Fa128 gs", and flags
    // that value so that writeDocument defines the state under the same name. Tracking starts at
    // 255 because a page begins fully opaque, so opaque drawing needs no operator.
    void opacity(int& current, int alpha, std::array<std::atomic<bool>, 256>& used, const char* prefix) {
        if (current == alpha) return;
        current = alpha;
        used[std::size_t(alpha)] = true;
        out.append(prefix);
        integer(out, alpha);
        out.append(" gs\n");
    }
    void setFill(const QColor& c) {
        // The comparison includes alpha, so a change of opacity alone also gets through. Repeated
        // colours write nothing, which keeps long tables small.
        if (hasFill && fill == c.rgba()) return;
        hasFill = true;
        fill = c.rgba();
        colour(out, c, "rg");
        opacity(fillOpacity, c.alpha(), res->fillAlpha, "/Fa");
    }
    void setPen(const Pen& p) {
        if (!hasStroke || stroke != p.color.rgba()) {
            hasStroke = true;
            stroke = p.color.rgba();
            colour(out, p.color, "RG");
            opacity(strokeOpacity, p.color.alpha(), res->strokeAlpha, "/Sa");
        }
        if (width != p.width) {
            width = p.width;
            num(out, p.width);
            out.append(" w\n");
        }
        // PDF line joins: 0 is mitred, 2 is bevelled.
        const int j = p.miter ? 0 : 2;
        if (join != j) {
            join = j;
            integer(out, j);
            out.append(" j\n");
        }
    }
    int fontId(const QRawFont& raw) {
        // First look without any lock. Raw fonts that differ in size are separate keys here but
        // can lead to the same shared id.
        if (auto it = fontIds.constFind(raw); it != fontIds.constEnd()) return it.value();
        const int id = res->fontId(raw);
        fontIds.insert(raw, id);
        // Ids are handed out across all workers, so a new one may skip ahead: a worker that knows
        // font 0 may next get 3, leaving 1 and 2 empty.
        if (std::size_t(id) >= fonts.size()) {
            fonts.resize(std::size_t(id) + 1, nullptr);
            known.resize(std::size_t(id) + 1);
        }
        fonts[std::size_t(id)] = &res->font(id);
        return id;
    }
    // Which text each glyph of the run shows: code points whose own glyph it
    // is, else (ligatures, composed marks) the code points up to the next
    // glyph's own one.
    void mapGlyphs(int id, const QRawFont& raw, const QList<quint32>& glyphs, QStringView text) {
        struct Cp {
            QStringView s;
            quint32 glyph;
        };
        std::vector<Cp> cps;
        for (qsizetype i = 0; i < text.size();) {
            // A surrogate pair counts as one code point; a lone surrogate is taken by itself.
            const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
            quint32 g[2] = {0, 0};
            int count = 2;
            if (!raw.glyphIndexesForChars(text.data() + i, int(n), g, &count)) count = 0;
            // A code point without a glyph gets 0, the missing-glyph id.
            cps.push_back({text.mid(i, n), count > 0 ? g[0] : 0});
            i += n;
        }
        auto& seen = known[std::size_t(id)];
        // The first code point not yet given to a glyph. It normally moves forward in step with
        // the glyphs.
        std::size_t j = 0;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const quint32 g = glyphs[i];
            QString t;
            if (j < cps.size() && cps[j].glyph == g) {
                t = cps[j++].s.toString();
            } else {
                // Out of step, so the whole text is searched from its start; this covers glyphs
                // whose order differs from that of the text. Matching then goes on after the place
                // found.
                std::size_t k = 0;
                while (k < cps.size() && cps[k].glyph != g) ++k;
                if (k < cps.size()) {
                    t = cps[k].s.toString();
                    j = k + 1;
                } else if (j < cps.size()) {
                    // No code point has this glyph, so it takes the text up to the next glyph's
                    // own code point, or to the end after the last glyph. In "office" drawn as o,
                    // ffi, c, e, the second glyph starts at j = 1, k stops at the c (4), and the
                    // text becomes "ffi".
                    k = j + 1;
                    while (k < cps.size() && (i + 1 >= glyphs.size() || cps[k].glyph != glyphs[i + 1])) ++k;
                    for (; j < k; ++j) t += cps[j].s;
                }
            }
            // The first text found for a glyph stays. A glyph left without text is not marked as
            // seen, so a later run can still supply it.
            if (t.isEmpty() || seen.contains(g)) continue;
            seen.insert(g);
            newGlyphs.push_back({id, g, t});
        }
    }
};

PageContent::PageContent(Resources& resources) : d_(std::make_unique<D>()) { d_->res = &resources; }
PageContent::~PageContent() = default;

QByteArray& PageContent::bytes() { return d_->out; }
std::vector<PageContent::GlyphText>& PageContent::newGlyphs() { return d_->newGlyphs; }

// Must run before each page, because every page starts from PDF's default graphics state and
// remembered colours or widths would suppress operators the new page needs. The font, glyph and
// image caches stay, since they are not tied to a page.
void PageContent::reset() {
    d_->out.clear();
    d_->newGlyphs.clear();
    d_->hasFill = d_->hasStroke = false;
    d_->fillOpacity = d_->strokeOpacity = 255;
    d_->width = -1;
    d_->join = -1;
}

namespace {

// "x y " of a point (or of a size), with `decimals` decimals at most.
void appendPair(QByteArray& o, double x, double y, int decimals = 2) {
    num(o, x, decimals);
    o.append(' ');
    num(o, y, decimals);
    o.append(' ');
}

// "x y w h re" and the operator that paints it.
void appendRect(QByteArray& o, const QRectF& r, const char* paint) {
    appendPair(o, r.x(), r.y());
    appendPair(o, r.width(), r.height());
    o.append("re ").append(paint).append('\n');
}

}  // namespace

void PageContent::fillRect(const QRectF& r, const QColor& color) {
    // Leaves before setFill, so an invisible rectangle neither changes the colour state nor
    // registers an opacity.
    if (color.alpha() == 0) return;
    d_->setFill(color);
    appendRect(d_->out, r, "f");
}

void PageContent::strokeRect(const QRectF& r, const Pen& pen) {
    d_->setPen(pen);
    appendRect(d_->out, r, "S");
}

void PageContent::line(const QPointF& a, const QPointF& b, const Pen& pen) {
    d_->setPen(pen);
    QByteArray& o = d_->out;
    appendPair(o, a.x(), a.y());
    o.append("m ");
    appendPair(o, b.x(), b.y());
    o.append("l S\n");
}

// Draws a run as selectable text, or as filled shapes when the font cannot be embedded. Positions
// come from the layout; the text serves just to record what each glyph means for searching and
// copying.
void PageContent::glyphs(const QPointF& origin, const QGlyphRun& run, QStringView text, const QColor& color) {
    const QList<quint32> ids = run.glyphIndexes();
    if (ids.isEmpty()) return;
    const QList<QPointF> pos = run.positions();
    const QRawFont raw = run.rawFont();
    const int id = d_->fontId(raw);
    const Resources::Font& font = *d_->fonts[std::size_t(id)];
    if (font.outlines) {
        glyphOutlines(origin, run, color);
        return;
    }
    const auto& seen = d_->known[std::size_t(id)];
    // One unknown glyph is enough to map the whole run, since ligatures can be resolved only in
    // context. Runs made of known glyphs skip that work.
    for (quint32 g : ids)
        if (!seen.contains(g)) {
            d_->mapGlyphs(id, raw, ids, text);
            break;
        }
    const double size = raw.pixelSize();
    d_->setFill(color);
    QByteArray& o = d_->out;
    o.append("BT /");
    o.append(font.name);
    o.append(' ');
    num(o, size, 6);
    o.append(" Tf\n");
    bool open = false, inString = false;
    // `expected` is where a viewer will place the next glyph by adding up widths. It has to follow
    // the same widths that writeDocument puts into the font's /W array.
    double lineY = 0, expected = 0;
    // A painter places glyphs on a grid of 1/64 device pixel, rounding
    // towards zero (the text engine's fixed point): so do the glyphs here.
    auto grid = [](double v) { return std::trunc(v * 64) / 64; };
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const double x = grid(origin.x() + pos[i].x()), y = grid(origin.y() + pos[i].y());
        // Starts a new text matrix for the first glyph and whenever the baseline moves. Small
        // differences are ignored so that noise does not split the string.
        if (!open || std::abs(y - lineY) > 0.005) {
            if (inString) o.append('>');
            if (open) o.append("] TJ\n");
            // The page's own matrix points y downwards, which would mirror the letters; the -1
            // turns them upright again.
            o.append("1 0 0 -1 ");
            // Six decimals hold any multiple of 1/64 exactly (1/64 = 0.015625), so the grid
            // position survives being written.
            num(o, x, 6);
            o.append(' ');
            num(o, y, 6);
            o.append(" Tm [<");
            open = inString = true;
            lineY = y;
            expected = x;
        } else if (const double delta = x - expected; std::abs(delta) > 0.005) {
            // Where the layout put the glyph, not where the widths would.
            if (inString) o.append('>');
            // TJ numbers are thousandths of the font size and are subtracted from the position,
            // hence the minus sign. A glyph 0.6 to the right of where it was expected, at size 12,
            // gives -0.6 * 1000 / 12 = -50.
            num(o, -delta * 1000 / size, 3);
            o.append('<');
            inString = true;
            expected = x;
        }
        const quint32 g = ids[i];
        hex4(o, g);
        // A width of 556 at size 12 moves the expected position by 6.672. Glyphs beyond the width
        // table count as 0, the same as in the font dictionary.
        expected += (g < font.widths.size() ? font.widths[g] : 0) * size / 1000;
    }
    if (inString) o.append('>');
    o.append("] TJ ET\n");
}

void PageContent::glyphOutlines(const QPointF& origin, const QGlyphRun& run, const QColor& color) {
    const QList<quint32> ids = run.glyphIndexes();
    const QList<QPointF> pos = run.positions();
    const QRawFont raw = run.rawFont();
    d_->setFill(color);
    QByteArray& o = d_->out;
    // Four decimals instead of the usual two, since rounding shows more in small curves than in
    // boxes and lines.
    auto point = [&](const QPointF& p) { appendPair(o, p.x(), p.y(), 4); };
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QPainterPath path = raw.pathForGlyph(ids[i]);
        // Blanks have no outline and would otherwise leave a paint operator without a path.
        if (path.isEmpty()) continue;
        path.translate(origin + pos[i]);
        for (int e = 0; e < path.elementCount(); ++e) {
            const QPainterPath::Element el = path.elementAt(e);
            if (el.isMoveTo()) {
                point(el);
                o.append("m\n");
            } else if (el.isLineTo()) {
                point(el);
                o.append("l\n");
            } else if (el.isCurveTo() && e + 2 < path.elementCount()) {
                // A curve takes up three path elements: this one holds the first control point,
                // the next two the second control point and the end point. The index then skips
                // those two.
                point(el);
                point(path.elementAt(e + 1));
                point(path.elementAt(e + 2));
                o.append("c\n");
                e += 2;
            }
        }
        // Each glyph is painted by itself, so overlapping neighbours do not affect each other's
        // fill.
        o.append("f\n");
    }
}

void PageContent::image(const QRectF& r, const QImage& img) {
    if (img.isNull()) return;
    QByteArray name;
    // A name found here avoids both the shared lock and the hashing of pixels.
    if (auto it = d_->imageNames.find(img.cacheKey()); it != d_->imageNames.end()) {
        name = it->second;
    } else {
        name = d_->res->imageName(d_->res->imageId(img));
        d_->imageNames.emplace(img.cacheKey(), name);
    }
    QByteArray& o = d_->out;
    // PDF draws an image in a unit square with its top edge at y = 1, so the height is negated and
    // the origin set to the bottom edge. A rectangle at (10, 20) of 100 x 50 gives "100 0 0 -50 10
    // 70 cm", which puts the top at 70 - 50 = 20. The q and Q pair confines this matrix to the
    // image.
    o.append("q ");
    num(o, r.width());
    o.append(" 0 0 ");
    num(o, -r.height());
    o.append(' ');
    num(o, r.x());
    o.append(' ');
    num(o, r.y() + r.height());
    o.append(" cm /");
    o.append(name);
    o.append(" Do Q\n");
}

// ---------------------------------------------------------------------------
// TrueType subsets

QByteArray subsetTrueType(const std::function<QByteArray(const char tag[4])>& table, const std::vector<quint32>& keep) {
    QByteArray head = table("head");
    const QByteArray loca = table("loca"), glyf = table("glyf"), maxp = table("maxp");
    // These sizes cover the fixed offsets used below. An empty result tells writeDocument to leave
    // out the embedded font file.
    if (head.size() < 54 || loca.isEmpty() || glyf.isEmpty() || maxp.size() < 6) return {};
    const int numGlyphs = u16(maxp, 4);
    const bool longLoca = s16(head, 50) != 0;
    // The short form of loca stores half of each offset, the long form the offset itself.
    auto offset = [&](int g) -> qsizetype { return longLoca ? qsizetype(u32(loca, qsizetype(g) * 4)) : qsizetype(u16(loca, qsizetype(g) * 2)) * 2; };
    std::vector<bool> kept(std::size_t(numGlyphs), false);
    std::vector<int> todo;
    // Ignores ids outside the font and queues a glyph at most once, so composites that refer to
    // each other cannot keep the loop below running.
    auto mark = [&](quint32 g) {
        if (g < quint32(numGlyphs) && !kept[g]) {
            kept[g] = true;
            todo.push_back(int(g));
        }
    };
    // Glyph 0 is the missing-glyph shape, which a TrueType font is expected to have.
    mark(0);
    for (quint32 g : keep) mark(g);
    // The components of composite glyphs.
    while (!todo.empty()) {
        const int g = todo.back();
        todo.pop_back();
        const qsizetype from = offset(g), to = offset(g + 1);
        // Skips empty glyphs, entries outside the table and simple glyphs; a negative contour
        // count marks a composite. The first 10 bytes are the glyph header.
        if (to - from < 10 || to > glyf.size() || s16(glyf, from) >= 0) continue;
        qsizetype at = from + 10;
        for (;;) {
            if (at + 4 > to) break;
            const quint16 flags = u16(glyf, at), component = u16(glyf, at + 2);
            mark(component);
            // The length of a component record depends on its flags: bit 0x1 means word-sized
            // arguments, and 0x8, 0x40 or 0x80 add one, two or four scale values. Flags 0x29 give
            // 4 + 4 + 2 = 10 bytes, and bit 0x20 says that another component follows.
            at += 4 + ((flags & 0x1) ? 4 : 2);
            if (flags & 0x8) at += 2;
            else if (flags & 0x40)
                at += 4;
            else if (flags & 0x80)
                at += 8;
            if (!(flags & 0x20)) break;
        }
    }
    QByteArray newGlyf;
    std::vector<quint32> offsets;
    offsets.reserve(std::size_t(numGlyphs) + 1);
    // Glyphs keep their ids; dropped ones just become empty. This keeps the codes already written
    // in the pages, the component references and the copied hmtx table valid.
    for (int g = 0; g < numGlyphs; ++g) {
        offsets.push_back(quint32(newGlyf.size()));
        if (!kept[std::size_t(g)]) continue;
        const qsizetype from = offset(g), to = std::min(offset(g + 1), glyf.size());
        // The padding that follows keeps each start at a multiple of four, so the short loca form
        // can halve offsets without loss.
        if (to > from) newGlyf.append(glyf.constData() + from, to - from);
        while (newGlyf.size() % 4) newGlyf.append('\0');
    }
    // loca has one entry more than there are glyphs, because a glyph's length is the distance to
    // the next entry.
    offsets.push_back(quint32(newGlyf.size()));
    // Halved offsets must fit in 16 bits: 131068 bytes still use the short form, 131072 bytes
    // (65536 halves) need the long one. The format field in head is set to match.
    const bool longOut = newGlyf.size() / 2 > 0xFFFF;
    QByteArray newLoca;
    for (quint32 o : offsets) {
        if (longOut) append32(newLoca, o);
        else
            append16(newLoca, quint16(o / 2));
    }
    put16(head, 50, longOut ? 1 : 0);
    put32(head, 8, 0);  // checkSumAdjustment, set below

    std::vector<std::pair<QByteArray, QByteArray>> tables;
    tables.push_back({"head", head});
    tables.push_back({"loca", newLoca});
    tables.push_back({"glyf", newGlyf});
    // Metrics and the glyph count can be copied unchanged because no id moved. The last three
    // tables belong to hinting and are often absent.
    for (const char* tag : {"hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep"}) {
        QByteArray t = table(tag);
        if (!t.isEmpty()) tables.push_back({QByteArray(tag, 4), t});
    }
    QByteArray post = table("post");
    // Keeps just the fixed 32-byte header, which is enough once the version says that no names
    // follow.
    if (post.size() >= 32) {
        post.truncate(32);
        put32(post, 0, 0x00030000);  // no glyph names
        tables.push_back({"post", post});
    }
    // The table directory must be sorted by tag.
    std::sort(tables.begin(), tables.end());
    const int n = int(tables.size());
    // Binary search hints for the directory. With 10 tables, pow2 is 8 and log2 is 3, giving 128,
    // 3 and 160 - 128 = 32.
    int pow2 = 1, log2 = 0;
    while (pow2 * 2 <= n) pow2 *= 2, ++log2;
    QByteArray out;
    append32(out, 0x00010000);
    append16(out, quint16(n));
    append16(out, quint16(pow2 * 16));
    append16(out, quint16(log2));
    append16(out, quint16(n * 16 - pow2 * 16));
    // Table data starts after the 12-byte header and 16 bytes per directory entry, so at 172 for
    // 10 tables.
    qsizetype dataAt = 12 + n * 16;
    qsizetype headAt = -1;
    for (const auto& [tag, data] : tables) {
        out.append(tag);
        append32(out, checksum(data));
        append32(out, quint32(dataAt));
        // The directory holds the length without padding, while dataAt moves on by the padded
        // length. The loop that writes the data has to pad in the same way and order.
        append32(out, quint32(data.size()));
        if (tag == "head") headAt = dataAt;
        dataAt += (data.size() + 3) / 4 * 4;
    }
    for (const auto& [tag, data] : tables) {
        out.append(data);
        while (out.size() % 4) out.append('\0');
    }
    // Must come last: the adjustment is the fixed TrueType constant minus the sum over the
    // finished font, taken while the field itself is still 0.
    if (headAt >= 0) put32(out, headAt + 8, 0xB1B0AFBAu - checksum(out));
    return out;
}

// ---------------------------------------------------------------------------
// The document

namespace {

// Buffers the file in memory and remembers where each object starts, for the cross-reference
// table. A failed or short write throws.
class Output {
public:
    explicit Output(QIODevice& dev) : dev_(dev) { buf_.reserve(1 << 20); }
    // Counts buffered bytes too, so an offset is right whether or not the data before it has been
    // flushed.
    qint64 pos() const { return written_ + buf_.size(); }
    QByteArray& buf() { return buf_; }
    void maybeFlush() {
        if (buf_.size() >= (1 << 20)) flush();
    }
    void flush() {
        if (buf_.isEmpty()) return;
        if (dev_.write(buf_) != buf_.size()) throw std::runtime_error(dev_.errorString().toStdString());
        written_ += buf_.size();
        buf_.clear();
    }
    // Starts object `n` here.
    void begin(int n) {
        // Objects may start in any order, so the list grows as needed and -1 marks numbers that
        // never got an object.
        if (std::size_t(n) >= offsets_.size()) offsets_.resize(std::size_t(n) + 1, -1);
        offsets_[std::size_t(n)] = pos();
        integer(buf_, n);
        buf_.append(" 0 obj\n");
    }
    void end() {
        buf_.append("endobj\n");
        maybeFlush();
    }
    // `dict` must bring its own leading blank. /Length counts the data alone, without the line
    // break before endstream.
    void stream(int n, const QByteArray& dict, const QByteArray& data) {
        begin(n);
        buf_.append("<<");
        buf_.append(dict);
        buf_.append(" /Length ");
        integer(buf_, data.size());
        buf_.append(" >>\nstream\n");
        buf_.append(data);
        buf_.append("\nendstream\n");
        end();
    }
    const std::vector<qint64>& offsets() const { return offsets_; }

private:
    QIODevice& dev_;
    QByteArray buf_;
    qint64 written_ = 0;
    std::vector<qint64> offsets_;
};

QByteArray pdfString(const QString& s) {
    // Text strings as UTF-16BE with a byte order mark, in hex.
    QByteArray out = "<FEFF";
    // "A" becomes <FEFF0041>. With hex digits, brackets and backslashes in the text need no
    // escaping.
    for (QChar c : s) hex4(out, c.unicode());
    out.append('>');
    return out;
}

// Maps glyph ids back to text so that viewers can search and copy. A ligature gets several units,
// such as <006600660069> for "ffi".
QByteArray toUnicodeCMap(const std::map<quint32, QString>& used) {
    QByteArray c =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = used.begin();
    while (it != used.end()) {
        std::vector<std::pair<quint32, QString>> chunk;
        // A bfchar block may hold 100 entries at most, so 250 glyphs are split into blocks of 100,
        // 100 and 50.
        for (; it != used.end() && chunk.size() < 100; ++it) chunk.push_back(*it);
        integer(c, qsizetype(chunk.size()));
        c.append(" beginbfchar\n");
        for (const auto& [g, t] : chunk) {
            c.append('<');
            hex4(c, g);
            c.append("> <");
            for (QChar ch : t) hex4(c, ch.unicode());
            c.append(">\n");
        }
        c.append("endbfchar\n");
    }
    c.append("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    return c;
}

// One page on its way through a worker: it arrives with `page` set and leaves with either content
// and glyphs or an error. The writing thread may take it once `done` is set, which happens under
// the mutex.
struct Job {
    std::shared_ptr<const PreparedPage> page;
    QByteArray content;
    std::vector<PageContent::GlyphText> glyphs;
    std::exception_ptr error;
    bool done = false;
};

}  // namespace

std::size_t workerThreads(std::size_t pages) {
    // hardware_concurrency may report 0 when the number is unknown.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // No more threads than pages and never more than 8: 3 pages on 16 cores give 3, and 0 pages
    // still give 1.
    return std::clamp<std::size_t>(std::min<std::size_t>(cores, pages), 1, 8);
}

void writeDocument(QIODevice& dev, const PageList& pages, const DocumentSettings& s, const PageDrawerFactory& drawers) {
    // Declared before the threads, and so destroyed after they have been joined.
    Resources res;
    Output out(dev);
    const QPageLayout layout(QPageSize(QSizeF(s.widthMm, s.heightMm), QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    const QRectF box = layout.fullRectPoints();
    // Pages are drawn in device pixels; at 300 dpi one pixel is 0.24 points.
    const double scale = 72.0 / s.dpi;
    // Fixed numbers let pages refer to the page tree and the shared resources, as 2 0 R and 3 0 R,
    // long before those objects are written.
    enum { Catalog = 1,
           PageTree = 2,
           SharedResources = 3,
           Info = 4,
           FirstFree = 5 };
    int nextObject = FirstFree;
    std::vector<int> pageObjects;

    // The four bytes above 127 in the second line mark the file as binary for transfer programs.
    out.buf().append("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // Moves the origin to the top left with y pointing down, as painters have it. At 300 dpi on a
    // page 842 points high it reads "q 0.24 0 0 -0.24 0 842 cm 2 J", where 2 J asks for square
    // line ends. The worker adds the closing Q.
    QByteArray prologue = "q ";
    num(prologue, scale, 4);
    prologue.append(" 0 0 ");
    num(prologue, -scale, 4);
    prologue.append(" 0 ");
    num(prologue, box.height());
    prologue.append(" cm 2 J\n");
    QByteArray mediaBox = "[0 0 ";
    num(mediaBox, box.width());
    mediaBox.append(' ');
    num(mediaBox, box.height());
    mediaBox.append(']');

    auto writePage = [&](const QByteArray& compressed) {
        const int page = nextObject++, content = nextObject++;
        pageObjects.push_back(page);
        out.begin(page);
        QByteArray& b = out.buf();
        b.append("<< /Type /Page /Parent 2 0 R /MediaBox ");
        b.append(mediaBox);
        b.append(" /Resources 3 0 R /Contents ");
        integer(b, content);
        b.append(" 0 R >>\n");
        out.end();
        out.stream(content, " /Filter /FlateDecode", compressed);
    };

    // Workers build and compress page contents; this thread reads the pages
    // in order and writes them as they come back.
    const std::size_t count = pages.size();
    const int threads = s.threads > 0 ? s.threads : int(workerThreads(count));
    // Limits how many pages are in memory at once, however long the report: 4 threads allow 12. It
    // also gives fast workers something to do while a slow page holds up the output.
    const std::size_t inFlight = std::size_t(threads) * 3;
    // Guards window, base, nextJob, stop and the results in each Job.
    std::mutex m;
    std::condition_variable wake, ready;
    // A deque, because adding at the back and removing at the front leave references to the other
    // elements valid; workers hold a Job pointer without the lock.
    std::deque<Job> window;  // pages [base, base + window.size())
    std::size_t base = 0, nextJob = 0;
    bool stop = false;
    auto work = [&] {
        // Each worker gets a drawer and a content of its own, so drawing needs no locking here.
        const PageDrawer draw = drawers();
        PageContent content(res);
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(m);
                wake.wait(lock, [&] { return stop || nextJob < base + window.size(); });
                if (stop) return;
                // nextJob counts pages from the start of the report. With base 5 and nextJob 7
                // this takes window[2]; moving nextJob on under the lock gives the page to this
                // worker alone.
                job = &window[nextJob++ - base];
            }
            content.reset();
            std::exception_ptr error;
            QByteArray compressed;
            try {
                QByteArray& b = content.bytes();
                b.append(prologue);
                draw(*job->page, content);
                b.append("Q\n");
                // The fastest level, since page contents are many; fonts and pictures use level 6.
                compressed = deflate(b.constData(), b.size(), 1);
            } catch (...) {
                // An exception must not leave the thread function, which would end the program, so
                // it travels in the Job and is thrown again by the writing thread.
                error = std::current_exception();
            }
            {
                std::lock_guard lock(m);
                job->content = std::move(compressed);
                job->glyphs = std::move(content.newGlyphs());
                // A moved-from vector has no guaranteed content, so it is emptied explicitly.
                content.newGlyphs().clear();
                job->error = error;
                job->done = true;
                // Lets go of the prepared page now instead of when its turn to be written comes.
                job->page.reset();
            }
            ready.notify_all();
        }
    };
    std::vector<std::thread> pool;
    // Stops and joins the workers on each way out, including exceptions; destroying a thread that
    // is still joinable would end the program. Being declared last, it runs before the pool and
    // the variables the workers use are destroyed.
    struct Join {
        std::vector<std::thread>& pool;
        std::mutex& m;
        std::condition_variable& wake;
        bool& stop;
        ~Join() {
            {
                // Setting the flag under the mutex means a worker cannot miss it between testing
                // its condition and going to sleep.
                std::lock_guard lock(m);
                stop = true;
            }
            wake.notify_all();
            for (auto& t : pool) t.join();
        }
    } join{pool, m, wake, stop};
    for (int i = 0; i < threads && count > 0; ++i) pool.emplace_back(work);

    std::size_t fetched = 0;
    for (std::size_t written = 0; written < count; ++written) {
        // Tops up the window. At least page `written` has been fetched after this loop, so front()
        // below has an element.
        while (fetched < count && fetched - written < inFlight) {
            auto page = pages.get(fetched++);  // the page list is read in this thread only
            {
                std::lock_guard lock(m);
                window.push_back(Job{std::move(page), {}, {}, {}, false});
            }
            wake.notify_one();
        }
        Job job;
        {
            std::unique_lock lock(m);
            // Waits for the next page in order; later pages may be ready first and simply stay in
            // the window.
            ready.wait(lock, [&] { return window.front().done; });
            job = std::move(window.front());
            window.pop_front();
            // Must change together with pop_front, or the workers' index into the window would be
            // off by one.
            ++base;
        }
        if (job.error) std::rethrow_exception(job.error);
        // emplace keeps the text already there. As pages are merged in order, the earliest page
        // that reports a glyph decides its text, whichever worker drew it.
        for (auto& g : job.glyphs) res.fontForMerge(g.font).used.emplace(g.glyph, std::move(g.text));
        writePage(job.content);
    }
    if (count == 0) {
        // An empty report is one blank page, as a painter would leave it.
        QByteArray blank = prologue + "Q\n";
        writePage(deflate(blank.constData(), blank.size(), 1));
    }

    // Fonts.
    QByteArray fontDict, imageDict;
    int fontIndex = 0;
    for (Resources::Font* fp : res.fonts()) {
        Resources::Font& f = *fp;
        if (f.outlines) continue;  // drawn as outlines, not as text
        ++fontIndex;
        // Reserved together because these objects refer to each other before they are written. If
        // there is no font file, its number stays unused and gets a free entry in the
        // cross-reference table.
        const int type0 = nextObject++, cid = nextObject++, descriptor = nextObject++, file = nextObject++, toUnicode = nextObject++;
        fontDict.append(" /" + f.name + ' ');
        integer(fontDict, type0);
        fontDict.append(" 0 R");
        std::vector<quint32> keep;
        for (const auto& [g, t] : f.used) keep.push_back(g);
        const QRawFont raw = f.raw;
        const QByteArray sfnt = subsetTrueType([&](const char tag[4]) { return raw.fontTable(tag); }, keep);
        const QByteArray head = raw.fontTable("head"), hhea = raw.fontTable("hhea"), post = raw.fontTable("post"), os2 = raw.fontTable("OS/2");
        const double em = 1000.0 / f.unitsPerEm;
        // A subset tag from the font's number: AAAAAA, AAAAAB, ...
        QByteArray tag(6, 'A');
        // Counts in base 26 from the right: the 28th font has v = 27, which gives B in the last
        // place and B in the one before, so AAAABB.
        for (int i = 5, v = fontIndex - 1; i >= 0 && v > 0; --i, v /= 26) tag[i] = char('A' + v % 26);
        const QByteArray name = tag + '+' + postScriptName(raw.fontTable("name"), raw).toLatin1();

        QByteArray& b = out.buf();
        out.begin(type0);
        // With Identity-H the two-byte codes in the pages are the glyph ids themselves, as hex4
        // wrote them.
        b.append("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [");
        integer(b, cid);
        b.append(" 0 R] /ToUnicode ");
        integer(b, toUnicode);
        b.append(" 0 R >>\n");
        out.end();

        out.begin(cid);
        b.append("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                 " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ");
        integer(b, descriptor);
        b.append(" 0 R /CIDToGIDMap /Identity /DW 0 /W [");
        for (auto it = f.used.begin(); it != f.used.end();) {
            // Runs of consecutive glyph ids: first [w1 w2 ...].
            auto runEnd = it;
            quint32 last = it->first;
            // Glyphs 3, 4, 5 and 9 give "3 [w3 w4 w5 ] 9 [w9 ]". Ids not listed fall back to /DW
            // 0.
            for (++runEnd; runEnd != f.used.end() && runEnd->first == last + 1; ++runEnd) last = runEnd->first;
            integer(b, it->first);
            b.append(" [");
            for (; it != runEnd; ++it) {
                num(b, it->first < f.widths.size() ? f.widths[it->first] : 0);
                b.append(' ');
            }
            b.append("] ");
        }
        b.append("] >>\n");
        out.end();

        // Descriptor flags: 4 for symbolic, 64 for italic and 1 for fixed pitch, the last two read
        // from the head and post tables.
        const int flags = 4 | (s16(head, 44) & 2 ? 64 : 0) | (u32(post, 12) ? 1 : 0);
        // The cap height field exists from version 2 of the OS/2 table on; otherwise the ascent
        // takes its place.
        const double capHeight = os2.size() >= 90 && u16(os2, 0) >= 2 ? s16(os2, 88) : s16(hhea, 4);
        out.begin(descriptor);
        b.append("<< /Type /FontDescriptor /FontName /" + name + " /Flags ");
        integer(b, flags);
        b.append(" /FontBBox [");
        for (int i = 0; i < 4; ++i) {
            num(b, s16(head, 36 + i * 2) * em, 4);
            b.append(i < 3 ? " " : "]");
        }
        b.append(" /ItalicAngle ");
        // The angle is a 16.16 fixed-point number: 0xFFF40000 is -786432, and divided by 65536
        // that is -12 degrees.
        num(b, qint32(u32(post, 4)) / 65536.0, 4);
        b.append(" /Ascent ");
        num(b, s16(hhea, 4) * em, 4);
        b.append(" /Descent ");
        num(b, s16(hhea, 6) * em, 4);
        b.append(" /CapHeight ");
        num(b, capHeight * em, 4);
        b.append(" /StemV 80");
        if (!sfnt.isEmpty()) {
            b.append(" /FontFile2 ");
            integer(b, file);
            b.append(" 0 R");
        }
        b.append(" >>\n");
        out.end();
        if (!sfnt.isEmpty()) {
            // /Length1 is the size of the font before compression.
            QByteArray dict = " /Filter /FlateDecode /Length1 ";
            integer(dict, sfnt.size());
            out.stream(file, dict, deflate(sfnt.constData(), sfnt.size(), 6));
        }
        const QByteArray cmap = toUnicodeCMap(f.used);
        out.stream(toUnicode, " /Filter /FlateDecode", deflate(cmap.constData(), cmap.size(), 6));
    }

    // Pictures, with their transparency as a soft mask.
    for (const Resources::Image* entry : res.images()) {
        const QImage& img = entry->image;
        const int obj = nextObject++;
        imageDict.append(" /" + entry->name + ' ');
        integer(imageDict, obj);
        imageDict.append(" 0 R");
        const int w = img.width(), h = img.height();
        // Colour and alpha are split into tightly packed planes, three bytes and one byte per
        // pixel, as PDF keeps transparency in a separate image.
        QByteArray rgb(qsizetype(w) * h * 3, Qt::Uninitialized), alpha(qsizetype(w) * h, Qt::Uninitialized);
        bool translucent = false;
        char* c = rgb.data();
        char* a = alpha.data();
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                *c++ = char(qRed(line[x]));
                *c++ = char(qGreen(line[x]));
                *c++ = char(qBlue(line[x]));
                *a++ = char(qAlpha(line[x]));
                translucent = translucent || qAlpha(line[x]) != 255;
            }
        }
        QByteArray dict = " /Type /XObject /Subtype /Image /Width ";
        integer(dict, w);
        dict.append(" /Height ");
        integer(dict, h);
        QByteArray common = dict + " /BitsPerComponent 8 /Interpolate true /Filter /FlateDecode";
        int mask = 0;
        // The number is taken before the colour image is written, because that image's dictionary
        // refers to the mask. Fully opaque pictures get no mask.
        if (translucent) mask = nextObject++;
        QByteArray colourDict = common + " /ColorSpace /DeviceRGB";
        if (mask) {
            colourDict.append(" /SMask ");
            integer(colourDict, mask);
            colourDict.append(" 0 R");
        }
        out.stream(obj, colourDict, deflate(rgb.constData(), rgb.size(), 6));
        if (mask) out.stream(mask, common + " /ColorSpace /DeviceGray", deflate(alpha.constData(), alpha.size(), 6));
    }

    QByteArray& b = out.buf();
    out.begin(SharedResources);
    QByteArray states;
    // Defines the states the pages selected by name. Alpha 128 for filling gives "/Fa128 << /Type
    // /ExtGState /ca 0.502 >>". The flags are complete here because all pages have been drawn.
    for (int a = 0; a < 256; ++a)
        for (auto [used, prefix, key] : {std::tuple{&res.fillAlpha, "/Fa", " /ca "}, std::tuple{&res.strokeAlpha, "/Sa", " /CA "}})
            if ((*used)[std::size_t(a)]) {
                states.append(QByteArray(" ") + prefix);
                integer(states, a);
                states.append(QByteArray(" << /Type /ExtGState") + key);
                num(states, a / 255.0, 4);
                states.append(" >>");
            }
    b.append("<< /ProcSet [/PDF /Text /ImageB /ImageC] /Font <<" + fontDict + " >> /XObject <<" + imageDict + " >> /ExtGState <<" + states +
             " >> >>\n");
    out.end();
    out.begin(PageTree);
    b.append("<< /Type /Pages /Count ");
    integer(b, qsizetype(pageObjects.size()));
    b.append(" /Kids [");
    for (std::size_t i = 0; i < pageObjects.size(); ++i) {
        if (i) b.append(i % 16 ? " " : "\n");
        integer(b, pageObjects[i]);
        b.append(" 0 R");
        // Flushing inside an object is fine: its offset was noted in begin, and `b` still refers
        // to the same buffer afterwards.
        out.maybeFlush();
    }
    b.append("] >>\n");
    out.end();
    out.begin(Catalog);
    b.append("<< /Type /Catalog /Pages 2 0 R >>\n");
    out.end();
    out.begin(Info);
    // UTC, to agree with the Z that ends the date.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    b.append("<< /Creator " + pdfString(s.creator) + " /Producer " + pdfString(s.creator) + " /CreationDate (D:" +
             now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z) >>\n");
    out.end();

    // Taken before the table is added, since startxref must give the offset of the word xref.
    const qint64 xref = out.pos();
    const int size = nextObject;
    b.append("xref\n0 ");
    integer(b, size);
    // Object 0 is the head of the free list and is required in each table.
    b.append("\n0000000000 65535 f \n");
    const auto& offsets = out.offsets();
    for (int i = 1; i < size; ++i) {
        char entry[32];
        const qint64 at = std::size_t(i) < offsets.size() ? offsets[std::size_t(i)] : -1;
        if (at < 0) std::snprintf(entry, sizeof entry, "0000000000 65535 f \n");
        else
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(at));
        // Each entry must be exactly 20 bytes, including the blank before the line break, because
        // readers find entries by multiplying.
        b.append(entry, 20);
        out.maybeFlush();
    }
    b.append("trailer\n<< /Size ");
    integer(b, size);
    b.append(" /Root 1 0 R /Info 4 0 R >>\nstartxref\n");
    integer(b, xref);
    b.append("\n%%EOF\n");
    // Sends the remainder; maybeFlush leaves anything below 1 MiB in the buffer.
    out.flush();
}

}  // namespace reports::pdf
