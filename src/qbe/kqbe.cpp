/*
 * Shows the query-by-example dialog and returns the SQL text made from what the user enters.
 * FboGn_LlamarQBE keeps a pointer to the caller's catalogue while the dialog runs, fills the
 * grids, and on acceptance passes translationInput to AsignarSQL. Both accept buttons and the
 * Enter key end in closeWithOk, which checks the criteria before closing. An open cell editor
 * holds text the cell does not have yet, so readers commit it first and writers update it too.
 * Saved queries are files in a folder named after the owner's class, and list entries carry their
 * file's name in kNameRole.
 */
#include "qbe/kqbe.h"

#include "controls/kscmbcodigo.h"
#include "controls/ksfecha.h"

#include "qbe/criteria_translator.h"
#include "qbe/saved_query.h"
#include "qbe/saved_query_folder.h"
#include "qbe/sort_list.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/variant.h"
#include "platform/vcl/application.h"
#include "platform/vcl/colors.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/guard.h"
#include "platform/vcl/modal.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qbe {

// ---------------------------------------------------------------- fixed lists

const QList<QbeOperator>& qbeOperators() {
    // The shown text goes into the expression menu and the combo box; the code is what enters the
    // criterion, with blanks left where operands are to be typed. AsignarSQL looks for NULL in
    // capitals, so the two null operators must keep that spelling.
    static const QList<QbeOperator> ops = {
        {QStringLiteral("x=y, Igual"), QStringLiteral("=")},
        {QStringLiteral("x<>y, No Igual"), QStringLiteral("<>")},
        {QStringLiteral("x >y, Mayor que"), QStringLiteral(">")},
        {QStringLiteral("x>= y, Mayor o Igual que"), QStringLiteral(">= ")},
        {QStringLiteral("x< y, Menor que"), QStringLiteral("< ")},
        {QStringLiteral("x<= y, Menor o Igual que"), QStringLiteral("<= ")},
        {QStringLiteral("IS NULL, Nulo"), QStringLiteral("IS NULL")},
        {QStringLiteral("IS NOT NULL, No Nulo"), QStringLiteral("IS NOT NULL")},
        {QStringLiteral("x IN (a,b,c ... ), Incluido en"), QStringLiteral("IN ( ) ")},
        {QStringLiteral("x between a and b, Entre"), QStringLiteral("between    and")},
        {QStringLiteral("x not between a and b, No este entre"), QStringLiteral("not between   and")},
        {QStringLiteral("x=y or x=z, o"), QStringLiteral(" or ")},
        {QStringLiteral("expr(), Expresion"), QStringLiteral("EXPR( )")},
        {QStringLiteral("x=y AND x=z, y"), QStringLiteral(" and ")},
    };
    return ops;
}

const QStringList& qbeDateFormats() {
    // An entry is both a menu caption and, once chosen, the format itself, so decorating the
    // caption would change the format.
    static const QStringList f = {"mm/dd/yyyy", "dd/mm/yyyy", "yyyy/mm/dd", "yyyy-mm-dd",
                                  "yyyy/mmm/dd", "yyyy-mmm-dd", "yyyymmdd", "yyyyddmm"};
    return f;
}

const QStringList& contractFilterDescriptions() {
    // The position is the link: entry r labels row r of sgAdicContr_, whose criterion is
    // filters_.contr[r]. The list has 20 entries, and the loops over that grid use the same
    // number.
    static const QStringList d = {
        QStringLiteral("Cargo"), QStringLiteral("Centro de Costo"), QStringLiteral("Centro de Trabajo"),
        QStringLiteral("Area de Riesgo"), QStringLiteral("Grupo de Prototipos"), QStringLiteral("Clase de Nómina"),
        QStringLiteral("Tipo de Contrato"), QStringLiteral("Tipo de Salario"), QStringLiteral("Forma de Pago"),
        QStringLiteral("Arbol"), QStringLiteral("Identificador de Arbol"), QStringLiteral("Código Nivel 1"),
        QStringLiteral("Código Nivel 2"), QStringLiteral("Código Nivel 3"), QStringLiteral("Código Nivel 4"),
        QStringLiteral("Código Nivel 5"), QStringLiteral("Código Nivel 6"), QStringLiteral("Código Nivel 7"),
        QStringLiteral("Dependencia"), QStringLiteral("Fecha de Contrato")};
    return d;
}

const QStringList& personalFilterDescriptions() {
    // Linked by position in the same way to sgAdicEmple_ and filters_.emple, with 8 entries.
    static const QStringList d = {QStringLiteral("Nombres"), QStringLiteral("Apellidos"),
                                  QStringLiteral("Tipo de Documento"), QStringLiteral("Código Interno"),
                                  QStringLiteral("Sexo"), QStringLiteral("Nacionalidad"),
                                  QStringLiteral("Fecha de Nacimiento"), QStringLiteral("Estado Civil")};
    return d;
}

namespace {

constexpr int kImageRole = Qt::UserRole + 1;  // image index of a saved query: 0 normal, 1 shown
constexpr int kNameRole = Qt::UserRole + 2;   // the saved query's name as its file has it
// Letter i belongs to check box cbInd_[i]: A is the first box, Activos, and B the fifth,
// Beneficiarios. Changing the order here alone would alter the meaning of stored states.
const QString kStates = QStringLiteral("AIPJB");
const QString kGridHint = QStringLiteral("Indique aquí las condiciones o filtros para realizar la consulta");

QIcon queryIcon(bool shown) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(QColor(64, 64, 64));
    g.setBrush(shown ? QColor(255, 220, 80) : QColor(240, 240, 240));
    g.drawRect(2, 1, 11, 13);
    g.setPen(shown ? QColor(160, 80, 0) : QColor(128, 128, 128));
    // Draws three text lines on the sheet, at y = 4, 7 and 10.
    for (int y = 4; y <= 11; y += 3)
        g.drawLine(4, y, 11, y);
    return QIcon(p);
}

// Creates a missing item on demand, so a caller can rely on a non-null result. Columns other than
// 1 lose the editable flag, which keeps captions, types and column references out of the user's
// reach; setItem gives the item to the grid.
QTableWidgetItem* cellItem(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* it = grid->item(row, column);
    if (!it) {
        it = new QTableWidgetItem;
        if (column != 1)
            it->setFlags(it->flags() & ~Qt::ItemIsEditable);
        grid->setItem(row, column, it);
    }
    return it;
}

// Reads without creating: a cell that has no item counts as empty text.
QString cellText(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* it = grid->item(row, column);
    return it ? it->text() : QString();
}

void setCellText(QTableWidget* grid, int row, int column, const QString& text) {
    cellItem(grid, row, column)->setText(text);
}

// The calendar the dialog offers when no other is set: the suite's calendar
// window, opened on `initial`, through the modal layer. "Unknown" (closed
// without a date) and a text that does not read back as a date give nothing.
std::optional<QDate> defaultCalendar(QWidget* parent, const QDate& initial) {
    controls::TOrvaneDate dlg(parent);
    dlg.setObjectName(QStringLiteral("KsFchQBE"));
    // The window takes and returns its date as text, so the start date is formatted here and the
    // answer is parsed again below. An invalid initial date is replaced by today.
    const QDate start = initial.isValid() ? initial : QDate::currentDate();
    const QString picked = dlg.PedirFecha(rtl::dateToStr(rtl::toTDateTime(QDateTime(start, QTime(0, 0)))));
    if (picked == controls::kUnknownDate)
        return std::nullopt;
    rtl::TDateTime value = 0;
    if (!rtl::tryStrToDate(picked, value))
        return std::nullopt;
    const QDate date = rtl::fromTDateTime(value).date();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

}  // namespace

// ---------------------------------------------------------------- criteria grid

// A grid whose criterion column is the only one edited; it knows its open
// editor, so that the dialog reads what is being typed and can append to it.
class CriteriaGrid : public QTableWidget {
public:
    // Remembers the line edit the view has open. Qt declares the two overridden methods const,
    // hence the mutable member, and QPointer turns null by itself if the widget is deleted some
    // other way.
    class Delegate : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
            QWidget* w = QStyledItemDelegate::createEditor(parent, o, i);
            // If the base class makes an editor that is not a line edit, the cast gives null and
            // the grid reports no open editor.
            editor = qobject_cast<QLineEdit*>(w);
            return w;
        }
        void destroyEditor(QWidget* w, const QModelIndex& i) const override {
            // Compared first, so that destroying an earlier editor does not make the grid forget a
            // newer one.
            if (w == editor)
                editor = nullptr;
            QStyledItemDelegate::destroyEditor(w, i);
        }
        mutable QPointer<QLineEdit> editor;
    };

    CriteriaGrid(QWidget* parent, const QString& name) : QTableWidget(parent), delegate_(new Delegate(this)) {
        setObjectName(name);
        // setItemDelegate does not take ownership; the grid frees the delegate because it was made
        // as the grid's child.
        setItemDelegate(delegate_);
        verticalHeader()->setVisible(false);
        verticalHeader()->setDefaultSectionSize(22);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::SelectedClicked);
        setContextMenuPolicy(Qt::CustomContextMenu);
    }

    // Null while no cell is being edited.
    QLineEdit* openEditor() const { return delegate_->editor; }
    // Stores what the open editor holds into its cell.
    void commitEditor() {
        // The view answers commitData by writing the editor's text into the cell, and the editor
        // stays open. Code that changes the cell afterwards must also set the editor's text, or
        // the old text would come back when the editor closes.
        if (QLineEdit* e = delegate_->editor)
            emit delegate_->commitData(e);
    }

private:
    Delegate* delegate_;
};

// ---------------------------------------------------------------- construction

TKQBE::TKQBE(QWidget* owner) : QDialog(owner), calendar(defaultCalendar) {
    setObjectName(QStringLiteral("KQBE"));
    // The owner's class name chooses the folder of saved queries, so forms of the same class share
    // theirs. Without an owner the name stays empty and ownerQueryFolder supplies a default.
    if (owner)
        FNameOwner = QString::fromLatin1(owner->metaObject()->className());
    build();
}

TKQBE::~TKQBE() {
    // listening_ is still set if the dialog goes before FboGn_LlamarQBE has taken its filter off,
    // for instance after an exception out of the modal call.
    if (listening_)
        qApp->removeEventFilter(this);
}

void TKQBE::build() {
    setWindowTitle(QStringLiteral("ORVANE QBE - Query by Example Ver 22.0.1.1"));
    setToolTip(QStringLiteral("Escriba las letras del Campo que esta buscando "));
    setFixedSize(636, 366);

    pageControl_ = new QTabWidget(this);
    pageControl_->setObjectName(QStringLiteral("PageControl1"));
    pageControl_->setGeometry(0, 0, 636, 366);
    tabGeneral_ = new QWidget;
    tabGeneral_->setObjectName(QStringLiteral("TabGeneral"));
    tabConsultas_ = new QWidget;
    tabConsultas_->setObjectName(QStringLiteral("TabConsultas"));
    pageControl_->addTab(tabGeneral_, QStringLiteral("&General"));
    pageControl_->addTab(tabConsultas_, QStringLiteral("&Consultas"));

    // The menu is made before the pages, whose grids open it from their context menu handlers.
    pppMnExpresiones_ = new QMenu(this);
    pppMnExpresiones_->setObjectName(QStringLiteral("PppMnExpresiones"));
    int n = 1;
    for (const QbeOperator& op : qbeOperators()) {
        QAction* a = pppMnExpresiones_->addAction(op.shown);
        a->setObjectName(QStringLiteral("MnExpresion%1").arg(n++));
        const QString code = op.code;
        // The target grid is looked up when the entry is chosen, because one menu serves the main
        // grid and both filter grids. The code is captured by value for the life of the action.
        vcl::connectGuarded(a, &QAction::triggered, this, [this, code] { applyOperator(code, activeGrid()); });
    }
    QMenu* formats = pppMnExpresiones_->addMenu(QStringLiteral("Formato Fecha"));
    formats->setObjectName(QStringLiteral("MnFormatoFecha"));
    for (const QString& f : qbeDateFormats()) {
        QAction* a = formats->addAction(f);
        a->setObjectName(QStringLiteral("MnFormato_") + f);
        // Changes the format for dates picked from now on. FStFormatoSesion keeps the mask the
        // cells already show, so untouched date rows are still recognised. The "&" is removed
        // because a caption may carry a shortcut mark that is no part of the format.
        vcl::connectGuarded(a, &QAction::triggered, this,
                            [this, a] { FStFormatoFecha = a->text().remove(QLatin1Char('&')); });
    }

    buildGeneralPage(tabGeneral_);
    buildFilterPage(tabConsultas_);
}

// The controls are children of the page, so Qt frees them with it. The handlers read the grid and
// lists when they run and keep no copy of their contents.
void TKQBE::buildGeneralPage(QWidget* page) {
    grid_ = new CriteriaGrid(page, QStringLiteral("StringGrid1"));
    grid_->setGeometry(4, 4, 420, 250);
    grid_->setToolTip(kGridHint);
    grid_->setColumnCount(4);
    grid_->setHorizontalHeaderLabels({QStringLiteral("DESCRIPCION"), QStringLiteral("EXPRESION QBE"),
                                      QStringLiteral("TIPO"), QStringLiteral("CAMPO")});
    // The four columns fit the grid's width: no column is hidden behind the
    // scroll bar, and the type letter keeps its title.
    grid_->setColumnWidth(0, 135);
    grid_->setColumnWidth(1, 165);
    grid_->setColumnWidth(2, 38);
    grid_->setColumnWidth(3, 78);
    {
        QPalette p = grid_->palette();
        p.setColor(QPalette::Base, vcl::toQColor(vcl::clInfoBk));
        grid_->setPalette(p);
    }
    vcl::connectGuarded(grid_, &QTableWidget::cellDoubleClicked, this,
                        [this](int row, int column) { gridDoubleClicked(row, column); });
    // The grid is noted in lastGrid_ so that activeGrid can still tell which one the menu was
    // opened on when the focus is elsewhere.
    vcl::connectGuarded(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        lastGrid_ = grid_;
        pppMnExpresiones_->popup(grid_->viewport()->mapToGlobal(pos));
    });

    edit1_ = new QLineEdit(page);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    edit1_->setGeometry(4, 258, 200, 22);
    vcl::connectGuarded(edit1_, &QLineEdit::textEdited, this, [this](const QString& t) { findRow(t); });

    cmbCodigo_ = new controls::TKsCmbCodigo(page, QStringLiteral("KsCmbCodigo1"));
    cmbCodigo_->setToolTip(QStringLiteral("Condiciones posibles para filtro"));
    cmbCodigo_->setEditable(false);
    cmbCodigo_->setGeometry(208, 258, 216, 22);
    // Filled from the same list as the menu, with the code stored beside the caption.
    for (const QbeOperator& op : qbeOperators())
        cmbCodigo_->addItem(op.shown, op.code);
    cmbCodigo_->setCurrentIndex(-1);
    // activated is emitted for a choice by the user and not for setCurrentIndex. The chosen code
    // replaces the criterion of the current row, whereas the menu appends to it.
    vcl::connectGuarded(cmbCodigo_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || grid_->currentRow() < 0)
            return;
        grid_->commitEditor();
        const QString code = cmbCodigo_->Codigos().value(index);
        setCellText(grid_, grid_->currentRow(), 1, code);
        // An editor left open would otherwise write its old text over the code when it closes.
        if (QLineEdit* e = grid_->openEditor())
            e->setText(code);
    });

    auto button = [page](const char* name, const QString& caption, const QString& hint, int x, int y) {
        auto* b = new QPushButton(caption, page);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        // Keeps Enter from pressing a focused button as the dialog's default; eventFilter gives
        // that key its meaning.
        b->setAutoDefault(false);
        b->setGeometry(x, y, 80, 24);
        return b;
    };
    QPushButton* acceptButton = button("SpdBttnAceptar", QStringLiteral("Aceptar"), QStringLiteral("Aceptar Selección"), 4, 286);
    QPushButton* cancelButton = button("SpdBttnCancelar", QStringLiteral("Cancelar"), {}, 88, 286);
    QPushButton* sortButton = button("SpdBtnCriterio", QStringLiteral("Ordenar"), QStringLiteral("Digitar Criterios de Orden"), 172, 286);
    QPushButton* clearButton = button("SpdBttnLimpiar", QStringLiteral("Limpiar"), {}, 256, 286);
    button("SpBttnAyuda", QStringLiteral("Ayuda"), QStringLiteral("Ayuda Acerca de QBE"), 340, 286);
    vcl::connectGuarded(acceptButton, &QPushButton::clicked, this, [this] { acceptClicked(); });
    vcl::connectGuarded(cancelButton, &QPushButton::clicked, this, [this] { cancelClicked(); });
    vcl::connectGuarded(sortButton, &QPushButton::clicked, this, [this] { Ordenar(); });
    vcl::connectGuarded(clearButton, &QPushButton::clicked, this, [this] { Limpiar(); });

    auto* panel2 = new QLabel(QStringLiteral("Campos Ordenamiento"), page);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setAlignment(Qt::AlignCenter);
    panel2->setFrameShape(QFrame::Panel);
    panel2->setGeometry(430, 4, 196, 18);
    listBoxO_ = new QListWidget(page);
    listBoxO_->setObjectName(QStringLiteral("ListBoxO"));
    listBoxO_->setToolTip(QStringLiteral("Campos sobre los cuales se va a ordenar"));
    listBoxO_->setGeometry(430, 24, 170, 80);
    rdGrpOrden_ = new QGroupBox(page);
    rdGrpOrden_->setObjectName(QStringLiteral("RdGrpOrden"));
    rdGrpOrden_->setToolTip(QStringLiteral("Seleccione el(los) campos de ordenamiento"));
    rdGrpOrden_->setGeometry(430, 106, 170, 30);
    sortDirectionGroup_ = new QButtonGroup(rdGrpOrden_);
    auto* asc = new QRadioButton(QStringLiteral("Asc"), rdGrpOrden_);
    asc->setObjectName(QStringLiteral("RdGrpOrdenAsc"));
    asc->setGeometry(6, 6, 70, 20);
    auto* desc = new QRadioButton(QStringLiteral("Desc"), rdGrpOrden_);
    desc->setObjectName(QStringLiteral("RdGrpOrdenDesc"));
    desc->setGeometry(86, 6, 70, 20);
    // The ids 0 and 1 are what Ordenar and sortDirectionClicked read back through checkedId: 1
    // means descending, anything else ascending.
    sortDirectionGroup_->addButton(asc, 0);
    sortDirectionGroup_->addButton(desc, 1);
    asc->setChecked(true);
    vcl::connectGuarded(sortDirectionGroup_, &QButtonGroup::idClicked, this, [this] { sortDirectionClicked(); });

    auto tool = [page](const char* name, const QString& caption, const QString& hint, int x, int y) {
        auto* b = new QToolButton(page);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setGeometry(x, y, 24, 24);
        return b;
    };
    QToolButton* up = tool("SpbArriba", QStringLiteral("▲"), QStringLiteral("Aumentar Prioridad"), 602, 24);
    QToolButton* removeEntry = tool("SpdBttnBorrado", QStringLiteral("✕"), QStringLiteral("Eliminar Elemento"), 602, 52);
    QToolButton* down = tool("SpbAbajo", QStringLiteral("▼"), QStringLiteral("Disminuir Prioridad"), 602, 80);
    // The sort buttons share one pattern: take the list as texts, let a function of the sort list
    // change it, and write it back with the row to select. The new index is selected so that
    // repeated clicks keep moving the same entry.
    vcl::connectGuarded(up, &QToolButton::clicked, this, [this] {
        QStringList l = sortList();
        const qsizetype i = moveSortEntryUp(l, listBoxO_->currentRow());
        setSortList(l, int(i));
        listBoxO_->setFocus();
    });
    vcl::connectGuarded(down, &QToolButton::clicked, this, [this] {
        QStringList l = sortList();
        const qsizetype i = moveSortEntryDown(l, listBoxO_->currentRow());
        setSortList(l, int(i));
    });
    vcl::connectGuarded(removeEntry, &QToolButton::clicked, this, [this] {
        QStringList l = sortList();
        const int row = listBoxO_->currentRow();
        removeSortEntry(l, row);
        // Selects the entry that moved into the gap, or the new last one: removing row 2 of three
        // entries selects row 1. An emptied list gives -1, which selects nothing.
        setSortList(l, qMin(row, int(l.size()) - 1));
    });

    auto* panel3 = new QLabel(QStringLiteral("Historial Consultas"), page);
    panel3->setObjectName(QStringLiteral("Panel3"));
    panel3->setAlignment(Qt::AlignCenter);
    panel3->setFrameShape(QFrame::Panel);
    panel3->setGeometry(430, 140, 196, 18);
    lstVwConsulta_ = new QListWidget(page);
    lstVwConsulta_->setObjectName(QStringLiteral("LstVwConsulta"));
    lstVwConsulta_->setViewMode(QListView::ListMode);
    lstVwConsulta_->setIconSize(QSize(16, 16));
    // A double click opens no caption editor; a rename starts with the platform's edit key or with
    // the menu entry below.
    lstVwConsulta_->setEditTriggers(QAbstractItemView::EditKeyPressed);
    lstVwConsulta_->setContextMenuPolicy(Qt::CustomContextMenu);
    lstVwConsulta_->setGeometry(430, 160, 196, 100);
    popupMenu1_ = new QMenu(this);
    popupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* renameAction = popupMenu1_->addAction(QStringLiteral("Renombrar"));
    renameAction->setObjectName(QStringLiteral("Renombrar"));
    QAction* deleteAction = popupMenu1_->addAction(QStringLiteral("Borrar"));
    deleteAction->setObjectName(QStringLiteral("Borrar"));
    vcl::connectGuarded(renameAction, &QAction::triggered, this, [this] {
        if (QListWidgetItem* it = lstVwConsulta_->currentItem())
            lstVwConsulta_->editItem(it);
    });
    vcl::connectGuarded(deleteAction, &QAction::triggered, this, [this] { BorrarConsulta(); });
    vcl::connectGuarded(lstVwConsulta_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        popupMenu1_->popup(lstVwConsulta_->viewport()->mapToGlobal(pos));
    });
    vcl::connectGuarded(lstVwConsulta_, &QListWidget::itemClicked, this,
                        [this](QListWidgetItem* it) { VisualizaConsulta(lstVwConsulta_->row(it)); });
    vcl::connectGuarded(lstVwConsulta_, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        // itemChanged also reports changes of icon and data. A caption that differs from the
        // stored name is what marks a rename typed by the user.
        if (it->text() != it->data(kNameRole).toString())
            RenombrarConsulta(lstVwConsulta_->row(it), it->text());
    });

    QToolButton* previous = tool("SpdBttnAnterior", QStringLiteral("◀"), QStringLiteral("Anterior Consulta"), 430, 262);
    QToolButton* next = tool("SpdBttnSiguiente", QStringLiteral("▶"), QStringLiteral("Siguiente Consulta"), 456, 262);
    QToolButton* deleteQuery = tool("SpdBttnBorraConsulta", QStringLiteral("✕"), QStringLiteral("Borrar Consulta"), 482, 262);
    QToolButton* newQuery = tool("SpdBttnNueva", QStringLiteral("+"), QStringLiteral("Nueva Consulta"), 508, 262);
    vcl::connectGuarded(previous, &QToolButton::clicked, this, [this] { ConsultaAnterior(); });
    vcl::connectGuarded(next, &QToolButton::clicked, this, [this] { ConsultaSiguiente(); });
    vcl::connectGuarded(deleteQuery, &QToolButton::clicked, this, [this] { BorrarConsulta(); });
    vcl::connectGuarded(newQuery, &QToolButton::clicked, this, [this] { NuevaConsulta(); });

    auto* label1 = new QLabel(QStringLiteral("QBE"), page);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(430, 290, 60, 16);
    auto* label2 = new QLabel(QStringLiteral("Versión 22.0.1.1 Release"), page);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setGeometry(430, 306, 196, 16);
    auto* img = new QLabel(page);
    img->setObjectName(QStringLiteral("ImgOrvane"));
    img->setToolTip(QStringLiteral("Acerca de Orvane"));
    img->setGeometry(590, 286, 32, 32);
}

// Builds the page of extra filters: five state boxes and two grids, each grid switched by its own
// check box. prepareFilters later decides which of these parts are shown.
void TKQBE::buildFilterPage(QWidget* page) {
    auto* label3 = new QLabel(
        QStringLiteral("Al realizar este tipo de filtros no es posible realizar modificaciones a los datos seleccionados."), page);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setGeometry(4, 4, 620, 16);
    auto* label4 = new QLabel(
        QStringLiteral("Para realizar modificaciones a los datos por favor realice nuevamente QBE sin seleccionar algun filtro "
                       "o utilice el boton de Seleccionar Dato que se encuentra en la forma principal."),
        page);
    label4->setObjectName(QStringLiteral("Label4"));
    label4->setWordWrap(true);
    label4->setGeometry(4, 20, 620, 32);
    auto* ok = new QPushButton(QStringLiteral("Aceptar"), page);
    ok->setObjectName(QStringLiteral("SpeedButton1"));
    ok->setAutoDefault(false);
    ok->setGeometry(4, 300, 80, 24);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), page);
    cancel->setObjectName(QStringLiteral("SpeedButton2"));
    cancel->setAutoDefault(false);
    cancel->setGeometry(88, 300, 80, 24);
    vcl::connectGuarded(ok, &QPushButton::clicked, this, [this] { acceptClicked(); });
    vcl::connectGuarded(cancel, &QPushButton::clicked, this, [this] { cancelClicked(); });

    gbIndi_ = new QGroupBox(QStringLiteral("  Realizar Filtro por  "), page);
    gbIndi_->setObjectName(QStringLiteral("GBIndi"));
    gbIndi_->setGeometry(4, 56, 158, 140);
    // In the order of kStates; the last letter of a name is the state's letter.
    const char* names[5] = {"CBIndActiA", "CBIndActiI", "CBIndActiP", "CBIndActiJ", "CBIndActiB"};
    const QString captions[5] = {QStringLiteral("Activos"), QStringLiteral("Inactivos"), QStringLiteral("Pensionados"),
                                 QStringLiteral("Jubilados"), QStringLiteral("Beneficiarios")};
    for (int i = 0; i < 5; ++i) {
        cbInd_[i] = new QCheckBox(captions[i], gbIndi_);
        cbInd_[i]->setObjectName(QLatin1String(names[i]));
        cbInd_[i]->setGeometry(8, 20 + 22 * i, 140, 20);
    }

    pcFiltros_ = new QTabWidget(page);
    pcFiltros_->setObjectName(QStringLiteral("PCFiltros"));
    pcFiltros_->setGeometry(167, 56, 416, 240);
    tsContratos_ = new QWidget;
    tsContratos_->setObjectName(QStringLiteral("TSContratos"));
    tbsEmpleado_ = new QWidget;
    tbsEmpleado_->setObjectName(QStringLiteral("TbsEmpleado"));
    pcFiltros_->addTab(tsContratos_, QStringLiteral("Contratos"));
    pcFiltros_->addTab(tbsEmpleado_, QStringLiteral("Biodata"));

    // Makes a two-column grid with its items and context menu. Unlike the main grid it has no type
    // and column reference, since the position of a row identifies the filter.
    auto filterGrid = [this](QWidget* parent, const char* name, int rows) {
        auto* g = new CriteriaGrid(parent, QLatin1String(name));
        g->setColumnCount(2);
        g->setRowCount(rows);
        g->setHorizontalHeaderLabels({QStringLiteral("DESCRIPCION"), QStringLiteral("EXPRESION QBE")});
        g->setGeometry(4, 26, 400, 180);
        // The items are made at once because a cell without an item can be edited by default;
        // cellItem makes column 0 read-only.
        for (int r = 0; r < rows; ++r) {
            cellItem(g, r, 0);
            cellItem(g, r, 1);
        }
        vcl::connectGuarded(g, &QWidget::customContextMenuRequested, this, [this, g](const QPoint& pos) {
            lastGrid_ = g;
            pppMnExpresiones_->popup(g->viewport()->mapToGlobal(pos));
        });
        return g;
    };
    cbAdicContr_ = new QCheckBox(QStringLiteral("Realizar Filtros"), tsContratos_);
    cbAdicContr_->setObjectName(QStringLiteral("CBAdicContr"));
    cbAdicContr_->setGeometry(4, 4, 200, 20);
    sgAdicContr_ = filterGrid(tsContratos_, "SGAdicContr", 20);
    cbAdicEmple_ = new QCheckBox(QStringLiteral("Realizar Filtros"), tbsEmpleado_);
    cbAdicEmple_->setObjectName(QStringLiteral("CBAdicEmple"));
    cbAdicEmple_->setGeometry(4, 4, 200, 20);
    sgAdicEmple_ = filterGrid(tbsEmpleado_, "SGAdicEmple", 8);
    // Set by hand because the boxes start unticked and toggled is emitted only on a change.
    setFilterGridEnabled(sgAdicContr_, false);
    setFilterGridEnabled(sgAdicEmple_, false);
    vcl::connectGuarded(cbAdicContr_, &QCheckBox::toggled, this, [this](bool on) { setFilterGridEnabled(sgAdicContr_, on); });
    vcl::connectGuarded(cbAdicEmple_, &QCheckBox::toggled, this, [this](bool on) { setFilterGridEnabled(sgAdicEmple_, on); });
}

// Switching off disables the grid and erases its criteria, so cells must be filled after the check
// box is set and not before. Switching on selects the first criterion if no row is current.
void TKQBE::setFilterGridEnabled(QTableWidget* grid, bool on) {
    grid->setEnabled(on);
    QPalette p = grid->palette();
    p.setColor(QPalette::Base, vcl::toQColor(on ? vcl::clWindow : vcl::clBtnFace));
    grid->setPalette(p);
    if (on) {
        if (grid->currentRow() < 0)
            grid->setCurrentCell(0, 1);
        // prepareFilters can tick the box before the dialog is on screen; a cell editor is opened
        // only once it is visible.
        if (isVisible())
            grid->editItem(cellItem(grid, grid->currentRow(), 1));
    } else {
        for (int r = 0; r < grid->rowCount(); ++r)
            setCellText(grid, r, 1, QString());
    }
}

// ---------------------------------------------------------------- preparation

bool TKQBE::FboGn_LlamarQBE(bool pBoBiEmple, bool pBoNmContr, const QString& pStFormatoFecha, bool /*pBoPregTodo*/,
                            bool pBoRestringir, QString& pStSQL, int pInWhere, int pInCantCampos, Catalogue& pArCampos,
                            JoinFilters& pFiltros, const QString& pStTabla, bool pBoPermiteFiltros) {
    // Which tables the statement reads, and whether criteria are restricted;
    // clearing the grid always asks first.
    biEmple_ = pBoBiEmple;
    nmContr_ = pBoNmContr;
    restrict_ = pBoRestringir;
    // Set again at each call, since acceptClicked may have switched it off during an earlier one.
    confirmAll_ = true;
    // The dialog's date format becomes the process's short date format.
    FStFormatoFecha = pStFormatoFecha;
    // A blank format leaves the process's own in place. Otherwise the change outlasts the dialog:
    // it is not put back at the end of this call.
    if (!pStFormatoFecha.trimmed().isEmpty() && pStFormatoFecha != rtl::formatSettings().shortDateFormat)
        rtl::formatSettings().shortDateFormat = pStFormatoFecha;
    // The saved queries of the owner form.
    loadSavedQueries();
    // The extra filters on employees and contracts, when the button allows them.
    filtersAllowed_ = pBoPermiteFiltros;
    // A copy, so edits reach the caller through the assignment near the end of this method.
    filters_ = pFiltros;
    // The qualifier the criteria's columns are written with.
    qualifier_ = dialogQualifier(pStTabla, pArCampos);
    catalogue_ = &pArCampos;
    where_ = pInWhere;
    // Limited to the catalogue's size because fillGrid indexes the catalogue with rows below
    // count_.
    count_ = qMin(pInCantCampos, int(pArCampos.size()));

    // Showing: the grid, the filters, an empty sort list.
    FStFormatoSesion = FStFormatoFecha;
    // Needs catalogue_, count_ and FStFormatoSesion already set: empty date rows are filled with
    // that mask.
    fillGrid();
    prepareFilters();
    setSortList({});
    pageControl_->setCurrentWidget(tabGeneral_);
    fillFilterDescriptions();
    edit1_->setFocus();

    // Installed on the application because a key press goes to the focused child widget, not to
    // the dialog. listening_ limits the handling to the time of the modal call.
    qApp->installEventFilter(this);
    listening_ = true;
    const vcl::ModalResult r = vcl::execDialog(this, QStringLiteral("Dialog"));
    qApp->removeEventFilter(this);
    listening_ = false;

    const bool accepted = r == vcl::mrOk;
    if (accepted) {
        // Turns the filter page into filters_ before the result is handed back. After a cancel
        // this is skipped, and the caller's SQL text stays as it was.
        onAccepted();
        // closeWithOk has already tried these criteria, so a refusal is normally shown while the
        // dialog is open and not raised from here. This run also stores the typed criteria in the
        // caller's catalogue.
        pStSQL = AsignarSQL(pArCampos, translationInput());
    }
    // After a cancel filters_ still holds the values copied at the start, so the caller gets its
    // own filters back.
    pFiltros = filters_;
    // The pointer refers to the caller's object and must not outlive the call; closeWithOk skips
    // its check when it is null.
    catalogue_ = nullptr;
    return accepted;
}

QString TKQBE::ownerQueryFolder() const {
    return savedQueryFolder(FNameOwner.isEmpty() ? QStringLiteral("TKQBE") : FNameOwner);
}

void TKQBE::loadSavedQueries() {
    // The list is kept silent while it is refilled, because its itemChanged signal is what starts
    // RenombrarConsulta.
    lstVwConsulta_->blockSignals(true);
    lstVwConsulta_->clear();
    FConsultas = 0;
    ownerFolder_ = ownerQueryFolder();
    const QStringList names = listSavedQueries(ownerFolder_);
    for (const QString& n : names) {
        auto* it = new QListWidgetItem(queryIcon(false), n);
        it->setData(kImageRole, 0);
        // Kept apart from the caption, which the user can edit; the file is found through this
        // name until a rename has succeeded.
        it->setData(kNameRole, n);
        it->setFlags(it->flags() | Qt::ItemIsEditable);
        lstVwConsulta_->addItem(it);
    }
    // The number of listed queries, from which NuevaConsulta derives the next number.
    FConsultas = std::int16_t(names.size());
    lstVwConsulta_->blockSignals(false);
}

void TKQBE::fillGrid() {
    grid_->setRowCount(count_);
    for (int r = 0; r < count_; ++r) {
        const TArCampos& c = (*catalogue_)[r];
        // An empty date criterion shows the session mask as a hint of the expected form. If the
        // user leaves it there, AsignarSQL finds it equal to dateMask and writes no condition.
        const QString criterion =
            (c.lStTipoCampo == QLatin1String("D") && c.lStValoCampo.isEmpty()) ? FStFormatoSesion : c.lStValoCampo;
        QTableWidgetItem* d = cellItem(grid_, r, 0);
        d->setText(c.lStDescCampo);
        d->setToolTip(c.lStDescCampo);  // the description column shows its text as hint
        setCellText(grid_, r, 1, criterion);
        setCellText(grid_, r, 2, c.lStTipoCampo);
        setCellText(grid_, r, 3, c.lStNombCampo);
    }
    // Makes a row current from the start, since the operators and Ordenar do nothing without one.
    if (count_ > 0)
        grid_->setCurrentCell(0, 1);
}

void TKQBE::prepareFilters() {
    // Without permission the whole page is hidden, and the rest of the preparation has nothing to
    // show.
    if (!filtersAllowed_) {
        pageControl_->setTabVisible(pageControl_->indexOf(tabConsultas_), false);
        return;
    }
    // The states text holds one letter per ticked box: "AP" ticks the first and third, Activos and
    // Pensionados.
    for (int i = 0; i < 5; ++i)
        cbInd_[i]->setChecked(filters_.states.contains(kStates[i]));
    cbAdicContr_->setChecked(filters_.contrOn);
    cbAdicEmple_->setChecked(filters_.empleOn);
    // Filled after the check boxes, because clearing a box empties its grid through toggled. The
    // cells are also written when a filter is off: a box that was already unticked sends no signal
    // and would leave old text behind.
    for (int r = 0; r < 20; ++r)
        setCellText(sgAdicContr_, r, 1, filters_.contrOn ? filters_.contr[std::size_t(r)] : QString());
    for (int r = 0; r < 8; ++r)
        setCellText(sgAdicEmple_, r, 1, filters_.empleOn ? filters_.emple[std::size_t(r)] : QString());
    qualifier_.remove(QLatin1Char('.'));

    const int queriesTab = pageControl_->indexOf(tabConsultas_);
    const int contractsTab = pcFiltros_->indexOf(tsContratos_);
    const int biodata = pcFiltros_->indexOf(tbsEmpleado_);
    // In this case the contracts page and the state boxes are hidden, and the tab widget moves to
    // x = 0 to use their space. The two columns, 138 and 400 wide, fit the grid's 558.
    if (nmContr_) {
        pageControl_->setTabVisible(queriesTab, true);
        pcFiltros_->setTabVisible(contractsTab, false);
        gbIndi_->setVisible(false);
        pcFiltros_->setGeometry(0, pcFiltros_->y(), 578, pcFiltros_->height());
        sgAdicEmple_->setGeometry(sgAdicEmple_->x(), sgAdicEmple_->y(), 558, sgAdicEmple_->height());
        sgAdicEmple_->setColumnWidth(0, 138);
        sgAdicEmple_->setColumnWidth(1, 400);
    } else {
        pcFiltros_->setGeometry(167, pcFiltros_->y(), 416, pcFiltros_->height());
        sgAdicEmple_->setGeometry(sgAdicEmple_->x(), sgAdicEmple_->y(), 400, sgAdicEmple_->height());
        sgAdicEmple_->setColumnWidth(1, 188);
        // Here the page appears only when some column refers to COD_EMPL, the same caseless test
        // dialogQualifier uses. Within it the Biodata page is hidden when biEmple_ is set.
        bool codEmpl = false;
        for (const TArCampos& c : *catalogue_)
            codEmpl = codEmpl || c.lStNombCampo.contains(QLatin1String("COD_EMPL"), Qt::CaseInsensitive);
        pageControl_->setTabVisible(queriesTab, codEmpl);
        pcFiltros_->setTabVisible(contractsTab, true);
        gbIndi_->setVisible(true);
        pcFiltros_->setTabVisible(biodata, !biEmple_);
    }
}

void TKQBE::fillFilterDescriptions() {
    for (int r = 0; r < 20; ++r)
        setCellText(sgAdicContr_, r, 0, contractFilterDescriptions()[r]);
    for (int r = 0; r < 8; ++r)
        setCellText(sgAdicEmple_, r, 0, personalFilterDescriptions()[r]);
}

void TKQBE::showEvent(QShowEvent* event) {
    // The base class goes first; then the search box takes the focus, so typing starts a search
    // for a field.
    QDialog::showEvent(event);
    edit1_->setFocus();
}

// ---------------------------------------------------------------- reading the grid

CriteriaRows TKQBE::criteriaRows() const {
    // Brings in the criterion still being typed, so accepting or saving does not lose it. The cell
    // can therefore change although this method is const.
    grid_->commitEditor();
    CriteriaRows rows;
    for (int r = 0; r < grid_->rowCount(); ++r)
        rows.append({cellText(grid_, r, 0), cellText(grid_, r, 1), cellText(grid_, r, 2), cellText(grid_, r, 3)});
    return rows;
}

QStringList TKQBE::criteriaTexts() const {
    QStringList out;
    for (const CriteriaRow& r : criteriaRows())
        out.append(r.expresion);
    return out;
}

// Rebuilds the list from the list box, which is where the dialog keeps its sort order. The texts
// keep the "<column> - ASC" form AsignarSQL expects.
QStringList TKQBE::sortList() const {
    QStringList out;
    for (int i = 0; i < listBoxO_->count(); ++i)
        out.append(listBoxO_->item(i)->text());
    return out;
}

QStringList TKQBE::listedQueries() const {
    QStringList out;
    for (int i = 0; i < lstVwConsulta_->count(); ++i)
        out.append(lstVwConsulta_->item(i)->text());
    return out;
}

QTableWidget* TKQBE::activeGrid() const {
    for (CriteriaGrid* g : {grid_, sgAdicContr_, sgAdicEmple_}) {
        const QWidget* f = QApplication::focusWidget();
        // The focus may be on the grid itself or on a widget inside it, such as an open cell
        // editor; both mean that grid. When neither holds, the grid last right-clicked is used,
        // and the main grid if there is none.
        if (f && (f == g || g->isAncestorOf(f)))
            return g;
    }
    return lastGrid_ ? lastGrid_.data() : grid_;
}

// ---------------------------------------------------------------- closing

void TKQBE::acceptClicked() {
    // A ticked state or filter counts as a restriction, so confirmAll_ is switched off for
    // acceptStep. It stays off until the next call of FboGn_LlamarQBE.
    bool filtering = cbAdicContr_->isChecked() || cbAdicEmple_->isChecked();
    for (QCheckBox* b : cbInd_)
        filtering = filtering || b->isChecked();
    if (filtering)
        confirmAll_ = false;
    closeWithOk();
}

void TKQBE::cancelClicked() {
    reject();
}

// Gathers what the translation needs from the dialog as it stands. closeWithOk and the final
// translation both use it, so they judge the same text. The mask is the one shown at opening, not
// a format chosen later from the menu.
TranslationInput TKQBE::translationInput() const {
    TranslationInput in;
    in.rows = criteriaRows();
    in.whereFlag = where_;
    in.count = count_;
    in.qualifier = qualifier_;
    in.dateMask = FStFormatoSesion;
    in.dateSeparator = rtl::formatSettings().dateSeparator;
    in.sortList = sortList();
    return in;
}

void TKQBE::closeWithOk() {
    // A criterion that would not stay inside its parenthesis is named, and
    // the dialog stays open for the user to mend it.
    if (catalogue_) {
        // The trial works on a copy, so the caller's catalogue keeps its criteria if the user goes
        // on to cancel.
        const QString refusal = criteriaRefusal(*catalogue_, translationInput());
        if (!refusal.isEmpty()) {
            vcl::application().MessageBox(refusal, windowTitle(), vcl::MB_OK | vcl::MB_ICONERROR);
            return;
        }
    }
    // A restricted query is announced and the dialog stays open. The question closes it on Yes
    // alone, and the remaining case goes straight to accept.
    switch (acceptStep(criteriaTexts(), FStFormatoSesion, restrict_, confirmAll_)) {
        case AcceptStep::WarnRestricted:
            vcl::application().MessageBox(kMsgRestricted, QString(), vcl::MB_OK);
            return;
        case AcceptStep::AskAll:
            if (vcl::application().MessageBox(kMsgConfirmAll, QString(), vcl::MB_YESNO | vcl::MB_ICONQUESTION) != vcl::IDYES)
                return;
            break;
        case AcceptStep::Close:
            break;
    }
    accept();
}

void TKQBE::onAccepted() {
    // criteriaRows commits the main grid only, so text still being typed in the filter grids must
    // be stored here before it is read.
    sgAdicContr_->commitEditor();
    sgAdicEmple_->commitEditor();
    filters_.contrOn = cbAdicContr_->isChecked();
    filters_.empleOn = cbAdicEmple_->isChecked();
    auto allEmpty = [](QTableWidget* g) {
        for (int r = 0; r < g->rowCount(); ++r)
            if (!cellText(g, r, 1).isEmpty())
                return false;
        return true;
    };
    // A ticked filter without a single criterion is handed back as switched off.
    if (filters_.contrOn && allEmpty(sgAdicContr_))
        filters_.contrOn = false;
    if (filters_.empleOn && allEmpty(sgAdicEmple_))
        filters_.empleOn = false;
    for (int r = 0; r < 20; ++r)
        filters_.contr[std::size_t(r)] = cellText(sgAdicContr_, r, 1);
    for (int r = 0; r < 8; ++r)
        filters_.emple[std::size_t(r)] = cellText(sgAdicEmple_, r, 1);
    // Collects the letters in kStates order: the first and third boxes give "AP", which
    // prepareFilters can read back.
    QString states;
    for (int i = 0; i < 5; ++i)
        if (cbInd_[i]->isChecked())
            states.append(kStates[i]);
    filters_.states = states;
}

// Sees the events of the whole application while the dialog runs, and takes Enter when it goes to
// a widget of this dialog. isAncestorOf stays within one window, so Enter in a calendar or message
// box passes through.
bool TKQBE::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && listening_) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* w = qobject_cast<QWidget*>(watched);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The caption editor of a saved query ends its edit with Enter.
        const bool renaming = qobject_cast<QLineEdit*>(w) && lstVwConsulta_->isAncestorOf(w);
        // The key can reach objects that are not widgets, such as the native window; w is then
        // null and the event goes on to its target.
        if (enter && w && (w == this || isAncestorOf(w)) && !renaming) {
            // Qt does not support exceptions leaving an event handler, hence the guard. Returning
            // true consumes the key before a cell editor sees it; the text in that editor is
            // committed by criteriaRows.
            vcl::guard([this] { closeWithOk(); }, this);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- editing aids

void TKQBE::findRow(const QString& text) {
    for (int r = 0; r < grid_->rowCount(); ++r) {
        // Takes the first row whose description contains the text anywhere, ignoring case. An
        // empty text matches row 0, and without a match the current row stays.
        if (cellText(grid_, r, 0).contains(text, Qt::CaseInsensitive)) {
            grid_->setCurrentCell(r, 1);
            grid_->scrollToItem(grid_->item(r, 1), QAbstractItemView::PositionAtTop);
            return;
        }
    }
}

void TKQBE::applyOperator(const QString& code, QTableWidget* target) {
    // The cast requires the target to be a CriteriaGrid, as the three grids returned by activeGrid
    // are; null means the main grid.
    auto* grid = static_cast<CriteriaGrid*>(target ? target : grid_);
    if (grid->currentRow() < 0)
        return;
    // While a cell is being edited the code goes after the typed text, and the commit brings the
    // cell level with the editor. With no editor the cell is extended directly: 5 and " or " give
    // "5 or ".
    if (QLineEdit* e = grid->openEditor()) {
        e->setText(e->text() + code);
        e->setCursorPosition(int(e->text().size()));
        grid->commitEditor();
        return;
    }
    const int row = grid->currentRow();
    setCellText(grid, row, 1, cellText(grid, row, 1) + code);
}

void TKQBE::gridDoubleClicked(int row, int column) {
    if (row < 0 || row >= grid_->rowCount())
        return;
    if (column == 1) {
        grid_->commitEditor();
        // Appends the row's column reference, so "= " on a row for COD_CARG becomes "= COD_CARG".
        // The editor is committed first so that text just typed is part of it.
        const QString text = cellText(grid_, row, 1) + cellText(grid_, row, 3);
        setCellText(grid_, row, 1, text);
        if (QLineEdit* e = grid_->openEditor())
            e->setText(text);
    } else if (column == 2 && cellText(grid_, row, 2) == QLatin1String("D")) {
        chooseDate(row);
    }
}

void TKQBE::chooseDate(int row) {
    // calendar is a replaceable member; an empty one makes this do nothing.
    if (!calendar || row < 0 || row >= grid_->rowCount())
        return;
    const std::optional<QDate> d = calendar(this, QDate::currentDate());
    if (!d || !d->isValid())
        return;
    const QString date = rtl::formatDateTime(FStFormatoFecha, rtl::toTDateTime(QDateTime(*d, QTime(0, 0))));
    grid_->commitEditor();
    QString current = cellText(grid_, row, 1);
    // A mask still in the cell is no criterion and is replaced; text the user typed is kept and
    // extended.
    if (current.toUpper() == FStFormatoSesion.toUpper())
        current.clear();
    // A date alone stays bare, because AsignarSQL adds the equals sign and the quotes to a date
    // that begins with a digit. After other text it is quoted here, since that text enters the
    // statement as typed: ">=" becomes ">= '15/03/2024'".
    const QString text = current.isEmpty() ? date : current.trimmed() + u' ' + u'\'' + date + u'\'';
    setCellText(grid_, row, 1, text);
    if (QLineEdit* e = grid_->openEditor())
        e->setText(text);
}

void TKQBE::Limpiar() {
    // Date rows return to the mask, which gives no condition, and the others become empty. The
    // sort list is left as it is.
    grid_->commitEditor();
    for (int r = 0; r < grid_->rowCount(); ++r)
        setCellText(grid_, r, 1, cellText(grid_, r, 2) == QLatin1String("D") ? FStFormatoSesion : QString());
    // An open editor must show the cleared value too, or closing it would put the old criterion
    // back.
    if (QLineEdit* e = grid_->openEditor())
        e->setText(cellText(grid_, grid_->currentRow(), 1));
    for (QCheckBox* b : cbInd_)
        b->setChecked(false);
    cbAdicContr_->setChecked(false);
    cbAdicEmple_->setChecked(false);
    // Unticking a box empties its grid only if the box was ticked; the loop covers the other case.
    for (QTableWidget* g : {static_cast<QTableWidget*>(sgAdicContr_), static_cast<QTableWidget*>(sgAdicEmple_)})
        for (int r = 0; r < g->rowCount(); ++r)
            setCellText(g, r, 1, QString());
}

// ---------------------------------------------------------------- sort list

void TKQBE::setSortList(const QStringList& list, int selected) {
    // Clearing the list box loses its selection, so callers name the row to select. The default
    // and values out of range select nothing.
    listBoxO_->clear();
    listBoxO_->addItems(list);
    if (selected >= 0 && selected < listBoxO_->count())
        listBoxO_->setCurrentRow(selected);
}

void TKQBE::Ordenar() {
    const int row = grid_->currentRow();
    if (row < 0)
        return;
    QStringList l = sortList();
    const SortDirection dir = sortDirectionGroup_->checkedId() == 1 ? SortDirection::Desc : SortDirection::Asc;
    // The arguments are evaluated before setSortList clears the box, so the current selection is
    // kept. When addSortEntry returns false the list stays untouched.
    if (addSortEntry(l, cellText(grid_, row, 3), dir))
        setSortList(l, listBoxO_->currentRow());
}

void TKQBE::sortDirectionClicked() {
    // Turns the direction of the selected entry at once. With nothing selected the buttons just
    // set the direction Ordenar will use next.
    const int row = listBoxO_->currentRow();
    if (row < 0)
        return;
    QStringList l = sortList();
    setSortDirection(l, row, sortDirectionGroup_->checkedId() == 1 ? SortDirection::Desc : SortDirection::Asc);
    setSortList(l, row);
}

// ---------------------------------------------------------------- saved queries

QString TKQBE::queryPath(const QString& name) const {
    // ownerFolder_ is filled by loadSavedQueries; before that the folder is worked out afresh.
    return savedQueryPath(ownerFolder_.isEmpty() ? ownerQueryFolder() : ownerFolder_, name);
}

void TKQBE::NuevaConsulta() {
    // With three queries listed the new one gets number 4.
    ++FConsultas;
    const QString folder = ownerFolder_.isEmpty() ? ownerQueryFolder() : ownerFolder_;
    // mkpath also succeeds when the folder exists, so this fails only if it cannot be made.
    if (!QDir().mkpath(folder))
        throw rtl::EOSError(QStringLiteral("No se pudo crear la carpeta de consultas '%1'").arg(folder));
    const QString name = savedQueryName(FConsultas);
    // A number already listed (after a deletion) names the file it overwrites.
    if (!listedQueries().contains(name, Qt::CaseInsensitive)) {
        lstVwConsulta_->blockSignals(true);
        auto* it = new QListWidgetItem(queryIcon(false), name);
        it->setData(kImageRole, 0);
        it->setData(kNameRole, name);
        it->setFlags(it->flags() | Qt::ItemIsEditable);
        lstVwConsulta_->addItem(it);
        lstVwConsulta_->blockSignals(false);
    }
    // Runs for a new entry and for one already listed; the file receives both the criteria and the
    // sort order.
    writeSavedQueryFile(queryPath(name), savedQueryFrom(criteriaRows(), sortList()));
}

void TKQBE::GuardarExpresion(const QString& path) {
    // Reads the file first and replaces the criteria alone, so the sort order saved in it
    // survives.
    SavedQuery q = readSavedQueryFile(path);
    q.criteria = savedQueryFrom(criteriaRows(), {}).criteria;
    writeSavedQueryFile(path, q);
}

void TKQBE::GuardarOrdenamiento(const QString& path) {
    // The counterpart of GuardarExpresion: the saved criteria are kept and the order is replaced.
    SavedQuery q = readSavedQueryFile(path);
    q.order = sortList();
    writeSavedQueryFile(path, q);
}

void TKQBE::setListImages(int shown) {
    // Setting data or an icon emits itemChanged. RenombrarConsulta calls this while caption and
    // stored name still differ, so without the block the handler would start the same rename again
    // and again.
    lstVwConsulta_->blockSignals(true);
    for (int i = 0; i < lstVwConsulta_->count(); ++i) {
        QListWidgetItem* it = lstVwConsulta_->item(i);
        // An index that no entry has, such as -1, marks all entries as not shown.
        it->setData(kImageRole, i == shown ? 1 : 0);
        it->setIcon(queryIcon(i == shown));
    }
    lstVwConsulta_->blockSignals(false);
}

int TKQBE::focusedQuery() const {
    return lstVwConsulta_->currentRow();
}

void TKQBE::VisualizaConsulta(int index) {
    if (index < 0 || index >= lstVwConsulta_->count())
        return;
    setListImages(index);
    setSortList({});
    // Uses the stored name and not the caption, which may be in the middle of an edit.
    const QString path = queryPath(lstVwConsulta_->item(index)->data(kNameRole).toString());
    SavedQuery q = readSavedQueryFile(path);
    const RestoredCriteria restored = restoreCriteria(q, criteriaRows(), FStFormatoFecha, rtl::formatSettings().dateSeparator);
    grid_->commitEditor();
    // Both limits are needed, because the restored list and the grid may differ in length.
    for (int r = 0; r < grid_->rowCount() && r < restored.criteria.size(); ++r)
        setCellText(grid_, r, 1, restored.criteria[r]);
    if (QLineEdit* e = grid_->openEditor())
        e->setText(cellText(grid_, grid_->currentRow(), 1));
    setSortList(q.order);
    // The file is written again only when restoreCriteria reports a change.
    if (restored.changed)
        writeSavedQueryFile(path, q);
}

void TKQBE::ConsultaAnterior() {
    lstVwConsulta_->setFocus();
    const int cur = focusedQuery();
    // From row 3 it goes to row 2 and from row 0 to -1, which ends the method. With no current row
    // the first is taken.
    int target = cur < 0 ? 0 : (cur > 0 ? cur - 1 : -1);
    if (target < 0 || target >= lstVwConsulta_->count())
        return;
    lstVwConsulta_->setCurrentRow(target);
    // setCurrentRow does not emit itemClicked, so the query has to be loaded explicitly.
    VisualizaConsulta(target);
}

void TKQBE::ConsultaSiguiente() {
    lstVwConsulta_->setFocus();
    const int cur = focusedQuery();
    const int target = cur < 0 ? 0 : cur + 1;
    // The next row must exist in the list and also lie below the count in FConsultas.
    if (target >= lstVwConsulta_->count() || target >= FConsultas)
        return;
    lstVwConsulta_->setCurrentRow(target);
    VisualizaConsulta(target);
}

void TKQBE::BorrarConsulta() {
    const int cur = focusedQuery();
    if (cur < 0)
        return;
    QListWidgetItem* it = lstVwConsulta_->item(cur);
    // The file goes first; if deleteSavedQuery reports false, the entry and the count stay.
    if (!deleteSavedQuery(ownerFolder_.isEmpty() ? ownerQueryFolder() : ownerFolder_, it->data(kNameRole).toString()))
        return;
    --FConsultas;
    // takeItem hands the item over to the caller, who must delete it.
    delete lstVwConsulta_->takeItem(cur);
}

void TKQBE::RenombrarConsulta(int index, const QString& newCaption) {
    if (index < 0 || index >= lstVwConsulta_->count())
        return;
    // Takes the shown mark off every entry.
    setListImages(-1);
    QListWidgetItem* it = lstVwConsulta_->item(index);
    const QString oldName = it->data(kNameRole).toString();
    const QString newName = newCaption.trimmed();
    // Signals stay off while the caption and the name are brought into line, since setText would
    // otherwise report another change.
    lstVwConsulta_->blockSignals(true);
    try {
        // The file is renamed before the entry, so a failure leaves the stored name pointing at
        // the file that exists. The handler restores the caption, turns signals on again, as the
        // normal path does, and passes the exception on.
        renameSavedQuery(ownerFolder_.isEmpty() ? ownerQueryFolder() : ownerFolder_, oldName, newName);
        it->setText(newName);
        it->setData(kNameRole, newName);
    } catch (...) {
        it->setText(oldName);  // the entry keeps naming the file it stands for
        lstVwConsulta_->blockSignals(false);
        throw;
    }
    lstVwConsulta_->blockSignals(false);
}

}  // namespace qbe
