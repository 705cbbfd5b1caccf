#pragma once
// How the notes print library reads the notes it prints. The notes form
// passes, as the print call's server argument, the text "zornota-lector:"
// followed by the address (hexadecimal) of a ZorNotaLector that lives for
// the duration of the call. The library runs the notes query text it was
// given through it and receives every value of every row: the form binds
// the query's parameters as its notes data set has them. Plain C, so that
// the library needs nothing of the plug-in.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZorNotaCelda)(void* destino, int fila, int columna, const char16_t* nombre, const char16_t* valor);

typedef struct ZorNotaLector {
    int version;  // 1
    void* contexto;
    // Runs `sql`; calls `celda` for every value, row by row (0-based), with
    // the column's name and the value as text (null: an empty text). Returns
    // 0 on success, else a nonzero code (nothing more is called).
    int (*abrir)(void* contexto, const char16_t* sql, ZorNotaCelda celda, void* destino);
} ZorNotaLector;

#define ZORNOTA_LECTOR_PREFIJO "zornota-lector:"

#ifdef __cplusplus
}
#endif
