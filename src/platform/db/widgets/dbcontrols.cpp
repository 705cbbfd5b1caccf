/*
 * Shows one field of the current record in a control and carries the user's changes back through a
 * field link. The link calls a control's reload to read the field again. Text controls hold typed
 * text behind a modified flag until it is written on leaving the control, by the link's update
 * request or, in the edit, on Enter. The check box, radio group and lookup combo write at once and
 * then reload, so they end up showing what the field really holds. A loading flag marks values set
 * from code, so they are not mistaken for user input.
 */
#include "platform/db/widgets/dbcontrols.h"

#include <QKeyEvent>
#include <QSignalBlocker>

#include <functional>

namespace vcl {
namespace {
// Compares whole entries, ignoring case but not blanks: with the list "S;Y" the text "y" matches
// and " y" does not.
bool isTrueText(const QString& list, const QString& text) {
    for (const QString& v : list.split(QLatin1Char(';')))
        if (v.compare(text, Qt::CaseInsensitive) == 0) return true;
    return false;
}
QString firstOf(const QString& list) { return list.split(QLatin1Char(';')).value(0); }

// The link of a text control to its field: reloads on a change, writes on an
// update, and puts the data set in edit state when the user types, keeping what
// was typed (the flags are the control's own; the link is its child).
std::function<void()> linkTextControl(QObject* c, FieldDataLink* link, bool& modified, const bool& loading,
                                      std::function<void()> reload, std::function<void()> update) {
    link->onReload = reload;
    link->onUpdateData = std::move(update);
    // After a post or cancel the data set is no longer editing. The flag must drop before reload,
    // which returns at once while it is set and would leave the old typed text on screen.
    link->onStateChange = [link, &modified, reload] {
        if (!link->editing()) modified = false;
        reload();
    };
    return [c, link, &modified, &loading, reload] {
        if (loading) return;
        // Marked first: entering edit state reloads the controls, and this
        // one must keep what the user typed.
        const bool was = modified;
        modified = true;
        bool ok = false;
        // ok stays false when the field refuses changes and also when edit() raises inside the
        // guard.
        guard([&] { ok = link->canModify() && link->edit(); }, c);
        if (!ok) {
            // The earlier flag comes back. On a first keystroke the field's value replaces the
            // typed text; text that was already pending stays.
            modified = was;
            if (!was) reload();
        }
    };
}
}  // namespace

// --- DBEdit
DBEdit::DBEdit(QWidget* parent, const QString& name) : Edit(parent, name), link_(new FieldDataLink(this)) {
    // textEdited is emitted for typing but not for setText, so reload does not come back through
    // this handler.
    connect(this, &QLineEdit::textEdited, this, linkTextControl(
                                                    this, link_, modified_, loading_, [this] { reload(); }, [this] { updateRecord(); }));
    reload();
}
void DBEdit::reload() {
    if (modified_) return;  // the user's text stays until written or the record moves
    loading_ = true;
    db::Field* f = field();
    // While the user is editing here the plain value is shown, so that display formatting is not
    // typed over and stored; otherwise the formatted text is shown.
    setText(f ? (hasFocus() && link_->editing() ? f->asString() : f->displayText()) : QString());
    if (f && f->size() > 0 && isStringType(f->dataType())) setMaxLengthValue(f->size());
    setReadOnly(f && (f->readOnly() || f->fieldKind() != db::FieldKind::Data));
    loading_ = false;
}
// Stores pending text, with empty text as null. The flag is cleared only after write returns: if
// validation raises, the text stays modified and can be corrected, and reloads triggered during
// the write leave it alone.
void DBEdit::updateRecord() {
    if (!modified_) return;
    db::Field* f = field();
    if (!f) return;
    const QString t = text();
    link_->write(t.isEmpty() ? rtl::Variant::null() : rtl::Variant(t));
    modified_ = false;
    reload();
}
void DBEdit::focusOutEvent(QFocusEvent* e) {
    Edit::focusOutEvent(e);
    // The write can raise, and an exception must not pass through Qt's event dispatch.
    guard([this] { updateRecord(); }, this);
}
void DBEdit::keyPressEvent(QKeyEvent* e) {
    // The first Escape drops the typed text and is consumed here, so it does not also reach a
    // dialog. With nothing pending, Escape goes on to the base class. The data set itself is not
    // cancelled.
    if (e->key() == Qt::Key_Escape && modified_) {
        modified_ = false;
        reload();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Written before the base class handles Enter, so handlers of that key find the value
        // already in the field.
        guard([this] { updateRecord(); }, this);
    }
    Edit::keyPressEvent(e);
}

// --- DBMemo
DBMemo::DBMemo(QWidget* parent, const QString& name) : Memo(parent, name), link_(new FieldDataLink(this)) {
    // textChanged is emitted for setPlainText too, so here the loading flag is what keeps reload
    // from marking the memo as modified.
    connect(this, &QPlainTextEdit::textChanged, this, linkTextControl(
                                                          this, link_, modified_, loading_, [this] { reload(); }, [this] { updateRecord(); }));
    reload();
}
void DBMemo::reload() {
    if (modified_) return;
    loading_ = true;
    db::Field* f = field();
    setPlainText(f ? f->asString() : QString());
    setReadOnly(f && (f->readOnly() || f->fieldKind() != db::FieldKind::Data));
    loading_ = false;
}
// As in DBEdit, a failed write leaves the flag set and the text in place.
void DBMemo::updateRecord() {
    if (!modified_ || !field()) return;
    const QString t = toPlainText();
    link_->write(t.isEmpty() ? rtl::Variant::null() : rtl::Variant(t));
    modified_ = false;
    reload();
}
void DBMemo::focusOutEvent(QFocusEvent* e) {
    Memo::focusOutEvent(e);
    guard([this] { updateRecord(); }, this);
}

// --- DBCheckBox
DBCheckBox::DBCheckBox(QWidget* parent, const QString& name) : CheckBox(parent, name), link_(new FieldDataLink(this)) {
    link_->onReload = [this] { reload(); };
    // clicked is not emitted by setChecked, so reloads do not write back.
    connect(this, &QCheckBox::clicked, this, [this](bool on) { guard([&] { userToggled(on); }, this); });
    reload();
}
void DBCheckBox::setValueChecked(const QString& v) {
    checked_ = v;
    reload();
}
void DBCheckBox::setValueUnchecked(const QString& v) {
    unchecked_ = v;
    reload();
}
// Null or no field shows as unchecked, and so does any text missing from ValueChecked, even one
// that ValueUnchecked does not list either.
void DBCheckBox::reload() {
    loading_ = true;
    db::Field* f = field();
    bool on = false;
    if (f && !f->isNull()) on = f->dataType() == db::FieldType::Boolean ? f->asBoolean() : isTrueText(checked_, f->asString());
    setChecked(on);
    loading_ = false;
}
void DBCheckBox::userToggled(bool on) {
    if (loading_) return;
    // Qt has already flipped the box when this runs. The destructor reloads on every way out,
    // including the early return and an exception from write.
    struct Reload {
        DBCheckBox* self;
        ~Reload() { self->reload(); }  // shows what the field holds, also after a refusal
    } r{this};
    db::Field* f = field();
    if (!f || !link_->canModify()) return;
    if (f->dataType() == db::FieldType::Boolean)
        link_->write(rtl::Variant(on));
    else
        link_->write(rtl::Variant(on ? firstOf(checked_) : firstOf(unchecked_)));
}

// --- DBRadioGroup
DBRadioGroup::DBRadioGroup(QWidget* parent, const QString& name)
    : RadioGroup(parent, name), link_(new FieldDataLink(this)) {
    link_->onReload = [this] { reload(); };
    // reload sets the index too; the loading check keeps that from being written back to the
    // field.
    connect(this, &RadioGroup::itemIndexChanged, this, [this](int i) {
        if (!loading_) guard([&] { userPicked(i); }, this);
    });
    reload();
}
void DBRadioGroup::setValues(const QStringList& v) {
    values_ = v;
    reload();
}
// Items beyond the end of Values stand for their own text: with Values "1", "2" and three items,
// index 2 gives the third item's text.
QString DBRadioGroup::value() const {
    const int i = itemIndex();
    if (i < 0) return {};
    return i < values_.size() ? values_[i] : items().value(i);
}
void DBRadioGroup::reload() {
    loading_ = true;
    db::Field* f = field();
    int idx = -1;
    if (f) {
        const QString v = f->asString();
        const QStringList& keys = values_.isEmpty() ? items() : values_;
        for (int i = 0; i < keys.size(); ++i)
            if (keys[i] == v) {
                idx = i;
                break;
            }
        // Mirrors value() for items without an entry in Values. With Values "1", "2" and items
        // "Low", "High", "Other", the field text "Other" selects index 2, while "Low" selects
        // nothing because its position is stored as "1".
        if (idx < 0 && !values_.isEmpty())
            for (int i = 0; i < items().size(); ++i)
                if (i >= values_.size() && items()[i] == v) idx = i;
    }
    setItemIndex(idx);
    loading_ = false;
}
void DBRadioGroup::userPicked(int index) {
    struct Reload {
        DBRadioGroup* self;
        ~Reload() { self->reload(); }
    } r{this};
    if (!field() || !link_->canModify() || index < 0) return;
    // The text written comes from the group's current index through value(); the index argument
    // only rules out an empty selection.
    link_->write(rtl::Variant(value()));
}

// --- DBLookupComboBox
DBLookupComboBox::DBLookupComboBox(QWidget* parent, const QString& name)
    : QComboBox(parent), link_(new FieldDataLink(this)) {
    if (!name.isEmpty()) setObjectName(name);
    setProperty("vclComposite", true);
    registerWithOwner(this);
    link_->onReload = [this] { reload(); };
    // activated reports a choice by the user, not setCurrentIndex, so selectKey does not trigger a
    // write.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int i) { guard([&] { userPicked(i); }, this); });
}
void DBLookupComboBox::setListSource(DataSource* s) {
    for (auto& c : listConns_) disconnect(c);
    listConns_.clear();
    list_ = s;
    if (s) {
        listConns_.push_back(connect(s, qOverload<>(&DataSource::dataSetChanged), this, [this] { reloadList(); }));
        // The guarded pointer is already null when destroyed is emitted, so this reload just
        // empties the list.
        listConns_.push_back(connect(s, &QObject::destroyed, this, [this] { reloadList(); }));
    }
    reloadList();
}
void DBLookupComboBox::setKeyField(const QString& f) {
    keyField_ = f;
    reloadList();
}
void DBLookupComboBox::setListField(const QString& f) {
    listField_ = f;
    reloadList();
}
// Rebuilds the items and keys_ in step, since a combo index is used directly as an index into
// keys_. Walking the data set can signal changes that lead back here; the listing flag ends such a
// nested call.
void DBLookupComboBox::reloadList() {
    if (listing_) return;
    struct Listing {
        bool& flag;
        explicit Listing(bool& f) : flag(f) { flag = true; }
        ~Listing() { flag = false; }
    } listing(listing_);
    loading_ = true;
    clear();
    keys_.clear();
    db::DataSet* ds = list_ ? list_->dataSet() : nullptr;
    if (ds && ds->active() && !keyField_.isEmpty()) {
        db::Field* kf = ds->findField(keyField_);
        // Without a ListField the key is shown; of several names the first counts, so "NAME;CITY"
        // lists NAME.
        db::Field* lf = ds->findField(listField_.isEmpty() ? keyField_ : listField_.section(QLatin1Char(';'), 0, 0));
        if (kf && lf) {
            // Reading the list walks the list data set; its position is kept.
            const db::Bookmark b = ds->bookmark();
            ds->disableControls();
            try {
                for (ds->first(); !ds->eof(); ds->next()) {
                    keys_.push_back(kf->value());
                    addItem(lf->displayText());
                }
                if (b.valid() && ds->bookmarkValid(b)) ds->gotoBookmark(b);
            } catch (...) {
                // disableControls must be paired on the failure path too, or the list data set's
                // other controls would stay frozen.
                ds->enableControls();
                loading_ = false;
                throw;
            }
            ds->enableControls();
        }
    }
    loading_ = false;
    // The clear above lost the selection, so the kept key is looked up in the new rows.
    selectKey();
}
void DBLookupComboBox::reload() {
    db::Field* f = field();
    // Without a field the last key is kept, which lets the combo work on KeyValue alone.
    if (f) key_ = f->value();
    selectKey();
}
// Keys are compared as text, so a number 5 finds a key "5". A null key or one not in the list
// selects nothing, and the first of equal keys wins.
void DBLookupComboBox::selectKey() {
    loading_ = true;
    int idx = -1;
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (!key_.isEmptyOrNull() && keys_[i].toString() == key_.toString()) {
            idx = int(i);
            break;
        }
    setCurrentIndex(idx);
    loading_ = false;
}
void DBLookupComboBox::setKeyValue(const rtl::Variant& v) {
    key_ = v;
    selectKey();
}
QVariant DBLookupComboBox::keyValueQt() const { return key_.isEmptyOrNull() ? QVariant() : QVariant(key_.toString()); }
void DBLookupComboBox::setKeyValueQt(const QVariant& v) {
    setKeyValue(v.isValid() ? rtl::Variant(v.toString()) : rtl::Variant::null());
}
void DBLookupComboBox::userPicked(int index) {
    if (loading_ || index < 0 || std::size_t(index) >= keys_.size()) return;
    // A copy, because the write can set off notifications that rebuild keys_.
    const rtl::Variant k = keys_[std::size_t(index)];
    if (dataSource()) {
        // Its scope ends before OnChange fires, so the handler already sees the key read back from
        // the field. A refused or failed write skips OnChange.
        struct Reload {
            DBLookupComboBox* self;
            ~Reload() { self->reload(); }
        } r{this};
        if (!field() || !link_->canModify()) return;
        link_->write(k);
    } else {
        key_ = k;
    }
    fire(OnChange, this, this);
}

// --- DBText
DBText::DBText(QWidget* parent, const QString& name) : Label(parent, name), link_(new FieldDataLink(this)) {
    link_->onReload = [this] { reload(); };
}
void DBText::reload() {
    db::Field* f = field();
    // With a DataField set but no field available, the object name is shown as a placeholder;
    // without a DataField the label is blank.
    setText(f ? f->displayText() : (dataField().isEmpty() ? QString() : objectName()));
}

}  // namespace vcl
