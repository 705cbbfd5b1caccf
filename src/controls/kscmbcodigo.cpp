/*
 * Pairs each combo item with a code at the same position of a parallel list. In the data-bound
 * combo the field holds the code: dataChange turns the field's code into a selected row, and
 * updateData turns the row shown back into a code and writes it. The data link's callbacks drive
 * both directions, while the key, paste and pick handlers first ask the link to start editing.
 * Items and codes can be set in either order, because both setters read the field again.
 */
#include "controls/kscmbcodigo.h"

#include "platform/rtl/exceptions.h"
#include "platform/vcl/guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

namespace controls {

// The match is case-sensitive and takes the first duplicate: with codes "A", "B", "B", the text
// "B" gives 1 and "b" gives -1.
int codeIndex(const QStringList& codigos, const QString& text) {
    if (text.isEmpty()) return -1;
    return int(codigos.indexOf(text));
}

TKsCmbCodigo::TKsCmbCodigo(QWidget* parent, const QString& name) : vcl::ComboBox(parent, name) {}

// Both lists grow by one in the same call, which keeps item i and code i aligned as long as they
// were equally long before.
void TKsCmbCodigo::addItem(const QString& text, const QString& code) {
    QComboBox::addItem(text);
    codigos_ << code;
}

void TKsCmbCodigo::clearAll() {
    clear();
    codigos_.clear();
}

// With nothing selected currentIndex() is -1, and value() answers an empty string for an index
// outside the list, so a code list shorter than the items is covered too.
QString TKsCmbCodigo::selectedCode() const { return codigos_.value(currentIndex()); }

int TKsCmbCodigo::indexOfCode(const QString& code) const { return codeIndex(codigos_, code); }

TDBCmbCodigoBox::TDBCmbCodigoBox(QWidget* parent, const QString& name) : QComboBox(parent), link_(new vcl::FieldDataLink(this)) {
    if (!name.isEmpty()) setObjectName(name);
    setEditable(true);
    link_->onReload = [this] { dataChange(); };
    link_->onUpdateData = [this] { updateData(); };
    link_->onStateChange = [this] { editingChange(); };
    ::vcl::connectGuarded(this, &QComboBox::activated, [this](int i) { userSelected(i); });
    // Run once by hand: the text box made by setEditable needs its read-only state and its event
    // filter before the link reports any change.
    editingChange();
}

void TDBCmbCodigoBox::setStyleValue(int s) {
    // Checked before anything is stored, so a refused style leaves the control as it was.
    if (s == csSimple && inControlGrid_) throw rtl::EDatabaseError(QStringLiteral("Valor no asignado"));
    style_ = s;
    // Turning editable on again creates a new text box, so editingChange has to follow to set it
    // up.
    setEditable(s != csDropDownList);
    editingChange();
}

QString TDBCmbCodigoBox::dataField() const { return link_->fieldName(); }
void TDBCmbCodigoBox::setDataField(const QString& f) {
    link_->setFieldName(f);
    dataChange();
}
vcl::DataSource* TDBCmbCodigoBox::dataSource() const { return link_->dataSource(); }
void TDBCmbCodigoBox::setDataSource(vcl::DataSource* s) {
    link_->setDataSource(s);
    dataChange();
    editingChange();
}
QObject* TDBCmbCodigoBox::dataSourceObject() const { return link_->dataSource(); }
void TDBCmbCodigoBox::setDataSourceObject(QObject* o) { setDataSource(qobject_cast<vcl::DataSource*>(o)); }
db::Field* TDBCmbCodigoBox::Field() const { return link_->field(); }

QStringList TDBCmbCodigoBox::items() const {
    QStringList out;
    for (int i = 0; i < count(); ++i) out << itemText(i);
    return out;
}

void TDBCmbCodigoBox::setItems(const QStringList& items) {
    {
        // Rebuilding the list moves the current index; with signals blocked, listeners don't see
        // those passing values.
        QSignalBlocker block(this);
        clear();
        addItems(items);
    }
    // clear() dropped the selection, so it is found again from the field's code.
    dataChange();
}

void TDBCmbCodigoBox::setCodigos(const QStringList& c) {
    codigos_ = c;
    dataChange();
}

void TDBCmbCodigoBox::setReadOnly(bool v) {
    readOnly_ = v;
    editingChange();
}

void TDBCmbCodigoBox::dataChange() {
    db::Field* f = link_->field();
    // No field and an unknown code both give -1, shown as blank. With codes "01", "02" and a field
    // holding "02", row 1 is selected.
    const int i = f ? codeIndex(codigos_, f->asString()) : -1;
    const bool suspend = style_ != csSimple;
    if (suspend) setUpdatesEnabled(false);
    {
        QSignalBlocker block(this);
        setCurrentIndex(i);
        // Without a matching row, typed text is wiped so that the box doesn't show something the
        // field doesn't hold.
        if (i < 0 && lineEdit()) lineEdit()->clear();
    }
    if (suspend) setUpdatesEnabled(true);
}

void TDBCmbCodigoBox::editingChange() {
    if (QLineEdit* e = lineEdit()) {
        e->setReadOnly(readOnly_ || !link_->editing());
        // Installing the same filter again doesn't double it in Qt, so this can run at each state
        // change.
        e->installEventFilter(this);
    }
}

bool TDBCmbCodigoBox::eventFilter(QObject* watched, QEvent* e) {
    // Paste and cut reach the text box directly: they start editing first,
    // so that the text box is writable when it takes them.
    if (watched == lineEdit() && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->matches(QKeySequence::Paste) || k->matches(QKeySequence::Cut)) {
            bool editing = link_->editing();
            if (!editing) ::vcl::guard([&] { editing = !readOnly_ && link_->edit(); }, this);
            // The ShortcutOverride event comes ahead of the KeyPress and may already have started
            // editing. Only the KeyPress is refused, so one attempt gives one beep.
            if (!editing && e->type() == QEvent::KeyPress) {
                QApplication::beep();
                return true;
            }
        }
    }
    return QComboBox::eventFilter(watched, e);
}

void TDBCmbCodigoBox::updateData() {
    if (!link_->field()) return;
    // The item shown: the one chosen, or the one whose text was typed or pasted.
    int i = currentIndex();
    // Typing can leave currentIndex on the old row, so the text decides. With "Red" current and
    // "blue" typed, the whole-text, case-insensitive search finds "Blue" at row 1, and code 1 is
    // written.
    if (i < 0 || currentText() != itemText(i)) i = findText(currentText(), Qt::MatchFixedString);
    // Text that matches no item, or a row beyond the code list, writes an empty code.
    const QString code = i >= 0 && i < codigos_.size() ? codigos_[i] : QString();
    link_->write(code);
}

void TDBCmbCodigoBox::userSelected(int index) {
    if (readOnly_ || !link_->edit()) {
        // Editing cannot start: the choice is not taken.
        hidePopup();
        // The combo has already moved to the picked row when activated fires; this puts the
        // field's row back.
        dataChange();
        return;
    }
    Q_UNUSED(index);
    updateData();
}

void TDBCmbCodigoBox::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Escape) {
        // Escape throws away typed text by showing the field's value again, and accepting the key
        // keeps it from the parent window.
        dataChange();
        if (lineEdit()) lineEdit()->selectAll();
        e->accept();
        return;
    }
    const bool navigation = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right ||
                            key == Qt::Key_Delete || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
                            key == Qt::Key_Home || key == Qt::Key_End;
    const QString text = e->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint();
    if (key == Qt::Key_Backspace || navigation || printable) {
        bool editing = false;
        ::vcl::guard([&] { editing = !readOnly_ && link_->edit(); }, this);
        if (!editing) {
            // When editing is refused these keys are swallowed; the other navigation keys still
            // reach the combo box.
            if (key == Qt::Key_Up || key == Qt::Key_Down || printable || key == Qt::Key_Backspace) {
                e->accept();
                return;
            }
        }
        if (printable) {
            db::Field* f = link_->field();
            const QChar c = text.at(0);
            // Judges one character, not the whole number: in a numeric field "a" beeps, while "-"
            // and "," pass.
            if (f && db::isNumericType(f->dataType()) && !(c.isDigit() || c == u'-' || c == u'+' || c == u'.' || c == u',')) {
                QApplication::beep();
                e->accept();
                return;
            }
        }
    }
    QComboBox::keyPressEvent(e);
}

void TDBCmbCodigoBox::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    ::vcl::guard(
        [&] {
            try {
                if (link_->editing()) updateData();
            } catch (...) {
                // A failed write keeps the user here with the text selected, and the exception
                // goes on to the guard.
                if (lineEdit()) lineEdit()->selectAll();
                setFocus();
                throw;
            }
        },
        this);
}

}  // namespace controls
