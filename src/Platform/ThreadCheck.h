#pragma once

// Debug-build checks that code runs on the thread that owns it. Release builds
// (NDEBUG) compile the checks away.
//
//   OMBREL_ASSERT_MAIN_THREAD();                         // the GLib main loop's thread
//   OMBREL_ASSERT_THREAD(worker.isWorkerThread(), "the save worker");

namespace ombrel::platform {

/// True on the thread that started the process (the one that runs the main loop).
bool isMainThread();
/// Logs which check failed and where, then aborts.
[[noreturn]] void threadCheckFailed(const char* expectedThread, const char* file, int line);

/// Whether this build stops at a failed check (debug builds) rather than carrying on.
#ifdef NDEBUG
inline constexpr bool kDebugChecks = false;
#else
inline constexpr bool kDebugChecks = true;
#endif

}  // namespace ombrel::platform

// Release builds still compile the condition, unevaluated, so that what compiles in a
// debug build compiles in a release build too (a name used only by a check stays used).
#ifdef NDEBUG
#define OMBREL_ASSERT_THREAD(onExpectedThread, expectedThread) ((void)sizeof(static_cast<bool>(onExpectedThread)))
#else
#define OMBREL_ASSERT_THREAD(onExpectedThread, expectedThread) \
    ((onExpectedThread) ? (void)0 : ::ombrel::platform::threadCheckFailed(expectedThread, __FILE__, __LINE__))
#endif
#define OMBREL_ASSERT_MAIN_THREAD() OMBREL_ASSERT_THREAD(::ombrel::platform::isMainThread(), "the main thread")
