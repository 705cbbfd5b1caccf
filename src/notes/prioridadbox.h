#pragma once
// The priority box of the notes form: a code combo ("0" "Alta", "1" "Media",
// "2" "Baja") whose items are drawn with the icon of their priority.
#include "controls/kscmbcodigo.h"

#include <QIcon>
#include <QStyledItemDelegate>

#include <vector>

namespace notes {

// The image list of the priorities: index 0 "Alta", 1 "Media", 2 "Baja".
const std::vector<QIcon>& ImgLstPrio();

// Draws one item: the rectangle outlined in the box's colour and filled with
// the item's background, the icon of the same index at its left and top, the
// text 22 pixels right of its left edge.
class PrioridadDelegate : public QStyledItemDelegate {
public:
    explicit PrioridadDelegate(QComboBox* box);
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QComboBox* box_;
};

class TPrioridadBox : public controls::TDBCmbCodigoBox {
    Q_OBJECT
public:
    explicit TPrioridadBox(QWidget* parent = nullptr, const QString& name = {});
};

}  // namespace notes
