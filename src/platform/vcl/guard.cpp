/*
 * Runs a handler and hands whatever it throws to the application's exception handling instead of
 * the caller.
 */
#include "platform/vcl/guard.h"

#include "platform/vcl/application.h"

namespace vcl {

void guard(const std::function<void()>& handler, QObject* sender) noexcept {
    if (!handler) return;
    try {
        handler();
    } catch (...) {
        Application::instance().handleException(sender, std::current_exception());
    }
}

}  // namespace vcl
