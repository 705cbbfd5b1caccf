/*
 * Turns a month number into its Spanish name through a constant table, and leaves splitting a date
 * to the rtl functions.
 */
#include "support/meses.h"

#include "platform/rtl/datetime.h"

#include <array>

namespace support {

namespace {
struct Mes {
    const char16_t* completo;
    const char16_t* corto;
};
// The order matters: the month number minus one is the index.
constexpr std::array<Mes, 12> kMeses{{
    {u"ENERO", u"ENE"},
    {u"FEBRERO", u"FEB"},
    {u"MARZO", u"MAR"},
    {u"ABRIL", u"ABR"},
    {u"MAYO", u"MAY"},
    {u"JUNIO", u"JUN"},
    {u"JULIO", u"JUL"},
    {u"AGOSTO", u"AGO"},
    {u"SEPTIEMBRE", u"SEP"},
    {u"OCTUBRE", u"OCT"},
    {u"NOVIEMBRE", u"NOV"},
    {u"DICIEMBRE", u"DIC"},
}};
}  // namespace

QString NombreMes(int pInMes, const QString& pStTipo) {
    // Keeps the index below within 0..11, since operator[] does not check it.
    if (pInMes < 1 || pInMes > 12) return {};
    const Mes& m = kMeses[std::size_t(pInMes - 1)];
    // The match is exact and case-sensitive, so "c" or an empty type with month 9 gives "SEP".
    return QString::fromUtf16(pStTipo == QStringLiteral("C") ? m.completo : m.corto);
}

int AnioDeFecha(rtl::TDateTime pDtFecha) { return rtl::yearOf(pDtFecha); }
int MesDeFecha(rtl::TDateTime pDtFecha) { return rtl::monthOf(pDtFecha); }

}  // namespace support
