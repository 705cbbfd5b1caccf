#pragma once
// The suite's data grid: two alternating row colours and a colour for the
// current row, and column titles that link to another program or a web page
// filtered on the current record.
#include "platform/db/widgets/dbgrid.h"
#include "platform/rtl/variant.h"

#include <QChar>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace controls {

// Offset added to every character code by the web-link parameter scramble
// (shared with the suite's web pages that read the parameter).
inline constexpr int kScrambleOffset = 7;

// Scrambles a parameter list: each code + offset as three digits; the 2nd,
// 4th ... numbers from the front, the 1st, 3rd ... from the back.
QString scrambleParams(const QString& text);
// Undoes scrambleParams. A text whose length is no multiple of three, or a
// group that is not a number, raises rtl::EConvertError.
QString unscrambleParams(const QString& digits);

// Condition of a link on a field's text: empty for an empty text;
// "AND UPPER(F) = UPPER (text)" for a plain string field; "AND F=text" else.
QString linkCondition(const QString& fieldName, const QString& fieldText, bool plainString);

// A link target that names a web page (contains "HTTP" in any case).
bool isWebTarget(const QString& target);
// The command line a program target runs: the program and one argument, the
// condition between double quotation marks.
struct ProgramLaunch {
    QString program;
    QStringList args;
};
ProgramLaunch programLaunch(const QString& target, const QString& condition);
// The web address with its "K=" parameter list rewritten for the company and
// the condition. Fewer than three parameters raise rtl::EListError-like
// rtl::Exception "List index out of bounds (2)".
QString webLinkAddress(const QString& target, const QString& condition, int company);

// Colours of one cell (runtime colour values).
struct CellColors {
    vcl::TColor background;
    vcl::TColor text;
};
// The painting rule: the current row in ColorFoco (columns in one of the
// four kept colours keep theirs), other rows in ColorFilaA when the record
// number is odd (-1 counts as odd) and ColorFilaB when it is even.
CellColors cellColors(bool currentRow, int recNo, vcl::TColor columnColor, vcl::TColor colorFilaA,
                      vcl::TColor colorFilaB, vcl::TColor colorFoco);
bool isKeptColumnColor(vcl::TColor c);

class TOrvaneDBgrid : public vcl::DBGrid {
    Q_OBJECT
    Q_PROPERTY(int ColorFilaA READ colorFilaA WRITE setColorFilaA)
    Q_PROPERTY(int ColorFilaB READ colorFilaB WRITE setColorFilaB)
    Q_PROPERTY(int ColorFoco READ colorFoco WRITE setColorFoco)
public:
    explicit TOrvaneDBgrid(QWidget* parent = nullptr, const QString& name = {});

    vcl::TColor colorFilaA() const { return colorFilaA_; }
    void setColorFilaA(vcl::TColor c);
    vcl::TColor colorFilaB() const { return colorFilaB_; }
    void setColorFilaB(vcl::TColor c);
    vcl::TColor colorFoco() const { return colorFoco_; }
    void setColorFoco(vcl::TColor c);

    // "A", "B", "F" set one colour; "G" sets the default pair (pBoDefault) or
    // white / info background / highlight.
    void EstablecerColores(bool pBoDefault, QChar pChItem, const rtl::Variant& pColor);
    // Links on, when both lists have the same upper bound.
    void CrearVinculos(const QStringList& campos, const rtl::VariantArray& paths);

    bool vincular() const { return vincular_; }
    const QStringList& FCampos() const { return campos_; }
    const QStringList& FPaths() const { return paths_; }
    // Opens the link of a linked field for the current record (program or
    // web page). False when the field has no link.
    bool openLink(const QString& fieldName);
    // The title of a column is drawn as a link (hover) for this column.
    int hoveredLinkColumn() const { return hoverColumn_; }

    std::function<void(QObject* sender, Qt::KeyboardModifiers, const QPoint&)> OnMouseMove;

    // What the title row does with the mouse (the header forwards here).
    void titleMouseMove(int column);
    // Right button on a title: opens the column's link when no modifier is held.
    void titleMousePress(int column, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    int linkIndex(const QString& fieldName) const;

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QVariant cellRole(int row, int column, int role) const;
    void setHoverColumn(int column);

    vcl::TColor colorFilaA_, colorFilaB_, colorFoco_;
    QRect focusRect_, prevFocusRect_;
    bool defaultDrawing_ = false;
    std::uint8_t control_ = 0;
    bool scrolled_ = false;
    QStringList campos_;
    QStringList paths_;
    bool vincular_ = false;
    int hoverColumn_ = -1;
};

}  // namespace controls
