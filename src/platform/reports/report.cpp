/*
 * Turns a report definition and its data sources into laid-out pages, some at a time. Preparation
 * opens the sources and starts a Preparer, which compiles the bands (texts parsed, names bound to
 * indexes) and begins the first page. From there advance() makes steps out of the master rows, and
 * step() lays each one's band out, decides on page breaks and places the result. At the end
 * finish() adds the last footer and redoes the texts that show the page count. Expressions read
 * the shared row, aggregate range, page and object name, so these must be set before a band is
 * laid out or placed.
 */
#include "report.h"

#include "displayformat.h"
#include "expression.h"
#include "textlayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <unordered_map>

namespace reports {

// ---------------------------------------------------------------------------
// Fonts and measurement

void installFontSubstitutions() {
    // Qt's substitution table belongs to the whole process, so filling it once serves later
    // preparations too.
    static bool done = false;
    if (done) return;
    done = true;
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("Helvetica", "Liberation Sans");
    QFont::insertSubstitution("Times New Roman", "Liberation Serif");
    QFont::insertSubstitution("Courier New", "Liberation Mono");
}

QFont makeFont(const FontSpec& font, quint8 style) {
    QFont f(font.family);
    f.setPointSizeF(font.size);
    // The run's style only adds to the memo's font: in a memo whose font is bold, text after a
    // closing bold tag is still bold.
    f.setBold(font.bold || (style & StyleBold));
    f.setItalic(font.italic || (style & StyleItalic));
    f.setUnderline(font.underline || (style & StyleUnderline));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

namespace {

// Splits "<b>x</b> y" into styled runs; unknown tags stay as text.
std::vector<TextRun> styledRuns(const QString& text, bool tags) {
    // "<b>x</b> y" gives "x" in bold, marked as starting a paragraph, then " y" in plain style
    // without the mark. An empty text gives one empty run, so the result has at least one.
    std::vector<TextRun> out;
    quint8 style = 0;
    QString cur;
    bool newLine = true;
    // An empty piece before a tag is dropped; the paragraph mark moves on to
    // the next piece, and an empty paragraph keeps one empty run.
    auto flush = [&](bool paragraphEnd = false) {
        if (!cur.isEmpty() || (newLine && paragraphEnd)) {
            out.push_back({cur, style, newLine});
            newLine = false;
        }
        cur.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        // Dropped so that a carriage return with a line feed counts as one break.
        if (c == '\r') continue;
        if (c == '\n') {
            flush(true);
            newLine = true;
            continue;
        }
        if (tags && c == '<') {
            static const struct {
                const char* tag;
                quint8 bit;
                bool on;
            } known[] = {
                {"<b>", StyleBold, true},
                {"</b>", StyleBold, false},
                {"<i>", StyleItalic, true},
                {"</i>", StyleItalic, false},
                {"<u>", StyleUnderline, true},
                {"</u>", StyleUnderline, false}};
            bool matched = false;
            for (auto& k : known) {
                QLatin1String t(k.tag);
                if (text.mid(i, t.size()).compare(t, Qt::CaseInsensitive) == 0) {
                    // The text gathered so far belongs to the old style and is stored before the
                    // style changes.
                    flush();
                    // Styles are bits, not a count: one closing tag ends the style however many
                    // times it was opened.
                    style = k.on ? (style | k.bit) : (style & ~k.bit);
                    // One less than the tag's length, as the loop adds the last step: for the four
                    // characters of a closing tag, i moves by three here.
                    i += int(t.size()) - 1;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        cur += c;
    }
    // A text that ends in a line break gets one more empty run here, so the blank last line
    // counts.
    flush(true);
    return out;
}

// The number of lines `runs` take in a memo `widthMm` wide.
int countLines(const std::vector<TextRun>& runs, const MemoObject& m, double widthMm) {
    // Wrapping is costly, so paragraphs are counted first and are the answer when none is too wide
    // or the memo does not wrap. The measuring stops at the first wide line, since the text is
    // wrapped in full then.
    int paragraphs = 0;
    bool wide = false;
    double line = 0;
    const double widthPx = widthMm / measurePxToMm();
    for (const TextRun& r : runs) {
        if (r.newLine) {
            ++paragraphs;
            line = 0;
        }
        if (m.wordWrap && !wide) {
            line += measureAdvance(m.font, r.style, r.text);
            wide = line > widthPx;
        }
    }
    if (!wide) return paragraphs;
    int n = 0;
    // The wrapped runs carry the mark at the start of a line, so adding the marks counts the
    // lines.
    for (const TextRun& r : wrapRuns(runs, m.font, m.wordWrap, widthMm)) n += r.newLine;
    return n;
}

// A text of one paragraph that fits on one line is measured here once, with
// the metrics every output uses, so painting knows that it has nothing to
// wrap or cut without measuring it again.
void measure(PreparedItem& item, const std::vector<TextRun>& runs, const ItemStyle& st) {
    item.measured = false;
    if (runs.empty()) return;
    // The first run starts the only paragraph allowed here; a mark on a later run means a second
    // one.
    for (std::size_t i = 1; i < runs.size(); ++i)
        if (runs[i].newLine) return;
    if (st.wordWrap) {
        double width = 0;
        for (const TextRun& r : runs) width += measureAdvance(st.font, r.style, r.text) * measurePxToMm();
        // A memo 50 mm wide with 1 mm of padding leaves 48 mm; the small tolerance lets a text of
        // just that width count as fitting.
        if (width > std::max(0.0, double(item.w) - 2 * st.padding) + 1e-9) return;
    }
    item.measured = true;
}

// ---------------------------------------------------------------------------
// The preparation

struct CompiledMemo {
    // Borrowed from the report definition, which must outlive the compiled form.
    MemoObject* memo = nullptr;
    MemoTemplate tpl;
    quint32 style = 0;
};

// A data set of -1 means that the bytes come from the picture's variable.
struct CompiledPicture {
    PictureObject* pic = nullptr;
    int dataSet = -1, field = -1;
};

// A band ready for layout. Its memos and pictures stand in the order of the band's objects, and
// layout() relies on this when it walks both lists with plain counters. Steps and group lists
// point at these entries, so they must stay where they are once made.
struct CompiledBand {
    Band* band = nullptr;
    std::vector<CompiledMemo> memos;
    std::vector<CompiledPicture> pictures;
    std::unique_ptr<Expr> condition;  // group headers
    int level = -1;                   // group headers and footers
    bool aggregates = false;          // a memo shows SUM or COUNT
};

// Looks through nested arguments as well, so a SUM inside a larger expression is found.
bool callsAggregate(const Expr& e) {
    if (e.kind == Expr::Kind::Call && (e.text.compare("SUM", Qt::CaseInsensitive) == 0 || e.text.compare("COUNT", Qt::CaseInsensitive) == 0))
        return true;
    for (const auto& a : e.args)
        if (a && callsAggregate(*a)) return true;
    return false;
}

// One band to print, with the row and range its texts read; nothing about pages is decided yet.
// For a group over rows 2 to 4, the header is made with range 2 to 3 (exclusive) and gets 5 as its
// end on closing, while the footer reads row 4 with range 2 to 5.
struct Step {
    const CompiledBand* band;
    int row;       // master row the band reads
    int aggFrom;   // rows an aggregate covers
    int aggTo;     // exclusive (a group header's: once its group is closed)
    int groupEnd;  // group headers: index of the step after the group, -1 while it is open
};

// A band laid out but not yet on a page. Its texts and pictures live in a page object of its own,
// and place() has to carry them over together with the items.
struct Laid {
    explicit Laid(std::shared_ptr<const StyleTable> styles) : store(std::move(styles)) {}
    double height = 0;
    BandType bandType = BandType::MasterData;
    PreparedPage store;                                         // items with y relative to the band's top
    std::vector<std::pair<int, const CompiledMemo*>> deferred;  // item index, memo
};

// Works as its own evaluation context: expressions call back into it and see the row, range and
// page being laid out. It holds references to the report, the sources and the format settings, so
// all of these must outlive it.
class Preparer : public EvalContext {
public:
    Preparer(const Report& r, const std::vector<std::pair<QString, const DataSource*>>& sets, const rtl::FormatSettings& fs, QDateTime now)
        : report_(r), def_(r.definition()), sets_(sets), fs_(fs), now_(rtl::toTDateTime(now)) {}

    // A preparation in steps: start() lays out the first page's header,
    // advance(n) goes on until n more pages are begun or the report ends
    // (true once it has ended and the page count texts are filled in).
    void start();
    bool advance(std::size_t pages);
    bool finished() const { return finished_; }
    // Pages that are complete (every page once finished).
    std::size_t completePages() const { return finished_ ? out_.pages.size() : out_.pages.size() - 1; }
    PreparedReport& result() { return out_; }

    // EvalContext
    rtl::Variant field(const Expr& e) override {
        const DataSource* ds = sets_[e.dataSet].second;
        // The master set is read at the row being laid out, other sets at their own current row. A
        // position outside the set, such as in an empty one, gives null.
        int row = e.dataSet == masterSet_ ? row_ : ds->currentRow();
        if (row < 0 || row >= ds->rowCount()) return rtl::Variant::null();
        return ds->value(row, e.fieldIndex);
    }
    rtl::Variant variable(const Expr& e) override {
        const Variable* v = def_.findVariable(e.text);
        rtl::Variant value(v ? v->value : QString());
        // The handler gets the value from the definition and may replace it, so it has the last
        // word.
        if (report_.OnGetValue) report_.OnGetValue(v ? v->name : e.text, value);
        return value;
    }
    rtl::Variant aggregate(const Expr& e) override {
        const bool count = e.text.compare("COUNT", Qt::CaseInsensitive) == 0;
        // COUNT needs no evaluation: rows 2 up to but not including 5 give 3, and an empty or
        // reversed range gives 0.
        if (count) return rtl::Variant(std::int32_t(std::max(0, aggTo_ - aggFrom_)));
        // SUM moves row_ through the range and evaluates its first argument at each row, so the
        // row must be put back on both ways out; the rest of the memo reads it.
        const int saved = row_;
        bool allCurrency = true;
        std::int64_t scaled = 0;
        long double sum = 0;
        for (int r = aggFrom_; r < aggTo_; ++r) {
            row_ = r;
            rtl::Variant v = evaluate(*e.args[0], *this);
            if (v.isEmptyOrNull()) continue;
            if (!isNumeric(v)) {
                row_ = saved;
                throw EReportError(QStringLiteral("SUM de un valor no numérico en el objeto %1").arg(object_));
            }
            // Currency is added up as scaled integers, which keeps the sum exact. A single value
            // of another type makes the result a double. Nulls are passed over, and a range
            // without values gives a currency of zero.
            if (v.type() == rtl::VarType::Currency) scaled += v.toCurrency().scaled;
            else
                allCurrency = false;
            sum += v.toDouble();
        }
        row_ = saved;
        if (allCurrency) return rtl::Variant(rtl::Currency{scaled});
        return rtl::Variant(double(sum));
    }
    // Pages and rows are counted from zero inside and from one in the texts. The total is zero
    // until finish() knows it.
    int page() const override { return page_ + 1; }
    int totalPages() const override { return totalPages_; }
    int line() const override { return row_ + 1; }
    rtl::Variant now() const override { return rtl::Variant::dateTime(now_); }
    QString objectName() const override { return object_; }

private:
    void compile();
    void step(size_t i);
    void finish();
    std::size_t next_ = 0;
    bool finished_ = false;
    void bind(Expr& e, const QString& object);
    // The steps (the bands in print order) are made as the pages need them,
    // a master row at a time, so that the first page does not wait for the
    // group conditions of every row: beginSteps() makes those before the
    // first row, moreSteps() those of the next row (after the last, the
    // closing ones; false once every step is made).
    void beginSteps();
    bool moreSteps();
    void closeGroups(size_t from, int lastRow);
    // Whether step i exists, making steps up to it.
    bool haveStep(size_t i);
    // Makes steps until the group that step i heads is closed (its end and
    // its aggregates' range known).
    void closeGroupOf(size_t i);
    Laid layout(const CompiledBand& b, int row, int aggFrom, int aggTo);
    void layoutMemo(const CompiledMemo& cm, Laid& out);
    void relayoutText(size_t page, size_t item, const CompiledMemo& cm);
    const Laid& laid(size_t step);
    double bandHeight(size_t step) { return laid(step).height; }
    void place(const Laid& l, double y, int pageIndex);
    void newPage(int openLevels);
    void finishPage();
    QString conditionKey(const CompiledBand& b, int row);

    const Report& report_;
    const ReportDefinition& def_;
    const std::vector<std::pair<QString, const DataSource*>>& sets_;
    const rtl::FormatSettings& fs_;
    rtl::TDateTime now_;
    std::shared_ptr<StyleTable> styles_ = std::make_shared<StyleTable>();
    std::unordered_map<const ReportObject*, quint32> styleOf_;
    // Styles of shrunk memos by memo and size in half points.
    std::map<std::pair<const MemoObject*, int>, quint32> shrunk_;
    quint32 shrunkStyle(const CompiledMemo& cm, const std::vector<TextRun>& runs);
    // Styles are added at the end and keep their index, which is what the items store. Adding may
    // move the styles themselves, so a reference into the table must not be held across it.
    quint32 addStyle(const ReportObject* o, ItemStyle st) {
        styles_->styles.push_back(std::move(st));
        return styleOf_[o] = quint32(styles_->styles.size() - 1);
    }

    std::vector<CompiledBand> bands_;
    const CompiledBand* master_ = nullptr;
    std::vector<const CompiledBand*> groups_;   // outermost first
    std::vector<const CompiledBand*> footers_;  // by group level
    const CompiledBand *pageHeader_ = nullptr, *pageFooter_ = nullptr;
    int masterSet_ = -1;
    std::vector<Step> steps_;
    // Making the steps: the master's rows, the next row to read, and per
    // group level the last condition key, the group's first row and its
    // header's step.
    int rows_ = 0, nextRow_ = 0;
    bool stepsMade_ = false;
    std::vector<QString> prevKey_;
    std::vector<int> groupStart_;
    std::vector<size_t> headerStep_;

    // Evaluation state.
    int row_ = 0, aggFrom_ = 0, aggTo_ = 0;
    int page_ = 0, totalPages_ = 0;
    QString object_;

    // Pagination state.
    PreparedReport out_;
    double y_ = 0, limit_ = 0;
    bool pageHasBody_ = false;
    bool pageHasRows_ = false;        // a data line was placed on the current page
    std::vector<int> openGroupStep_;  // by level: the header step of the open group, -1 none
    std::unordered_map<size_t, Laid> cache_;
    // Pictures decoded once per distinct content: every page showing the
    // same bytes (the company's logo in the page header) shares one QImage,
    // so the pages hold one copy and a PDF embeds it once.
    QHash<QByteArray, QImage> pictures_;
    // A placed text that shows the page count, with the row and range it was evaluated with, so
    // that finish() can evaluate it again under the same conditions.
    struct Deferred {
        int page;
        size_t item;
        const CompiledMemo* memo;
        int row, aggFrom, aggTo;
    };
    std::vector<Deferred> deferred_;
    int curRow_ = 0;  // the master row of the last placed band (page header and footer read it)
};

// Resolves names to indexes and refuses unknown ones before the first page is laid out. Arguments
// are bound first, then the expression itself.
void Preparer::bind(Expr& e, const QString& object) {
    for (auto& a : e.args) {
        // The last argument of SUM and COUNT names a data band, not a variable. It must be the
        // master band, whose rows the ranges refer to, and it is left unbound.
        if (e.kind == Expr::Kind::Call && a.get() == e.args.back().get() && a->kind == Expr::Kind::Name &&
            (e.text.compare("SUM", Qt::CaseInsensitive) == 0 || e.text.compare("COUNT", Qt::CaseInsensitive) == 0)) {
            if (!master_ || master_->band->name.compare(a->text, Qt::CaseInsensitive) != 0)
                throw EReportError(QStringLiteral("Banda de datos desconocida \"%1\" en el objeto %2").arg(a->text, object));
            continue;
        }
        bind(*a, object);
    }
    if (e.kind == Expr::Kind::Field) {
        for (size_t i = 0; i < sets_.size(); ++i)
            if (sets_[i].first.compare(e.text, Qt::CaseInsensitive) == 0) e.dataSet = int(i);
        if (e.dataSet < 0) throw EReportError(QStringLiteral("Conjunto de datos desconocido \"%1\" en el objeto %2").arg(e.text, object));
        const DataSource* ds = sets_[e.dataSet].second;
        if (!ds->isActive()) throw EReportError(QStringLiteral("El conjunto de datos %1 está cerrado (objeto %2)").arg(e.text, object));
        e.fieldIndex = ds->fieldIndex(e.field);
        if (e.fieldIndex < 0)
            throw EReportError(QStringLiteral("Campo desconocido \"%1\" del conjunto de datos %2 en el objeto %3").arg(e.field, e.text, object));
    } else if (e.kind == Expr::Kind::Name) {
        if (!def_.findVariable(e.text)) throw EReportError(QStringLiteral("Variable desconocida \"%1\" en el objeto %2").arg(e.text, object));
    }
}

void Preparer::compile() {
    auto masters = def_.bandsOf(BandType::MasterData);
    // master_, the group lists and the steps keep pointers into this vector, so it must not grow
    // past its reserve.
    bands_.reserve(def_.bands.size());
    for (auto& b : def_.bands) {
        CompiledBand cb;
        cb.band = b.get();
        bands_.push_back(std::move(cb));
    }
    // The master band is found before the objects are compiled, because binding a SUM or COUNT in
    // whatever band compares its name with it.
    for (auto& cb : bands_)
        if (cb.band->type == BandType::MasterData) {
            master_ = &cb;
            for (size_t i = 0; i < sets_.size(); ++i)
                if (sets_[i].first.compare(cb.band->dataSet, Qt::CaseInsensitive) == 0) masterSet_ = int(i);
            if (masterSet_ < 0)
                throw EReportError(QStringLiteral("Conjunto de datos desconocido \"%1\" en la banda %2").arg(cb.band->dataSet, cb.band->name));
            if (!sets_[masterSet_].second->isActive())
                throw EReportError(QStringLiteral("El conjunto de datos %1 está cerrado (banda %2)").arg(cb.band->dataSet, cb.band->name));
        }
    for (auto& cb : bands_) {
        Band* b = cb.band;
        for (auto& o : b->objects) {
            if (o->kind() == ObjectKind::Memo) {
                auto* m = static_cast<MemoObject*>(o.get());
                ItemStyle st;
                st.font = m->font;
                st.color = m->color;
                st.fill = m->fill;
                st.frame = m->frame;
                st.frameWidth = m->frameWidth;
                st.frameColor = m->frameColor;
                st.hAlign = m->hAlign;
                st.vAlign = m->vAlign;
                st.padding = m->padding;
                st.wordWrap = m->wordWrap;
                // Measured once in the memo's plain style and turned into millimetres; stretching
                // multiplies it by the number of lines.
                st.lineHeight = measureMetrics(m->font, 0).height() * measurePxToMm();
                st.numberFormat = spreadsheetNumberFormat(m->displayFormat, fs_);
                CompiledMemo cm{m, parseMemoText(m->text(), m->name), addStyle(m, std::move(st))};
                for (auto& s : cm.tpl.segments)
                    if (s.expr) {
                        bind(*s.expr, m->name);
                        cb.aggregates = cb.aggregates || callsAggregate(*s.expr);
                    }
                cb.memos.push_back(std::move(cm));
            } else if (o->kind() == ObjectKind::Picture) {
                auto* p = static_cast<PictureObject*>(o.get());
                CompiledPicture cp{p};
                // An empty style, so that picture items have a valid style index like the others.
                addStyle(p, ItemStyle{});
                if (!p->variable.isEmpty()) {
                    if (!def_.findVariable(p->variable))
                        throw EReportError(QStringLiteral("Variable desconocida \"%1\" en el objeto %2").arg(p->variable, p->name));
                } else {
                    // A made-up field expression lets bind() do the same checks and lookups for a
                    // picture as for a text.
                    Expr e;
                    e.kind = Expr::Kind::Field;
                    e.text = p->dataSet;
                    e.field = p->field;
                    bind(e, p->name);
                    cp.dataSet = e.dataSet;
                    cp.field = e.fieldIndex;
                }
                cb.pictures.push_back(cp);
            }
        }
        for (auto& o : b->objects) {
            if (o->kind() == ObjectKind::Line) {
                auto* l = static_cast<LineObject*>(o.get());
                ItemStyle st;
                st.lineWidth = l->width;
                st.lineColor = l->color;
                addStyle(l, std::move(st));
            } else if (o->kind() == ObjectKind::Rect) {
                auto* r = static_cast<RectObject*>(o.get());
                ItemStyle st;
                st.lineWidth = r->width;
                st.lineColor = r->color;
                st.fill = r->fill;
                addStyle(r, std::move(st));
            }
        }
        switch (b->type) {
            case BandType::GroupHeader:
                cb.condition = parseExpression(b->condition, b->name);
                bind(*cb.condition, b->name);
                // The order of the header bands in the definition sets the nesting: the first is
                // level 0, the outermost.
                cb.level = int(groups_.size());
                groups_.push_back(&cb);
                break;
            case BandType::PageHeader: pageHeader_ = &cb; break;
            case BandType::PageFooter: pageFooter_ = &cb; break;
            default: break;
        }
    }
    // Footers are matched by name once the headers have their levels, so a footer may stand
    // anywhere in the definition. A group without one keeps a null entry, which closeGroups()
    // passes over.
    footers_.assign(groups_.size(), nullptr);
    for (auto& cb : bands_)
        if (cb.band->type == BandType::GroupFooter)
            for (auto* g : groups_)
                if (g->band->name.compare(cb.band->group, Qt::CaseInsensitive) == 0) {
                    cb.level = g->level;
                    footers_[g->level] = &cb;
                }
}

// The value's type is part of the key, so a number 1 and a text "1" start different groups. It
// changes row_ and object_, which moreSteps() puts back.
QString Preparer::conditionKey(const CompiledBand& b, int row) {
    row_ = row;
    object_ = b.band->name;
    rtl::Variant v = evaluate(*b.condition, *this);
    return QString::number(int(v.type())) + ':' + plainText(v, fs_);
}

void Preparer::beginSteps() {
    auto once = [&](BandType t, int row, int from, int to) {
        for (auto& cb : bands_)
            if (cb.band->type == t) steps_.push_back({&cb, row, from, to, -1});
    };
    // Without a master band there are no rows, and the report is its title and summary alone;
    // column headers and footers are left out too.
    rows_ = master_ ? sets_[masterSet_].second->rowCount() : 0;
    once(BandType::ReportTitle, 0, 0, rows_);
    if (rows_ > 0) {
        once(BandType::Header, 0, 0, rows_);
        prevKey_.assign(groups_.size(), QString());
        groupStart_.assign(groups_.size(), 0);
        headerStep_.assign(groups_.size(), 0);
        return;
    }
    once(BandType::ReportSummary, 0, 0, rows_);
    stepsMade_ = true;
}

void Preparer::closeGroups(size_t from, int lastRow) {
    // Groups close from the innermost outwards, so inner footers print before outer ones. With
    // three levels and from at 1, level 2 closes and then level 1.
    for (size_t l = groups_.size(); l-- > from;) {
        if (footers_[l]) steps_.push_back({footers_[l], lastRow, groupStart_[l], lastRow + 1, -1});
        // Taken after the footer was added, as adding may move the steps. For the same reason
        // groupEnd counts the footer as part of the group.
        Step& header = steps_[headerStep_[l]];
        header.groupEnd = int(steps_.size());
        // A group header's aggregates cover its whole group.
        header.aggTo = lastRow + 1;
    }
}

bool Preparer::moreSteps() {
    if (stepsMade_) return false;
    // The conditions are evaluated between layouts: the evaluation state is kept.
    const int savedRow = row_;
    const QString savedObject = object_;
    const size_t levels = groups_.size();
    if (nextRow_ < rows_) {
        const int r = nextRow_++;
        size_t changed = levels;
        // Conditions of inner levels are evaluated even after a change is found, because their
        // keys must be up to date for the next row.
        for (size_t l = 0; l < levels; ++l) {
            QString key = conditionKey(*groups_[l], r);
            // The outermost change decides. With customer and month as groups, a new month gives 1
            // and restarts only the month; a new customer gives 0 and restarts both, even when the
            // month is the same.
            if ((r == 0 || key != prevKey_[l]) && changed == levels) changed = l;
            prevKey_[l] = std::move(key);
        }
        // The first row opens the groups from level 0, whatever its keys are.
        if (r == 0) changed = 0;
        // The ended groups close with the row before this one, and before groupStart_ is
        // overwritten, since their footers still need the old start.
        if (r > 0 && changed < levels) closeGroups(changed, r - 1);
        for (size_t l = changed; l < levels; ++l) {
            groupStart_[l] = r;
            headerStep_[l] = steps_.size();
            // The range holds one row for now; closeGroups() extends it when the group's last row
            // is known.
            steps_.push_back({groups_[l], r, r, r + 1, -1});
        }
        // A data line's range runs from the start of its innermost group to the line itself, so a
        // SUM in it is a running total. In a group starting at row 2, row 4 covers rows 2, 3 and
        // 4.
        steps_.push_back({master_, r, levels ? groupStart_[levels - 1] : 0, r + 1, -1});
    } else {
        // After the last row the open groups are closed first, then come the bands that cover the
        // whole data.
        closeGroups(0, rows_ - 1);
        for (BandType t : {BandType::Footer, BandType::ReportSummary})
            for (auto& cb : bands_)
                if (cb.band->type == t) steps_.push_back({&cb, rows_ - 1, 0, rows_, -1});
        stepsMade_ = true;
        prevKey_.clear();
    }
    row_ = savedRow;
    object_ = savedObject;
    return true;
}

// False means that the report has no step i, even after the closing ones were made. Making steps
// may move the vector, so references to steps do not survive this call.
bool Preparer::haveStep(size_t i) {
    while (i >= steps_.size())
        if (!moreSteps()) return false;
    return true;
}

void Preparer::closeGroupOf(size_t i) {
    // Bands other than group headers pass straight through. For a header this may read up to the
    // end of the data, so it is called only where the group's end matters.
    while (steps_[i].band->band->type == BandType::GroupHeader && steps_[i].groupEnd < 0)
        if (!moreSteps()) return;
}

void Preparer::layoutMemo(const CompiledMemo& cm, Laid& out) {
    const MemoObject& m = *cm.memo;
    object_ = m.name;
    QString text;
    PreparedItem item;
    item.kind = PreparedItem::Kind::Text;
    item.band = out.bandType;
    item.style = cm.style;
    const bool single = cm.tpl.isSingleExpression();
    for (const auto& seg : cm.tpl.segments) {
        if (!seg.expr) {
            text += seg.literal;
            continue;
        }
        rtl::Variant v = evaluate(*seg.expr, *this);
        // A hidden zero adds neither text nor number; literal text around it stays.
        if (m.hideZeros && isZeroValue(v)) continue;
        // The number is kept beside the text only when the memo is one expression with a
        // spreadsheet format. A memo such as "Total: 5" is text alone.
        if (single && isNumeric(v) && !styles_->styles[cm.style].numberFormat.isEmpty()) {
            item.hasNumber = true;
            item.number = v.toDouble();
        }
        try {
            text += formatValue(v, m.displayFormat, fs_);
        } catch (const rtl::EConvertError& e) {
            throw EReportError(QStringLiteral("Formato \"%1\" inválido en el objeto %2: %3").arg(m.displayFormat, m.name, e.message()));
        }
    }
    QRectF rect = m.rect;
    std::vector<TextRun> runs = styledRuns(text, m.allowTags);
    if (m.shrink) item.style = shrunkStyle(cm, runs);
    // Taken only now, because shrunkStyle() may have added to the table.
    const ItemStyle& st = styles_->styles[item.style];
    if (m.stretch) {
        const int lines = countLines(runs, m, std::max(0.0, m.rect.width() - 2 * m.padding));
        // The memo grows but does not get smaller: three lines of 4 mm with 1 mm of padding need
        // 14 mm, so a 6 mm memo becomes 14 and a 20 mm one stays.
        const double needed = lines * st.lineHeight + 2 * m.padding;
        if (needed > rect.height()) rect.setHeight(needed);
    }
    item.setRect(rect);
    // Follows setRect(), as it compares the text with the item's width.
    measure(item, runs, st);
    out.store.setRuns(item, runs);
    // The item is added two lines further on, so the present size is its index. Its text holds a
    // page count of zero until finish() redoes it.
    if (cm.tpl.usesTotalPages) out.deferred.push_back({int(out.store.items.size()), &cm});
    out.height = std::max(out.height, rect.bottom());
    out.store.items.push_back(item);
}

quint32 Preparer::shrunkStyle(const CompiledMemo& cm, const std::vector<TextRun>& runs) {
    const MemoObject& m = *cm.memo;
    const double widthPx = std::max(0.0, m.rect.width() - 2 * m.padding) / measurePxToMm();
    // The widest paragraph at the memo's own size.
    double widest = 0, line = 0;
    for (const TextRun& r : runs) {
        if (r.newLine) line = 0;
        line += measureAdvance(m.font, r.style, r.text);
        widest = std::max(widest, line);
    }
    // The second test covers empty text, whose width of zero would be a divisor below.
    if (widest <= widthPx || widest <= 0) return cm.style;
    // Half points, rounded down, so a handful of sizes serve every text; the
    // width is measured again at the size found, as widths do not scale exactly.
    const auto widthAt = [&](double size) {
        FontSpec f = m.font;
        f.size = size;
        double w = 0, l = 0;
        for (const TextRun& r : runs) {
            if (r.newLine) l = 0;
            l += measureAdvance(f, r.style, r.text);
            w = std::max(w, l);
        }
        return w;
    };
    // The text shrinks to about half the memo's size at most, rounded to a half point. At that
    // limit it is taken even when it is still too wide.
    const double smallest = std::ceil(m.font.size) / 2;
    // A 10 point text 120 wide in a space of 100 gives 10 * 100 / 120 * 2 = 16.7, rounded down to
    // 16, so 8 points.
    double size = std::max(smallest, std::floor(m.font.size * widthPx / widest * 2) / 2);
    while (size > smallest && widthAt(size) > widthPx) size -= 0.5;
    // Sizes are whole half points, so doubling gives an exact key: 8 points is 16. Rows that
    // shrink alike share one style.
    const std::pair<const MemoObject*, int> key{&m, int(size * 2)};
    if (auto it = shrunk_.find(key); it != shrunk_.end()) return it->second;
    // A copy, as the table is about to grow.
    ItemStyle st = styles_->styles[cm.style];
    st.font.size = size;
    st.lineHeight = measureMetrics(st.font, 0).height() * measurePxToMm();
    styles_->styles.push_back(std::move(st));
    const auto index = quint32(styles_->styles.size() - 1);
    shrunk_.emplace(key, index);
    return index;
}

// The memo is laid out alone in a temporary store, so its item is the first there. The caller must
// have put back the page, row and range that the text was first made with.
void Preparer::relayoutText(size_t page, size_t item, const CompiledMemo& cm) {
    Laid tmp(styles_);
    layoutMemo(cm, tmp);
    out_.pages.replaceText(page, item, tmp.store, tmp.store.items.front());
}

// Sets the row and range for the expressions but not the page, which callers set beforehand.
// Positions are relative to the band, and the height starts at the band's own and can only grow.
Laid Preparer::layout(const CompiledBand& b, int row, int aggFrom, int aggTo) {
    row_ = row;
    aggFrom_ = aggFrom;
    aggTo_ = aggTo;
    Laid out(styles_);
    out.bandType = b.band->type;
    out.height = b.band->height;
    // These advance with the objects in the order compile() filled the lists; an object skipped on
    // one side alone would shift the ones after it.
    size_t memo = 0, pic = 0;
    for (auto& o : b.band->objects) {
        switch (o->kind()) {
            case ObjectKind::Memo: layoutMemo(b.memos[memo++], out); break;
            case ObjectKind::Picture: {
                const CompiledPicture& cp = b.pictures[pic++];
                object_ = cp.pic->name;
                QByteArray bytes;
                if (cp.dataSet >= 0) {
                    Expr e;
                    e.kind = Expr::Kind::Field;
                    e.dataSet = cp.dataSet;
                    e.fieldIndex = cp.field;
                    rtl::Variant v = field(e);
                    // Pictures may arrive as bytes or as text, which is turned back into one byte
                    // per character. Without content no item is made, and the space stays blank.
                    if (!v.isEmptyOrNull()) bytes = v.type() == rtl::VarType::Bytes ? v.toBytes() : v.toString().toLatin1();
                } else {
                    Expr e;
                    e.kind = Expr::Kind::Name;
                    e.text = cp.pic->variable;
                    rtl::Variant v = variable(e);
                    if (!v.isEmptyOrNull()) bytes = v.type() == rtl::VarType::Bytes ? v.toBytes() : v.toString().toLatin1();
                }
                PreparedItem item;
                item.kind = PreparedItem::Kind::Image;
                item.band = out.bandType;
                item.style = styleOf_.at(cp.pic);
                QRectF rect = cp.pic->rect;
                if (!bytes.isEmpty()) {
                    // Looked up by content, not by object or row, so different picture objects can
                    // share a decoded image.
                    auto known = pictures_.constFind(bytes);
                    if (known == pictures_.cend()) {
                        QImage decoded;
                        if (!decoded.loadFromData(bytes))
                            throw EReportError(QStringLiteral("El contenido del objeto %1 no es una imagen válida (BMP, PNG o JPEG)").arg(cp.pic->name));
                        known = pictures_.insert(bytes, decoded);
                    }
                    const QImage& img = *known;
                    if (cp.pic->keepAspect && img.width() > 0 && img.height() > 0) {
                        // An image of 200 by 100 in a 40 by 40 mm frame becomes 40 by 20, and
                        // centring moves it down by 10.
                        QSizeF s = QSizeF(img.size()).scaled(rect.size(), Qt::KeepAspectRatio);
                        QPointF tl = rect.topLeft();
                        if (cp.pic->center) tl += QPointF((rect.width() - s.width()) / 2, (rect.height() - s.height()) / 2);
                        rect = QRectF(tl, s);
                    }
                    item.setRect(rect);
                    // This index is good for the band's own store only; place() gives the picture
                    // a new one on the page.
                    item.first = out.store.addImage(img);
                    out.store.items.push_back(item);
                }
                break;
            }
            case ObjectKind::Line: {
                auto* l = static_cast<LineObject*>(o.get());
                PreparedItem item;
                item.kind = PreparedItem::Kind::Line;
                item.band = out.bandType;
                item.style = styleOf_.at(l);
                item.setRect(l->rect);
                out.store.items.push_back(item);
                break;
            }
            case ObjectKind::Rect: {
                auto* r = static_cast<RectObject*>(o.get());
                PreparedItem item;
                item.kind = PreparedItem::Kind::Rect;
                item.band = out.bandType;
                item.style = styleOf_.at(r);
                item.setRect(r->rect);
                out.store.items.push_back(item);
                break;
            }
        }
    }
    // Lines, rectangles and pictures can reach below the band as well as memos. When a 6 mm band
    // grows to 14, a text cell with a bottom frame that ended at 6 is drawn down to 14; the loose
    // comparison allows for positions kept as floats.
    for (auto& it : out.store.items) out.height = std::max(out.height, double(it.y) + double(it.h));
    // Stretched memos carry the cells beside them down to the band's height.
    if (out.height > b.band->height + 1e-9)
        for (auto& it : out.store.items)
            if (it.kind == PreparedItem::Kind::Text && (out.store.style(it).frame & FrameBottom) &&
                std::abs(double(it.y) + double(it.h) - b.band->height) < 1e-4)
                it.h = float(out.height - double(it.y));
    return out;
}

const Laid& Preparer::laid(size_t step) {
    // A band measured while looking ahead is found here when its turn comes. The reference stays
    // good while other steps are laid out, but newPage() empties the cache.
    auto it = cache_.find(step);
    if (it != cache_.end()) return it->second;
    // A header that sums its group is laid out once the group is known.
    if (steps_[step].band->aggregates) closeGroupOf(step);
    // Taken after closeGroupOf(), which may move the steps.
    const Step& s = steps_[step];
    page_ = int(out_.pages.size()) - 1;
    return cache_.emplace(step, layout(*s.band, s.row, s.aggFrom, s.aggTo)).first->second;
}

void Preparer::place(const Laid& l, double y, int pageIndex) {
    // The height given counts from the top margin, so callers work in the printable area and the
    // margins are added here.
    const double x0 = def_.page.marginLeft, y0 = def_.page.marginTop + y;
    PreparedPage& page = out_.pages[pageIndex];
    auto& items = page.items;
    for (size_t i = 0; i < l.store.items.size(); ++i) {
        const PreparedItem& src = l.store.items[i];
        PreparedItem it = src;
        it.x = float(src.x + x0);
        it.y = float(src.y + y0);
        // Text runs and pictures are stored per page, so they are copied over and the item is
        // pointed at its new place.
        if (it.kind == PreparedItem::Kind::Text) page.setRuns(it, l.store, src);
        else if (it.kind == PreparedItem::Kind::Image)
            it.first = page.addImage(l.store.image(src));
        for (auto& d : l.deferred)
            if (size_t(d.first) == i)
                deferred_.push_back({pageIndex, items.size(), d.second, row_, aggFrom_, aggTo_});
        items.push_back(std::move(it));
    }
}

void Preparer::finishPage() {
    // The first call of newPage() comes here with no page to finish.
    if (out_.pages.empty() || !pageFooter_) return;
    page_ = int(out_.pages.size()) - 1;
    const int n = master_ ? sets_[masterSet_].second->rowCount() : 0;
    // The footer reads the row of the last band placed, so it is laid out when the page is full;
    // its aggregates cover the whole data.
    Laid l = layout(*pageFooter_, curRow_, 0, n);
    place(l, def_.page.printableHeight() - l.height, page_);
}

void Preparer::newPage(int openLevels) {
    // The old page gets its footer before the new one is added, because finishPage() works on the
    // last page.
    finishPage();
    cache_.clear();  // laid-out bands may show the page number
    if (!out_.pages.empty()) out_.pages.complete(out_.pages.size() - 1);
    out_.pages.emplace_back(styles_);
    page_ = int(out_.pages.size()) - 1;
    y_ = 0;
    pageHasBody_ = false;
    pageHasRows_ = false;
    const int n = master_ ? sets_[masterSet_].second->rowCount() : 0;
    double footerH = 0;
    // Laid out for its height alone, which is kept free at the bottom: 277 mm printable with a 12
    // mm footer leaves a limit of 265. The footer that prints is made again in finishPage().
    if (pageFooter_) footerH = layout(*pageFooter_, curRow_, 0, n).height;
    limit_ = def_.page.printableHeight() - footerH;
    if (pageHeader_) {
        Laid l = layout(*pageHeader_, curRow_, 0, n);
        place(l, y_, page_);
        y_ += l.height;
    }
    // Headers of the open groups that ask for it, outermost first.
    for (int lvl = 0; lvl < openLevels && lvl < int(openGroupStep_.size()); ++lvl) {
        int st = openGroupStep_[lvl];
        if (st < 0 || !steps_[st].band->band->reprintOnNewPage) continue;
        if (steps_[st].band->aggregates) closeGroupOf(size_t(st));
        // Taken after the group is closed, since that may move the steps and sets the range the
        // heading sums.
        const Step& s = steps_[st];
        Laid l = layout(*s.band, s.row, s.aggFrom, s.aggTo);
        if (y_ + l.height > limit_ + 1e-6) break;  // nothing else would fit either
        place(l, y_, page_);
        y_ += l.height;
    }
}

// The order matters: steps need the compiled bands, and the first page evaluates its header and
// footer, for which the rows must be counted.
void Preparer::start() {
    compile();
    beginSteps();
    out_.page = def_.page;
    out_.styles = styles_;
    openGroupStep_.assign(groups_.size(), -1);
    newPage(0);
}

bool Preparer::advance(std::size_t pages) {
    const std::size_t until = out_.pages.size() + pages;
    while (out_.pages.size() < until + 1 && haveStep(next_)) step(next_++);
    // The loop also ends when enough pages were made, so whether steps are left is asked again.
    // Once finished, further calls return true without doing anything.
    if (haveStep(next_)) return false;
    if (!finished_) finish();
    return true;
}

// Puts one band on the current page, or on a new one when it does not fit together with what must
// follow it.
void Preparer::step(size_t i) {
    const double eps = 1e-6;
    {
        // A copy: making the steps ahead (below) may move them.
        const Step s = steps_[i];
        const Band& band = *s.band->band;
        // A group whose footer is behind is closed: a new page from here on
        // does not print its heading again.
        for (int& open : openGroupStep_)
            if (open >= 0 && steps_[open].groupEnd >= 0 && steps_[open].groupEnd <= int(i)) open = -1;
        // What must fit together with this band.
        double need = bandHeight(i);
        if (band.type == BandType::GroupHeader) {
            // The header never stands alone at the bottom: the headers that
            // start with it and the first data line go with it.
            size_t k = i + 1;
            while (haveStep(k) && steps_[k].band->band->type == BandType::GroupHeader) need += bandHeight(k++);
            if (haveStep(k) && steps_[k].band == master_) need += bandHeight(k);
            if (band.keepTogether) closeGroupOf(i);
            if (band.keepTogether && steps_[i].groupEnd > 0) {
                // The steps up to groupEnd include the group's footer. A group taller than a
                // page's body cannot be kept together, so it breaks like any other.
                double whole = 0;
                for (int g = int(i); g < steps_[i].groupEnd; ++g) whole += bandHeight(g);
                if (whole <= limit_ - (pageHeader_ ? 0 : 0)) need = std::max(need, whole);
            }
            // A new page only once rows were printed on this one: the first
            // group stays under the report's header, and a group that starts
            // together with its outer group shares the outer one's new page.
            if (band.startNewPage && pageHasRows_) {
                newPage(s.band->level);
            }
        }
        // A page without body content is not left for a new one, as that would offer no more room.
        if (y_ + need > limit_ + eps && pageHasBody_) {
            // A group header reprints only the groups around it; other bands reprint the headings
            // of the groups that are open.
            int open = band.type == BandType::GroupHeader ? s.band->level : int(groups_.size());
            newPage(open);
        }
        // After a page break the cache is empty, so the band is laid out again and shows the new
        // page number.
        const Laid& l = laid(i);
        if (y_ + l.height > limit_ + eps) {
            if (pageHasBody_ || y_ > 0) {
                // Even the reprinted headers leave no room: start afresh without them.
                if (pageHasBody_) newPage(0);
            }
            if (y_ + l.height > limit_ + eps)
                throw EReportError(QStringLiteral("La banda %1 (%2 mm) no cabe en una página").arg(band.name).arg(l.height, 0, 'f', 1));
        }
        // The step as it is now: a header's range is final once it is laid out.
        row_ = s.row;
        aggFrom_ = s.aggFrom;
        aggTo_ = steps_[i].aggTo;
        curRow_ = s.row;
        if (band.type == BandType::GroupHeader) {
            openGroupStep_[s.band->level] = int(i);
            // A new group ends the ones inside the previous one, whose headings must not be
            // reprinted under it.
            for (size_t lv = s.band->level + 1; lv < openGroupStep_.size(); ++lv) openGroupStep_[lv] = -1;
            // The outline shows the header's first text that is not blank, with line breaks and
            // repeated spaces reduced to single spaces.
            QString heading;
            for (const auto& it : l.store.items)
                if (it.kind == PreparedItem::Kind::Text && it.count > 0) {
                    heading = l.store.plainText(it).simplified();
                    if (!heading.isEmpty()) break;
                }
            out_.outline.push_back({heading, s.band->level, page_, def_.page.marginTop + y_});
        }
        place(l, y_, page_);
        y_ += l.height;
        // Titles and headers count as body too, while pageHasRows_ waits for a data line; a
        // group's startNewPage goes by the latter.
        pageHasBody_ = true;
        if (s.band == master_) pageHasRows_ = true;
        cache_.erase(i);
    }
}

void Preparer::finish() {
    finished_ = true;
    // Comes before the loop below, as the last footer may itself show the page count and add to
    // the deferred texts.
    finishPage();
    totalPages_ = int(out_.pages.size());
    // The page, row and range are put back as they were at placing, so only the page count differs
    // in the new text.
    for (const Deferred& d : deferred_) {
        page_ = d.page;
        row_ = d.row;
        aggFrom_ = d.aggFrom;
        aggTo_ = d.aggTo;
        relayoutText(size_t(d.page), d.item, *d.memo);
    }
    if (!out_.pages.empty()) out_.pages.complete(out_.pages.size() - 1);
}

}  // namespace

// ---------------------------------------------------------------------------

Report::Report(std::unique_ptr<ReportDefinition> def) : def_(std::move(def)) {}
Report::~Report() = default;

std::unique_ptr<Report> Report::load(const QString& path) { return std::make_unique<Report>(ReportDefinition::load(path)); }

// A name set again, in whatever case, replaces its source. The pointer is borrowed, and a null one
// is left out by Preparation.
void Report::setDataSet(const QString& name, const DataSource* ds) {
    for (auto& p : dataSets_)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            p.second = ds;
            return;
        }
    dataSets_.emplace_back(name, ds);
}

const DataSource* Report::dataSet(const QString& name) const {
    for (auto& p : dataSets_)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) return p.second;
    return nullptr;
}

// Every source is read between beginRead and endRead, also when the
// preparation fails or is given up.
struct Preparation::Impl {
    std::vector<std::pair<QString, const DataSource*>> sets;
    rtl::FormatSettings fs;
    // Counts the sources whose beginRead() has returned, so that when one fails only those before
    // it are ended.
    size_t begun = 0;
    std::unique_ptr<Preparer> preparer;
    void endReading() {
        while (begun > 0) {
            // A handler that fails while the cursor is put back must not
            // hide the outcome of the preparation itself.
            try {
                // Sources end in reverse order. The count goes down before the call, so one that
                // raises is not tried again.
                sets[--begun].second->endRead();
            } catch (...) {}
        }
    }
    ~Impl() {
        // The preparer goes first because it refers to the sources, which are about to be closed
        // to reading.
        preparer.reset();
        endReading();
    }
};

Preparation::Preparation(const Report& report, const rtl::FormatSettings& fs) : d_(std::make_unique<Impl>()) {
    installFontSubstitutions();
    d_->fs = fs;
    for (auto& p : report.dataSets_)
        if (p.second) d_->sets.push_back(p);
    // When this or the lines below raise, d_ is already built, so its destructor ends the reading
    // that was begun.
    for (; d_->begun < d_->sets.size(); ++d_->begun) d_->sets[d_->begun].second->beginRead();
    // The moment is fixed once, so texts with the date and time agree on every page.
    d_->preparer = std::make_unique<Preparer>(report, d_->sets, d_->fs, report.now_.isValid() ? report.now_ : QDateTime::currentDateTime());
    d_->preparer->start();
}

Preparation::~Preparation() = default;

bool Preparation::advance(int pages) {
    if (!d_->preparer->finished()) {
        try {
            if (!d_->preparer->advance(std::size_t(std::max(1, pages)))) return false;
        } catch (...) {
            // The sources are released at once on failure, while the pages laid out so far stay
            // readable for the preview to keep.
            d_->endReading();
            throw;
        }
        // The pages hold their own copies of texts and pictures, so reading can end here without
        // waiting for the destructor.
        d_->endReading();
    }
    return true;
}

bool Preparation::finished() const { return d_->preparer->finished(); }

int Preparation::completePages() const { return int(d_->preparer->completePages()); }

const PreparedReport& Preparation::pages() const { return d_->preparer->result(); }

// Lays out what is left and moves the pages out; afterwards the preparation is good only for being
// destroyed.
PreparedReport Preparation::take() {
    while (!advance(64)) {}
    return std::move(d_->preparer->result());
}

PreparedReport Report::prepare(const rtl::FormatSettings& fs) const {
    Preparation p(*this, fs);
    return p.take();
}

}  // namespace reports
