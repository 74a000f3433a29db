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

}  // namespace ombrel::platform

#ifdef NDEBUG
#define OMBREL_ASSERT_THREAD(onExpectedThread, expectedThread) ((void)0)
#else
#define OMBREL_ASSERT_THREAD(onExpectedThread, expectedThread) \
    ((onExpectedThread) ? (void)0 : ::ombrel::platform::threadCheckFailed(expectedThread, __FILE__, __LINE__))
#endif
#define OMBREL_ASSERT_MAIN_THREAD() OMBREL_ASSERT_THREAD(::ombrel::platform::isMainThread(), "the main thread")
