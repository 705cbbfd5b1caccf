/*
 * Sends prepared report pages to images, PDF, spreadsheets and printers. Painting goes through one
 * template, drawPage, which places the items and hands each drawing to a sink: PainterSink for a
 * QPainter, PdfSink for the PDF writer. DeviceFonts caches fonts and shaped texts for one style
 * table and one device. The two spreadsheet exports do not paint; buildGrid derives rows and
 * columns from the positions of the text items, and both write that grid. Files are built under a
 * temporary name and put in place only on success, and failures are raised as EReportError.
 */
#include "output.h"

#include "pdf_writer.h"
#include "report.h"
#include "textlayout.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QFileDialog>
#include <QXmlStreamWriter>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <map>
#include <set>
#include <unordered_map>

namespace reports {

// ---------------------------------------------------------------------------
// Painting

namespace {

// Fonts and metrics of one paint device, by style and run style, made once.
class DeviceFonts {
public:
    // `capacity`: the shaped texts kept before the cache starts again.
    DeviceFonts(const StyleTable& table, QPaintDevice* device, std::size_t capacity = 20000)
        : table_(&table), device_(device), capacity_(capacity) {}
    // The same fonts serve every page of one report on one device.
    bool serves(const StyleTable& table, QPaintDevice* device) const { return table_ == &table && device_ == device; }
    // A null metrics marks an entry that get() has not filled yet.
    struct Entry {
        QFont font;
        std::unique_ptr<QFontMetricsF> metrics;
        // Read once: every metric asked of Qt takes its font database's lock,
        // which the PDF writer's threads would otherwise queue on.
        double ascent = 0;
    };
    // Style and run style share one index, eight slots per style: style 3 with run style 2 is slot
    // 26. Only the low three bits of the run style count. Growing entries_ moves the entries, so a
    // reference returned earlier must not be used after a call that may ask for a higher style.
    const Entry& get(quint32 style, quint8 runStyle) {
        const std::size_t key = std::size_t(style) * 8 + (runStyle & 7);
        if (key >= entries_.size()) entries_.resize(key + 8);
        Entry& e = entries_[key];
        if (!e.metrics) {
            e.font = makeFont(table_->styles[style].font, runStyle);
            // Measured against device_, so the widths are in that device's pixels and match what
            // is drawn there.
            e.metrics = std::make_unique<QFontMetricsF>(e.font, device_);
            e.ascent = e.metrics->ascent();
        }
        return e;
    }
    // A text shaped once in a font: its glyphs, its width and its ascent.
    // Headings, codes and names a report repeats on every page are found
    // here instead of being shaped again.
    struct Shaped {
        QList<QGlyphRun> glyphs;
        double width = 0, ascent = 0;
    };
    // Returns the cached shaping, or shapes the text now as one unbroken line. The reference
    // points into shaped_ and holds until a later call finds the cache full and clears it, so use
    // it before shaping another text.
    const Shaped& shaped(quint32 style, quint8 runStyle, const QString& text) {
        const Entry& e = get(style, runStyle);
        ShapeKey key{std::size_t(style) * 8 + (runStyle & 7), text};
        if (auto it = shaped_.find(key); it != shaped_.end()) return it->second;
        // There is no eviction of single entries: at capacity_ the whole map is dropped and fills
        // again with the texts that follow.
        if (shaped_.size() >= capacity_) shaped_.clear();
        key.text.detach();  // the text may be a view of a page's store
        QTextLayout layout(text, e.font, device_);
        QTextOption opt;
        opt.setWrapMode(QTextOption::NoWrap);
        // Trailing spaces must count in naturalTextWidth, as horizontalAdvance counts them for
        // lines of several runs; otherwise the two ways of aligning a line would differ.
        opt.setFlags(QTextOption::IncludeTrailingSpaces);
        layout.setTextOption(opt);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // NoWrap and a width far beyond a page keep the text in this first line, the only one that
        // is created.
        if (line.isValid()) line.setLineWidth(1e6);
        layout.endLayout();
        Shaped out;
        if (line.isValid()) {
            out.width = line.naturalTextWidth();
            out.ascent = line.ascent();
            out.glyphs = layout.glyphRuns();
        }
        return shaped_.emplace(std::move(key), std::move(out)).first->second;
    }

private:
    struct ShapeKey {
        std::size_t font;  // as in entries_
        QString text;
        bool operator==(const ShapeKey& o) const { return font == o.font && text == o.text; }
    };
    struct ShapeHash {
        std::size_t operator()(const ShapeKey& k) const { return qHash(k.text, k.font); }
    };
    // Not owned: the table and the device must outlive this object.
    const StyleTable* table_;
    QPaintDevice* device_;
    std::size_t capacity_;
    std::vector<Entry> entries_;
    std::unordered_map<ShapeKey, Shaped, ShapeHash> shaped_;
};

void paintPageWith(QPainter& p, const PreparedPage& page, double dpi, std::unique_ptr<DeviceFonts>& cache);

}  // namespace

// The font cache lives for this call only, so each page painted this way makes its own fonts.
void paintPage(QPainter& p, const PreparedPage& page, double dpi) {
    std::unique_ptr<DeviceFonts> fonts;
    paintPageWith(p, page, dpi, fonts);
}

namespace {

// Walks a page's items as they are painted, handing each drawing to `sink`
// (a painter, or the PDF writer): both place every glyph alike.
template <class Sink>
void drawPage(const PreparedPage& page, double dpi, DeviceFonts& fonts, Sink& sink) {
    if (page.items.empty()) return;
    // At 600 dpi k is 23.62, so an item at x = 10 mm starts at pixel 236.2; positions stay
    // fractional.
    const double k = dpi / 25.4;  // mm -> device pixels
    auto px = [k](const PreparedItem& it) { return QRectF(it.x * k, it.y * k, it.w * k, it.h * k); };
    // Pens by style: one QPen change per run of equal cells.
    qint64 penKey = -1;
    // Each style has four key values and uses three: 0 for text, 1 for the frame, 2 for lines and
    // rectangles. Style 5 gives 20, 21 and 22, and no two styles share a key. The color and width
    // passed must depend on the key alone, or a needed pen change would be skipped.
    auto setPen = [&](qint64 key, const QColor& color, double widthMm, bool square) {
        if (penKey == key) return;
        penKey = key;
        // A pen is at least one device pixel wide: 0.1 mm is 2.36 pixels at 600 dpi, but 0.28 at
        // 72 dpi, which is raised to 1.
        sink.setPen(color, std::max(1.0, widthMm * k), square);
    };
    // A shared buffer that Cursor::text() points at the page's characters without copying. It
    // holds one run at a time, so a text is valid only until the next call to text().
    QString piece;
    for (const PreparedItem& it : page.items) {
        const QRectF r = px(it);
        const ItemStyle& st = page.style(it);
        switch (it.kind) {
            case PreparedItem::Kind::Text: {
                if (st.fill.isValid()) sink.fillRect(r, st.fill);
                const double pad = st.padding * k, lh = st.lineHeight * k;
                // Draws the lines of one text item, whichever form its runs are stored in.
                // runsOfLine(l) gives the first run and the one past the last; the two Cursor
                // types below offer the same few operations, so this one body serves both.
                auto drawLines = [&](auto lineCount, auto runsOfLine) {
                    const double content = lineCount * lh;
                    // Starts at the padding edge unless aligned otherwise. Centering leaves the
                    // padding out: two lines of 20 in a box 100 high start 30 below its top, and
                    // content taller than the box sticks out equally above and below.
                    double top = r.top() + pad;
                    if (st.vAlign == VAlign::Center) top = r.top() + (r.height() - content) / 2;
                    else if (st.vAlign == VAlign::Bottom)
                        top = r.bottom() - pad - content;
                    setPen(qint64(it.style) * 4 + 0, st.color, 0, false);
                    // The ascent of the plain run style serves every line, so bold and italic runs
                    // stand on the same baseline as plain ones.
                    const double ascent = fonts.get(it.style, 0).ascent;
                    for (int l = 0; l < lineCount; ++l) {
                        auto [from, to] = runsOfLine(l);
                        const double baseline = top + l * lh + ascent;
                        if (!(from + 1 != to)) {
                            // One run: shaped once, for its width and its glyphs alike.
                            const auto& sh = fonts.shaped(it.style, from.style(), from.text());
                            double x = r.left() + pad;
                            if (st.hAlign == HAlign::Center) x = r.left() + (r.width() - sh.width) / 2;
                            else if (st.hAlign == HAlign::Right)
                                x = r.right() - pad - sh.width;
                            // The sinks take the top left corner of shaped glyphs, so the ascent
                            // of the shaped line is taken off the baseline.
                            sink.shaped(QPointF(x, baseline - sh.ascent), sh, from.text(), fonts.get(it.style, from.style()));
                            continue;
                        }
                        double width = 0;
                        // Only centered and right aligned lines need the total width before the
                        // first run is placed.
                        if (st.hAlign != HAlign::Left)
                            for (auto i = from; i < to; ++i) width += fonts.get(it.style, i.style()).metrics->horizontalAdvance(i.text());
                        double x = r.left() + pad;
                        if (st.hAlign == HAlign::Center) x = r.left() + (r.width() - width) / 2;
                        else if (st.hAlign == HAlign::Right)
                            x = r.right() - pad - width;
                        for (auto i = from; i < to; ++i) {
                            const auto& f = fonts.get(it.style, i.style());
                            const QString& text = i.text();
                            sink.text(QPointF(x, baseline), it.style, i.style(), f, text);
                            if (i + 1 != to) x += f.metrics->horizontalAdvance(text);
                        }
                    }
                };
                if (it.measured || paintsAsStored(page, it)) {
                    // Runs straight from the page's store, no copies.
                    const auto spans = page.spans(it);
                    struct Cursor {
                        const PreparedPage* page;
                        const RunSpan* s;
                        QString* buf;
                        quint8 style() const { return quint8(s->style); }
                        const QString& text() const {
                            const QStringView v = page->text(*s);
                            buf->setRawData(reinterpret_cast<const QChar*>(v.data()), v.size());
                            return *buf;
                        }
                        Cursor& operator++() {
                            ++s;
                            return *this;
                        }
                        Cursor operator+(int n) const { return {page, s + n, buf}; }
                        bool operator<(const Cursor& o) const { return s < o.s; }
                        bool operator!=(const Cursor& o) const { return s != o.s; }
                    };
                    std::vector<std::pair<int, int>> lines;
                    // Groups the runs into half-open ranges, one per line. The first run opens a
                    // line even without newLine: the flags yes, no, yes give [0,2) and [2,3).
                    for (int i = 0; i < int(spans.size()); ++i) {
                        if (spans[i].newLine || lines.empty()) lines.push_back({i, i + 1});
                        else
                            lines.back().second = i + 1;
                    }
                    const RunSpan* base = spans.data();
                    drawLines(int(lines.size()), [&](int l) {
                        return std::pair{Cursor{&page, base + lines[l].first, &piece}, Cursor{&page, base + lines[l].second, &piece}};
                    });
                } else {
                    // Must stay alive until drawLines returns, because the cursors point into it.
                    const auto wrapped = paintedLines(page, it);
                    struct Cursor {
                        const TextRun* r;
                        quint8 style() const { return r->style; }
                        const QString& text() const { return r->text; }
                        Cursor& operator++() {
                            ++r;
                            return *this;
                        }
                        Cursor operator+(int n) const { return {r + n}; }
                        bool operator<(const Cursor& o) const { return r < o.r; }
                        bool operator!=(const Cursor& o) const { return r != o.r; }
                    };
                    std::vector<std::pair<int, int>> lines;
                    for (int i = 0; i < int(wrapped->size()); ++i) {
                        if ((*wrapped)[i].newLine || lines.empty()) lines.push_back({i, i + 1});
                        else
                            lines.back().second = i + 1;
                    }
                    const TextRun* base = wrapped->data();
                    drawLines(int(lines.size()), [&](int l) { return std::pair{Cursor{base + lines[l].first}, Cursor{base + lines[l].second}}; });
                }
                if (st.frame) {
                    setPen(qint64(it.style) * 4 + 1, st.frameColor, st.frameWidth, true);
                    if (st.frame == FrameAll) {
                        sink.strokeRect(r);  // one path instead of four lines
                    } else {
                        if (st.frame & FrameTop) sink.line(r.topLeft(), r.topRight());
                        if (st.frame & FrameBottom) sink.line(r.bottomLeft(), r.bottomRight());
                        if (st.frame & FrameLeft) sink.line(r.topLeft(), r.bottomLeft());
                        if (st.frame & FrameRight) sink.line(r.topRight(), r.bottomRight());
                    }
                }
                break;
            }
            case PreparedItem::Kind::Line:
                setPen(qint64(it.style) * 4 + 2, st.lineColor, st.lineWidth, false);
                // Runs from corner to corner of the item's box: zero height gives a horizontal
                // line and zero width a vertical one.
                sink.line(r.topLeft(), r.bottomRight());
                break;
            case PreparedItem::Kind::Rect:
                if (st.fill.isValid()) sink.fillRect(r, st.fill);
                setPen(qint64(it.style) * 4 + 2, st.lineColor, st.lineWidth, false);
                sink.strokeRect(r);
                break;
            case PreparedItem::Kind::Image: sink.image(r, page.image(it)); break;
        }
    }
}


// Paints on a QPainter.
class PainterSink {
public:
    explicit PainterSink(QPainter& p) : p_(p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // strokeRect uses drawRect, which would fill the inside if a brush were set.
        p.setBrush(Qt::NoBrush);
    }
    void setPen(const QColor& color, double width, bool square) {
        QPen pen(color, width);
        if (square) {
            // Square caps reach half a pen width past the ends, which closes the corners where
            // separate frame sides meet.
            pen.setCapStyle(Qt::SquareCap);
            pen.setJoinStyle(Qt::MiterJoin);
        }
        p_.setPen(pen);
    }
    void fillRect(const QRectF& r, const QColor& c) { p_.fillRect(r, c); }
    void shaped(const QPointF& topLeft, const DeviceFonts::Shaped& sh, const QString&, const DeviceFonts::Entry&) {
        for (const QGlyphRun& g : sh.glyphs) p_.drawGlyphRun(topLeft, g);
    }
    void text(const QPointF& baseline, quint32, quint8, const DeviceFonts::Entry& f, const QString& text) {
        if (font_ != &f.font) {
            p_.setFont(f.font);
            font_ = &f.font;
        }
        p_.drawText(baseline, text);
    }
    void strokeRect(const QRectF& r) { p_.drawRect(r); }
    void line(const QPointF& a, const QPointF& b) { p_.drawLine(a, b); }
    void image(const QRectF& r, const QImage& img) { p_.drawImage(r, img); }

private:
    QPainter& p_;
    const QFont* font_ = nullptr;
};

// Keeps the cache across calls as long as table and device stay the same, and replaces it
// otherwise. An empty page returns before styleTable() is dereferenced.
void paintPageWith(QPainter& p, const PreparedPage& page, double dpi, std::unique_ptr<DeviceFonts>& cache) {
    if (page.items.empty()) return;
    if (!cache || !cache->serves(*page.styleTable(), p.device())) cache = std::make_unique<DeviceFonts>(*page.styleTable(), p.device());
    PainterSink sink(p);
    drawPage(page, dpi, *cache, sink);
}

// A paint device that only gives metrics: the resolution of the PDF, so
// that texts are shaped at the size a painter on the PDF writer uses.
class MetricsDevice : public QPaintDevice {
public:
    explicit MetricsDevice(int dpi) : dpi_(dpi) {}
    // With no engine, a QPainter cannot be opened on this device; it is for measuring only.
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return dpi_;
            case PdmWidth:
            case PdmHeight: return 100000;
            case PdmWidthMM:
            // The millimetres follow from the pixel size and the resolution: 100000 pixels at 600
            // dpi give 4233 mm.
            case PdmHeightMM: return int(100000 * 25.4 / dpi_);
            case PdmDepth: return 32;
            case PdmNumColors: return INT_MAX;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    int dpi_;
};

// Writes through the engine's own PDF writer.
class PdfSink {
public:
    PdfSink(pdf::PageContent& out, DeviceFonts& fonts) : out_(out), fonts_(fonts) {}
    void setPen(const QColor& color, double width, bool square) { pen_ = {color, width, square}; }
    void fillRect(const QRectF& r, const QColor& c) { out_.fillRect(r, c); }
    void shaped(const QPointF& topLeft, const DeviceFonts::Shaped& sh, const QString& text, const DeviceFonts::Entry& f) {
        // The color comes from the last setPen, so the text pen must be set before any run, as
        // drawLines does.
        for (const QGlyphRun& g : sh.glyphs) out_.glyphs(topLeft, g, text, pen_.color);
        if (f.font.underline() && sh.width > 0) {
            // As a painter underlines: a bar below the baseline, the font's line thickness high.
            const double thickness = f.metrics->lineWidth(), y = topLeft.y() + sh.ascent + f.metrics->underlinePos();
            out_.fillRect(QRectF(std::floor(topLeft.x()), y - thickness / 2, sh.width, thickness), pen_.color);
        }
    }
    void text(const QPointF& baseline, quint32 style, quint8 runStyle, const DeviceFonts::Entry& f, const QString& text) {
        // Shaped through the cache, then moved from the baseline to the top left corner that
        // shaped() expects. The entry behind f already exists, so this call does not grow the
        // entries and f stays valid.
        const auto& sh = fonts_.shaped(style, runStyle, text);
        shaped(QPointF(baseline.x(), baseline.y() - sh.ascent), sh, text, f);
    }
    void strokeRect(const QRectF& r) { out_.strokeRect(r, pen_); }
    void line(const QPointF& a, const QPointF& b) { out_.line(a, b, pen_); }
    void image(const QRectF& r, const QImage& img) { out_.image(r, img); }

private:
    pdf::PageContent& out_;
    DeviceFonts& fonts_;
    pdf::PageContent::Pen pen_;
};

}  // namespace

// pageIndex counts from 0, while the message counts from 1. At 96 dpi a page 210 mm wide comes to
// 793.7, rounded to 794 pixels.
QImage renderPage(const PreparedReport& r, int pageIndex, double dpi) {
    if (pageIndex < 0 || pageIndex >= r.pageCount())
        throw EReportError(QStringLiteral("La página %1 no existe; el reporte tiene %2").arg(pageIndex + 1).arg(r.pageCount()));
    installFontSubstitutions();
    const double k = dpi / 25.4;
    QImage img(qRound(r.page.widthMm * k), qRound(r.page.heightMm * k), QImage::Format_RGB32);
    // Must be set before the painter is opened: a font given in points is sized from the image's
    // resolution. 96 dpi becomes 3780 dots per meter.
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    // A new QImage holds undefined pixels, and a page paints only its items.
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(p, r.pages[pageIndex], dpi);
    return img;
}

namespace {

[[noreturn]] void writeError(const QString& path, const QString& why) {
    throw EReportError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(path, why));
}

}  // namespace

// The target changes only at commit(): when an error is thrown earlier, QSaveFile discards its
// temporary file and an existing PDF stays as it was.
void exportPdf(const PreparedReport& r, const QString& path) {
    installFontSubstitutions();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) writeError(path, file.errorString());
    constexpr int dpi = 600;
    pdf::DocumentSettings settings;
    settings.widthMm = r.page.widthMm;
    settings.heightMm = r.page.heightMm;
    settings.dpi = dpi;
    settings.creator = QStringLiteral("zorreport");
    const std::shared_ptr<const StyleTable> styles = r.styles;
    // One drawer per worker thread, with its own fonts and shaping cache; the
    // workers' caches together hold what one painter's cache holds.
    const std::size_t threads = pdf::workerThreads(r.pages.size());
    settings.threads = int(threads);
    // Each Drawer sits behind a shared_ptr, so copies of the lambda use the same fonts, and the
    // address of device, which DeviceFonts keeps, does not change.
    auto drawers = [threads] {
        struct Drawer {
            // Declared before fonts so that it is destroyed after them; they hold a pointer to it.
            MetricsDevice device{dpi};
            std::unique_ptr<DeviceFonts> fonts;
        };
        auto d = std::make_shared<Drawer>();
        return pdf::PageDrawer([d, threads](const PreparedPage& page, pdf::PageContent& out) {
            if (page.items.empty()) return;
            // Each cache gets an equal share of 20000 texts with a floor of 1000: 8 threads give
            // 2500 each, while 40 threads give 1000 rather than 500.
            if (!d->fonts || !d->fonts->serves(*page.styleTable(), &d->device))
                d->fonts = std::make_unique<DeviceFonts>(*page.styleTable(), &d->device, std::max<std::size_t>(1000, 20000 / threads));
            PdfSink sink(out, *d->fonts);
            drawPage(page, dpi, *d->fonts, sink);
        });
    };
    try {
        pdf::writeDocument(file, r.pages, settings, drawers);
    } catch (const EReportError&) {
        // Keeps its own message; other exceptions are wrapped with the path below.
        throw;
    } catch (const std::exception& e) {
        writeError(path, QString::fromLocal8Bit(e.what()));
    }
    if (!file.commit()) writeError(path, file.errorString());
}

// Returns the names written. A single page uses path as it is; with more, "out/rep.png" becomes
// "out/rep_1.png", "out/rep_2.png" and so on. Each page is committed by itself, so an error on
// page 3 leaves the first two files in place. A report without pages writes nothing.
QStringList exportPng(const PreparedReport& r, const QString& path, double dpi) {
    QStringList written;
    QFileInfo fi(path);
    for (int i = 0; i < r.pageCount(); ++i) {
        QString name = r.pageCount() == 1 ? path : fi.path() + "/" + fi.completeBaseName() + QStringLiteral("_%1.").arg(i + 1) + fi.suffix();
        QSaveFile f(name);
        if (!f.open(QIODevice::WriteOnly)) writeError(name, f.errorString());
        if (!renderPage(r, i, dpi).save(&f, "PNG")) writeError(name, "error al codificar PNG");
        if (!f.commit()) writeError(name, f.errorString());
        written << name;
    }
    return written;
}

// ---------------------------------------------------------------------------
// Spreadsheets: a grid from the memos' positions

namespace {

// One text item placed on the grid, covering col to lastCol of a single row. It points into the
// prepared report, which must outlive the grid.
struct GridCell {
    int row, col, lastCol;
    const PreparedPage* page;
    const PreparedItem* item;
    const ItemStyle& style() const { return page->style(*item); }
    QString text() const { return page->plainText(*item); }
    bool multiLine() const { return page->lineCount(*item) > 1; }
    // A cell gets one font, so the first run decides: a memo that starts with a bold run is bold
    // as a whole, and bold in later runs does not count.
    bool bold() const {
        const auto spans = page->spans(*item);
        return style().font.bold || (!spans.empty() && (spans[0].style & StyleBold));
    }
};

struct Grid {
    // One more edge than columns; column c is colEdges[c + 1] - colEdges[c] wide.
    std::vector<double> colEdges;    // mm, left edges, then the rightmost edge
    std::vector<double> rowHeights;  // mm
    std::vector<GridCell> cells;     // by row, then column
};

// Rounds to tenths of a millimetre, so positions that differ very little share a row or column:
// 12.27 and 12.34 both give 123.
long key01(double mm) { return std::lround(mm * 10); }

// Columns are shared by all pages, since the edges come from the left sides of every text item;
// rows are numbered page after page through baseRow. Gaps between rows are not kept: a row is as
// high as its tallest item and the next follows directly. Lines, rectangles and images are left
// out.
Grid buildGrid(const PreparedReport& r) {
    Grid g;
    std::set<long> edges;
    for (const auto& page : r.pages)
        for (const auto& it : page.items)
            if (it.kind == PreparedItem::Kind::Text) {
                edges.insert(key01(it.x));
            }
    double right = 0;
    for (const auto& page : r.pages)
        for (const auto& it : page.items)
            if (it.kind == PreparedItem::Kind::Text) right = std::max(right, it.rect().right());
    for (long e : edges) g.colEdges.push_back(e / 10.0);
    g.colEdges.push_back(right);
    auto colOf = [&](double x) {
        // The search leaves out the last edge, which is a right side. The 0.05 makes up for the
        // rounding of the edges: x = 12.26 has the edge 12.3, and 12.31 finds it where 12.26 would
        // fall into the column before.
        auto it = std::upper_bound(g.colEdges.begin(), g.colEdges.end() - 1, x + 0.05);
        return int(it - g.colEdges.begin()) - 1;
    };
    int baseRow = 0;
    for (const auto& page : r.pages) {
        std::map<long, double> tops;  // top -> tallest height on that row
        for (const auto& it : page.items)
            if (it.kind == PreparedItem::Kind::Text) {
                auto& h = tops[key01(it.y)];
                h = std::max(h, double(it.h));
            }
        std::map<long, int> rowOf;
        int i = 0;
        // The map is ordered by top, so rows are numbered down the page.
        for (auto& [t, h] : tops) {
            rowOf[t] = baseRow + i++;
            g.rowHeights.push_back(h);
        }
        std::vector<GridCell> pageCells;
        for (const auto& it : page.items)
            if (it.kind == PreparedItem::Kind::Text) {
                int c = std::max(0, colOf(it.x));
                // The 0.1 keeps an item that ends at 50.0 out of the column that starts there:
                // 49.9 + 0.05 is still below 50.
                int last = std::max(c, colOf(it.rect().right() - 0.1));
                pageCells.push_back({rowOf[key01(it.y)], c, last, &page, &it});
            }
        std::stable_sort(pageCells.begin(), pageCells.end(), [](const GridCell& a, const GridCell& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        // Two memos starting in one cell: the later one moves right when it can.
        for (size_t k = 1; k < pageCells.size(); ++k)
            if (pageCells[k].row == pageCells[k - 1].row && pageCells[k].col <= pageCells[k - 1].lastCol) {
                // If one item covers columns 0 to 1 and the next starts at 1, the next moves to
                // column 2. The loop goes from left to right, so a shift carries on to the items
                // after it. Cells of a row therefore never overlap, which the merged cells of both
                // exports rely on.
                pageCells[k].col = pageCells[k - 1].lastCol + 1;
                pageCells[k].lastCol = std::max(pageCells[k].lastCol, pageCells[k].col);
            }
        for (auto& c : pageCells) {
            // A shift can go one column past the last; then a column 10 mm wide is added. One per
            // cell is enough, because the cell before has already had its own added.
            if (c.lastCol >= int(g.colEdges.size()) - 1) g.colEdges.push_back(g.colEdges.back() + 10);
            g.cells.push_back(c);
        }
        baseRow += int(tops.size());
    }
    return g;
}

// Cells with equal keys share one spreadsheet format, so a property that the exports write into a
// format must be part of the key. If it were not, a cell would take it from the first cell with
// the same key. The two alignments are packed as tens and units.
QString styleKey(const GridCell& c) {
    const ItemStyle& st = c.style();
    return QStringLiteral("%1|%2|%3%4%5|%6|%7|%8|%9|%10|%11")
        .arg(st.font.family)
        .arg(st.font.size)
        .arg(c.bold())
        .arg(st.font.italic)
        .arg(st.font.underline)
        .arg(st.color.name())
        .arg(int(st.hAlign) * 10 + int(st.vAlign))
        .arg(st.frame)
        .arg(st.fill.isValid() ? st.fill.name() : QString())
        .arg(c.item->hasNumber ? st.numberFormat : QString())
        .arg(c.multiLine());
}

// libxlsxwriter prints doubles with the C library, which follows LC_NUMERIC:
// the export runs under the "C" locale for this thread.
class CNumericLocale {
public:
    // old_ is the locale this thread had, put back by the destructor. If newlocale fails, nothing
    // is changed and the destructor does nothing.
    CNumericLocale() : c_(newlocale(LC_ALL_MASK, "C", locale_t(nullptr))) { old_ = c_ ? uselocale(c_) : locale_t(nullptr); }
    ~CNumericLocale() {
        if (c_) {
            uselocale(old_);
            freelocale(c_);
        }
    }

private:
    locale_t c_, old_;
};

// The process's umask (read and put back at once).
mode_t currentUmask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

}  // namespace

// Writes to a temporary file and renames it at the end, so an error leaves an existing report as
// it was. The first library error stops the cell loop, but the workbook is still closed, since
// workbook_close also frees it.
void exportXlsx(const PreparedReport& r, const QString& path) {
    Grid g = buildGrid(r);
    QFileInfo fi(path);
    // In the target's own directory, because rename() cannot cross file systems.
    QTemporaryFile tmp(fi.absolutePath() + "/.zorreport_XXXXXX.xlsx");
    if (!tmp.open()) writeError(path, tmp.errorString());
    const QByteArray tmpName = QFile::encodeName(tmp.fileName());
    tmp.close();
    // Has to be in force until after workbook_close, which writes the numbers out.
    CNumericLocale cLocale;
    lxw_workbook* wb = workbook_new(tmpName.constData());
    if (!wb) writeError(path, "no se pudo crear el libro");
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Reporte");
    for (size_t c = 0; c + 1 < g.colEdges.size(); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), (g.colEdges[c + 1] - g.colEdges[c]) / 1.9, nullptr);
    // Millimetres to points: 6 mm gives 17.01 points.
    for (size_t rr = 0; rr < g.rowHeights.size(); ++rr) worksheet_set_row(ws, lxw_row_t(rr), g.rowHeights[rr] * 72 / 25.4, nullptr);
    QHash<QString, lxw_format*> formats;
    std::vector<QByteArray> keep;  // strings libxlsxwriter reads at close
    auto formatOf = [&](const GridCell& c) {
        const ItemStyle& it = c.style();
        QString key = styleKey(c);
        auto f = formats.value(key);
        if (f) return f;
        f = workbook_add_format(wb);
        // The vector may move its arrays as it grows, but their characters stay where they are, so
        // earlier pointers hold.
        keep.push_back(it.font.family.toUtf8());
        format_set_font_name(f, keep.back().constData());
        format_set_font_size(f, it.font.size);
        if (c.bold()) format_set_bold(f);
        if (it.font.italic) format_set_italic(f);
        if (it.font.underline) format_set_underline(f, LXW_UNDERLINE_SINGLE);
        format_set_font_color(f, lxw_color_t(it.color.rgb() & 0xFFFFFF));
        format_set_align(f, it.hAlign == HAlign::Right ? LXW_ALIGN_RIGHT : it.hAlign == HAlign::Center ? LXW_ALIGN_CENTER
                                                                                                       : LXW_ALIGN_LEFT);
        format_set_align(f, it.vAlign == VAlign::Bottom   ? LXW_ALIGN_VERTICAL_BOTTOM
                            : it.vAlign == VAlign::Center ? LXW_ALIGN_VERTICAL_CENTER
                                                          : LXW_ALIGN_VERTICAL_TOP);
        if (c.multiLine()) format_set_text_wrap(f);
        if (it.frame & FrameTop) format_set_top(f, LXW_BORDER_THIN);
        if (it.frame & FrameBottom) format_set_bottom(f, LXW_BORDER_THIN);
        if (it.frame & FrameLeft) format_set_left(f, LXW_BORDER_THIN);
        if (it.frame & FrameRight) format_set_right(f, LXW_BORDER_THIN);
        if (it.fill.isValid()) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, lxw_color_t(it.fill.rgb() & 0xFFFFFF));
        }
        if (c.item->hasNumber) {
            keep.push_back(it.numberFormat.toUtf8());
            format_set_num_format(f, keep.back().constData());
        }
        formats.insert(key, f);
        return f;
    };
    lxw_error err = LXW_NO_ERROR;
    for (const GridCell& c : g.cells) {
        lxw_format* f = formatOf(c);
        const QByteArray text = c.text().toUtf8();
        // The merge writes an empty first cell, which the write below then fills; in the other
        // order the merge would blank the value.
        if (c.lastCol > c.col)
            err = worksheet_merge_range(ws, lxw_row_t(c.row), lxw_col_t(c.col), lxw_row_t(c.row), lxw_col_t(c.lastCol), "", f);
        if (err == LXW_NO_ERROR) {
            if (c.item->hasNumber) err = worksheet_write_number(ws, lxw_row_t(c.row), lxw_col_t(c.col), c.item->number, f);
            else if (!text.isEmpty())
                err = worksheet_write_string(ws, lxw_row_t(c.row), lxw_col_t(c.col), text.constData(), f);
            else
                err = worksheet_write_blank(ws, lxw_row_t(c.row), lxw_col_t(c.col), f);
        }
        if (err != LXW_NO_ERROR) break;
    }
    lxw_error closeErr = workbook_close(wb);
    if (err != LXW_NO_ERROR || closeErr != LXW_NO_ERROR) {
        QFile::remove(tmp.fileName());
        writeError(path, QString::fromUtf8(lxw_strerror(err != LXW_NO_ERROR ? err : closeErr)));
    }
    // The temporary file is owner-only; the report gets the mode a new file
    // gets (the umask's), or the mode of the file it replaces, as the other
    // outputs do.
    const QByteArray tmpPath = QFile::encodeName(tmp.fileName()), target = QFile::encodeName(path);
    struct stat existing {};
    // With a umask of 022 a new file gets 0644.
    const mode_t mode = ::stat(target.constData(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    if (::chmod(tmpPath.constData(), mode) != 0) {
        QFile::remove(tmp.fileName());
        writeError(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // rename() replaces the target in one step: it is the old report or the new one.
    if (::rename(tmpPath.constData(), target.constData()) != 0) {
        // errno is read before remove(), which may change it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(tmp.fileName());
        writeError(path, why);
    }
    // The temporary name is gone after the rename, so nothing is left for the destructor to
    // remove.
    tmp.setAutoRemove(false);
}

// Writes the same grid as exportXlsx as one XML stream: styles, then columns, then rows with their
// cells. The stream cannot go back, so the style ids are collected in a first pass over the cells
// and looked up by styleKey in the second.
void exportXmlSpreadsheet(const PreparedReport& r, const QString& path) {
    Grid g = buildGrid(r);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) writeError(path, file.errorString());
    QXmlStreamWriter x(&file);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeProcessingInstruction("mso-application", "progid=\"Excel.Sheet\"");
    const QString ns = "urn:schemas-microsoft-com:office:spreadsheet";
    x.writeDefaultNamespace(ns);
    x.writeNamespace(ns, "ss");
    x.writeStartElement(ns, "Workbook");
    // Styles.
    QHash<QString, QString> styleIds;
    x.writeStartElement(ns, "Styles");
    for (const GridCell& c : g.cells) {
        const ItemStyle& it = c.style();
        QString key = styleKey(c);
        if (styleIds.contains(key)) continue;
        QString id = QStringLiteral("s%1").arg(styleIds.size() + 1);
        styleIds.insert(key, id);
        x.writeStartElement(ns, "Style");
        x.writeAttribute(ns, "ID", id);
        x.writeStartElement(ns, "Alignment");
        x.writeAttribute(ns, "Horizontal", it.hAlign == HAlign::Right ? "Right" : it.hAlign == HAlign::Center ? "Center"
                                                                                                              : "Left");
        x.writeAttribute(ns, "Vertical", it.vAlign == VAlign::Bottom ? "Bottom" : it.vAlign == VAlign::Center ? "Center"
                                                                                                              : "Top");
        if (c.multiLine()) x.writeAttribute(ns, "WrapText", "1");
        x.writeEndElement();
        if (it.frame) {
            x.writeStartElement(ns, "Borders");
            const std::pair<unsigned, const char*> sides[] = {{FrameLeft, "Left"}, {FrameTop, "Top"}, {FrameRight, "Right"}, {FrameBottom, "Bottom"}};
            for (auto& [bit, name] : sides)
                if (it.frame & bit) {
                    x.writeStartElement(ns, "Border");
                    x.writeAttribute(ns, "Position", name);
                    x.writeAttribute(ns, "LineStyle", "Continuous");
                    x.writeAttribute(ns, "Weight", "1");
                    x.writeEndElement();
                }
            x.writeEndElement();
        }
        x.writeStartElement(ns, "Font");
        x.writeAttribute(ns, "FontName", it.font.family);
        x.writeAttribute(ns, "Size", QString::number(it.font.size));
        x.writeAttribute(ns, "Color", it.color.name());
        if (c.bold()) x.writeAttribute(ns, "Bold", "1");
        if (it.font.italic) x.writeAttribute(ns, "Italic", "1");
        if (it.font.underline) x.writeAttribute(ns, "Underline", "Single");
        x.writeEndElement();
        if (it.fill.isValid()) {
            x.writeStartElement(ns, "Interior");
            x.writeAttribute(ns, "Color", it.fill.name());
            x.writeAttribute(ns, "Pattern", "Solid");
            x.writeEndElement();
        }
        if (c.item->hasNumber) {
            x.writeStartElement(ns, "NumberFormat");
            x.writeAttribute(ns, "Format", it.numberFormat);
            x.writeEndElement();
        }
        x.writeEndElement();
    }
    x.writeEndElement();  // Styles
    x.writeStartElement(ns, "Worksheet");
    x.writeAttribute(ns, "Name", "Reporte");
    x.writeStartElement(ns, "Table");
    for (size_t c = 0; c + 1 < g.colEdges.size(); ++c) {
        x.writeStartElement(ns, "Column");
        // Points, as for the row heights: a 50 mm column gives 141.73.
        x.writeAttribute(ns, "Width", QString::number((g.colEdges[c + 1] - g.colEdges[c]) * 72 / 25.4, 'f', 2));
        x.writeEndElement();
    }
    // Runs through the cells once and is not reset per row; this works only because buildGrid
    // orders them by row. A cell out of order would stop the inner loop and leave out everything
    // after it.
    size_t ci = 0;
    for (size_t row = 0; row < g.rowHeights.size(); ++row) {
        x.writeStartElement(ns, "Row");
        x.writeAttribute(ns, "Index", QString::number(row + 1));
        x.writeAttribute(ns, "Height", QString::number(g.rowHeights[row] * 72 / 25.4, 'f', 2));
        for (; ci < g.cells.size() && g.cells[ci].row == int(row); ++ci) {
            const GridCell& c = g.cells[ci];
            x.writeStartElement(ns, "Cell");
            // Indexes count from 1 and are written out, so columns without a cell can be skipped.
            x.writeAttribute(ns, "Index", QString::number(c.col + 1));
            x.writeAttribute(ns, "StyleID", styleIds.value(styleKey(c)));
            // Counts the extra columns only: a cell over columns 2 to 4 gives 2.
            if (c.lastCol > c.col) x.writeAttribute(ns, "MergeAcross", QString::number(c.lastCol - c.col));
            const QString text = c.text();
            // An empty text keeps its Cell, and so its fill and borders, but has no Data.
            if (c.item->hasNumber || !text.isEmpty()) {
                x.writeStartElement(ns, "Data");
                if (c.item->hasNumber) {
                    x.writeAttribute(ns, "Type", "Number");
                    // 17 significant digits are enough to read back the same double.
                    x.writeCharacters(QString::number(c.item->number, 'g', 17));  // always a point decimal
                } else {
                    x.writeAttribute(ns, "Type", "String");
                    x.writeCharacters(text);
                }
                x.writeEndElement();
            }
            x.writeEndElement();
        }
        x.writeEndElement();
    }
    x.writeEndElement();  // Table
    x.writeEndElement();  // Worksheet
    x.writeEndElement();  // Workbook
    x.writeEndDocument();
    // Checked before commit(), so a document with a writer error does not replace the target.
    if (x.hasError()) writeError(path, "error al escribir XML");
    if (!file.commit()) writeError(path, file.errorString());
}

// ---------------------------------------------------------------------------
// Printing

DialogHooks& dialogHooks() {
    // One object for the whole process, created at first use. It is handed out by reference, so
    // what a caller sets stays until it is replaced or resetDialogHooks runs.
    static DialogHooks h;
    return h;
}

void resetDialogHooks() { dialogHooks() = DialogHooks{}; }

// Pages count from 1 and 0 means no limit: 2 to 9 on a report of five pages prints indexes 1 to 4.
// Without fit the paper takes the report's page size; with fit the printer's page stays and the
// report is scaled to it.
void printTo(const PreparedReport& r, QPrinter& printer, int fromPage, int toPage, bool fit) {
    installFontSubstitutions();
    printer.setFullPage(true);
    if (!fit) printer.setPageSize(QPageSize(QSizeF(r.page.widthMm, r.page.heightMm), QPageSize::Millimeter));
    int first = fromPage > 0 ? fromPage - 1 : 0;
    int last = toPage > 0 ? std::min(toPage, r.pageCount()) - 1 : r.pageCount() - 1;
    QPainter p;
    if (!p.begin(&printer)) throw EReportError("No se pudo iniciar la impresión");
    const double dpi = printer.resolution();
    for (int i = first; i <= last; ++i) {
        // begin() has already opened the first page, so a new one is asked for only between pages.
        if (i > first) printer.newPage();
        if (!fit) {
            paintPage(p, r.pages[i], dpi);
            continue;
        }
        // The report's page scaled (never enlarged) and centred inside the margins.
        const QRectF area = printer.pageLayout().paintRectPixels(int(dpi));
        const double k = dpi / 25.4;
        // The smaller ratio wins and 1.0 caps it: a page 297 mm wide on an area of 210 mm gives
        // 0.707, unless the height asks for less.
        const double scale = std::min({1.0, area.width() / (r.page.widthMm * k), area.height() / (r.page.heightMm * k)});
        p.save();
        // Centered in width only; the page starts at the top of the area. The offset is set before
        // the scale, so it is in printer pixels.
        p.translate(area.left() + (area.width() - r.page.widthMm * k * scale) / 2, area.top());
        p.scale(scale, scale);
        paintPage(p, r.pages[i], dpi);
        p.restore();
    }
    p.end();
}

// Returns false, with nothing printed, when the dialog is not accepted. A printer passed in setUp
// keeps its own paper, so the pages are fitted to it; the local printer takes the report's size.
bool printReport(const PreparedReport& r, QWidget* parent, QPrinter* setUp) {
    QPrinter own(QPrinter::HighResolution);
    QPrinter& printer = setUp ? *setUp : own;
    printer.setFromTo(1, r.pageCount());
    bool ok;
    // A hook that is set takes the place of the print dialog, and its result decides whether
    // printing goes on.
    if (dialogHooks().print) {
        ok = dialogHooks().print(printer, parent);
    } else {
        QPrintDialog dlg(&printer, parent);
        dlg.setMinMax(1, r.pageCount());
        ok = dlg.exec() == QDialog::Accepted;
    }
    if (!ok) return false;
    // Zeros stand for all pages in printTo, and they stay unless a page range was chosen.
    int from = 0, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    printTo(r, printer, from, to, setUp != nullptr);
    return true;
}

}  // namespace reports
