/*
 * Draws the three priority icons and supplies the combo box that shows them beside their texts.
 * The list position ties everything together: row 0, 1 or 2 selects the text, the stored code and
 * the icon, so the three lists must keep the same order. The box installs the delegate, which
 * paints the rows from the shared icon list.
 */
#include "notes/prioridadbox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPixmap>

namespace notes {

const std::vector<QIcon>& ImgLstPrio() {
    // Built on the first call, not at program start, because a QPixmap needs the GUI application
    // to exist. Later calls share the same icons.
    static const std::vector<QIcon> icons = [] {
        std::vector<QIcon> v;
        for (const QColor& c : {QColor(200, 0, 0), QColor(230, 170, 0), QColor(0, 150, 0)}) {
            QPixmap px(16, 16);
            px.fill(Qt::transparent);
            QPainter p(&px);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(c.darker(140));
            p.setBrush(c);
            p.drawEllipse(QRectF(2, 2, 12, 12));
            p.end();
            v.emplace_back(px);
        }
        return v;
    }();
    return icons;
}

PrioridadDelegate::PrioridadDelegate(QComboBox* box) : QStyledItemDelegate(box), box_(box) {}

void PrioridadDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor fondo = selected ? option.palette.color(QPalette::Highlight) : option.palette.color(QPalette::Base);
    p->save();
    p->setPen(QPen(box_->palette().color(QPalette::Base), 1, Qt::SolidLine));
    p->setBrush(fondo);
    // A one-pixel outline extends a pixel beyond the rectangle's size, so it is shrunk by one to
    // stay inside the item.
    p->drawRect(r.adjusted(0, 0, -1, -1));
    const int i = index.row();
    // A row past the third gets its text but no icon, which also keeps the index within the list.
    if (i >= 0 && i <= 2) ImgLstPrio()[std::size_t(i)].paint(p, QRect(r.left(), r.top(), 16, 16));
    p->setPen(selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text));
    p->drawText(QRect(r.left() + 22, r.top(), r.width() - 22, r.height()), Qt::AlignLeft | Qt::AlignTop,
                index.data(Qt::DisplayRole).toString());
    p->restore();
}

QSize PrioridadDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Adds the 22 pixels that paint leaves before the text and keeps at least the icon's 16 in
    // height: a hint of 40 by 13 becomes 62 by 16.
    return {s.width() + 22, std::max(s.height(), 16)};
}

TPrioridadBox::TPrioridadBox(QWidget* parent, const QString& name) : controls::TDBCmbCodigoBox(parent, name) {
    setItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    setCodigos({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    setStyleValue(csDropDownList);
    // setItemDelegate does not take ownership; the delegate is freed with the box because the box
    // is its parent.
    setItemDelegate(new PrioridadDelegate(this));
    for (int i = 0; i < 3 && i < count(); ++i) setItemIcon(i, ImgLstPrio()[std::size_t(i)]);
}

}  // namespace notes
