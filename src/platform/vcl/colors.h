#pragma once
// Colour values of the runtime: 32-bit numbers in BGR order (0x00BBGGRR), or a
// system colour (0xFF000000 | index) resolved to a fixed classic palette.
#include <QColor>
#include <QString>

#include <cstdint>

namespace vcl {

using TColor = std::int32_t;

constexpr TColor sysColor(int index) { return static_cast<TColor>(0xFF000000u | std::uint32_t(index)); }

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                        clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                        clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                        clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF,
                        clMedGray = 0xA4A0A0, clLtGray = 0xC0C0C0, clDkGray = 0x808080;
inline constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;
inline constexpr TColor clScrollBar = sysColor(0), clBackground = sysColor(1), clActiveCaption = sysColor(2),
                        clInactiveCaption = sysColor(3), clMenu = sysColor(4), clWindow = sysColor(5),
                        clWindowFrame = sysColor(6), clMenuText = sysColor(7), clWindowText = sysColor(8),
                        clCaptionText = sysColor(9), clActiveBorder = sysColor(10), clInactiveBorder = sysColor(11),
                        clAppWorkSpace = sysColor(12), clHighlight = sysColor(13), clHighlightText = sysColor(14),
                        clBtnFace = sysColor(15), clBtnShadow = sysColor(16), clGrayText = sysColor(17),
                        clBtnText = sysColor(18), clInactiveCaptionText = sysColor(19), clBtnHighlight = sysColor(20),
                        cl3DDkShadow = sysColor(21), cl3DLight = sysColor(22), clInfoText = sysColor(23),
                        clInfoBk = sysColor(24);

// The colour as painted; clNone and clDefault give an invalid QColor.
QColor toQColor(TColor c);
// The runtime value of an opaque colour (BGR order, never a system colour).
TColor fromQColor(const QColor& c);
// "clRed", "clInfoBk" ... for the named values, else "$" and eight hexadecimal digits ("$0006FFFF").
QString colorToString(TColor c);
// Accepts the names, "$" hexadecimal and decimal; rtl::EConvertError
// "'<text>' is not a valid integer value" otherwise.
TColor stringToColor(const QString& text);
// Same, answering false instead of raising.
bool identToColor(const QString& text, TColor& out);

}  // namespace vcl
