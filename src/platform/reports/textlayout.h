#pragma once
// Measuring and wrapping memo texts. The preparation and every output measure
// with the same metrics (a 1200 dpi device, in millimetres), so the lines a
// page paints are the lines the preparation counted.
#include "prepared.h"

#include <QFontMetricsF>

#include <memory>

namespace reports {

// The metrics of a font at the measuring resolution; one per font and style
// for the thread, kept for the process's life (a handful of fonts).
const QFontMetricsF& measureMetrics(const FontSpec& font, quint8 style);
// The advance of `text` in measuring pixels. Texts measured before are found
// in a bounded cache (a report repeats its headings, codes and names on
// every page), with exactly the width measured the first time.
double measureAdvance(const FontSpec& font, quint8 style, QStringView text);
// Millimetres per measuring pixel.
double measurePxToMm();

// Breaks paragraphs into lines no wider than `widthMm` (when `wordWrap`); a
// line's first run has newLine set. Blanks at a break are dropped.
std::vector<TextRun> wrapRuns(const std::vector<TextRun>& runs, const FontSpec& font, bool wordWrap, double widthMm);
// The lines a fixed-height item shows: the first always, then as many as fit.
int fittingLines(int lines, double heightMm, double paddingMm, double lineHeightMm);

// The lines a page's text item paints: wrapped to its width and cut to its
// height. Items that fit on one line per paragraph take no memory; wrapped
// ones are kept in a bounded cache keyed by their content.
std::shared_ptr<const std::vector<TextRun>> paintedLines(const PreparedPage& page, const PreparedItem& it);
// True when the item's paragraphs are its lines (nothing to wrap or cut).
bool paintsAsStored(const PreparedPage& page, const PreparedItem& it);

}  // namespace reports
