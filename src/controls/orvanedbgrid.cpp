/*
 * Draws a data grid with alternating row colours and makes column titles act as links.
 * CrearVinculos stores fields and targets as two parallel lists; the header hands mouse moves and
 * presses to the grid, which marks the hovered link and opens it on a plain right click. openLink
 * takes the field's value from the current record, makes a condition of it, and either starts a
 * program with it or packs it into the scrambled parameters of a web address. The colour and text
 * rules are free functions that work from their arguments alone.
 */
#include "controls/orvanedbgrid.h"

#include "platform/os/launch.h"
#include "platform/os/library.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/application.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

namespace controls {

namespace {

const QString kSetParamsText = QStringLiteral("Orvane by Teluma V14.0");

QString missingParamsLibrary() {
    return QStringLiteral("No ha sido posible encontrar la librería de parámetros Orvane Teluma: ZorParams.dll") +
           QChar(u'\r') + QStringLiteral("Verifique con el administrador del sistema por favor.");
}

// The title row: draws linked titles and hands the mouse to the grid.
class LinkHeader : public QHeaderView {
public:
    explicit LinkHeader(TOrvaneDBgrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {
        // Without tracking, moves arrive only while a button is held, and hovering would not be
        // noticed.
        setMouseTracking(true);
        setSectionsClickable(true);
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override {
        if (!grid_->vincular()) {
            QHeaderView::paintSection(p, rect, logical);
            return;
        }
        // Frame and background as usual, the title drawn here.
        p->save();
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logical;
        // The style draws the text too if it is left in, and the title would appear twice.
        opt.text.clear();
        style()->drawControl(QStyle::CE_Header, &opt, p, this);
        QFont f = font();
        f.setBold(true);
        QColor c(Qt::black);
        if (logical == grid_->hoveredLinkColumn()) {
            f.setUnderline(true);
            c = QColor(Qt::blue);
        }
        p->setFont(f);
        p->setPen(c);
        const QString text = model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
        p->drawText(rect.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        p->restore();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        ::vcl::guard([&] { grid_->titleMouseMove(logicalIndexAt(e->position().toPoint())); }, grid_);
        QHeaderView::mouseMoveEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        ::vcl::guard([&] { grid_->titleMouseMove(-1); }, grid_);
        QHeaderView::leaveEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        const int col = logicalIndexAt(e->position().toPoint());
        ::vcl::guard([&] { grid_->titleMousePress(col, e->button(), e->modifiers()); }, grid_);
        QHeaderView::mousePressEvent(e);
    }

private:
    TOrvaneDBgrid* grid_;
};

}  // namespace

// Writes each character as a three-digit number shifted by kScrambleOffset and changes the order,
// filling from both ends. For "ABCD", A goes to the last place, B to the first, C to the third and
// D to the second, so the groups stand for B, D, C, A. Empty text gives an empty result.
QString scrambleParams(const QString& text) {
    const int n = int(text.size());
    std::vector<int> out(std::size_t(n), 0);
    int front = 0, back = n - 1;
    for (int k = 0; k < n; ++k) {
        const int code = text.at(k).unicode() + kScrambleOffset;
        // A fourth digit would push all later groups out of step when they are read back, so the
        // character is refused.
        if (code > 999)
            throw rtl::EConvertError(QStringLiteral("'%1' no puede codificarse en el parámetro").arg(text.at(k)));
        // k is 0-based: the 1st, 3rd ... character (k even) goes to the back.
        if (k % 2 == 0)
            out[std::size_t(back--)] = code;
        else
            out[std::size_t(front++)] = code;
    }
    QString s;
    s.reserve(n * 3);
    // Padding keeps each group three digits wide: a code of 97 is written as 097.
    for (int v : out) s += QStringLiteral("%1").arg(v, 3, 10, QLatin1Char('0'));
    return s;
}

// The inverse of scrambleParams. Empty text passes the length check and gives empty text.
QString unscrambleParams(const QString& digits) {
    if (digits.size() % 3 != 0) throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(digits));
    const int n = int(digits.size() / 3);
    std::vector<int> groups(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        const QString g = digits.mid(i * 3, 3);
        const int v = g.toInt(&ok);
        // A group below the offset would become a negative character code, so it is refused like
        // one that is no number.
        if (!ok || v < kScrambleOffset) throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(g));
        groups[std::size_t(i)] = v - kScrambleOffset;
    }
    QString out;
    out.reserve(n);
    int front = 0, back = n - 1;
    // Takes the groups in the order they were filled, back first. From B, D, C, A it reads A, B,
    // C, D.
    for (int k = 0; k < n; ++k) out += QChar(char16_t(k % 2 == 0 ? groups[std::size_t(back--)] : groups[std::size_t(front++)]));
    return out;
}

QString linkCondition(const QString& fieldName, const QString& fieldText, bool plainString) {
    // An empty field gives no condition at all, rather than a comparison with nothing.
    if (fieldText.isEmpty()) return {};
    if (plainString) return QStringLiteral("AND UPPER(") + fieldName + QStringLiteral(") = UPPER (") + fieldText + QStringLiteral(")");
    // A field COD with the text 15 gives "AND COD=15".
    return QStringLiteral("AND ") + fieldName + QStringLiteral("=") + fieldText;
}

// The text may stand anywhere in the target and in any case, so HTTPS addresses count as well.
bool isWebTarget(const QString& target) { return target.contains(QLatin1String("HTTP"), Qt::CaseInsensitive); }

ProgramLaunch programLaunch(const QString& target, const QString& condition) {
    // The condition travels as one argument with quotes around it; an empty condition still passes
    // the pair of quotes.
    return {target, {QLatin1Char('"') + condition + QLatin1Char('"')}};
}

// Unscrambles what follows "K=", puts the company number into the third parameter, adds the
// condition and scrambles it all again. With company 7, "a&b&12" becomes "a&b&7" before the
// condition is added.
QString webLinkAddress(const QString& target, const QString& condition, int company) {
    const int kAny = int(target.indexOf(QLatin1String("K="), 0, Qt::CaseInsensitive));
    // A target without "K=" leaves this empty; splitting it gives a single part, so it ends in the
    // exception below.
    const QString after = kAny < 0 ? QString() : target.mid(kAny + 2);
    QStringList params = unscrambleParams(after).split(QLatin1Char('&'));
    if (params.size() < 3) throw rtl::Exception(QStringLiteral("List index out of bounds (2)"));
    QString& third = params[2];
    // Counts the ASCII digits at the start of the third parameter. When there are none, that
    // parameter stays as it is.
    int run = 0;
    while (run < third.size() && third.at(run) >= u'0' && third.at(run) <= u'9') ++run;
    if (run > 0) third.replace(third.left(run), QString::number(company));
    QString text = params.join(QLatin1Char('&')).trimmed();
    // Up to six parameters, the condition is joined as one more; from seven on it follows the last
    // one after a space. "a&b&7" has two separators, so it gets a further "&" and the quoted
    // condition.
    if (text.count(QLatin1Char('&')) < 6)
        text += QStringLiteral("&\"") + condition + QLatin1Char('"');
    else
        text += QStringLiteral(" \"") + condition + QLatin1Char('"');
    // kAny can't be -1 here, since such a target has already thrown.
    int kExact = int(target.indexOf(QLatin1String("K=")));
    if (kExact < 0) kExact = kAny;
    return target.left(kExact + 2) + scrambleParams(text);
}

bool isKeptColumnColor(vcl::TColor c) {
    return c == vcl::TColor(0xE9E9E9) || c == vcl::clInactiveCaption || c == vcl::clScrollBar || c == vcl::clGray;
}

CellColors cellColors(bool currentRow, int recNo, vcl::TColor columnColor, vcl::TColor colorFilaA,
                      vcl::TColor colorFilaB, vcl::TColor colorFoco) {
    // A kept colour wins over both the focus colour and the alternation, so those cells look the
    // same in the current row as in the others.
    const bool kept = isKeptColumnColor(columnColor);
    if (currentRow) return kept ? CellColors{columnColor, vcl::clWindowText} : CellColors{colorFoco, vcl::clHighlightText};
    if (kept) return {columnColor, vcl::clWindowText};
    // Record 1 takes colorFilaA and record 2 colorFilaB. The test is against 0 because -1 % 2 is
    // -1 in C++.
    const bool odd = recNo % 2 != 0;  // -1 counts as odd
    return {odd ? colorFilaA : colorFilaB, vcl::clWindowText};
}

TOrvaneDBgrid::TOrvaneDBgrid(QWidget* parent, const QString& name)
    : vcl::DBGrid(parent, name), colorFilaA_(vcl::clWhite), colorFilaB_(vcl::clInfoBk), colorFoco_(vcl::clHighlight) {
    // Has to come first: the next line sets its option on whatever header is installed at that
    // moment.
    setHorizontalHeader(new LinkHeader(this));
    horizontalHeader()->setHighlightSections(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);  // row-select off
    setEditTriggers(QAbstractItemView::AllEditTriggers);   // editing, editor always shown
    tableModel()->cellRole = [this](int row, int column, int role) { return cellRole(row, column, role); };
    setMouseTracking(true);
}

QVariant TOrvaneDBgrid::cellRole(int row, int column, int role) const {
    // An empty variant means that this function has nothing to say about the role.
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole) return {};
    const bool current = row == tableModel()->currentRow();
    // Rows count from 0 and records from 1, so the top row gets colorFilaA. The grid's own colour
    // is passed as the column colour: giving the grid one of the kept colours turns the
    // alternation off.
    const CellColors c = cellColors(current, row + 1, color(), colorFilaA_, colorFilaB_, colorFoco_);
    return QBrush(vcl::toQColor(role == Qt::BackgroundRole ? c.background : c.text));
}

void TOrvaneDBgrid::setColorFilaA(vcl::TColor c) {
    colorFilaA_ = c;
    viewport()->update();
}
void TOrvaneDBgrid::setColorFilaB(vcl::TColor c) {
    colorFilaB_ = c;
    viewport()->update();
}
void TOrvaneDBgrid::setColorFoco(vcl::TColor c) {
    colorFoco_ = c;
    viewport()->update();
}

void TOrvaneDBgrid::EstablecerColores(bool pBoDefault, QChar pChItem, const rtl::Variant& pColor) {
    // A lambda, so that pColor is converted only for the items that use it; 'G' ignores it.
    const auto colour = [&] { return vcl::TColor(pColor.toInt()); };
    switch (pChItem.toUpper().unicode()) {
        case u'A': colorFilaA_ = colour(); break;
        case u'B': colorFilaB_ = colour(); break;
        case u'F': colorFoco_ = colour(); break;
        case u'G':
            // With pBoDefault both row colours become equal and the focus colour stays. Without
            // it, all three return to the constructor's values.
            if (pBoDefault) {
                colorFilaA_ = colorFilaB_ = vcl::clInfoBk;
            } else {
                colorFilaA_ = vcl::clWhite;
                colorFilaB_ = vcl::clInfoBk;
                colorFoco_ = vcl::clHighlight;
            }
            break;
        default: break;
    }
    viewport()->update();
}

void TOrvaneDBgrid::CrearVinculos(const QStringList& campos, const rtl::VariantArray& paths) {
    // Lists of different length are ignored as a whole, so campos_ and paths_ stay aligned and
    // linking isn't switched on.
    if (campos.size() != qsizetype(paths.size())) return;
    vincular_ = true;
    // Added to the links already there. If a field is given twice, linkIndex finds the first, so
    // the earlier target stays in force.
    for (const QString& c : campos) campos_ << c;
    for (const rtl::Variant& p : paths) paths_ << p.toString();
    horizontalHeader()->viewport()->update();
}

int TOrvaneDBgrid::linkIndex(const QString& fieldName) const {
    for (int i = 0; i < campos_.size(); ++i)
        if (campos_[i].compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TOrvaneDBgrid::setHoverColumn(int column) {
    // Mouse moves come in great numbers; the titles are repainted only when the column changes.
    if (column == hoverColumn_) return;
    hoverColumn_ = column;
    horizontalHeader()->viewport()->update();
}

void TOrvaneDBgrid::titleMouseMove(int column) {
    if (!vincular_ || !isVisible()) return setHoverColumn(-1);
    db::Field* f = tableModel()->field(column);
    // A title without a field or a link clears the mark left by the previous one.
    setHoverColumn(f && linkIndex(f->fieldName()) >= 0 ? column : -1);
}

void TOrvaneDBgrid::titleMousePress(int column, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    if (!vincular_ || !isVisible() || button != Qt::RightButton) return;
    // Only a right click with no modifier key held opens a link.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return;
    if (db::Field* f = tableModel()->field(column)) openLink(f->fieldName());
}

// Answers false when the field has no link or there is no data set; a launch that fails throws
// instead.
bool TOrvaneDBgrid::openLink(const QString& fieldName) {
    const int i = linkIndex(fieldName);
    db::DataSet* ds = dataSource() ? dataSource()->dataSet() : nullptr;
    if (i < 0 || !ds) return false;
    db::Field& f = ds->fieldByName(fieldName);
    const QString condition = linkCondition(f.fieldName(), f.asString(), f.dataType() == db::FieldType::String);
    const QString target = paths_.value(i);
    QString error;
    if (!isWebTarget(target)) {
        const ProgramLaunch l = programLaunch(target, condition);
        if (!os::startProgram(l.program, l.args, {}, &error)) throw rtl::EOSError(error);
        return true;
    }
    int company = vcl::application().tag();
    // The record's own COD_EMPR, when the data set has that field, takes precedence over the
    // application's tag.
    if (db::Field* ce = ds->findField(QStringLiteral("COD_EMPR"))) company = ce->asInteger();
    // Built before the library is loaded, so a malformed target throws with nothing to release.
    const QString address = webLinkAddress(target, condition, company);
    os::LibHandle lib = os::loadLibrary(QStringLiteral("ZorParams.dll"));
    if (!lib) throw rtl::Exception(missingParamsLibrary());
    using SetParamsFn = void (*)(const char16_t*);
    // A library without this entry is passed over, and the page still opens.
    if (auto fn = reinterpret_cast<SetParamsFn>(os::getProcAddress(lib, "SetParams"))) {
        // The named string keeps the buffer alive for the length of the call.
        const std::u16string text = kSetParamsText.toStdU16String();
        fn(text.c_str());
    }
    // What SetParams stored is in the suite's parameters file: the library
    // is not needed any more (each link loads it again).
    os::freeLibrary(lib);
    // The page opens in the desktop's web browser.
    if (!os::openDocument(address, &error)) throw rtl::EOSError(error);
    return true;
}

void TOrvaneDBgrid::mouseMoveEvent(QMouseEvent* e) {
    vcl::DBGrid::mouseMoveEvent(e);
    if (OnMouseMove) {
        const QPoint pos = e->position().toPoint();
        ::vcl::guard([&] { OnMouseMove(this, e->modifiers(), pos); }, this);
    }
}

void TOrvaneDBgrid::scrollContentsBy(int dx, int dy) {
    vcl::DBGrid::scrollContentsBy(dx, dy);
    prevFocusRect_ = focusRect_;
    // Read after the base class has scrolled, so it is the current cell's new place; the old one
    // was saved just before.
    focusRect_ = visualRect(currentIndex());
    scrolled_ = true;
    viewport()->update();
}

}  // namespace controls
