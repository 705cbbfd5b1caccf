#pragma once
// The arithmetic of the process progress window, apart from the window: the
// colour of the main bar as the work advances, and the two time texts.
#include "platform/rtl/variant.h"

#include <QString>

#include <cstdint>

namespace support {

// Colour of the main bar: it starts pure green, turns yellow over the first
// half of the items (red rises) and red over the second (green falls).
struct ColorAvance {
    double rojo = 0.0;
    double verde = 255.0;
    double paso = 0.0;  // 255 divided by half the number of items (0 for none)

    // Fresh colour for a run of `items` items.
    static ColorAvance paraItems(int items);
    // One item more: `posicion` of `maximo` items done (the position after the step).
    void avanzar(int posicion, int maximo);
    // Red and green truncated to whole numbers, blue 0.
    int rojoEntero() const;
    int verdeEntero() const;
};

// Milliseconds from a date-time difference (days), rounded.
std::int64_t milisegundos(rtl::TDateTime dias);
// "<minutes>m:<seconds>s:<milliseconds>ms", plain numbers, hours dropped.
QString textoUltimoTiempo(rtl::TDateTime dias);
// h"h":nn"m":ss"s" of the difference, whole days dropped.
QString textoTiempoTranscurrido(rtl::TDateTime dias);

}  // namespace support
