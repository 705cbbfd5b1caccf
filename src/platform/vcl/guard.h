#pragma once
// The one guard of event handlers: no exception crosses Qt's event loop.
#include <QObject>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace vcl {

// Runs handler. rtl::EAbort is swallowed silently; every other exception
// (rtl::Exception, std::exception, anything) is handed to
// Application::handleException(sender, ...), which calls the application's
// OnException or, without one, shows the error's text. Never throws.
void guard(const std::function<void()>& handler, QObject* sender = nullptr) noexcept;

namespace detail {
template <class F, class... Args>
void invokeLoose(F& f, Args&&... args) {
    if constexpr (std::is_invocable_v<F&, Args...>)
        std::invoke(f, std::forward<Args>(args)...);
    else
        std::invoke(f);
}
}  // namespace detail

// connect() through the guard. The handler takes the signal's arguments or
// none. The connection lives as long as `context` (the sender by default).
template <class Sender, class Signal, class F>
QMetaObject::Connection connectGuarded(Sender* sender, Signal signal, const QObject* context, F handler) {
    return QObject::connect(sender, signal, context, [handler = std::move(handler), sender](auto&&... args) mutable {
        guard([&] { detail::invokeLoose(handler, std::forward<decltype(args)>(args)...); }, sender);
    });
}
template <class Sender, class Signal, class F>
QMetaObject::Connection connectGuarded(Sender* sender, Signal signal, F handler) {
    return connectGuarded(sender, signal, sender, std::move(handler));
}

// Runs an event member (std::function) through the guard when it is set.
template <class Fn, class... Args>
void fire(const Fn& event, QObject* sender, Args&&... args) noexcept {
    if (!event) return;
    guard([&] { event(std::forward<Args>(args)...); }, sender);
}

}  // namespace vcl

// Wraps a handler body: VCL_GUARD(this, { ... });
#define VCL_GUARD(sender, ...) ::vcl::guard([&] __VA_ARGS__, sender)
