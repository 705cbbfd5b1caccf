/*
 * Computes the progress bar's colour and the time texts without touching a window. paraItems must
 * come first, since avanzar moves red or green by the step it sets.
 */
#include "support/avance.h"

#include "platform/rtl/datetime.h"

#include <algorithm>
#include <cmath>

namespace support {

ColorAvance ColorAvance::paraItems(int items) {
    ColorAvance c;
    // For 10 items the step is 255 / 5 = 51: positions 1 to 5 raise red to 255, and 6 to 10 lower
    // green to 0.
    c.paso = items == 0 ? 0.0 : 255.0 / (double(items) / 2.0);
    return c;
}

void ColorAvance::avanzar(int posicion, int maximo) {
    // With no items announced every step counts as past the half.
    const bool segundaMitad = maximo <= 0 || double(posicion) / double(maximo) > 0.5;
    if (segundaMitad) verde = std::max(0.0, verde - paso);
    else
        rojo = std::min(255.0, rojo + paso);
}

int ColorAvance::rojoEntero() const { return int(std::trunc(rojo)); }
int ColorAvance::verdeEntero() const { return int(std::trunc(verde)); }

std::int64_t milisegundos(rtl::TDateTime dias) { return std::llround(dias * 86400000.0); }

QString textoUltimoTiempo(rtl::TDateTime dias) {
    // A negative difference becomes zero. 3,725,250 ms gives "2m:5s:250ms".
    const std::int64_t ms = std::max<std::int64_t>(0, milisegundos(dias));
    return QStringLiteral("%1m:%2s:%3ms").arg((ms / 60000) % 60).arg((ms / 1000) % 60).arg(ms % 1000);
}

QString textoTiempoTranscurrido(rtl::TDateTime dias) {
    const double d = std::max(0.0, dias);
    return rtl::formatDateTime(QStringLiteral("h\"h\":nn\"m\":ss\"s\""), d - std::floor(d));
}

}  // namespace support
