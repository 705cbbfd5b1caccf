#ifndef ZORBSTR_H
#define ZORBSTR_H
/*
 * Length-prefixed UTF-16 strings of the system string allocator (BSTR).
 *
 * Layout of one string in memory:
 *
 *     [uint32_t byte length][UTF-16 code units ...][u'\0']
 *                           ^ the BSTR points here
 *
 * The prefix holds the length in bytes of the text, not counting the
 * terminating NUL; the text is always NUL-terminated, so a BSTR can be read
 * as a plain UTF-16 C string too (it may contain embedded NULs, then only
 * SysStringLen tells its true length).
 *
 * A null BSTR is a valid empty string for every reader.  Every BSTR that
 * SysAllocString or SysAllocStringLen hands out belongs to the caller, who
 * releases it with SysFreeString.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZORBSTR_API __attribute__((visibility("default")))
#else
#define ZORBSTR_API
#endif

typedef char16_t* BSTR;

/* A copy of the NUL-terminated text; null for a null argument or when memory runs out. */
ZORBSTR_API BSTR SysAllocString(const char16_t* text);
/* A string of len code units copied from text (zero-filled when text is null); null when memory runs out. */
ZORBSTR_API BSTR SysAllocStringLen(const char16_t* text, uint32_t len);
/* Releases a string; a null argument does nothing. */
ZORBSTR_API void SysFreeString(BSTR s);
/* Length in code units; 0 for a null string. */
ZORBSTR_API uint32_t SysStringLen(BSTR s);
/* Length in bytes as stored in the prefix; 0 for a null string. */
ZORBSTR_API uint32_t SysStringByteLen(BSTR s);

#ifdef __cplusplus
}
#endif

#endif /* ZORBSTR_H */
