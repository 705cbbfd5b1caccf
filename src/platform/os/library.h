#pragma once
// Loading a companion library by its Windows name: "ZorParams.dll" is looked
// for as "libZorParams.so" (case kept) in env ZOR_LIB_DIR, then in the folder
// of the module holding this code (the plug-in or the executable), then on the
// normal dlopen search path. A name with a "/" is loaded as the path it is.
#include <QString>

namespace os {

using LibHandle = void*;

// nullptr on failure; lastLoadError() then tells why.
LibHandle loadLibrary(const QString& windowsName);
// nullptr when the library has no such export (lastLoadError() tells why).
void* getProcAddress(LibHandle lib, const char* name);
void freeLibrary(LibHandle lib);
QString lastLoadError();
// "ZorParams.dll" -> "libZorParams.so".
QString libraryFileName(const QString& windowsName);

}  // namespace os
