// The twelve entry points of libCDulvar.so. Each body runs in one guard, so no
// exception reaches the host.
#include "host/cdulvar.h"

#include "host/plugin.h"
#include "host/session.h"

#include <memory>

namespace {

QString fromHost(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

struct BstrFree {
    void operator()(char16_t* s) const noexcept { SysFreeString(s); }
};
using OwnedBstr = std::unique_ptr<char16_t, BstrFree>;

// The library's own copy of a host BSTR (an empty string for a null one).
OwnedBstr copyOf(BSTR s) {
    OwnedBstr copy(SysAllocStringLen(s, SysStringLen(s)));
    if (!copy) throw std::bad_alloc();
    return copy;
}

QString fromBstr(const OwnedBstr& s) {
    return QString::fromUtf16(s.get(), qsizetype(SysStringLen(s.get())));
}

std::uint32_t load(const QString (&hostStrings)[8]) {
    // The session's parameters belong to the Qt application: it comes first.
    host::ensureApplication();
    session::storeHostStrings(session::current(), hostStrings);
    return host::createObjects();
}

void storeBstr(BSTR* result, const char16_t* value) {
    if (!result) return;
    BSTR fresh = SysAllocString(value);
    if (!fresh) throw std::bad_alloc();
    SysFreeString(*result);
    *result = fresh;
}

}  // namespace

extern "C" {

uint32_t ZorLoadDllW(int32_t, const char16_t* s2, const char16_t* s3, const char16_t* s4, const char16_t* s5,
                     const char16_t* s6, const char16_t* s7, const char16_t* s8, const char16_t* s9) {
    return host::guarded<std::uint32_t>(0, [&] {
        const QString h[8] = {fromHost(s2), fromHost(s3), fromHost(s4), fromHost(s5),
                              fromHost(s6), fromHost(s7), fromHost(s8), fromHost(s9)};
        return load(h);
    });
}

uint32_t ZorLoadDll(int32_t, BSTR s2, BSTR s3, BSTR s4, BSTR s5, BSTR s6, BSTR s7, BSTR s8, BSTR s9) {
    return host::guarded<std::uint32_t>(0, [&] {
        // Own copies on entry, freed on return; the host's strings are not touched.
        const OwnedBstr c[8] = {copyOf(s2), copyOf(s3), copyOf(s4), copyOf(s5),
                                copyOf(s6), copyOf(s7), copyOf(s8), copyOf(s9)};
        QString h[8];
        for (int i = 0; i < 8; ++i) h[i] = fromBstr(c[i]);
        return load(h);
    });
}

void ZorUnLoadDll(void) {
    host::guarded([] { host::destroyObjects(); });
}

void getServerGuidNet(BSTR* result) {
    host::guarded([&] { storeBstr(result, session::kServerGUIDNet); });
}

void getServerNameNet(BSTR* result) {
    host::guarded([&] { storeBstr(result, session::kServerNameNet); });
}

void getServerPublicT(BSTR* result) {
    host::guarded([&] { storeBstr(result, session::kPublicKeyToken); });
}

void getServerGuidNetW(const char16_t** result) {
    if (result) *result = session::kServerGUIDNet;
}

void getServerNameNetW(const char16_t** result) {
    if (result) *result = session::kServerNameNet;
}

void getServerPublicTW(const char16_t** result) {
    if (result) *result = session::kPublicKeyToken;
}

void CambiarAltura(int32_t alto) {
    host::guarded([&] { host::cambiarAltura(alto); });
}

void CambiarTamano(int32_t alto, int32_t ancho) {
    host::guarded([&] { host::cambiarTamano(alto, ancho); });
}

void CambiarTamanoW(const char16_t* alto, const char16_t* ancho) {
    host::guarded([&] { host::cambiarTamano(fromHost(alto), fromHost(ancho)); });
}

}  // extern "C"
