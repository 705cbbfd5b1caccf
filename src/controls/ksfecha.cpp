/*
 * Lets the user pick a date from a button. A click works out a start text, opens a modal calendar
 * on it, keeps the answer in fecha_ and, with a data source set, may write it to the bound field
 * before OnClick fires. The start text reaches the window through a file-level string, so
 * PedirFecha must fill that string before onShowWindow reads it. A cancelled window answers
 * kUnknownDate, which the next click treats as no date.
 */
#include "controls/ksfecha.h"

#include <algorithm>

#include <QLocale>

#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/vcl/glyphs.h"
#include "platform/vcl/modal.h"

#include <QPainterPath>
#include <QRegion>
#include <QTextCharFormat>

namespace controls {

namespace {

// The start text between the request and the window's show.
QString gStFechaInicial;

// Fills in the process-wide format only when it is blank; a format already set stays. The change
// is seen by everything that shares these settings.
void ensureShortDateFormat() {
    rtl::FormatSettings& fs = rtl::formatSettings();
    if (fs.shortDateFormat.trimmed().isEmpty()) fs.shortDateFormat = QStringLiteral("dd/MM/yyyy");
}

// ex and ey are the full width and height of the corner ellipse, while Qt takes radii, hence the
// halves: 17 becomes 8.5. The points are then rounded to whole pixels, as a region needs.
QRegion roundedRegion(const QRect& r, int ex, int ey) {
    QPainterPath path;
    path.addRoundedRect(QRectF(r), ex / 2.0, ey / 2.0);
    return QRegion(path.toFillPolygon().toPolygon());
}

}  // namespace

double calendarStartDate(const QString& text) {
    rtl::TDateTime d = 0;
    if (rtl::tryStrToDate(text, d)) return d;
    return rtl::date();
}

TKsFecha::TKsFecha(QWidget* parent, const QString& name) : vcl::SpeedButton(parent, name), link_(new vcl::FieldDataLink(this)) {
    setNumGlyphs(2);
    setGlyph(vcl::glyph(QStringLiteral("Fecha")));
    setAutoRaise(true);
    setFixedSize(28, 28);
    // The date request runs before the owner's click handler.
    disconnect(this, &QAbstractButton::clicked, nullptr, nullptr);
    ::vcl::connectGuarded(this, &QAbstractButton::clicked, [this] { DoClick(); });
}

TKsFecha::~TKsFecha() = default;

QString TKsFecha::datField() const { return link_->fieldName(); }
void TKsFecha::setDatField(const QString& f) { link_->setFieldName(f); }
vcl::DataSource* TKsFecha::dataSource() const { return link_->dataSource(); }
void TKsFecha::setDataSource(vcl::DataSource* s) { link_->setDataSource(s); }
QObject* TKsFecha::dataSourceObject() const { return link_->dataSource(); }
void TKsFecha::setDataSourceObject(QObject* o) { link_->setDataSource(qobject_cast<vcl::DataSource*>(o)); }

void TKsFecha::DoClick() {
    ensureShortDateFormat();
    vcl::DataSource* src = link_->dataSource();
    QString start;
    // With a data source set, fecha_ is not used for the start, even if no field is bound: the
    // text stays empty and today is taken below.
    if (src) {
        if (db::Field* f = link_->field()) start = f->displayText();
    } else {
        start = fecha_;
    }
    start = start.left(255);
    // fecha_ holds kUnknownDate after a cancelled click, so that text must not be passed on as a
    // date.
    if (start.isEmpty() || start == kUnknownDate) start = rtl::dateToStr(rtl::date());

    QString result;
    {
        // The inner block destroys the dialog before the field is written and the owner's handler
        // runs.
        QWidget* owner = window();
        TOrvaneDate dlg(owner);
        result = dlg.PedirFecha(start, 255);
    }
    // Stored after a cancel too, so the owner can tell from fecha_ in OnClick that no date was
    // picked.
    fecha_ = result;

    if (src && result != kUnknownDate) {
        if (db::Field* f = link_->field()) {
            db::DataSet* ds = f->dataSet();
            // With autoEdit the data set is put into edit first, since the field is written right
            // after. Without it, only a data set already inserting takes the date; otherwise the
            // date stays in fecha_ alone.
            if (src->autoEdit()) {
                ds->edit();
                f->setAsString(result);
            } else if (ds->state() == db::DataSetState::Insert) {
                f->setAsString(result);
            }
        }
    }
    ::vcl::fire(OnClick, this, this);
}

TOrvaneDate::TOrvaneDate(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OrvaneDate"));
    setWindowTitle(QStringLiteral("Orvane Calendario"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(220, 228);

    Image2 = new vcl::Image(this, QStringLiteral("Image2"));
    Image2->setGeometry(0, 0, 220, 228);
    Image2->setScaledContents(true);

    SpeedButton1 = new vcl::SpeedButton(this, QStringLiteral("SpeedButton1"));
    SpeedButton1->setCaption(QStringLiteral("X"));
    SpeedButton1->setAutoRaise(true);
    QFont xf(QStringLiteral("Arial"));
    xf.setBold(true);
    SpeedButton1->setFont(xf);
    SpeedButton1->setGeometry(220 - 17 - 2, 2, 17, 17);

    MnthClndrOrvane = new vcl::MonthCalendar(this, QStringLiteral("MnthClndrOrvane"));
    MnthClndrOrvane->setGeometry(8, 24, 204, 158);
    QFont bf = MnthClndrOrvane->font();
    bf.setBold(true);
    MnthClndrOrvane->setFont(bf);
    // Its own colours, not the theme's.
    QPalette pal = MnthClndrOrvane->palette();
    pal.setColor(QPalette::Window, vcl::toQColor(vcl::clWindow));
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, vcl::toQColor(vcl::clWindowText));
    MnthClndrOrvane->setPalette(pal);
    // Spanish month and day names, one letter per day so that the bold
    // headers fit the window.
    MnthClndrOrvane->setLocale(QLocale(QLocale::Spanish, QLocale::Colombia));
    MnthClndrOrvane->setFirstDayOfWeek(Qt::Monday);
    MnthClndrOrvane->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    QTextCharFormat title;
    title.setBackground(QColor(0x2F, 0x7C, 0xBB));
    title.setForeground(Qt::white);
    MnthClndrOrvane->setHeaderTextFormat(title);

    BtnAceptar = new vcl::Button(this, QStringLiteral("BtnAceptar"));
    BtnAceptar->setCaption(QStringLiteral("&Aceptar"));
    BtnAceptar->setDefault(true);
    BtnAceptar->setModalResult(vcl::mrOk);
    BtnAceptar->setGeometry(70, 192, 80, 26);

    // The calendar takes the size its bold font needs, so that the week
    // numbers and all seven days show whatever month it opens on; the window
    // grows from its designed 220 x 228 around it.
    MnthClndrOrvane->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    // Style and font must be applied before the size hints are read, or the measurements would
    // miss the bold font.
    MnthClndrOrvane->ensurePolished();
    const QSize need = MnthClndrOrvane->sizeHint().expandedTo(MnthClndrOrvane->minimumSizeHint());
    // The designed size is the lower limit, so the calendar can grow but not shrink.
    const int cw = std::max(204, need.width()), ch = std::max(158, need.height());
    // 16 is the 8 pixel margin on both sides; the height adds the top strip of 24, the calendar, a
    // gap of 10, the button's 26 and 10 below. A 204 x 158 calendar gives 220 x 228, the designed
    // window.
    const int ww = cw + 16, wh = 24 + ch + 10 + 26 + 10;
    setFixedSize(ww, wh);
    Image2->setGeometry(0, 0, ww, wh);
    SpeedButton1->setGeometry(ww - 17 - 2, 2, 17, 17);
    MnthClndrOrvane->setGeometry(8, 24, cw, ch);
    // Centred under the calendar: at a width of 220, (220 - 80) / 2 gives 70, the designed
    // position.
    BtnAceptar->setGeometry((ww - 80) / 2, 24 + ch + 10, 80, 26);

    // Must follow the final setFixedSize, because the mask is cut from the window's current
    // rectangle.
    setMask(roundedRegion(rect(), width() / 10, height() / 10));

    ::vcl::connectGuarded(BtnAceptar, &QAbstractButton::clicked, this, [this] { done(vcl::mrOk); });
    ::vcl::connectGuarded(SpeedButton1, &QAbstractButton::clicked, this, [this] { done(vcl::mrCancel); });
    ::vcl::connectGuarded(MnthClndrOrvane, &QCalendarWidget::activated, this, [this] { done(vcl::mrOk); });
}

// Called by PedirFecha rather than by a show event, so a window shown in another way keeps the
// constructor's mask and the calendar's own date.
void TOrvaneDate::onShowWindow() {
    setMask(roundedRegion(rect(), 17, 17));
    MnthClndrOrvane->setDate(calendarStartDate(gStFechaInicial));
}

QString TOrvaneDate::PedirFecha(const QString& pStFecha, int pInMaxLen) {
    gStFechaInicial = pStFecha;
    onShowWindow();
    // Clears the result of an earlier run when the same window is used again.
    setResult(vcl::mrNone);
    const vcl::ModalResult r = vcl::execDialog(this, QStringLiteral("Form"));
    // The accept button and an activated day both end with mrOk; the X button ends with mrCancel
    // and lands here.
    if (r != vcl::mrOk) return kUnknownDate;
    return rtl::dateToStr(MnthClndrOrvane->date()).left(pInMaxLen);
}

}  // namespace controls
