#ifndef ZORCOMPANIONS_H
#define ZORCOMPANIONS_H
/*
 * The suite's companion libraries, loaded by their Windows names
 * (os::loadLibrary("ZorParams.dll") finds libZorParams.so) and looked up by
 * function name. C linkage; UTF-16 strings.
 *
 * String rules, the same in all four libraries:
 *  - An argument of type const char16_t* is a NUL-terminated UTF-16 text that
 *    the caller owns; the library reads it during the call only. A null
 *    pointer is an empty text.
 *  - A result of type BSTR* (string result through the caller's variable): the
 *    library frees the BSTR the variable holds (if any, with SysFreeString of
 *    libzorbstr.so) and stores a newly allocated one, which the caller owns.
 *  - Window handles are native window ids (QWidget::winId); 0 is none.
 */
#include <stdint.h>

#include "platform/bstr/zorbstr.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZORCOMPANION_API __attribute__((visibility("default")))
#else
#define ZORCOMPANION_API
#endif

/* ---- ZorParams.dll: the menu's hand-off text ----
 * The text lives in a per-user file of the user's runtime folder
 * ($XDG_RUNTIME_DIR/ZorParams.txt), replaced atomically, so that the menu and
 * the program see it whether they run in one process or in two. */

/* The text the menu left for the starting program; empty when none. */
ZORCOMPANION_API void GetParams(BSTR* result);
/* Stores the text as the new parameter text; an empty text consumes it. */
ZORCOMPANION_API void SetParams(const char16_t* text);

typedef void (*ZorGetParamsFn)(BSTR*);
typedef void (*ZorSetParamsFn)(const char16_t*);

/* ---- ZorError.dll: the suite's error dialog ---- */

/* Error kinds: "R" out of resources, "D" database error, "C" conversion error,
 * "X" any other error, "G" no error object. The error object travels as its
 * class name and message (both empty for "G"). */
ZORCOMPANION_API void PGnMostrarError(uintptr_t window, const char16_t* title, const char16_t* kind,
                                      const char16_t* errorClass, const char16_t* errorMessage, int32_t flag);

typedef struct ZorErrorInfo {
    uintptr_t window;
    const char16_t* title;
    const char16_t* kind;
    const char16_t* errorClass;
    const char16_t* errorMessage;
    int32_t flag;
} ZorErrorInfo;
/* Receives the calls of PGnMostrarError instead of the dialog (tests, or a
 * program that shows errors its own way); the texts are valid during the call
 * only. A null hook brings the dialog back. */
typedef void (*ZorErrorHook)(const ZorErrorInfo* info, void* context);
ZORCOMPANION_API void ZorErrorSetHook(ZorErrorHook hook, void* context);

typedef void (*ZorMostrarErrorFn)(uintptr_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                  int32_t);
typedef void (*ZorErrorSetHookFn)(ZorErrorHook, void*);

/* ---- zorsrlocal.dll: program updates ----
 * Brings a program up to date before it is launched. This library checks that
 * the program file (command) exists and records the call; it never fails. */
ZORCOMPANION_API void actprogserv(const char16_t* program, const char16_t* second, const char16_t* command);
/* Number of actprogserv calls so far in this process; with non-null
 * arguments, the last call's texts and whether its command file existed. */
ZORCOMPANION_API int32_t ZorSrLocalLastCall(BSTR* program, BSTR* second, BSTR* command, int32_t* exists);

typedef void (*ZorActProgServFn)(const char16_t*, const char16_t*, const char16_t*);
typedef int32_t (*ZorSrLocalLastCallFn)(BSTR*, BSTR*, BSTR*, int32_t*);

/* ---- ZorNota.dll: printing a note ----
 * Prints the notes that the notes query text selects (each note's subject,
 * dates, alert, lines and free text), read through the reader that the server
 * argument names (see notes/zornotalector.h; any other server text prints the
 * heading and says the notes could not be read): to the PDF file named by the
 * environment variable ZOR_NOTA_PDF when it is set, else to the default
 * printer (nothing happens when there is none). No result. */
ZORCOMPANION_API void PImprimirNota(uintptr_t appWindow, const char16_t* server, const char16_t* user,
                                    const char16_t* formName, const char16_t* fieldName,
                                    const char16_t* fieldContent, const char16_t* aliasName,
                                    const char16_t* notesSql);

typedef void (*ZorImprimirNotaFn)(uintptr_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                  const char16_t*, const char16_t*, const char16_t*);

#ifdef __cplusplus
}
#endif

#endif /* ZORCOMPANIONS_H */
