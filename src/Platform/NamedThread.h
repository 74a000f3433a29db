#pragma once

// Every thread the program starts carries a name the OS shows (top -H, gdb, perf,
// crash reports). Start threads through `startThread` / `startJThread`, or name a
// thread from its own body with `nameCurrentThread`.
//
// Names are at most 15 characters (Linux's limit): lower case, words joined by a hyphen,
// what the thread does ("map-store", "http-client"). A longer name is cut.

#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace ombrel::platform {

/// The longest name the OS keeps for a thread.
inline constexpr std::size_t kMaxThreadNameLength = 15;

/// `name` cut to what the OS keeps.
std::string osThreadName(std::string_view name);

/// Names the calling thread.
void nameCurrentThread(std::string_view name);

/// The calling thread's name as the OS holds it (empty when it cannot be read).
std::string currentThreadName();

/// Starts `body` on a new thread named `name`.
template <typename F>
std::thread startThread(std::string_view name, F&& body) {
    return std::thread([name = osThreadName(name), body = std::forward<F>(body)]() mutable {
        nameCurrentThread(name);
        body();
    });
}

/// Starts `body(std::stop_token)` on a new joining thread named `name`.
template <typename F>
std::jthread startJThread(std::string_view name, F&& body) {
    return std::jthread([name = osThreadName(name), body = std::forward<F>(body)](std::stop_token stop) mutable {
        nameCurrentThread(name);
        body(std::move(stop));
    });
}

}  // namespace ombrel::platform
