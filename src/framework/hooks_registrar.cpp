// Runs when the plug-in is loaded into the host: the reconcile dialog, the
// report engine's print and save dialogs and the entry points' error box go
// through the component layer's modal service, like every other window; and
// the load learns of a termination the start-up requested.
#include "host/plugin.h"
#include "platform/vcl/application.h"
#include "platform/vcl/hooks.h"

namespace {
struct InstallComponentHooks {
    InstallComponentHooks() {
        vcl::installHooks();
        host::setMessageHook(vcl::hostMessageHook());
        host::setTerminationProbe({[] { vcl::application().resetTerminated(); },
                                   [] { return vcl::application().terminated(); }});
    }
};
const InstallComponentHooks installComponentHooks;
}  // namespace
