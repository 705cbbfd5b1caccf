// Runs when the plug-in is loaded into the host: the reconcile dialog, the
// report engine's print and save dialogs and the entry points' error box go
// through the component layer's modal service, like every other window.
#include "host/plugin.h"
#include "platform/vcl/hooks.h"

namespace {
struct InstallComponentHooks {
    InstallComponentHooks() {
        vcl::installHooks();
        host::setMessageHook(vcl::hostMessageHook());
    }
};
const InstallComponentHooks installComponentHooks;
}  // namespace
