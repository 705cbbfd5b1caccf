/*
 * Gives Qt widgets the properties and On... events declared in the header. Constructors pass the
 * object through init, which names it and registers it with its owner, and connect Qt signals to
 * handlers run by fire. Setters store the value Qt has no place for and push the rest into the
 * widget. Mouse and focus overrides let the Qt base class act first and then fire the handler,
 * while key presses are examined before the base class sees them. Controls differ on changes made
 * by code: Edit, Memo and CheckBox report them, but ComboBox OnChange and RadioGroup OnClick
 * report only the user.
 */
#include "platform/vcl/controls.h"

#include "platform/vcl/forms.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>

namespace vcl {

void applyColor(QWidget* w, TColor c) {
    const QColor qc = toQColor(c);
    if (!qc.isValid()) {
        // An empty palette returns all roles to the inherited ones, text colours included, so a
        // font colour has to be applied after this reset, not before it.
        w->setPalette(QPalette());
        w->setAutoFillBackground(false);
        return;
    }
    QPalette p = w->palette();
    // Widgets differ in the role they paint their background with (Window for plain ones, Base for
    // editors, Button for buttons), so one colour goes into all three.
    p.setColor(QPalette::Window, qc);
    p.setColor(QPalette::Base, qc);
    p.setColor(QPalette::Button, qc);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void applyFontColor(QWidget* w, TColor c) {
    const QColor qc = toQColor(c);
    // Starts from the widget's current palette so that a background set by applyColor survives. A
    // colour that converts to no valid QColor falls back to the application's default text colour.
    QPalette p = w->palette();
    const QColor use = qc.isValid() ? qc : QPalette().color(QPalette::WindowText);
    p.setColor(QPalette::WindowText, use);
    p.setColor(QPalette::Text, use);
    p.setColor(QPalette::ButtonText, use);
    w->setPalette(p);
}

// Drops single '&' marks and turns a doubled one into a literal '&': "Save && &Exit" becomes "Save
// & Exit". A lone '&' at the very end is dropped too.
QString stripAccel(const QString& caption) {
    QString out;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                // Skips the second '&' of the pair, which would otherwise be read as a new mark.
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

namespace {
template <class W>
void init(W* w, const QString& name) {
    if (!name.isEmpty()) w->setObjectName(name);
    registerWithOwner(w);
}

// Picture with NumGlyphs glyphs side by side: normal and disabled icons.
QIcon glyphIcon(const QPixmap& p, int numGlyphs) {
    if (p.isNull()) return {};
    if (numGlyphs <= 1) return QIcon(p);
    // A 32-pixel-wide picture with two glyphs gives w = 16: columns 0-15 become the normal icon
    // and 16-31 the disabled one. Glyphs after the second are not used.
    const int w = p.width() / numGlyphs;
    QIcon icon(p.copy(0, 0, w, p.height()));
    icon.addPixmap(p.copy(w, 0, w, p.height()), QIcon::Disabled);
    return icon;
}
}  // namespace

void showGlyph(QAbstractButton* button, const Glyph& glyph) {
    button->setIcon(glyphIcon(glyph.picture, glyph.count));
    // The division relies on count being at least 1, which setNumGlyphs ensures. With no picture
    // the icon size stays as it was.
    if (!glyph.picture.isNull()) button->setIconSize(QSize(glyph.picture.width() / glyph.count, glyph.picture.height()));
}

// --- Label
Label::Label(QWidget* parent, const QString& name) : QLabel(parent) {
    // Only records the value that Color reports; applyColor is not run, so the style keeps
    // painting the background until setColor is called.
    vcl_.color = clBtnFace;
    init(this, name);
}
void Label::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // Qt sends the release to the widget that was pressed even if the pointer has since left it,
    // so the position test lets the user cancel a click by dragging away.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) fire(OnClick, this, this);
}
void Label::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt delivers a double click as press, release, double click, release, so OnClick also fires
    // for the releases around OnDblClick.
    QLabel::mouseDoubleClickEvent(e);
    fire(OnDblClick, this, this);
}

// --- Edit
Edit::Edit(QWidget* parent, const QString& name) : QLineEdit(parent) {
    vcl_.color = clWindow;
    init(this, name);
    // textChanged is emitted for typing and for setText alike, so OnChange also runs when code
    // alters the text.
    connect(this, &QLineEdit::textChanged, this, [this] { fire(OnChange, this, this); });
}
void Edit::setCharCase(int c) {
    charCase_ = c;
    // Converts the text already present; keyPressEvent handles letters typed later. If the
    // conversion alters the text, OnChange fires.
    if (c == ecUpperCase) setText(text().toUpper());
    if (c == ecLowerCase) setText(text().toLower());
}
void Edit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    fire(OnEnter, this, this);
}
void Edit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (leavesControl(this, e)) fire(OnExit, this, this);
}
// Offers the typed character to OnKeyPress, then applies CharCase, and leaves whatever remains to
// QLineEdit. Keys that produce no text, such as the arrows, go straight to QLineEdit.
void Edit::keyPressEvent(QKeyEvent* e) {
    QString t = e->text();
    if (OnKeyPress && !t.isEmpty()) {
        QChar ch = t.at(0);
        // The handler receives ch by reference: setting it to the null character swallows the key,
        // and changing it replaces what is typed. A handler turning '.' into ',' makes the next
        // lines insert ",".
        guard([&] { OnKeyPress(this, ch); }, this);
        if (ch.isNull()) return;
        if (ch != t.at(0)) {
            // The replacement goes in as the handler chose it, without passing through the
            // CharCase conversion below.
            insert(QString(ch));
            return;
        }
    }
    // Ctrl combinations are left out so that shortcuts still reach QLineEdit as the original key
    // event.
    if (charCase_ != ecNormal && !t.isEmpty() && t.at(0).isLetter() && !(e->modifiers() & Qt::ControlModifier)) {
        insert(charCase_ == ecUpperCase ? t.toUpper() : t.toLower());
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// --- Button
Button::Button(QWidget* parent, const QString& name) : QPushButton(parent) {
    vcl_.color = clBtnFace;
    init(this, name);
    // Otherwise Qt would let Enter trigger a focused button in a dialog merely because it is an
    // auto-default one; the Default property still works.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        fire(OnClick, this, this);
        // Read after OnClick has run, so a handler can change ModalResult for this very click.
        // mrNone leaves the form alone.
        if (modalResult_ != mrNone) {
            // Buttons may sit inside panels or tabs, so the search climbs to the nearest enclosing
            // Form and stops there.
            for (QWidget* w = parentWidget(); w; w = w->parentWidget())
                if (auto* f = qobject_cast<Form*>(w)) {
                    f->setModalResult(modalResult_);
                    break;
                }
        }
    });
}
void Button::updateIcon() { showGlyph(this, glyph_); }

// --- SpeedButton
SpeedButton::SpeedButton(QWidget* parent, const QString& name) : QToolButton(parent) {
    vcl_.color = clBtnFace;
    init(this, name);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(this, &QToolButton::clicked, this, [this] { fire(OnClick, this, this); });
}
void SpeedButton::updateIcon() {
    showGlyph(this, glyph_);
    // The layout is chosen from the text at the moment the glyph is updated: without text, only
    // the icon is shown and no room is kept for a caption.
    setToolButtonStyle(text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

// --- CheckBox
CheckBox::CheckBox(QWidget* parent, const QString& name) : QCheckBox(parent) {
    vcl_.color = clBtnFace;
    init(this, name);
    connect(this, &QCheckBox::toggled, this, [this] { fire(OnClick, this, this); });
}

// --- RadioGroup
RadioGroup::RadioGroup(QWidget* parent, const QString& name)
    : QGroupBox(parent), group_(new QButtonGroup(this)), grid_(new QGridLayout(this)) {
    vcl_.color = clBtnFace;
    setProperty("vclComposite", true);
    init(this, name);
    group_->setExclusive(true);
    // idClicked comes from user clicks, not from setChecked, so selecting through setItemIndex
    // does not fire OnClick. The id is the item's index, as assigned in rebuild.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        // Clicking the button that is already selected is no change. Below, index_ is updated
        // before the signal and OnClick, so both see the new selection.
        if (id == index_) return;
        index_ = id;
        emit itemIndexChanged(id);
        fire(OnClick, this, this);
    });
}
QRadioButton* RadioGroup::button(int i) const {
    return i >= 0 && std::size_t(i) < buttons_.size() ? buttons_[std::size_t(i)] : nullptr;
}
void RadioGroup::setItems(const QStringList& items) {
    items_ = items;
    // The index must be settled before rebuild, which checks the button at index_ again.
    if (index_ >= items_.size()) index_ = -1;
    rebuild();
}
// Selects an item from code; an index out of range counts as -1, no selection. Emits
// itemIndexChanged only on a real change.
void RadioGroup::setItemIndex(int i) {
    if (i < -1 || i >= items_.size()) i = -1;
    if (i == index_) return;
    index_ = i;
    if (i < 0) {
        // An exclusive group refuses to leave its buttons all unchecked, so exclusivity is lifted
        // while the selection is cleared.
        group_->setExclusive(false);
        for (auto* b : buttons_) b->setChecked(false);
        group_->setExclusive(true);
    } else {
        buttons_[std::size_t(i)]->setChecked(true);
    }
    emit itemIndexChanged(i);
}
void RadioGroup::setColumns(int c) {
    columns_ = qMax(1, c);
    rebuild();
}
// Recreates the buttons from items_ so that buttons_[i], group id i and items_[i] always refer to
// the same entry. Pointers obtained earlier from button() are invalid afterwards.
void RadioGroup::rebuild() {
    for (auto* b : buttons_) {
        group_->removeButton(b);
        delete b;
    }
    buttons_.clear();
    const int n = int(items_.size());
    // Rounds up, so items fill one column downwards before the next: 5 items in 2 columns give (5
    // + 1) / 2 = 3 rows, with items 0-2 on the left and 3-4 on the right.
    const int perCol = (n + columns_ - 1) / columns_;
    for (int i = 0; i < n; ++i) {
        auto* b = new QRadioButton(items_[i], this);
        group_->addButton(b, i);
        grid_->addWidget(b, perCol > 0 ? i % perCol : 0, perCol > 0 ? i / perCol : 0);
        buttons_.push_back(b);
    }
    // Restores the selection on the new buttons. setChecked does not raise idClicked, so no
    // OnClick follows.
    if (index_ >= 0 && index_ < n) buttons_[std::size_t(index_)]->setChecked(true);
}

// --- ComboBox
ComboBox::ComboBox(QWidget* parent, const QString& name) : QComboBox(parent) {
    vcl_.color = clWindow;
    setProperty("vclComposite", true);
    init(this, name);
    setEditable(true);
    // Text typed by the user and confirmed with Enter is not added to the list.
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] { fire(OnChange, this, this); });
    connect(this, &QComboBox::editTextChanged, this, [this] {
        // This signal also follows changes made by code. The quiet_ flag, raised by the setters
        // below, and the focus test keep OnChange to what the user types.
        if (!quiet_ && isEditable() && lineEdit() && lineEdit()->hasFocus()) fire(OnChange, this, this);
    });
}
QStringList ComboBox::items() const {
    QStringList out;
    for (int i = 0; i < count(); ++i) out << itemText(i);
    return out;
}
// Replaces the list while trying to keep the selected position, not the selected text.
void ComboBox::setItems(const QStringList& items) {
    quiet_ = true;
    const QSignalBlocker block(this);
    // Saved before clear(), which loses both the index and the text.
    const int keep = currentIndex();
    const QString text = currentText();
    clear();
    addItems(items);
    // Set explicitly because adding items to an empty combo box can select the first one by
    // itself.
    setCurrentIndex(keep < items.size() ? keep : -1);
    // Free text typed with no item selected survives the new list. If an item was selected but its
    // index is now past the end, as with index 4 and 3 new items, the text is emptied.
    if (currentIndex() < 0 && isEditable()) setEditText(keep < 0 ? text : QString());
    quiet_ = false;
}
void ComboBox::setItemIndex(int i) {
    quiet_ = true;
    setCurrentIndex(i >= 0 && i < count() ? i : -1);
    // A negative index also clears text that was typed without selecting an item.
    if (i < 0 && isEditable()) setEditText(QString());
    quiet_ = false;
}
// Selects the item whose text matches exactly. Otherwise an editable box shows t as free text,
// while a list-only box keeps its present selection.
void ComboBox::setText(const QString& t) {
    quiet_ = true;
    const int i = findText(t);
    if (i >= 0)
        setCurrentIndex(i);
    else if (isEditable()) {
        // Has to precede setEditText, since dropping the selection rewrites the edit text.
        setCurrentIndex(-1);
        setEditText(t);
    }
    quiet_ = false;
}
void ComboBox::focusInEvent(QFocusEvent* e) {
    QComboBox::focusInEvent(e);
    fire(OnEnter, this, this);
}
void ComboBox::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    if (leavesControl(this, e)) fire(OnExit, this, this);
}

// --- Panel
Panel::Panel(QWidget* parent, const QString& name) : QFrame(parent) {
    init(this, name);
    // Goes through the setter, unlike a plain assignment to vcl_.color, so the panel really paints
    // this background.
    setColor(clBtnFace);
    setBevelOuter(bvRaised);
}
void Panel::setCaption(const QString& c) {
    caption_ = c;
    update();
}
void Panel::setBevelOuter(int b) {
    bevelOuter_ = b;
    // bvNone removes the frame; bvLowered sinks it, and the remaining values, bvSpace included,
    // draw it raised.
    setFrameShape(b == bvNone ? QFrame::NoFrame : QFrame::Panel);
    setFrameShadow(b == bvLowered ? QFrame::Sunken : QFrame::Raised);
}
void Panel::setAlignmentValue(int a) {
    alignment_ = a;
    update();
}
// Draws the caption over the frame painted by QFrame. The text area is the inside of the frame
// less 2 pixels at each side, and an unknown alignment value centres it.
void Panel::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    if (caption_.isEmpty()) return;
    QPainter p(this);
    const int flags = Qt::AlignVCenter | (alignment_ == taLeftJustify    ? Qt::AlignLeft
                                          : alignment_ == taRightJustify ? Qt::AlignRight
                                                                         : Qt::AlignHCenter);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(contentsRect().adjusted(2, 0, -2, 0), flags, caption_);
}
void Panel::mouseReleaseEvent(QMouseEvent* e) {
    QFrame::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) fire(OnClick, this, this);
}

// --- GroupBox
GroupBox::GroupBox(QWidget* parent, const QString& name) : QGroupBox(parent) {
    vcl_.color = clBtnFace;
    init(this, name);
}

// --- TabSheet / PageControl
TabSheet::TabSheet(QWidget* parent, const QString& name) : QWidget(parent) {
    vcl_.color = clBtnFace;
    init(this, name);
}
PageControl* TabSheet::pageControl() const {
    // QTabWidget keeps its pages inside an internal stacked widget, so the page control is not the
    // direct parent and has to be searched for upwards.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* pc = qobject_cast<PageControl*>(w)) return pc;
    return nullptr;
}
// Gives -1 both outside a page control and when the sheet is not one of its pages; the setters
// below test for this before touching a tab.
int TabSheet::pageIndex() const {
    auto* pc = pageControl();
    return pc ? pc->indexOf(const_cast<TabSheet*>(this)) : -1;
}
void TabSheet::setCaption(const QString& c) {
    // Kept even while the sheet has no tab, because addPage takes the tab text from here.
    // tabVisible_ is stored for the same purpose.
    caption_ = c;
    if (auto* pc = pageControl(); pc && pageIndex() >= 0) pc->setTabText(pageIndex(), c);
}
void TabSheet::setTabVisible(bool v) {
    tabVisible_ = v;
    if (auto* pc = pageControl(); pc && pageIndex() >= 0) pc->QTabWidget::setTabVisible(pageIndex(), v);
}
PageControl::PageControl(QWidget* parent, const QString& name) : QTabWidget(parent) {
    vcl_.color = clBtnFace;
    init(this, name);
    connect(this, &QTabWidget::currentChanged, this, [this] { fire(OnChange, this, this); });
}
TabSheet* PageControl::addPage(TabSheet* page) {
    addTab(page, page->caption());
    // Hiding works by index, so it can only happen once the page has been added.
    if (!page->tabVisible()) QTabWidget::setTabVisible(indexOf(page), false);
    return page;
}
// Gives null for an index out of range or a page that is not a TabSheet.
TabSheet* PageControl::page(int i) const { return qobject_cast<TabSheet*>(widget(i)); }
TabSheet* PageControl::activePage() const { return qobject_cast<TabSheet*>(currentWidget()); }
void PageControl::setActivePage(TabSheet* p) { setCurrentWidget(p); }

// --- Memo
Memo::Memo(QWidget* parent, const QString& name) : QPlainTextEdit(parent) {
    vcl_.color = clWindow;
    init(this, name);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { fire(OnChange, this, this); });
}
QStringList Memo::lines() const {
    const QString t = toPlainText();
    // Splitting an empty text would yield one empty line, so an empty memo is answered as no
    // lines. A trailing line break does count as a last empty line.
    return t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
}
void Memo::setLines(const QStringList& l) { setPlainText(l.join(QLatin1Char('\n'))); }
void Memo::keyPressEvent(QKeyEvent* e) {
    // Refuses printable characters once the limit is reached; Backspace, Enter and arrows pass.
    // Selected text is subtracted because typing replaces it: with a limit of 10, a full text with
    // 3 characters selected counts as 7 and accepts the key.
    if (maxLength_ > 0 && !e->text().isEmpty() && e->text().at(0).isPrint() &&
        toPlainText().size() - textCursor().selectedText().size() >= maxLength_)
        return;
    QPlainTextEdit::keyPressEvent(e);
}
void Memo::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (leavesControl(this, e)) fire(OnExit, this, this);
}

// --- StatusBar
// Panels keep the width they are given; the last one also takes the rest of
// the bar up to its right edge, so a date and time in a narrow last panel
// are not cut short by the size grip.
StatusPanel::StatusPanel(StatusBar* bar) : QObject(bar), label_(new QLabel(bar)) {
    // Stretch 1 lets the newest panel take the spare room until fixWidth freezes it.
    bar->addWidget(label_, 1);
}
QString StatusPanel::text() const { return label_->text(); }
void StatusPanel::setText(const QString& t) { label_->setText(t); }
int StatusPanel::width() const { return label_->minimumWidth(); }
void StatusPanel::setWidth(int w) {
    // Equal limits mean that fixWidth has frozen this panel, so both must move together. For the
    // last panel only the minimum is set, leaving it free to stretch.
    if (label_->maximumWidth() == label_->minimumWidth())
        label_->setFixedWidth(w);
    else
        label_->setMinimumWidth(w);
}
void StatusPanel::setAlignment(Qt::Alignment a) { label_->setAlignment(a | Qt::AlignVCenter); }
// Turns a stretching panel into one of fixed width. The stretch factor is given when a widget is
// added, so the label is taken out and added again.
void StatusPanel::fixWidth() {
    QStatusBar* bar = static_cast<QStatusBar*>(parent());
    bar->removeWidget(label_);
    bar->addWidget(label_, 0);
    label_->setFixedWidth(label_->minimumWidth());
    // removeWidget hides the label, so it has to be shown again.
    label_->show();
}
StatusBar::StatusBar(QWidget* parent, const QString& name) : QStatusBar(parent) {
    init(this, name);
    setProperty("vclComposite", true);
}
StatusPanel* StatusBar::addPanel(const QString& text, int width) {
    // Must run before the new panel exists: fixWidth puts the old label back at the end of the
    // bar, and doing it later would swap the two.
    if (!panels_.empty()) panels_.back()->fixWidth();
    auto* p = new StatusPanel(this);
    p->setText(text);
    p->setWidth(width);
    panels_.push_back(p);
    return p;
}
void StatusBar::setSimpleText(const QString& t) {
    // Stored separately because the bar's current message can be replaced, for example by a menu
    // entry's status tip, while SimpleText should still return what was set.
    simple_ = t;
    showMessage(t);
}

// --- menus
MenuItem::MenuItem(QObject* parent, const QString& name, const QString& caption) : QAction(parent) {
    init(this, name);
    setCaption(caption);
    connect(this, &QAction::triggered, this, [this] { fire(OnClick, this, this); });
}
void MenuItem::setCaption(const QString& c) {
    caption_ = c;
    // Recomputed on each change, so an entry can become a separator and turn back into a normal
    // one.
    setSeparator(c == QLatin1String("-"));
    setText(c);
    if (menu_) menu_->setTitle(c);
}
MenuItem* MenuItem::add(MenuItem* item) {
    insert(count(), item);
    return item;
}
MenuItem* MenuItem::add(const QString& name, const QString& caption, NotifyEvent onClick) {
    // The new entry belongs to this item's parent when there is one, and so can outlive this item;
    // otherwise this item owns it.
    auto* item = new MenuItem(parent() ? parent() : this, name, caption);
    item->OnClick = std::move(onClick);
    return add(item);
}
// Creates the submenu on the first insertion, then keeps items_ in the same order as the menu's
// actions, so an index means the same in both.
void MenuItem::insert(int index, MenuItem* item) {
    if (!menu_) {
        menu_ = new QMenu(caption_);
        menu_->setTitle(caption_);
        setMenu(menu_);
        // The QMenu has no parent, since a QAction is not a widget, so its deletion is tied to the
        // end of this item.
        connect(this, &QObject::destroyed, menu_, &QObject::deleteLater);
    }
    // An index out of range is clamped: 7 with 3 entries becomes 3, where before is null and
    // insertAction appends.
    index = qBound(0, index, count());
    QAction* before = index < count() ? items_[std::size_t(index)] : nullptr;
    menu_->insertAction(before, item);
    items_.insert(items_.begin() + index, item);
}
MainMenu::MainMenu(QWidget* parent, const QString& name) : MenuEntries(parent) { init(this, name); }
PopupMenu::PopupMenu(QWidget* parent, const QString& name) : MenuEntries(parent) { init(this, name); }

// --- ListView
ListView::ListView(QWidget* parent, const QString& name) : QTreeWidget(parent) {
    vcl_.color = clWindow;
    init(this, name);
    setRootIsDecorated(false);
    // Lets the view measure one row instead of all of them, which requires rows of equal height.
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemClicked, this, [this] { fire(OnClick, this, this); });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { fire(OnDblClick, this, this); });
    // The current item also changes through setItemIndex, so OnSelectItem is not limited to the
    // user's selections.
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { fire(OnSelectItem, this, this); });
}
QStringList ListView::columns() const {
    QStringList out;
    if (auto* h = headerItem())
        for (int i = 0; i < columnCount(); ++i) out << h->text(i);
    return out;
}
void ListView::setColumns(const QStringList& captions) {
    setColumnCount(int(captions.size()));
    setHeaderLabels(captions);
}
QStringList ListView::items() const {
    QStringList out;
    for (int i = 0; i < topLevelItemCount(); ++i) out << topLevelItem(i)->text(0);
    return out;
}
// Rebuilds the rows from captions alone, so earlier sub-items are lost. The selected position is
// kept if the new list still reaches it.
void ListView::setItems(const QStringList& captions) {
    const int keep = itemIndex();
    clear();
    for (const QString& c : captions) addItem(c);
    setItemIndex(keep < captions.size() ? keep : -1);
}
int ListView::addItem(const QString& caption, const QStringList& subItems) {
    // Constructing the item with the tree as parent appends it as the last row, and the tree owns
    // it. Sub-item i goes to column i + 1, as column 0 holds the caption.
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, caption);
    for (int i = 0; i < subItems.size(); ++i) item->setText(i + 1, subItems[i]);
    return indexOfTopLevelItem(item);
}
QString ListView::caption(int i) const {
    auto* item = topLevelItem(i);
    return item ? item->text(0) : QString();
}
QStringList ListView::subItems(int i) const {
    QStringList out;
    if (auto* item = topLevelItem(i))
        for (int c = 1; c < item->columnCount(); ++c) out << item->text(c);
    return out;
}
int ListView::itemIndex() const { return currentItem() ? indexOfTopLevelItem(currentItem()) : -1; }
void ListView::setItemIndex(int i) { setCurrentItem(i >= 0 ? topLevelItem(i) : nullptr); }

// --- StringGrid
StringGrid::StringGrid(QWidget* parent, const QString& name) : QTableWidget(parent) {
    vcl_.color = clWindow;
    init(this, name);
    verticalHeader()->hide();
    connect(this, &QTableWidget::cellClicked, this, [this] { fire(OnClick, this, this); });
    connect(this, &QTableWidget::cellDoubleClicked, this, [this] { fire(OnDblClick, this, this); });
}
void StringGrid::setColCount(int n) { setColumnCount(qMax(0, n)); }
// Qt keeps the title row in the header, outside its own count: RowCount 5 with one fixed row means
// 4 Qt rows.
void StringGrid::setRowCountValue(int n) { setRowCount(qMax(0, n - fixedRows_)); }
void StringGrid::setFixedRows(int n) {
    // Read before fixedRows_ changes, so RowCount stays the same for callers: going from 1 fixed
    // row to 0 with a total of 5 raises the Qt rows from 4 to 5.
    const int total = rowCountValue();
    fixedRows_ = qBound(0, n, 1);
    horizontalHeader()->setVisible(fixedRows_ > 0);
    setRowCountValue(total);
}
// Takes column before row, the reverse of QTableWidget::item. Row 0 reads the header while a fixed
// row exists, and cells never filled read as empty text.
QString StringGrid::cell(int col, int row) const {
    if (row < fixedRows_) {
        auto* h = horizontalHeaderItem(col);
        return h ? h->text() : QString();
    }
    auto* it = item(row - fixedRows_, col);
    return it ? it->text() : QString();
}
// Grows the grid to fit: with one fixed row, setCell(2, 4, ...) writes Qt row 3 and ensures at
// least 3 columns and 4 Qt rows.
void StringGrid::setCell(int col, int row, const QString& text) {
    if (col >= columnCount()) setColumnCount(col + 1);
    if (row < fixedRows_) {
        setHorizontalHeaderItem(col, new QTableWidgetItem(text));
        return;
    }
    if (row - fixedRows_ >= rowCount()) setRowCount(row - fixedRows_ + 1);
    auto* it = item(row - fixedRows_, col);
    // QTableWidget has no item for a cell until one is set; the table takes ownership of the new
    // one.
    if (!it) setItem(row - fixedRows_, col, it = new QTableWidgetItem);
    it->setText(text);
}
QStringList StringGrid::titulos() const {
    QStringList out;
    for (int c = 0; c < columnCount(); ++c) {
        auto* h = horizontalHeaderItem(c);
        out << (h ? h->text() : QString());
    }
    return out;
}
void StringGrid::setTitulos(const QStringList& t) {
    // Columns are added for extra titles but not removed for a shorter list, whose remaining
    // columns keep their titles.
    if (t.size() > columnCount()) setColumnCount(int(t.size()));
    for (int c = 0; c < t.size(); ++c) setHorizontalHeaderItem(c, new QTableWidgetItem(t[c]));
}

// --- Image
Image::Image(QWidget* parent, const QString& name) : QLabel(parent) {
    init(this, name);
    setAlignment(Qt::AlignCenter);
}
void Image::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) fire(OnClick, this, this);
}

// --- Timer
Timer::Timer(QObject* parent, const QString& name) : QObject(parent) {
    init(this, name);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &Timer::tick);
    // enabled_ starts out true, so a new timer runs at once with the one-second interval.
    sync();
}
void Timer::setInterval(int ms) {
    timer_.setInterval(qMax(0, ms));
    sync();
}
void Timer::setEnabled(bool v) {
    enabled_ = v;
    sync();
}
// Sole place that starts or stops the timer, so it must follow any change to enabled_ or the
// interval. A zero interval means stopped, whereas QTimer would fire on every pass of the event
// loop; start() on a running timer begins the interval afresh.
void Timer::sync() {
    if (enabled_ && timer_.interval() > 0)
        timer_.start();
    else
        timer_.stop();
}
void Timer::tick() { fire(OnTimer, this, this); }

// --- MonthCalendar
MonthCalendar::MonthCalendar(QWidget* parent, const QString& name) : QCalendarWidget(parent) {
    vcl_.color = clWindow;
    setProperty("vclComposite", true);
    init(this, name);
    connect(this, &QCalendarWidget::clicked, this, [this] { fire(OnClick, this, this); });
    // Qt emits activated for Enter as well as for a double click, so OnDblClick also answers the
    // keyboard.
    connect(this, &QCalendarWidget::activated, this, [this] { fire(OnDblClick, this, this); });
}
// Midnight is used so that the value carries no time of day; setDate likewise discards any time in
// its argument.
rtl::TDateTime MonthCalendar::date() const { return rtl::toTDateTime(QDateTime(selectedDate(), QTime(0, 0))); }
void MonthCalendar::setDate(rtl::TDateTime d) { setSelectedDate(rtl::fromTDateTime(d).date()); }

}  // namespace vcl
