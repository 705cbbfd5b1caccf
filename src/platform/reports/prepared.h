#pragma once
// Prepared pages: positioned primitives that every output paints or writes.
//
// A page keeps its items compact: a rectangle in single precision, an index
// into the report's style table (font, colours, frame, alignment) and a span
// of the page's text store. Texts are stored as laid out by paragraphs; the
// lines a wrapped memo breaks into are worked out when the page is painted
// (textlayout.h), with a cache, so a long report holds no per-line objects.
#include "definition.h"

#include <QImage>

#include <memory>
#include <span>
#include <vector>

namespace reports {

enum TextStyle : quint8 { StyleBold = 1,
                          StyleItalic = 2,
                          StyleUnderline = 4 };

// A piece of text in one style; `newLine` starts a paragraph (or, in wrapped
// output, a line).
struct TextRun {
    QString text;
    quint8 style = 0;  // TextStyle bits added to the memo's font
    bool newLine = false;
};

// The look shared by every item a report object prints.
struct ItemStyle {
    // Text.
    FontSpec font;
    QColor color = Qt::black;
    QColor frameColor = Qt::black;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    unsigned frame = FrameNone;
    bool wordWrap = true;
    double frameWidth = 0.2;
    double padding = 0.5;
    double lineHeight = 0;  // mm
    // Spreadsheets write a memo's single numeric value as a number in this format.
    QString numberFormat;
    // Text and rect.
    QColor fill;
    // Line and rect.
    double lineWidth = 0.2;
    QColor lineColor = Qt::black;
};

struct StyleTable {
    std::vector<ItemStyle> styles;
};

// A run of the page's text store.
struct RunSpan {
    quint32 offset = 0;
    quint32 length : 27 = 0;
    quint32 style : 3 = 0;
    quint32 newLine : 1 = 0;
};

struct PreparedItem {
    enum class Kind : quint8 { Text,
                               Line,
                               Rect,
                               Image } kind = Kind::Text;
    BandType band = BandType::MasterData;
    // Text: the memo showed one numeric value, kept in `number`.
    bool hasNumber = false;
    quint32 style = 0;                 // index into the report's style table
    float x = 0, y = 0, w = 0, h = 0;  // millimetres from the page's top-left corner
    quint32 first = 0;                 // text: first run span; image: index of the page's image
    quint32 count = 0;                 // text: run spans
    double number = 0;

    QRectF rect() const { return QRectF(x, y, w, h); }
    void setRect(const QRectF& r) {
        x = float(r.x());
        y = float(r.y());
        w = float(r.width());
        h = float(r.height());
    }
};

class PreparedPage {
public:
    std::vector<PreparedItem> items;

    const ItemStyle& style(const PreparedItem& it) const { return styles_->styles[it.style]; }
    std::span<const RunSpan> spans(const PreparedItem& it) const { return {spans_.data() + it.first, it.count}; }
    QStringView text(const RunSpan& s) const { return QStringView(text_).mid(s.offset, s.length); }
    // The runs of a text item, paragraphs marked by newLine.
    std::vector<TextRun> runs(const PreparedItem& it) const;
    // The text of an item, paragraphs joined by "\n".
    QString plainText(const PreparedItem& it) const;
    // The lines the item shows once wrapped to its width.
    int lineCount(const PreparedItem& it) const;
    const QImage& image(const PreparedItem& it) const { return images_.at(it.first); }

    // Building (the preparation and tests).
    explicit PreparedPage(std::shared_ptr<const StyleTable> styles = nullptr) : styles_(std::move(styles)) {}
    const std::shared_ptr<const StyleTable>& styleTable() const { return styles_; }
    // Stores `runs` as the text of `it`.
    void setRuns(PreparedItem& it, const std::vector<TextRun>& runs);
    void setRuns(PreparedItem& it, const PreparedPage& from, const PreparedItem& src);
    quint32 addImage(const QImage& img);
    // Gives back the spare capacity once the page is complete.
    void squeeze();
    std::size_t memoryBytes() const;

    // The page's own stores, for saving a prepared report (prepared_io.h).
    const QString& textStore() const { return text_; }
    const std::vector<RunSpan>& spanStore() const { return spans_; }
    const std::vector<QImage>& imageStore() const { return images_; }
    void setStores(QString text, std::vector<RunSpan> spans, std::vector<QImage> images) {
        text_ = std::move(text);
        spans_ = std::move(spans);
        images_ = std::move(images);
    }

private:
    std::shared_ptr<const StyleTable> styles_;
    QString text_;
    std::vector<RunSpan> spans_;
    std::vector<QImage> images_;
};

struct OutlineEntry {
    QString text;
    int level = 0;
    int page = 0;  // zero-based
    double y = 0;  // mm
};

struct PreparedReport {
    PageSettings page;
    std::shared_ptr<const StyleTable> styles = std::make_shared<StyleTable>();
    std::vector<PreparedPage> pages;
    std::vector<OutlineEntry> outline;
    int pageCount() const { return int(pages.size()); }
};

}  // namespace reports
