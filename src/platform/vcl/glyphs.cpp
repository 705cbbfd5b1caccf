/*
 * Draws the component and navigator pictures from vector shapes instead of loading image files. A
 * table maps each lower-case name to a painter function and a flag that says whether the result
 * holds one cell or two. A lookup lowers the name, resolves aliases, tries the cache, and only
 * then runs the painter through oneGlyph or twoGlyphs. Painters work in 16 by 16 cell coordinates
 * and receive the cell's rectangle and an ink colour, so the same code draws the normal and the
 * greyed picture. The table, the aliases and the cache are function statics, built on first use
 * and kept until the program ends.
 */
#include "platform/vcl/glyphs.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>
#include <map>

namespace vcl {
namespace {

using Painter = std::function<void(QPainter&, const QRectF&, const QColor& ink)>;

// The painters use literal coordinates on a 16-unit grid, so changing this value alone resizes the
// canvas but does not scale the drawings.
constexpr int kSize = 16;

// Two glyphs side by side: the picture in colour, then greyed for the
// disabled state.
QPixmap twoGlyphs(const Painter& paint, const QColor& ink) {
    // The pixmap is 32 by 16: the normal cell starts at x = 0, the disabled one at x = 16.
    QPixmap pm(kSize * 2, kSize);
    // A new QPixmap has undefined content, so it must be cleared before anything is drawn on it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(0, 0, kSize, kSize), ink);
    // The same QPainter serves both passes, so pen, brush and font left by the first pass are
    // still set here. A painter therefore has to set what it depends on, or leave it untouched in
    // both passes. This exact grey is also the value some painters compare ink with to recognise
    // the disabled pass.
    paint(p, QRectF(kSize, 0, kSize, kSize), QColor(0x80, 0x80, 0x80));
    return pm;
}

QPixmap oneGlyph(const Painter& paint, const QColor& ink) {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(0, 0, kSize, kSize), ink);
    return pm;
}

// Turns cell coordinates into pixmap coordinates. In the second cell, where r starts at x = 16,
// the point (3, 8) becomes (19, 8). Painters must place everything through this, or the disabled
// picture would land on the normal one.
QPointF at(const QRectF& r, double x, double y) { return {r.left() + x, r.top() + y}; }

// x0 is the left edge for both directions: the shape spans x0 to x0 + 5 and y 3 to 13. With left
// set and x0 = 6, the tip is at (6, 8) and the upright side at x = 11.
void triangle(QPainter& p, const QRectF& r, bool left, double x0, const QColor& ink) {
    QPolygonF t;
    if (left)
        t << at(r, x0 + 5, 3) << at(r, x0 + 5, 13) << at(r, x0, 8);
    else
        t << at(r, x0, 3) << at(r, x0, 13) << at(r, x0 + 5, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(t);
}

// Covers y 3 to 13, the same height as triangle(), so the two line up when combined in the first
// and last pictures.
void bar(QPainter& p, const QRectF& r, double x, const QColor& ink) {
    p.fillRect(QRectF(at(r, x, 3), QSizeF(2, 10)), ink);
}

// A sheet of paper with lines; `written` adds a pencil mark for notes present.
void notes(QPainter& p, const QRectF& r, const QColor& ink, bool written) {
    p.setPen(QPen(ink, 1));
    // The paper colour is fixed rather than derived from ink, so it stays the same in the disabled
    // cell; only the outline and the lines turn grey.
    p.setBrush(QColor(255, 255, 210));
    p.drawRect(QRectF(at(r, 2.5, 1.5), QSizeF(10, 13)));
    // Gives three lines, at y = 5, 8 and 11.
    for (int y = 5; y <= 11; y += 3) p.drawLine(at(r, 4.5, y), at(r, 10.5, y));
    if (written) {
        // Drawn last so that it lies over the paper; it runs past the sheet's right edge at x =
        // 12.5. Its red does not depend on ink either.
        p.setPen(QPen(QColor(200, 0, 0), 2));
        p.drawLine(at(r, 9, 13), at(r, 15, 7));
    }
}

const std::map<QString, std::pair<Painter, bool>>& painters() {
    // name (lower case) -> painter, two glyphs?
    static const std::map<QString, std::pair<Painter, bool>> m = {
        {QStringLiteral("kpfield"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              // A magnifier over a list.
              p.setPen(QPen(ink, 1));
              // Four list lines, at y = 3, 6, 9 and 12.
              for (int y = 3; y <= 12; y += 3) p.drawLine(at(r, 1, y), at(r, 7, y));
              // Without a fill, the ends of the list lines stay visible through the lens, which
              // starts at x = 6 while the lines run to x = 7.
              p.setBrush(Qt::NoBrush);
              p.setPen(QPen(ink, 1.5));
              p.drawEllipse(QRectF(at(r, 6, 2), QSizeF(6, 6)));
              p.setPen(QPen(ink, 2.5));
              p.drawLine(at(r, 11, 8), at(r, 15, 13));
          },
          true}},
        {QStringLiteral("notas"), {[](QPainter& p, const QRectF& r, const QColor& ink) { notes(p, r, ink, false); }, true}},
        {QStringLiteral("notasb"), {[](QPainter& p, const QRectF& r, const QColor& ink) { notes(p, r, ink, true); }, true}},
        {QStringLiteral("grilla"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              // A list beside a detail page: list / detail view.
              p.setPen(QPen(ink, 1));
              // This brush fills both pages, since drawRect uses the current brush; fillRect below
              // takes its own colour and ignores it.
              p.setBrush(Qt::white);
              p.drawRect(QRectF(at(r, 1.5, 2.5), QSizeF(6, 11)));
              for (int y = 5; y <= 11; y += 2) p.drawLine(at(r, 2.5, y), at(r, 6.5, y));
              p.drawRect(QRectF(at(r, 8.5, 2.5), QSizeF(6, 11)));
              p.fillRect(QRectF(at(r, 9.5, 4), QSizeF(4, 2)), ink);
              p.drawLine(at(r, 9.5, 8), at(r, 13.5, 8));
              p.drawLine(at(r, 9.5, 10), at(r, 13.5, 10));
          },
          true}},
        {QStringLiteral("imprimir"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              // A printer with a sheet.
              p.setPen(QPen(ink, 1));
              p.setBrush(Qt::white);
              // Order matters from here on: the filled rectangles overlap, and the last sheet has
              // to cover the lower part of the printer body (y 9.5 to 11.5) to look as if it comes
              // out of it.
              p.drawRect(QRectF(at(r, 4.5, 1.5), QSizeF(7, 5)));
              p.setBrush(QColor(0xC0, 0xC0, 0xC0));
              p.drawRect(QRectF(at(r, 1.5, 6.5), QSizeF(13, 5)));
              p.setBrush(Qt::white);
              p.drawRect(QRectF(at(r, 4.5, 9.5), QSizeF(7, 5)));
              p.drawLine(at(r, 5.5, 12), at(r, 10.5, 12));
          },
          true}},
        {QStringLiteral("fecha"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              // A calendar page.
              p.setPen(QPen(ink, 1));
              p.setBrush(Qt::white);
              p.drawRect(QRectF(at(r, 1.5, 2.5), QSizeF(13, 12)));
              // Painters are not told which pass they run in, so the grey ink value stands for the
              // disabled state: the header is then grey instead of red. The colour must stay equal
              // to the one twoGlyphs passes.
              p.fillRect(QRectF(at(r, 1.5, 2.5), QSizeF(13, 3)), QColor(ink == QColor(0x80, 0x80, 0x80) ? ink : QColor(200, 0, 0)));
              // Day marks in three rows (y = 8, 10, 12) and four columns (x = 3, 6, 9, 12).
              for (int y = 8; y <= 12; y += 2)
                  for (int x = 3; x <= 12; x += 3) p.fillRect(QRectF(at(r, x, y), QSizeF(1.5, 1)), ink);
          },
          true}},
        {QStringLiteral("qbe"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              // A funnel.
              QPolygonF f;
              f << at(r, 1, 2) << at(r, 15, 2) << at(r, 9.5, 8) << at(r, 9.5, 14) << at(r, 6.5, 12) << at(r, 6.5, 8);
              p.setPen(QPen(ink, 1));
              // In the disabled pass the fill is a lighter shade of the grey, so the outline still
              // stands out from it.
              p.setBrush(ink == QColor(0x80, 0x80, 0x80) ? ink.lighter(130) : QColor(0, 90, 200));
              p.drawPolygon(f);
          },
          true}},
        {QStringLiteral("ayuda"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              // An arrow with a question mark.
              QPolygonF a;
              // The arrow's tip is the cell's origin, which helpCursor relies on when it sets the
              // hot spot to (0, 0).
              a << at(r, 0, 0) << at(r, 0, 11) << at(r, 3, 8) << at(r, 5, 12) << at(r, 6.5, 11) << at(r, 4.5, 7)
                << at(r, 8, 7);
              // A white outline round a black arrow keeps the pointer visible on both dark and
              // light backgrounds. Only the question mark uses ink.
              p.setPen(QPen(Qt::white, 1));
              p.setBrush(Qt::black);
              p.drawPolygon(a);
              QFont font = p.font();
              // A pixel size, unlike a point size, does not vary with the screen's resolution, so
              // the mark keeps fitting its 8 by 10 box.
              font.setPixelSize(9);
              font.setBold(true);
              p.setFont(font);
              p.setPen(ink);
              p.drawText(QRectF(at(r, 8, 4), QSizeF(8, 10)), Qt::AlignCenter, QStringLiteral("?"));
          },
          false}},
        {QStringLiteral("dbn_first"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) { bar(p, r, 4, ink); triangle(p, r, true, 6, ink); }, true}},
        {QStringLiteral("dbn_prior"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) { triangle(p, r, true, 5, ink); }, true}},
        {QStringLiteral("dbn_next"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) { triangle(p, r, false, 6, ink); }, true}},
        {QStringLiteral("dbn_last"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) { triangle(p, r, false, 5, ink); bar(p, r, 10, ink); }, true}},
        {QStringLiteral("dbn_insert"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              p.fillRect(QRectF(at(r, 7, 3), QSizeF(2, 10)), ink);
              p.fillRect(QRectF(at(r, 3, 7), QSizeF(10, 2)), ink);
          },
          true}},
        {QStringLiteral("dbn_delete"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) { p.fillRect(QRectF(at(r, 3, 7), QSizeF(10, 2)), ink); }, true}},
        {QStringLiteral("dbn_edit"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              QPolygonF t;
              t << at(r, 3, 6) << at(r, 3, 10) << at(r, 6, 8);
              p.setPen(Qt::NoPen);
              p.setBrush(ink);
              p.drawPolygon(t);
              // The triangle was drawn with the pen off; without a new pen, the caret's lines
              // would not appear.
              p.setPen(QPen(ink, 1));
              p.drawLine(at(r, 9, 3), at(r, 9, 13));
              p.drawLine(at(r, 7, 3), at(r, 11, 3));
              p.drawLine(at(r, 7, 13), at(r, 11, 13));
          },
          true}},
        {QStringLiteral("dbn_post"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              p.setPen(QPen(ink, 2));
              p.drawPolyline(QPolygonF() << at(r, 3, 8) << at(r, 6.5, 12) << at(r, 13, 4));
          },
          true}},
        {QStringLiteral("dbn_cancel"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              p.setPen(QPen(ink, 2));
              p.drawLine(at(r, 4, 4), at(r, 12, 12));
              p.drawLine(at(r, 12, 4), at(r, 4, 12));
          },
          true}},
        {QStringLiteral("dbn_refresh"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              p.setPen(QPen(ink, 1.5));
              p.setBrush(Qt::NoBrush);
              // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
              // o'clock. The arc runs from 60 to 340 degrees and leaves an 80-degree gap on the
              // right; the triangle below sits on its start, near (10.5, 3.7).
              p.drawArc(QRectF(at(r, 3, 3), QSizeF(10, 10)), 60 * 16, 280 * 16);
              QPolygonF t;
              t << at(r, 10, 1) << at(r, 14, 4) << at(r, 9.5, 6);
              p.setPen(Qt::NoPen);
              p.setBrush(ink);
              p.drawPolygon(t);
          },
          true}},
        {QStringLiteral("dbn_applyupd"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              p.setPen(QPen(ink, 1.5));
              // No brush is set, so the box stays hollow through the painter's default. That holds
              // in the second pass too, because this painter never changes the brush.
              p.drawRect(QRectF(at(r, 2.5, 2.5), QSizeF(11, 11)));
              p.drawPolyline(QPolygonF() << at(r, 5, 8) << at(r, 7, 11) << at(r, 11, 5));
          },
          true}},
        {QStringLiteral("dbn_cancelupd"),
         {[](QPainter& p, const QRectF& r, const QColor& ink) {
              p.setPen(QPen(ink, 1.5));
              p.drawRect(QRectF(at(r, 2.5, 2.5), QSizeF(11, 11)));
              p.drawLine(at(r, 5, 5), at(r, 11, 11));
              p.drawLine(at(r, 11, 5), at(r, 5, 11));
          },
          true}},
    };
    return m;
}

}  // namespace

QPixmap glyph(const QString& name) {
    // A QPixmap needs a running QGuiApplication, so a console program gets a null pixmap. This
    // result is not cached, and a later call with the application in place can still succeed.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    static std::map<QString, QPixmap> cache;
    static const std::map<QString, QString> aliases = {
        {QStringLiteral("dbn_primero"), QStringLiteral("dbn_first")},
        {QStringLiteral("dbn_anterior"), QStringLiteral("dbn_prior")},
        {QStringLiteral("dbn_proximo"), QStringLiteral("dbn_next")},
        {QStringLiteral("dbn_ultimo"), QStringLiteral("dbn_last")},
        {QStringLiteral("dbn_insertar"), QStringLiteral("dbn_insert")},
        {QStringLiteral("dbn_borrar"), QStringLiteral("dbn_delete")},
        {QStringLiteral("dbn_editar"), QStringLiteral("dbn_edit")},
        {QStringLiteral("dbn_aplicar"), QStringLiteral("dbn_post")},
        {QStringLiteral("dbn_cancelar"), QStringLiteral("dbn_cancel")},
        {QStringLiteral("dbn_refrescar"), QStringLiteral("dbn_refresh")},
        {QStringLiteral("dbn_aplicar cambios"), QStringLiteral("dbn_applyupd")},
        {QStringLiteral("dbn_cancelar cambios"), QStringLiteral("dbn_cancelupd")}};
    // Lowering comes first because the aliases and the table have lower-case keys: "dbn_PRIMERO"
    // becomes "dbn_primero", then "dbn_first". The cache is keyed by that final name, so both
    // spellings share one entry.
    QString key = name.toLower();
    if (auto a = aliases.find(key); a != aliases.end()) key = a->second;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const auto& m = painters();
    auto it = m.find(key);
    // Unknown names are not stored, so the cache cannot outgrow the painter table.
    if (it == m.end()) return {};
    // Navigator pictures are navy, the others dark grey. The test works on the resolved key, so
    // aliases get the same colour.
    const QColor ink = key.startsWith(QLatin1String("dbn_")) ? QColor(0, 0, 0x80) : QColor(0x20, 0x20, 0x20);
    QPixmap pm = it->second.second ? twoGlyphs(it->second.first, ink) : oneGlyph(it->second.first, ink);
    cache.emplace(key, pm);
    return pm;
}

// The names come out lower-case and sorted, as the map holds them; the aliases are not among them.
QStringList glyphNames() {
    QStringList out;
    for (const auto& [k, v] : painters()) out << k;
    return out;
}

QCursor helpCursor() {
    const QPixmap pm = glyph(QStringLiteral("AYUDA"));
    // The hot spot is the arrow's tip in the top left corner. If no picture could be made, Qt's
    // own help cursor takes its place.
    return pm.isNull() ? QCursor(Qt::WhatsThisCursor) : QCursor(pm, 0, 0);
}

}  // namespace vcl
