// Makes the plug-in's load give the list-of-values window the real query
// button: with Tag other than 0 the window opens the criteria dialog first.
#include "controls/captura.h"
#include "qbe/ksdbqbe.h"

namespace {
struct RegisterCapturaQbe {
    RegisterCapturaQbe() { controls::setCapturaQbeFactory(controls::CapturaQbeAdapter<qbe::TKSDBQbe>::factory()); }
};
const RegisterCapturaQbe registerCapturaQbe;
}  // namespace
