#pragma once
// Prepared pages: positioned primitives that every output paints or writes.
#include "definition.h"

#include <QImage>

#include <vector>

namespace reports {

enum TextStyle : quint8 { StyleBold = 1, StyleItalic = 2, StyleUnderline = 4 };

struct TextRun {
    QString text;
    quint8 style = 0;       // TextStyle bits added to the memo's font
    bool newLine = false;   // the run starts a new line
};

struct PreparedItem {
    enum class Kind : quint8 { Text, Line, Rect, Image } kind = Kind::Text;
    QRectF rect;  // millimetres from the page's top-left corner
    // Text: a memo cell with its fill, frame and laid-out lines.
    FontSpec font;
    QColor color = Qt::black;
    QColor fill;
    QColor frameColor = Qt::black;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    unsigned frame = FrameNone;
    double frameWidth = 0.2;
    double padding = 0.5;
    double lineHeight = 0;  // mm
    std::vector<TextRun> runs;
    // Set when the memo shows one numeric value: spreadsheets write it as a number.
    bool hasNumber = false;
    double number = 0;
    QString numberFormat;
    // Line and rect.
    double lineWidth = 0.2;
    QColor lineColor = Qt::black;
    // Image.
    QImage image;
    BandType band = BandType::MasterData;

    QString plainText() const;
    int lineCount() const;
};

struct PreparedPage {
    std::vector<PreparedItem> items;
};

struct OutlineEntry {
    QString text;
    int level = 0;
    int page = 0;  // zero-based
    double y = 0;  // mm
};

struct PreparedReport {
    PageSettings page;
    std::vector<PreparedPage> pages;
    std::vector<OutlineEntry> outline;
    int pageCount() const { return int(pages.size()); }
};

}  // namespace reports
