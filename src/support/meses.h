#pragma once
// Spanish month names of the reports, and the year and month of a date.
#include "platform/rtl/variant.h"

#include <QString>

namespace support {

// For pStTipo "C" the full upper-case name ("ENERO"), for any other letter the
// three-letter abbreviation ("ENE"); a month outside 1..12 gives "".
QString NombreMes(int pInMes, const QString& pStTipo);
// Year and month (1..12) of a date-time.
int AnioDeFecha(rtl::TDateTime pDtFecha);
int MesDeFecha(rtl::TDateTime pDtFecha);

}  // namespace support
