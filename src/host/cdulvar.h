#ifndef ZOR_CDULVAR_H
#define ZOR_CDULVAR_H
/*
 * The whole external interface of libCDulvar.so: the entry points that the
 * suite's menu program (the host) calls. C linkage; every call is made on the
 * host's user-interface thread, one at a time.
 *
 * Calling order: one load, any number of resize calls, one unload. The six
 * server-identity functions may be called at any time, loaded or not.
 *
 * Ownership of texts:
 *  - ZorLoadDllW copies every host string during the call; the host keeps and
 *    frees its own buffers.
 *  - ZorLoadDll copies its eight BSTR arguments on entry and frees the copies
 *    before returning; the host's BSTRs stay the host's.
 *  - getServerGuidNet, getServerNameNet, getServerPublicT free the BSTR the
 *    caller's variable holds (if any) and store a newly allocated copy, which
 *    the caller then owns (free it with SysFreeString of libzorbstr.so).
 *  - getServerGuidNetW, getServerNameNetW, getServerPublicTW store the address
 *    of a constant inside the library: valid while the library is loaded, never
 *    to be freed or changed.
 *  - CambiarTamanoW reads its two texts during the call only.
 *
 * No C++ exception leaves any of these functions: a failure is shown to the
 * user and the function returns (the loads then answer 0).
 */
#include <stdint.h>

#include "platform/bstr/zorbstr.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CDULVAR_API __attribute__((visibility("default")))
#else
#define CDULVAR_API
#endif

/* Argument 1 is ignored; s2..s9 are host strings 2 to 9. Answers the native
 * window id of the parameter form truncated to 32 bits, 0 on failure. */
CDULVAR_API uint32_t ZorLoadDllW(int32_t a1, const char16_t* s2, const char16_t* s3, const char16_t* s4,
                                 const char16_t* s5, const char16_t* s6, const char16_t* s7,
                                 const char16_t* s8, const char16_t* s9);
CDULVAR_API uint32_t ZorLoadDll(int32_t a1, BSTR s2, BSTR s3, BSTR s4, BSTR s5, BSTR s6, BSTR s7, BSTR s8,
                                BSTR s9);
CDULVAR_API void ZorUnLoadDll(void);

CDULVAR_API void getServerGuidNet(BSTR* result);
CDULVAR_API void getServerNameNet(BSTR* result);
CDULVAR_API void getServerPublicT(BSTR* result);
CDULVAR_API void getServerGuidNetW(const char16_t** result);
CDULVAR_API void getServerNameNetW(const char16_t** result);
CDULVAR_API void getServerPublicTW(const char16_t** result);

/* Maximum height of the parameter form := Alto - 18 pixels. */
CDULVAR_API void CambiarAltura(int32_t alto);
/* Maximum height := Alto - 18, maximum width := Ancho - 2 pixels. */
CDULVAR_API void CambiarTamano(int32_t alto, int32_t ancho);
/* As CambiarTamano, with both values as decimal texts. */
CDULVAR_API void CambiarTamanoW(const char16_t* alto, const char16_t* ancho);

/* Function types, for hosts that look the entry points up by name. */
typedef uint32_t (*ZorLoadDllWFn)(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                  const char16_t*, const char16_t*, const char16_t*, const char16_t*);
typedef uint32_t (*ZorLoadDllFn)(int32_t, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR);
typedef void (*ZorUnLoadDllFn)(void);
typedef void (*ZorGetServerBstrFn)(BSTR*);
typedef void (*ZorGetServerWFn)(const char16_t**);
typedef void (*CambiarAlturaFn)(int32_t);
typedef void (*CambiarTamanoFn)(int32_t, int32_t);
typedef void (*CambiarTamanoWFn)(const char16_t*, const char16_t*);

#ifdef __cplusplus
}
#endif

#endif /* ZOR_CDULVAR_H */
