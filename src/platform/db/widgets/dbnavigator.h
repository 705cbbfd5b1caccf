#pragma once
// The navigator: buttons that move through and edit the data source's data
// set, each with its "dbn_" glyph.
#include "platform/db/widgets/datasource.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>

namespace vcl {

enum class NavigateBtn { nbFirst,
                         nbPrior,
                         nbNext,
                         nbLast,
                         nbInsert,
                         nbDelete,
                         nbEdit,
                         nbPost,
                         nbCancel,
                         nbRefresh,
                         nbApplyUpdates,
                         nbCancelUpdates };
using enum NavigateBtn;
inline constexpr int navButtonCount = 12;
constexpr unsigned navBit(NavigateBtn b) { return 1u << unsigned(b); }
// First ten visible, like the runtime's default.
inline constexpr unsigned navDefaultButtons = 0x3FFu;

// A navigator button (class name NavButton, the runtime's TNavButton).
class NavButton : public QToolButton {
    Q_OBJECT
public:
    NavButton(NavigateBtn index, QWidget* parent);
    NavigateBtn index() const { return index_; }
    std::function<void(QObject*)> OnMouseEnter, OnMouseLeave;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    NavigateBtn index_;
};

class DBNavigator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QObject* DataSource READ dataSourceObject WRITE setDataSourceObject)
    Q_PROPERTY(int VisibleButtons READ visibleButtons WRITE setVisibleButtons)
    Q_PROPERTY(QStringList Hints READ hints WRITE setHints)
    Q_PROPERTY(bool ConfirmDelete READ confirmDelete WRITE setConfirmDelete)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(bool ShowHint READ showHint WRITE setShowHint)
    Q_PROPERTY(int Tag READ tagValue WRITE setTagValue)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ visibleFlag WRITE setVisible)
public:
    explicit DBNavigator(QWidget* parent = nullptr, const QString& name = {});

    DataSource* dataSource() const { return src_; }
    void setDataSource(DataSource* s);
    QObject* dataSourceObject() const { return src_; }
    void setDataSourceObject(QObject* o) { setDataSource(qobject_cast<DataSource*>(o)); }
    unsigned visibleButtons() const { return visible_; }
    void setVisibleButtons(unsigned bits);
    void setVisibleButtons(int bits) { setVisibleButtons(unsigned(bits)); }
    // One hint per button, in button order; missing ones keep the default.
    QStringList hints() const { return hints_; }
    void setHints(const QStringList& h);
    static QStringList defaultHints();
    bool confirmDelete() const { return confirmDelete_; }
    void setConfirmDelete(bool v) { confirmDelete_ = v; }
    bool showHint() const { return showHint_; }
    void setShowHint(bool v) { showHint_ = v; }
    int tagValue() const { return tag_; }
    void setTagValue(int v) { tag_ = v; }
    bool visibleFlag() const { return !isHidden(); }

    NavButton* button(NavigateBtn b) const { return buttons_[std::size_t(b)]; }
    // Does what the button does (BeforeAction, the action, OnClick), guarded
    // like a click.
    void BtnClick(NavigateBtn b);
    // Enabled state of the buttons from the data set's state.
    void updateButtons();

    // Raise rtl::EAbort in BeforeAction to cancel the action.
    std::function<void(QObject* sender, NavigateBtn button)> BeforeAction;
    std::function<void(QObject* sender, NavigateBtn button)> OnClick;

private:
    void doAction(NavigateBtn b);
    QPointer<DataSource> src_;
    std::vector<QMetaObject::Connection> conns_;
    std::array<NavButton*, navButtonCount> buttons_{};
    unsigned visible_ = navDefaultButtons;
    QStringList hints_;
    bool confirmDelete_ = true;
    bool showHint_ = true;
    int tag_ = 0;
};

}  // namespace vcl
