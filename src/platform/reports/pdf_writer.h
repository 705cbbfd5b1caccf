#pragma once
// The engine's own PDF writer for prepared pages.
//
// Pages are drawn in device pixels at a fixed resolution (the origin at the
// page's top-left corner, y growing downwards), as a painter on a PDF device
// would draw them. Text goes in as shaped glyph runs: glyph ids of the run's
// font, each at the position the layout gave it, with the text it shows so
// that the file's text can be extracted again. Fonts are embedded once per
// face as glyph-id-preserving TrueType subsets; pictures once per distinct
// content.
//
// Page contents are built and compressed in worker threads, a bounded number
// of pages at a time, and written in order by the calling thread, so memory
// does not grow with the page count.
#include "prepared.h"

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>

class QGlyphRun;
class QIODevice;
class QImage;

namespace reports::pdf {

class Resources;

// The content of one page, in device pixels.
class PageContent {
public:
    explicit PageContent(Resources& resources);
    ~PageContent();
    PageContent(const PageContent&) = delete;
    PageContent& operator=(const PageContent&) = delete;

    struct Pen {
        QColor color = Qt::black;
        double width = 1;    // device pixels
        bool miter = false;  // miter joins, else bevel joins (caps are always square)
    };
    void fillRect(const QRectF& r, const QColor& color);
    void strokeRect(const QRectF& r, const Pen& pen);
    void line(const QPointF& a, const QPointF& b, const Pen& pen);
    // Glyphs of `run` at `origin` plus their positions, filled in `color`;
    // `text` is what the run (and any other run of the same text) shows.
    void glyphs(const QPointF& origin, const QGlyphRun& run, QStringView text, const QColor& color);
    void image(const QRectF& r, const QImage& image);

    // The content stream so far, and the glyphs this page used first (per
    // worker) with the text each one shows.
    struct GlyphText {
        int font;
        quint32 glyph;
        QString text;
    };
    QByteArray& bytes();
    std::vector<GlyphText>& newGlyphs();
    void reset();

private:
    // The glyphs of a face that cannot be embedded, as filled outlines.
    void glyphOutlines(const QPointF& origin, const QGlyphRun& run, const QColor& color);
    struct D;
    std::unique_ptr<D> d_;
};

struct DocumentSettings {
    double widthMm = 210, heightMm = 297;
    double dpi = 600;
    QString creator;
    int threads = 0;  // 0: as many as the machine has, up to 8
};

// Draws a page's content; one drawer per worker thread, each made by the
// factory given to writeDocument, so a drawer may keep caches of its own.
using PageDrawer = std::function<void(const PreparedPage& page, PageContent& out)>;
using PageDrawerFactory = std::function<PageDrawer()>;

// The worker threads writeDocument uses for `pages` pages when the settings leave it open.
std::size_t workerThreads(std::size_t pages);

// Writes the whole document to `out` (open for writing). Pages are read
// from `pages` in order in the calling thread. Throws std::runtime_error
// (with the device's error) when writing fails, and rethrows what a drawer
// throws.
void writeDocument(QIODevice& out, const PageList& pages, const DocumentSettings& settings, const PageDrawerFactory& drawers);

// A glyph-id-preserving subset of a TrueType font (its sfnt tables as
// `table` gives them): glyphs not in `keep` (nor components of kept
// composite glyphs) are emptied; hinting tables are kept. Empty when the
// font is not TrueType-flavoured. Exposed for tests.
QByteArray subsetTrueType(const std::function<QByteArray(const char tag[4])>& table, const std::vector<quint32>& keep);

}  // namespace reports::pdf
