#pragma once
// Points the hooks of the other platform layers at the modal service: the
// reconcile dialog of platform/db and the print and save dialogs of the
// report engine. Call once at start-up (the plug-in) or in a test's set-up.
#include <QString>

#include <functional>

namespace vcl {

void installHooks();
void uninstallHooks();

// A message hook for the entry points (host::setMessageHook takes it): the
// title and text become an error message box through the modal service.
std::function<void(const QString& title, const QString& text)> hostMessageHook();

}  // namespace vcl
