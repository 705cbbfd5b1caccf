#pragma once
// The one guard of event handlers: no exception crosses Qt's event loop.
#include <QObject>

#include <exception>
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vcl {

// Runs handler. rtl::EAbort is swallowed silently; every other exception
// (rtl::Exception, std::exception, anything) is handed to
// Application::handleException(sender, ...), which calls the application's
// OnException or, without one, shows the error's text. Never throws.
void guard(const std::function<void()>& handler, QObject* sender = nullptr) noexcept;

namespace detail {
template <class F, class Tuple, std::size_t... I>
constexpr bool invocablePrefix(std::index_sequence<I...>) {
    return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>;
}
template <class> inline constexpr bool alwaysFalse = false;
// Calls f with the longest prefix of the arguments it accepts (a signal's
// trailing arguments, and Qt's private-signal tag, may be left out).
template <std::size_t N, class F, class Tuple>
void invokePrefix(F& f, Tuple& t) {
    if constexpr (invocablePrefix<F, Tuple>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>) { std::invoke(f, std::get<I>(t)...); }
        (std::make_index_sequence<N>{});
    } else if constexpr (N == 0) {
        static_assert(alwaysFalse<F>, "the handler cannot take the signal's arguments");
    } else {
        invokePrefix<N - 1>(f, t);
    }
}
template <class F, class... Args>
void invokeLoose(F& f, Args&&... args) {
    auto t = std::forward_as_tuple(std::forward<Args>(args)...);
    invokePrefix<sizeof...(Args)>(f, t);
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
