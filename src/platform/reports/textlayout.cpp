/*
 * Measures, wraps and cuts the text of report items, and keeps text runs in buffers shared by all
 * the items of a page. Widths come from font metrics on a 1200 dpi device and are turned into
 * millimetres. paintedLines takes an item's stored runs through wrapRuns and then fittingLines;
 * paintsAsStored tests first whether that would change anything, so lineCount can skip the work.
 * Metrics and widths are cached per thread and need no lock, while painted lines sit in one cache
 * for the whole process, behind a mutex.
 */
#include "textlayout.h"

#include <array>

#include "report.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QTextLayout>

#include <cmath>
#include <unordered_map>

namespace reports {

namespace {

constexpr double kMeasureDpi = 1200.0;
// An inch is 25.4 mm, so a measuring pixel is about 0.0212 mm and a 100 mm wide item is about 4724
// pixels across.
constexpr double kPxToMm = 25.4 / kMeasureDpi;

// Nothing is drawn on this one-pixel image: it only carries the resolution to the font metrics and
// text layouts. Each thread has its own, and the pointer is good until that thread ends.
QPaintDevice* measureDevice() {
    thread_local QImage img = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.setDotsPerMeterX(qRound(kMeasureDpi / 0.0254));
        i.setDotsPerMeterY(qRound(kMeasureDpi / 0.0254));
        return i;
    }();
    return &img;
}

double advanceMm(const FontSpec& font, quint8 style, QStringView text) { return measureAdvance(font, style, text) * kPxToMm; }

}  // namespace

// The width is looked up by metrics and text, and measured only on a miss. It is returned by
// value, so emptying the cache later cannot hurt a caller.
double measureAdvance(const FontSpec& font, quint8 style, QStringView text) {
    const QFontMetricsF& metrics = measureMetrics(font, style);
    if (text.isEmpty()) return 0;
    // The address of the metrics stands for font and style together. That holds because
    // measureMetrics never drops an entry, and its map holds them through pointers, so they do not
    // move when the map grows.
    struct Key {
        const QFontMetricsF* metrics;
        QString text;
        bool operator==(const Key& o) const { return metrics == o.metrics && text == o.text; }
    };
    struct Hash {
        std::size_t operator()(const Key& k) const { return qHash(k.text, std::size_t(quintptr(k.metrics))); }
    };
    thread_local std::unordered_map<Key, double, Hash> cache;
    Key key{&metrics, text.toString()};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const double w = metrics.horizontalAdvance(key.text);
    // The cache is emptied whole at 20000 texts rather than tracking which are old; the width just
    // measured is then stored as its first entry.
    if (cache.size() >= 20000) cache.clear();
    cache.emplace(std::move(key), w);
    return w;
}

double measurePxToMm() { return kPxToMm; }

// Style bits are 1 bold, 2 italic and 4 underline, and the run's style adds to the font's own: a
// bold font with an italic run gives 1 | 2 = 3. The reference returned stays valid for the life of
// the thread.
const QFontMetricsF& measureMetrics(const FontSpec& f, quint8 style) {
    thread_local QHash<QString, std::shared_ptr<QFontMetricsF>> map;
    const quint8 bits = quint8(int(f.bold) | int(f.italic) << 1 | int(f.underline) << 2) | style;
    // The few fonts a report measures over and over, found without building
    // the map's key (a text) for every run measured.
    struct Recent {
        QString family;
        double size = 0;
        quint8 bits = 0;
        const QFontMetricsF* metrics = nullptr;
    };
    // A ring of eight entries whose pointers belong to the map above. A slot with null metrics is
    // still unused.
    thread_local std::array<Recent, 8> recent;
    thread_local std::size_t nextRecent = 0;
    for (const Recent& r : recent)
        if (r.metrics && r.bits == bits && r.size == f.size && r.family == f.family) return *r.metrics;
    QString key = f.family;
    // The bar keeps family and size apart: without it, family "X1" at size 2 and family "X" at
    // size 12 would share a key.
    key += QChar(u'|');
    key += QString::number(f.size);
    key += QChar(u'|');
    key += QChar(u'0' + bits);
    auto it = map.find(key);
    if (it == map.end()) it = map.insert(key, std::make_shared<QFontMetricsF>(makeFont(f, style), measureDevice()));
    // The entry written longest ago is replaced, even if it was used a moment ago; its metrics
    // remain in the map.
    recent[nextRecent] = {f.family, f.size, bits, it->get()};
    nextRecent = (nextRecent + 1) % recent.size();
    return **it;
}

// With 5 lines of 4 mm in a 20 mm item padded by 1 mm, 18.001 / 4 is rounded down to 4 lines. An
// item too low for even one line still shows one, and a line height of zero or less means no
// cutting, which also avoids the division.
int fittingLines(int lines, double heightMm, double paddingMm, double lineHeightMm) {
    if (lines <= 1 || lineHeightMm <= 0) return lines;
    // A micrometre of slack: rectangles are kept in single precision.
    const int fit = std::max(1, int(std::floor((heightMm - 2 * paddingMm + 1e-3) / lineHeightMm)));
    return std::min(fit, lines);
}

// Works on one paragraph at a time, the runs from i up to the next run with newLine. The first run
// is taken whatever its flag, so the loop always moves on.
std::vector<TextRun> wrapRuns(const std::vector<TextRun>& runs, const FontSpec& font, bool wordWrap, double widthMm) {
    const double widthPx = widthMm / kPxToMm;
    std::vector<TextRun> out;
    size_t i = 0;
    while (i < runs.size()) {
        size_t j = i + 1;
        while (j < runs.size() && !runs[j].newLine) ++j;
        double total = 0;
        if (wordWrap)
            for (size_t k = i; k < j; ++k) total += measureAdvance(font, runs[k].style, runs[k].text);
        // A paragraph that fits is copied run by run, flags and trailing blanks included; only
        // wider ones pay for a text layout.
        if (!wordWrap || total <= widthPx) {
            for (size_t k = i; k < j; ++k) out.push_back(runs[k]);
        } else {
            // The runs are joined so that a line can break anywhere across them; styleAt remembers
            // where each began, to cut the lines back into styled pieces afterwards.
            QString para;
            QList<QTextLayout::FormatRange> formats;
            std::vector<std::pair<int, quint8>> styleAt;  // start offset, style
            for (size_t k = i; k < j; ++k) {
                styleAt.push_back({int(para.size()), runs[k].style});
                // Runs without a style need no format range, since the layout's base font already
                // covers them.
                if (runs[k].style) {
                    QTextLayout::FormatRange fr;
                    fr.start = int(para.size());
                    fr.length = int(runs[k].text.size());
                    fr.format.setFont(makeFont(font, runs[k].style));
                    formats.append(fr);
                }
                para += runs[k].text;
            }
            QTextLayout layout(para, makeFont(font), measureDevice());
            QTextOption opt;
            // A word wider than the item is broken inside rather than left to run over the edge.
            opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(opt);
            layout.setFormats(formats);
            layout.beginLayout();
            for (;;) {
                QTextLine line = layout.createLine();
                if (!line.isValid()) break;
                // The width has to be set before the next line is created, because it decides
                // where that line starts.
                line.setLineWidth(widthPx);
            }
            layout.endLayout();
            for (int l = 0; l < layout.lineCount(); ++l) {
                QTextLine line = layout.lineAt(l);
                int start = line.textStart(), end = start + line.textLength();
                bool first = true;
                // Each run is intersected with the line. With runs at 0-5 and 5-12, a line over
                // 3-9 gives the pieces 3-5 and 5-9, and only the first of them starts a new line.
                for (size_t s = 0; s < styleAt.size(); ++s) {
                    int rs = styleAt[s].first;
                    int re = s + 1 < styleAt.size() ? styleAt[s + 1].first : int(para.size());
                    int a = std::max(rs, start), b = std::min(re, end);
                    if (a >= b) continue;
                    QString piece = para.mid(a, b - a);
                    if (b == end)
                        while (piece.endsWith(' ')) piece.chop(1);  // the break's blank
                    out.push_back({piece, styleAt[s].second, first});
                    first = false;
                }
                // A line without any text still gets an empty run, so it counts towards the
                // height.
                if (first) out.push_back({QString(), 0, true});
            }
        }
        i = j;
    }
    return out;
}

// Compares the paragraph count with the lines that fit, then the running width of each paragraph
// with the item's inner width, stopping at the first that is too wide. It uses the same measured
// advances as wrapRuns.
bool paintsAsStored(const PreparedPage& page, const PreparedItem& it) {
    const ItemStyle& st = page.style(it);
    const auto spans = page.spans(it);
    int paragraphs = 0;
    for (const RunSpan& s : spans) paragraphs += s.newLine;
    if (fittingLines(paragraphs, it.h, st.padding, st.lineHeight) < paragraphs) return false;
    if (!st.wordWrap) return true;
    const double width = std::max(0.0, double(it.w) - 2 * st.padding);
    double line = 0;
    for (const RunSpan& s : spans) {
        if (s.newLine) line = 0;
        line += advanceMm(st.font, quint8(s.style), page.text(s));
        // The tiny slack absorbs rounding from adding up widths, so a text exactly as wide as the
        // item is not sent to wrapping.
        if (line > width + 1e-9) return false;
    }
    return true;
}

std::shared_ptr<const std::vector<TextRun>> paintedLines(const PreparedPage& page, const PreparedItem& it) {
    const ItemStyle& st = page.style(it);
    const double width = std::max(0.0, double(it.w) - 2 * st.padding);
    // The cache key is the content itself, so it never goes stale.
    QString key = QString::number(width, 'g', 9) + QChar(u'|') + QString::number(it.h, 'g', 9) + QChar(u'|') + st.font.family +
                  QChar(u'|') + QString::number(st.font.size) + QChar(u'|') +
                  QChar(u'0' + (int(st.font.bold) | int(st.font.italic) << 1 | int(st.font.underline) << 2)) +
                  QChar(u'0' + int(st.wordWrap)) + QString::number(st.padding) + QChar(u'|') + QString::number(st.lineHeight, 'g', 9);
    for (const RunSpan& s : page.spans(it)) {
        key += QChar(u'\x1f');
        // One character holds the style in its low three bits and newLine in bit 3: a bold run
        // that starts a paragraph is 1 | 8 = 9.
        key += QChar(u'0' + (s.style | s.newLine << 3));
        key += page.text(s);
    }
    static QMutex mutex;
    static QCache<QString, std::shared_ptr<const std::vector<TextRun>>> cache(4096);
    {
        // The shared pointer is copied under the lock, so the caller's lines live on even if the
        // entry is evicted. Wrapping runs unlocked; two threads may wrap the same item at once,
        // and the later insert simply replaces an equal result.
        QMutexLocker lock(&mutex);
        if (auto* hit = cache.object(key)) return *hit;
    }
    std::vector<TextRun> lines = wrapRuns(page.runs(it), st.font, st.wordWrap, width);
    int count = 0;
    for (const TextRun& r : lines) count += r.newLine;
    const int fit = fittingLines(count, it.h, st.padding, st.lineHeight);
    // Cuts before the first run of the line after the last that fits: with fit 2, at the third run
    // that has newLine.
    if (fit < count) {
        int seen = 0;
        size_t k = 0;
        for (; k < lines.size(); ++k)
            if (lines[k].newLine && ++seen > fit) break;
        lines.resize(k);
    }
    auto result = std::make_shared<const std::vector<TextRun>>(std::move(lines));
    QMutexLocker lock(&mutex);
    cache.insert(key, new std::shared_ptr<const std::vector<TextRun>>(result));
    return result;
}

// ---------------------------------------------------------------------------
// Pages

std::vector<TextRun> PreparedPage::runs(const PreparedItem& it) const {
    std::vector<TextRun> out;
    out.reserve(it.count);
    for (const RunSpan& s : spans(it)) out.push_back({text(s).toString(), quint8(s.style), bool(s.newLine)});
    return out;
}

// A line feed goes in only once there is some text, so leading empty paragraphs add none: "", "A",
// "B" gives "A" and "B" on two lines.
QString PreparedPage::plainText(const PreparedItem& it) const {
    const auto sp = spans(it);
    if (sp.size() == 1) return text(sp[0]).toString();
    QString s;
    for (const RunSpan& r : sp) {
        if (r.newLine && !s.isEmpty()) s += '\n';
        s += text(r);
    }
    return s;
}

// Items other than texts have no lines and measured ones count as one; the rest are wrapped only
// when the stored paragraphs are not already the lines.
int PreparedPage::lineCount(const PreparedItem& it) const {
    if (it.kind != PreparedItem::Kind::Text) return 0;
    if (it.measured) return 1;
    if (paintsAsStored(*this, it)) {
        int n = 0;
        for (const RunSpan& s : spans(it)) n += s.newLine;
        return n;
    }
    int n = 0;
    for (const TextRun& r : *paintedLines(*this, it)) n += r.newLine;
    return n;
}

// Runs are appended to the page's buffers and the item keeps just a start and a count, so its
// spans must stay next to each other. Setting runs again leaves the earlier ones in the buffers,
// unreferenced.
void PreparedPage::setRuns(PreparedItem& it, const std::vector<TextRun>& runs) {
    it.first = quint32(spans_.size());
    it.count = quint32(runs.size());
    for (const TextRun& r : runs) {
        RunSpan s;
        s.offset = quint32(text_.size());
        s.length = quint32(r.text.size());
        s.style = r.style & 7;
        s.newLine = r.newLine;
        text_ += r.text;
        spans_.push_back(s);
    }
}

void PreparedPage::setRuns(PreparedItem& it, const PreparedPage& from, const PreparedItem& src) {
    it.first = quint32(spans_.size());
    it.count = src.count;
    for (const RunSpan& r : from.spans(src)) {
        RunSpan s = r;
        // Offsets count within one page's text, so they are worked out anew for this page; length
        // and flags carry over.
        s.offset = quint32(text_.size());
        text_ += from.text(r);
        spans_.push_back(s);
    }
}

quint32 PreparedPage::addImage(const QImage& img) {
    images_.push_back(img);
    return quint32(images_.size() - 1);
}

void PreparedPage::squeeze() {
    items.shrink_to_fit();
    spans_.shrink_to_fit();
    text_.squeeze();
}

// Counts reserved capacity rather than used size, so squeeze() can lower it. The pictures are not
// included.
std::size_t PreparedPage::memoryBytes() const {
    return sizeof(*this) + items.capacity() * sizeof(PreparedItem) + spans_.capacity() * sizeof(RunSpan) +
           std::size_t(text_.capacity()) * sizeof(QChar);
}

}  // namespace reports
