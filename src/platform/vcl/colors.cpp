/*
 * Converts colour numbers to and from QColor and text. Both text directions search the same name
 * table before turning to digits, so a named value survives a round trip. System colours are
 * resolved through a fixed palette only in toQColor, and the way back from a QColor gives a plain
 * BGR number.
 */
#include "platform/vcl/colors.h"

#include "platform/rtl/exceptions.h"

#include <array>
#include <utility>

namespace vcl {
namespace {

struct NamedColor {
    TColor value;
    const char* name;
};

// Searched from the front, by value or by name. clLtGray and clDkGray have the numbers of clSilver
// and clGray, so they are written under those names.
constexpr std::array<NamedColor, 47> kNames{{
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
}};

// The classic desktop scheme, fixed so that pictures and exports do not
// depend on the desktop's theme. Values as 0xRRGGBB.
constexpr std::array<std::uint32_t, 25> kSystem{{
    0xC8C8C8,
    0x000000,
    0x99B4D1,
    0xBFCDDB,
    0xF0F0F0,
    0xFFFFFF,
    0x646464,
    0x000000,
    0x000000,
    0x000000,
    0xB4B4B4,
    0xF4F7FC,
    0xABABAB,
    0x0078D7,
    0xFFFFFF,
    0xF0F0F0,
    0xA0A0A0,
    0x6D6D6D,
    0x000000,
    0x000000,
    0xFFFFFF,
    0x696969,
    0xE3E3E3,
    0x000000,
    0xFFFFE1,
}};

}  // namespace

QColor toQColor(TColor c) {
    // Without this test the top byte would be ignored below, and clNone would paint as white and
    // clDefault as black.
    if (c == clNone || c == clDefault) return {};
    const auto u = std::uint32_t(c);
    if ((u & 0xFF000000u) == 0xFF000000u) {
        // The low bytes are the position in kSystem, whose entries are in RGB order, unlike
        // TColor. clHighlight is 0xFF00000D: index 13, 0x0078D7, QColor(0, 120, 215). An index
        // past the table, as in -1, gives an invalid colour.
        const auto idx = u & 0x00FFFFFFu;
        if (idx >= kSystem.size()) return {};
        const auto rgb = kSystem[idx];
        return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    }
    // Red is the lowest byte: clMaroon, 0x000080, becomes QColor(128, 0, 0).
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

TColor fromQColor(const QColor& c) {
    if (!c.isValid()) return clNone;
    // Alpha is dropped. The palette colour of clHighlight comes back as 0xD77800, no longer tied
    // to the system index.
    return TColor(std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16));
}

QString colorToString(TColor c) {
    for (const auto& n : kNames)
        if (n.value == c) return QString::fromLatin1(n.name);
    // The unsigned cast makes negative values print as eight digits without a sign: -1 gives
    // "$FFFFFFFF".
    return QStringLiteral("$%1").arg(std::uint32_t(c), 8, 16, QLatin1Char('0')).toUpper();
}

// Writes out only on success, so the caller's value survives a failed parse.
bool identToColor(const QString& text, TColor& out) {
    const QString t = text.trimmed();
    for (const auto& n : kNames)
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            out = n.value;
            return true;
        }
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    // Parsing in 64 bits lets both the signed and the unsigned spelling through: "-16777201" and
    // "$FF00000F" both give clBtnFace. Anything wider than 32 bits is refused instead of being
    // cut.
    if (!ok || v < -2147483648LL || v > 0xFFFFFFFFLL) return false;
    out = TColor(std::uint32_t(v));
    return true;
}

TColor stringToColor(const QString& text) {
    TColor c = clBlack;
    if (!identToColor(text, c))
        throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return c;
}

}  // namespace vcl
