#pragma once
// Report definitions: page settings, bands and the objects on them. A
// definition is plain data, loaded from an XML layout file (see README.md).
#include "platform/rtl/exceptions.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace reports {

// Errors of the report engine: a bad layout, expression, data set or output.
class EReportError : public rtl::Exception {
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EReportError"; }
};

struct PageSettings {
    double widthMm = 215.9;  // Letter portrait
    double heightMm = 279.4;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    double printableWidth() const { return widthMm - marginLeft - marginRight; }
    double printableHeight() const { return heightMm - marginTop - marginBottom; }
};

enum class ObjectKind { Memo,
                        Picture,
                        Line,
                        Rect };
enum class HAlign { Left,
                    Center,
                    Right,
                    Justify };
enum class VAlign { Top,
                    Center,
                    Bottom };

// Frame sides, combinable.
enum FrameSide : unsigned { FrameNone = 0,
                            FrameLeft = 1,
                            FrameTop = 2,
                            FrameRight = 4,
                            FrameBottom = 8,
                            FrameAll = 15 };

struct FontSpec {
    QString family = "Arial";
    double size = 10;  // points
    bool bold = false, italic = false, underline = false;
};

class ReportObject {
public:
    virtual ~ReportObject() = default;
    virtual ObjectKind kind() const = 0;
    QString name;
    QRectF rect;  // millimetres, relative to the band's top-left corner
};

class MemoObject : public ReportObject {
public:
    ObjectKind kind() const override { return ObjectKind::Memo; }
    const QString& text() const { return text_; }
    void setText(const QString& t) { text_ = t; }

    FontSpec font;
    QColor color = Qt::black;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    unsigned frame = FrameNone;
    double frameWidth = 0.2;  // mm
    QColor frameColor = Qt::black;
    QColor fill;           // invalid: no shading
    bool stretch = false;  // auto height
    // A text wider than the memo prints in a smaller font, down to half the
    // memo's size, so that it fits on one line; what is still too wide wraps.
    bool shrink = false;
    bool hideZeros = false;
    bool allowTags = false;  // interpret <b>, <i>, <u>
    QString displayFormat;
    double padding = 0.5;  // mm inside the frame

private:
    QString text_;
};

class PictureObject : public ReportObject {
public:
    ObjectKind kind() const override { return ObjectKind::Picture; }
    QString dataSet, field;  // a blob field ...
    QString variable;        // ... or a variable holding image bytes
    bool keepAspect = true;
    bool center = true;
};

class LineObject : public ReportObject {
public:
    ObjectKind kind() const override { return ObjectKind::Line; }
    // The line runs from rect.topLeft() to rect.bottomRight().
    double width = 0.2;
    QColor color = Qt::black;
};

class RectObject : public ReportObject {
public:
    ObjectKind kind() const override { return ObjectKind::Rect; }
    double width = 0.2;
    QColor color = Qt::black;
    QColor fill;
};

enum class BandType : quint8 { PageHeader,
                               ReportTitle,
                               Header,
                               GroupHeader,
                               MasterData,
                               GroupFooter,
                               Footer,
                               ReportSummary,
                               PageFooter };

QString bandTypeName(BandType t);

struct Band {
    BandType type = BandType::MasterData;
    QString name;
    double height = 5;  // mm, the minimum when objects stretch
    // Group header: the condition; the group starts anew when its value changes.
    QString condition;
    bool reprintOnNewPage = false;
    bool startNewPage = false;
    bool keepTogether = false;
    // Master data band: the data set it runs over.
    QString dataSet;
    // Group footer: the group header it closes.
    QString group;
    std::vector<std::unique_ptr<ReportObject>> objects;
};

struct Variable {
    QString category;
    QString name;
    QString value;
};

class ReportDefinition {
public:
    QString name;
    PageSettings page;
    std::vector<std::unique_ptr<Band>> bands;  // in file order
    std::vector<Variable> variables;

    // Loads a layout from a file path or a Qt resource (":/..."); raises
    // EReportError naming the file, line and what is wrong.
    static std::unique_ptr<ReportDefinition> load(const QString& path);
    static std::unique_ptr<ReportDefinition> parse(const QByteArray& xml, const QString& sourceName = QString());

    // Every object of every band, in file order.
    std::vector<ReportObject*> objects() const;
    ReportObject* findObject(const QString& name) const;
    MemoObject* findMemo(const QString& name) const;
    Band* findBand(const QString& name) const;
    std::vector<Band*> bandsOf(BandType t) const;
    const Variable* findVariable(const QString& name) const;
};

}  // namespace reports
