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

#include <iterator>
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
    // Text: one paragraph that fits on one line, as the preparation measured
    // it: painted as stored without measuring it again.
    bool measured = false;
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

// The pages of a report. A long report does not keep every page in memory:
// once the pages held pass a budget, every completed page is written to a
// temporary file (the spool) and read back when it is asked for; a few pages
// read last stay decoded. Pictures stay in memory, once per distinct image,
// so the company's logo is still shared by every page.
class PageList {
public:
    PageList();
    ~PageList();
    PageList(PageList&&) noexcept;
    PageList& operator=(PageList&&) noexcept;
    // A copy holds every page in memory (what the copy is for: changing it).
    PageList(const PageList& o);
    PageList& operator=(const PageList& o);

    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    void reserve(std::size_t n) { slots_.reserve(n); }
    // A spooled page is read back (and stays decoded while it is among the
    // last ones read); the reference holds until a few other pages are read.
    const PreparedPage& operator[](std::size_t i) const { return *get(i); }
    // Writable access brings a spooled page back into memory for good.
    PreparedPage& operator[](std::size_t i);
    // A page that stays valid as long as the pointer is held.
    std::shared_ptr<const PreparedPage> get(std::size_t i) const;
    PreparedPage& back() { return (*this)[size() - 1]; }
    const PreparedPage& back() const { return (*this)[size() - 1]; }
    void push_back(PreparedPage page);
    template <class... A>
    PreparedPage& emplace_back(A&&... a) {
        push_back(PreparedPage(std::forward<A>(a)...));
        return back();
    }

    // Page `i` is complete: it stays in memory while the pages held are
    // within the budget, else it goes to the spool. Raises EReportError when
    // the temporary file cannot be written.
    void complete(std::size_t i);
    // Gives item `item` of page `i` the text of `src` in `from` (and its
    // number): in place for a page in memory, noted and applied on every
    // read for a spooled one.
    void replaceText(std::size_t i, std::size_t item, const PreparedPage& from, const PreparedItem& src);
    // Pages in the spool, and the bytes the pages in memory hold.
    std::size_t spooledPages() const;
    std::size_t memoryBytes() const { return memoryBytes_; }

    // The bytes of completed pages a report keeps in memory before it spools
    // (16 MB unless set; 0 spools every completed page). Process-wide.
    static void setMemoryBudget(std::size_t bytes);
    static std::size_t memoryBudget();

    template <class List, class Page>
    class Iter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PreparedPage;
        using difference_type = std::ptrdiff_t;
        using pointer = Page*;
        using reference = Page&;
        Iter(List* l, std::size_t i) : l_(l), i_(i) {}
        Page& operator*() const { return (*l_)[i_]; }
        Page* operator->() const { return &(*l_)[i_]; }
        Iter& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iter& o) const { return i_ == o.i_; }
        bool operator!=(const Iter& o) const { return i_ != o.i_; }

    private:
        List* l_;
        std::size_t i_;
    };
    using const_iterator = Iter<const PageList, const PreparedPage>;
    using iterator = Iter<PageList, PreparedPage>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }

private:
    struct Slot {
        std::shared_ptr<PreparedPage> page;  // in memory; null once spooled
        qint64 offset = -1, bytes = 0;       // in the spool
    };
    struct Spool;
    std::shared_ptr<PreparedPage> load(std::size_t i) const;
    std::vector<Slot> slots_;
    std::unique_ptr<Spool> spool_;
    std::size_t memoryBytes_ = 0;
};

struct PreparedReport {
    PageSettings page;
    std::shared_ptr<const StyleTable> styles = std::make_shared<StyleTable>();
    PageList pages;
    std::vector<OutlineEntry> outline;
    int pageCount() const { return int(pages.size()); }
};

}  // namespace reports
