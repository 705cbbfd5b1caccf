#pragma once
// Thin subclasses of the Qt widgets that publish the runtime's property names
// (Caption, Hint, Items, ItemIndex, Color, Tag ...) through Q_PROPERTY and
// run their events through the guard.
#include "platform/rtl/variant.h"
#include "platform/vcl/component.h"
#include "platform/vcl/guard.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace vcl {

using NotifyEvent = std::function<void(QObject* sender)>;

// State shared by every control.
struct ControlState {
    int tag = 0;
    bool showHint = true;
    TColor color = clDefault;
    TColor fontColor = clDefault;
};
// Paints the background of w in c (clDefault/clNone: the style's colour).
void applyColor(QWidget* w, TColor c);
void applyFontColor(QWidget* w, TColor c);
// Text of a caption without the accelerator mark ("&Generar" -> "Generar").
QString stripAccel(const QString& caption);

}  // namespace vcl

// Hint, ShowHint, Tag, Color, FontColor, Enabled, Visible.
#define VCL_COMMON_PROPERTIES                                   \
    Q_PROPERTY(QString Hint READ hint WRITE setHint)            \
    Q_PROPERTY(bool ShowHint READ showHint WRITE setShowHint)   \
    Q_PROPERTY(int Tag READ tagValue WRITE setTagValue)         \
    Q_PROPERTY(int Color READ color WRITE setColor)             \
    Q_PROPERTY(int FontColor READ fontColor WRITE setFontColor) \
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)    \
    Q_PROPERTY(bool Visible READ visibleFlag WRITE setVisible)

#define VCL_COMMON_MEMBERS                                     \
public:                                                        \
    QString hint() const { return toolTip(); }                 \
    void setHint(const QString& h) { setToolTip(h); }          \
    bool showHint() const { return vcl_.showHint; }            \
    void setShowHint(bool v) { vcl_.showHint = v; }            \
    int tagValue() const { return vcl_.tag; }                  \
    void setTagValue(int v) { vcl_.tag = v; }                  \
    ::vcl::TColor color() const { return vcl_.color; }         \
    void setColor(::vcl::TColor c) {                           \
        vcl_.color = c;                                        \
        ::vcl::applyColor(this, c);                            \
    }                                                          \
    ::vcl::TColor fontColor() const { return vcl_.fontColor; } \
    void setFontColor(::vcl::TColor c) {                       \
        vcl_.fontColor = c;                                    \
        ::vcl::applyFontColor(this, c);                        \
    }                                                          \
    bool visibleFlag() const { return !isHidden(); }           \
    ::vcl::NotifyEvent OnMouseEnter, OnMouseLeave;             \
                                                               \
protected:                                                     \
    void enterEvent(QEnterEvent* e) override {                 \
        Base::enterEvent(e);                                   \
        ::vcl::fire(OnMouseEnter, this, this);                 \
    }                                                          \
    void leaveEvent(QEvent* e) override {                      \
        Base::leaveEvent(e);                                   \
        ::vcl::fire(OnMouseLeave, this, this);                 \
    }                                                          \
                                                               \
private:                                                       \
    ::vcl::ControlState vcl_;

// The head of a control class `Class` deriving from the Qt widget `QtBase`:
// the common properties with their members, and the constructor
// Class(parent, name) (names the object and registers it with its owner).
// The class goes on in its public section.
#define VCL_CONTROL(Class, QtBase) \
    VCL_COMMON_PROPERTIES          \
    using Base = QtBase;           \
    VCL_COMMON_MEMBERS             \
                                   \
public:                            \
    explicit Class(QWidget* parent = nullptr, const QString& name = {});

// Glyph and NumGlyphs of a button: with NumGlyphs 2 the picture holds the
// normal and the disabled glyph side by side. The class defines
// updateIcon(), which shows them. It goes on in its public section.
#define VCL_GLYPH                                               \
    Q_PROPERTY(QPixmap Glyph READ glyph WRITE setGlyph)         \
    Q_PROPERTY(int NumGlyphs READ numGlyphs WRITE setNumGlyphs) \
                                                                \
public:                                                         \
    QPixmap glyph() const { return glyph_.picture; }            \
    void setGlyph(const QPixmap& p) {                           \
        glyph_.picture = p;                                     \
        updateIcon();                                           \
    }                                                           \
    int numGlyphs() const { return glyph_.count; }              \
    void setNumGlyphs(int n) {                                  \
        glyph_.count = qMax(1, n);                              \
        updateIcon();                                           \
    }                                                           \
                                                                \
private:                                                        \
    void updateIcon();                                          \
    ::vcl::Glyph glyph_;                                        \
                                                                \
public:

namespace vcl {

// Whether a focus-out leaves the control for another one (OnExit): focus
// taken by another window (a message box, a list window opening, the desktop)
// or by a pop-up keeps the control active, and it gets the focus back when its
// window is active again; so does a control that loses the focus because it
// (or its panel) was disabled while a modal window is open.
inline bool leavesControl(const QWidget* control, const QFocusEvent* e) {
    return control->isEnabled() && e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

// The picture of a button and how many glyphs it holds side by side.
struct Glyph {
    QPixmap picture;
    int count = 1;
};
// Shows the glyph on the button: the first one as its icon, the second as
// the disabled icon, at one glyph's size.
void showGlyph(QAbstractButton* button, const Glyph& glyph);

class Label : public QLabel {
    Q_OBJECT
    VCL_CONTROL(Label, QLabel)
    VCL_CAPTION_AS(text, setText)
    Q_PROPERTY(bool Transparent READ transparent WRITE setTransparent)
public:
    bool transparent() const { return !autoFillBackground(); }
    void setTransparent(bool v) { setAutoFillBackground(!v); }
    NotifyEvent OnClick, OnDblClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class Edit : public QLineEdit {
    Q_OBJECT
    VCL_CONTROL(Edit, QLineEdit)
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(int MaxLength READ maxLengthValue WRITE setMaxLengthValue)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(int CharCase READ charCase WRITE setCharCase)
public:
    enum { ecNormal = 0,
           ecUpperCase = 1,
           ecLowerCase = 2 };
    // 0 = no limit.
    int maxLengthValue() const { return maxLength() == 32767 ? 0 : maxLength(); }
    void setMaxLengthValue(int v) { setMaxLength(v <= 0 ? 32767 : v); }
    int charCase() const { return charCase_; }
    void setCharCase(int c);
    NotifyEvent OnChange, OnEnter, OnExit;
    std::function<void(QObject* sender, QChar& key)> OnKeyPress;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int charCase_ = ecNormal;
};

// Push button; clicking one with a ModalResult sets its form's ModalResult.
class Button : public QPushButton {
    Q_OBJECT
    VCL_CONTROL(Button, QPushButton)
    VCL_CAPTION_AS(text, setText)
    VCL_GLYPH
    Q_PROPERTY(int ModalResult READ modalResult WRITE setModalResult)
    Q_PROPERTY(bool Default READ isDefault WRITE setDefault)
    Q_PROPERTY(bool Cancel READ cancel WRITE setCancel)
public:
    int modalResult() const { return modalResult_; }
    void setModalResult(int r) { modalResult_ = r; }
    bool cancel() const { return cancel_; }
    void setCancel(bool v) { cancel_ = v; }
    // Clicks like the user: OnClick, then the form's ModalResult.
    void Click() { click(); }
    NotifyEvent OnClick;

private:
    int modalResult_ = mrNone;
    bool cancel_ = false;
};

class BitBtn : public Button {
    Q_OBJECT
public:
    using Button::Button;
};

class SpeedButton : public QToolButton {
    Q_OBJECT
    VCL_CONTROL(SpeedButton, QToolButton)
    VCL_CAPTION_AS(text, setText)
    VCL_GLYPH
    Q_PROPERTY(bool Flat READ autoRaise WRITE setAutoRaise)
    Q_PROPERTY(bool Down READ isChecked WRITE setChecked)
public:
    void Click() { click(); }
    NotifyEvent OnClick;
};

class CheckBox : public QCheckBox {
    Q_OBJECT
    VCL_CONTROL(CheckBox, QCheckBox)
    VCL_CAPTION_AS(text, setText)
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
public:
    NotifyEvent OnClick;  // on every change of Checked, by the user or by code
    // A box that only shows a value: clicks and keys leave it as it is, and
    // it takes no focus; code still sets Checked.
    void setDisplayOnly(bool v) {
        setAttribute(Qt::WA_TransparentForMouseEvents, v);
        setFocusPolicy(v ? Qt::NoFocus : Qt::StrongFocus);
    }
};

// Caption, Items, ItemIndex (-1 none) and Columns; the radio buttons are
// rebuilt when Items change, keeping ItemIndex when it is still in range.
class RadioGroup : public QGroupBox {
    Q_OBJECT
    VCL_CONTROL(RadioGroup, QGroupBox)
    VCL_CAPTION_AS(title, setTitle)
    Q_PROPERTY(QStringList Items READ items WRITE setItems)
    Q_PROPERTY(int ItemIndex READ itemIndex WRITE setItemIndex NOTIFY itemIndexChanged)
    Q_PROPERTY(int Columns READ columns WRITE setColumns)
public:
    QStringList items() const { return items_; }
    void setItems(const QStringList& items);
    int itemIndex() const { return index_; }
    void setItemIndex(int i);
    int columns() const { return columns_; }
    void setColumns(int c);
    QRadioButton* button(int i) const;
    NotifyEvent OnClick;

signals:
    void itemIndexChanged(int index);

private:
    void rebuild();
    QStringList items_;
    int index_ = -1;
    int columns_ = 1;
    QButtonGroup* group_;
    QGridLayout* grid_;
    std::vector<QRadioButton*> buttons_;
};

class ComboBox : public QComboBox {
    Q_OBJECT
    VCL_CONTROL(ComboBox, QComboBox)
    Q_PROPERTY(QStringList Items READ items WRITE setItems)
    Q_PROPERTY(int ItemIndex READ currentIndex WRITE setItemIndex)
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(int Style READ style WRITE setStyle)
public:
    enum { csDropDown = 0,
           csDropDownList = 2 };
    QStringList items() const;
    // Keeps ItemIndex when it is still in range (-1 otherwise); fires no OnChange.
    void setItems(const QStringList& items);
    void setItemIndex(int i);
    QString text() const { return currentText(); }
    void setText(const QString& t);
    int style() const { return isEditable() ? csDropDown : csDropDownList; }
    void setStyle(int s) { setEditable(s == csDropDown); }
    NotifyEvent OnChange;  // the user picked or typed; not on changes by code
    NotifyEvent OnEnter, OnExit;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool quiet_ = false;
};

class Panel : public QFrame {
    Q_OBJECT
    VCL_CONTROL(Panel, QFrame)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(int BevelOuter READ bevelOuter WRITE setBevelOuter)
    Q_PROPERTY(int BevelInner READ bevelInner WRITE setBevelInner)
    Q_PROPERTY(int Alignment READ alignmentValue WRITE setAlignmentValue)
public:
    enum { bvNone = 0,
           bvLowered = 1,
           bvRaised = 2,
           bvSpace = 3 };
    enum { taLeftJustify = 0,
           taRightJustify = 1,
           taCenter = 2 };
    QString caption() const { return caption_; }
    void setCaption(const QString& c);
    int bevelOuter() const { return bevelOuter_; }
    void setBevelOuter(int b);
    int bevelInner() const { return bevelInner_; }
    void setBevelInner(int b) { bevelInner_ = b; }
    int alignmentValue() const { return alignment_; }
    void setAlignmentValue(int a);
    NotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QString caption_;
    int bevelOuter_ = bvRaised, bevelInner_ = bvNone, alignment_ = taCenter;
};

class GroupBox : public QGroupBox {
    Q_OBJECT
    VCL_CONTROL(GroupBox, QGroupBox)
    VCL_CAPTION_AS(title, setTitle)
};

class TabSheet : public QWidget {
    Q_OBJECT
    VCL_CONTROL(TabSheet, QWidget)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(bool TabVisible READ tabVisible WRITE setTabVisible)
    Q_PROPERTY(int PageIndex READ pageIndex)
public:
    QString caption() const { return caption_; }
    void setCaption(const QString& c);
    bool tabVisible() const { return tabVisible_; }
    void setTabVisible(bool v);
    int pageIndex() const;
    class PageControl* pageControl() const;

private:
    friend class PageControl;
    QString caption_;
    bool tabVisible_ = true;
};

class PageControl : public QTabWidget {
    Q_OBJECT
    VCL_CONTROL(PageControl, QTabWidget)
    Q_PROPERTY(int ActivePageIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(int PageCount READ count)
public:
    // Adds a page (its Caption is the tab text) and answers it.
    TabSheet* addPage(TabSheet* page);
    TabSheet* page(int i) const;
    TabSheet* activePage() const;
    void setActivePage(TabSheet* p);
    NotifyEvent OnChange;
};

class Memo : public QPlainTextEdit {
    Q_OBJECT
    VCL_CONTROL(Memo, QPlainTextEdit)
    Q_PROPERTY(QStringList Lines READ lines WRITE setLines)
    Q_PROPERTY(QString Text READ toPlainText WRITE setPlainText)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(int MaxLength READ maxLength WRITE setMaxLength)
public:
    QStringList lines() const;
    void setLines(const QStringList& l);
    // 0 = no limit; typing past it is refused.
    int maxLength() const { return maxLength_; }
    void setMaxLength(int n) { maxLength_ = n; }
    NotifyEvent OnChange, OnExit;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    int maxLength_ = 0;
};

// One panel of a StatusBar.
class StatusPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(int Width READ width WRITE setWidth)
public:
    explicit StatusPanel(class StatusBar* bar);
    QString text() const;
    void setText(const QString& t);
    int width() const;
    void setWidth(int w);
    void setAlignment(Qt::Alignment a);

private:
    friend class StatusBar;
    void fixWidth();  // no longer the last panel
    QLabel* label_;
};

class StatusBar : public QStatusBar {
    Q_OBJECT
    VCL_CONTROL(StatusBar, QStatusBar)
    Q_PROPERTY(QString SimpleText READ simpleText WRITE setSimpleText)
public:
    StatusPanel* addPanel(const QString& text = {}, int width = 50);
    int panelCount() const { return int(panels_.size()); }
    StatusPanel* panel(int i) const { return panels_.at(std::size_t(i)); }
    QString simpleText() const { return simple_; }
    void setSimpleText(const QString& t);

private:
    friend class StatusPanel;
    std::vector<StatusPanel*> panels_;
    QString simple_;
};

// Menu entry: Caption ("-" is a separator), ShortCut ("Ctrl+Q", "Alt+Q"),
// OnClick (guarded); entries added to it form its submenu.
class MenuItem : public QAction {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(QString ShortCut READ shortCutText WRITE setShortCutText)
    Q_PROPERTY(QString Hint READ statusTip WRITE setStatusTip)
    Q_PROPERTY(bool Checked READ isChecked WRITE setCheckedValue)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ isVisible WRITE setVisible)
    VCL_TAG
public:
    explicit MenuItem(QObject* parent = nullptr, const QString& name = {}, const QString& caption = {});
    QString caption() const { return caption_; }
    void setCaption(const QString& c);
    QString shortCutText() const { return shortcut().toString(); }
    void setShortCutText(const QString& s) { setShortcut(QKeySequence(s)); }
    void setCheckedValue(bool v) {
        setCheckable(true);
        setChecked(v);
    }
    // Submenu entries.
    MenuItem* add(MenuItem* item);
    MenuItem* add(const QString& name, const QString& caption, NotifyEvent onClick = {});
    void insert(int index, MenuItem* item);
    int count() const { return int(items_.size()); }
    MenuItem* item(int i) const { return items_.at(std::size_t(i)); }
    QMenu* subMenu() const { return menu_; }
    void Click() { trigger(); }
    NotifyEvent OnClick;

private:
    QString caption_;
    QMenu* menu_ = nullptr;
    std::vector<MenuItem*> items_;
};

// The entries of a menu bar or a pop-up menu, in order. `add(name,
// caption, onClick)` creates the entry on the menu's owner.
template <class QtMenu>
class MenuEntries : public QtMenu {
public:
    using QtMenu::QtMenu;
    MenuItem* add(MenuItem* item) {
        this->addAction(item);
        items_.push_back(item);
        return item;
    }
    MenuItem* add(const QString& name, const QString& caption, NotifyEvent onClick = {}) {
        auto* item = new MenuItem(this->parent() ? this->parent() : this, name, caption);
        item->OnClick = std::move(onClick);
        return add(item);
    }
    int count() const { return int(items_.size()); }
    MenuItem* item(int i) const { return items_.at(std::size_t(i)); }

private:
    std::vector<MenuItem*> items_;
};

class MainMenu : public MenuEntries<QMenuBar> {
    Q_OBJECT
    VCL_TAG
public:
    explicit MainMenu(QWidget* parent = nullptr, const QString& name = {});
};

class PopupMenu : public MenuEntries<QMenu> {
    Q_OBJECT
    VCL_TAG
public:
    explicit PopupMenu(QWidget* parent = nullptr, const QString& name = {});
};

// Report-style list: Columns are the column captions; each item a caption
// and its sub-items.
class ListView : public QTreeWidget {
    Q_OBJECT
    VCL_CONTROL(ListView, QTreeWidget)
    Q_PROPERTY(QStringList Columns READ columns WRITE setColumns)
    Q_PROPERTY(QStringList Items READ items WRITE setItems)
    Q_PROPERTY(int ItemIndex READ itemIndex WRITE setItemIndex)
public:
    QStringList columns() const;
    void setColumns(const QStringList& captions);
    QStringList items() const;  // the captions
    void setItems(const QStringList& captions);
    int addItem(const QString& caption, const QStringList& subItems = {});
    int itemCount() const { return topLevelItemCount(); }
    QString caption(int i) const;
    QStringList subItems(int i) const;
    int itemIndex() const;
    void setItemIndex(int i);
    void Clear() { clear(); }
    NotifyEvent OnClick, OnDblClick, OnSelectItem;
};

// Grid of texts: Cells(col, row); row 0 holds the titles (Titulos) when
// FixedRows > 0.
class StringGrid : public QTableWidget {
    Q_OBJECT
    VCL_CONTROL(StringGrid, QTableWidget)
    Q_PROPERTY(int ColCount READ colCount WRITE setColCount)
    Q_PROPERTY(int RowCount READ rowCountValue WRITE setRowCountValue)
    Q_PROPERTY(int FixedRows READ fixedRows WRITE setFixedRows)
    Q_PROPERTY(QStringList Titulos READ titulos WRITE setTitulos)
    Q_PROPERTY(int Row READ row WRITE setRow)
    Q_PROPERTY(int Col READ col WRITE setCol)
public:
    int colCount() const { return columnCount(); }
    void setColCount(int n);
    // Counting the fixed (title) rows, like the runtime.
    int rowCountValue() const { return rowCount() + fixedRows_; }
    void setRowCountValue(int n);
    int fixedRows() const { return fixedRows_; }
    void setFixedRows(int n);
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    QStringList titulos() const;
    void setTitulos(const QStringList& t);
    int row() const { return currentRow() + fixedRows_; }
    void setRow(int r) { setCurrentCell(r - fixedRows_, qMax(0, currentColumn())); }
    int col() const { return currentColumn(); }
    void setCol(int c) { setCurrentCell(qMax(0, currentRow()), c); }
    NotifyEvent OnClick, OnDblClick;

private:
    int fixedRows_ = 1;
};

class Image : public QLabel {
    Q_OBJECT
    VCL_CONTROL(Image, QLabel)
    Q_PROPERTY(QPixmap Picture READ picture WRITE setPicture)
    Q_PROPERTY(bool Stretch READ hasScaledContents WRITE setScaledContents)
public:
    QPixmap picture() const { return pixmap(); }
    void setPicture(const QPixmap& p) { setPixmap(p); }
    NotifyEvent OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class Timer : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Interval READ interval WRITE setInterval)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)
    VCL_TAG
public:
    explicit Timer(QObject* parent = nullptr, const QString& name = {});
    int interval() const { return timer_.interval(); }
    void setInterval(int ms);
    bool enabled() const { return enabled_; }
    void setEnabled(bool v);
    NotifyEvent OnTimer;
    // Runs OnTimer as one tick would (for code that drives the timer itself).
    void tick();

private:
    void sync();
    QTimer timer_;
    bool enabled_ = true;
};

class MonthCalendar : public QCalendarWidget {
    Q_OBJECT
    VCL_CONTROL(MonthCalendar, QCalendarWidget)
    Q_PROPERTY(double Date READ date WRITE setDate)
public:
    rtl::TDateTime date() const;
    void setDate(rtl::TDateTime d);
    NotifyEvent OnClick, OnDblClick;
};

}  // namespace vcl
