#include "Platform/ThreadCheck.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ombrel::platform {

namespace {

// Initialised while the process starts, before `main`, so on the thread that starts it.
const std::thread::id kMainThread = std::this_thread::get_id();

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == kMainThread; }

void threadCheckFailed(const char* expectedThread, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: not on %s\n", file, line, expectedThread);
    std::abort();
}

}  // namespace ombrel::platform
