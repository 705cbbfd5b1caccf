/*
 * Shows a row of buttons that run cursor moves and edits on a data source's data set and keeps
 * their enabled state in step with it. A click goes to BtnClick, which calls BeforeAction,
 * doAction and OnClick in that order and then updateButtons. Signals of the data source lead to
 * updateButtons as well, so changes made elsewhere also reach the buttons. The button's number
 * ties everything together: it indexes the glyph table, the hints and the button array, and it is
 * the bit position in the visibility mask.
 */
#include "platform/db/widgets/dbnavigator.h"

#include "platform/vcl/dialogs.h"
#include "platform/vcl/glyphs.h"
#include "platform/vcl/guard.h"

#include <QEnterEvent>
#include <QHBoxLayout>

namespace vcl {
namespace {
// In the order of NavigateBtn, since the constructor picks the glyph by the button's number.
// Reordering one without the other gives buttons the wrong picture.
const char* const kGlyphs[navButtonCount] = {"dbn_first", "dbn_prior", "dbn_next", "dbn_last",
                                             "dbn_insert", "dbn_delete", "dbn_edit", "dbn_post",
                                             "dbn_cancel", "dbn_refresh", "dbn_applyupd", "dbn_cancelupd"};

// The bitmap holds two pictures side by side: the left half is the normal one, the right half the
// disabled one. A 36 pixel wide bitmap gives two of 18. A null bitmap gives an empty icon.
QIcon twoGlyphIcon(const QPixmap& p) {
    if (p.isNull()) return {};
    const int w = p.width() / 2;
    QIcon icon(p.copy(0, 0, w, p.height()));
    icon.addPixmap(p.copy(w, 0, w, p.height()), QIcon::Disabled);
    return icon;
}
}  // namespace

NavButton::NavButton(NavigateBtn index, QWidget* parent) : QToolButton(parent), index_(index) {}
void NavButton::enterEvent(QEnterEvent* e) {
    QToolButton::enterEvent(e);
    fire(OnMouseEnter, this, this);
}
void NavButton::leaveEvent(QEvent* e) {
    QToolButton::leaveEvent(e);
    fire(OnMouseLeave, this, this);
}

QStringList DBNavigator::defaultHints() {
    return {QStringLiteral("Primer Registro"), QStringLiteral("Anterior"), QStringLiteral("Siguiente"),
            QStringLiteral("Último Registro"), QStringLiteral("Insertar"), QStringLiteral("Borrar"),
            QStringLiteral("Editar"), QStringLiteral("Aplicar"), QStringLiteral("Cancelar"),
            QStringLiteral("Refrescar"), QStringLiteral("Aplicar Cambios"), QStringLiteral("Cancelar Cambios")};
}

// The buttons are children of the navigator, so Qt deletes them with it and buttons_ only refers
// to them. setVisibleButtons and updateButtons touch the whole array and so have to wait until the
// loop has filled it.
DBNavigator::DBNavigator(QWidget* parent, const QString& name) : QWidget(parent), hints_(defaultHints()) {
    if (!name.isEmpty()) setObjectName(name);
    setProperty("vclComposite", true);
    registerWithOwner(this);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    for (int i = 0; i < navButtonCount; ++i) {
        auto* b = new NavButton(NavigateBtn(i), this);
        b->setIcon(twoGlyphIcon(glyph(QString::fromLatin1(kGlyphs[i]))));
        b->setToolTip(hints_.value(i));
        b->setMinimumSize(24, 18);
        lay->addWidget(b);
        buttons_[std::size_t(i)] = b;
        connect(b, &QToolButton::clicked, this, [this, i] { BtnClick(NavigateBtn(i)); });
    }
    setVisibleButtons(visible_);
    updateButtons();
}

// The old connections go first, otherwise the previous source would keep refreshing this
// navigator. A null source is allowed and leaves the buttons disabled.
void DBNavigator::setDataSource(DataSource* s) {
    for (auto& c : conns_) disconnect(c);
    conns_.clear();
    src_ = s;
    if (s) {
        conns_.push_back(connect(s, qOverload<>(&DataSource::stateChanged), this, [this] { updateButtons(); }));
        conns_.push_back(connect(s, qOverload<>(&DataSource::scrolled), this, [this] { updateButtons(); }));
        conns_.push_back(connect(s, qOverload<>(&DataSource::dataSetChanged), this, [this] { updateButtons(); }));
    }
    updateButtons();
}

void DBNavigator::setVisibleButtons(unsigned bits) {
    // Bits beyond the last button are dropped: with 12 buttons the mask is 0xFFF. The default
    // 0x3FF shows buttons 0 to 9 and hides the two for cached updates.
    visible_ = bits & ((1u << navButtonCount) - 1);
    for (int i = 0; i < navButtonCount; ++i) buttons_[std::size_t(i)]->setVisible(visible_ & (1u << i));
}

void DBNavigator::setHints(const QStringList& h) {
    const QStringList def = defaultHints();
    hints_.clear();
    // A short list or an empty entry falls back to the default at that position: {"A", ""} gives
    // "A", then "Anterior" and the other defaults. hints_ therefore has an entry for each button.
    for (int i = 0; i < navButtonCount; ++i) hints_ << (i < h.size() && !h[i].isEmpty() ? h[i] : def[i]);
    for (int i = 0; i < navButtonCount; ++i) buttons_[std::size_t(i)]->setToolTip(hints_[i]);
}

void DBNavigator::updateButtons() {
    db::DataSet* ds = src_ ? src_->dataSet() : nullptr;
    const bool active = src_ && src_->active();
    const auto st = active ? ds->state() : db::DataSetState::Inactive;
    const bool editing = st == db::DataSetState::Edit || st == db::DataSetState::Insert;
    const bool browse = active && !editing;
    // An inactive source counts as empty, and this test comes before ds is used, because ds may be
    // null then.
    const bool empty = !active || ds->isEmpty();
    auto set = [this](NavigateBtn b, bool on) { buttons_[std::size_t(b)]->setEnabled(on); };
    set(nbFirst, browse && !empty && !ds->bof());
    set(nbPrior, browse && !empty && !ds->bof());
    set(nbNext, browse && !empty && !ds->eof());
    set(nbLast, browse && !empty && !ds->eof());
    set(nbInsert, browse && src_->autoEdit());
    set(nbDelete, browse && !empty);
    set(nbEdit, browse && !empty);
    set(nbPost, editing);
    set(nbCancel, editing);
    set(nbRefresh, browse);
    set(nbApplyUpdates, browse);
    set(nbCancelUpdates, browse);
}

void DBNavigator::doAction(NavigateBtn b) {
    db::DataSet* ds = src_ && src_->active() ? src_->dataSet() : nullptr;
    if (!ds) return;
    switch (b) {
        case nbFirst: ds->first(); break;
        case nbPrior: ds->prior(); break;
        case nbNext: ds->next(); break;
        case nbLast: ds->last(); break;
        case nbInsert: ds->insert(); break;
        case nbEdit: ds->edit(); break;
        case nbPost:
            // Has to come before post, as whatever it brings into the record later would not be
            // part of what is posted.
            src_->updateRecord();
            ds->post();
            break;
        case nbCancel: ds->cancel(); break;
        case nbDelete:
            // Declining leaves only doAction; BtnClick still goes on to call OnClick.
            if (confirmDelete_ && MessageDlg(QStringLiteral("¿Borrar registro?"), mtConfirmation, mbOKCancel) != mrOk) return;
            ds->deleteRecord();
            break;
        case nbRefresh:
            // Refreshing is a close and a reopen, so the check for a pending edit comes before the
            // close. The cursor position is not saved or restored here.
            ds->checkBrowseMode();
            ds->close();
            ds->open();
            break;
        case nbApplyUpdates:
        case nbCancelUpdates:
            // Data sets with a change log act on these through OnClick.
            break;
    }
}

void DBNavigator::BtnClick(NavigateBtn b) {
    // One guarded block holds all three steps, so an exception in BeforeAction skips the action
    // and OnClick, and one in the action skips OnClick.
    guard(
        [&] {
            if (BeforeAction) BeforeAction(this, b);
            doAction(b);
            if (OnClick) OnClick(this, b);
        },
        this);
    updateButtons();
}

}  // namespace vcl
