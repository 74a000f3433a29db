/*
 * Runs work at a lowered thread priority. `runAtBackgroundPriority` starts a thread, lowers it,
 * runs the job there and blocks until it ends, passing on what the job threw.
 */
#include "Platform/BackgroundPriority.h"

#include "Platform/Log.h"
#include "Platform/NamedThread.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace ombrel::platform {

/// Only the calling thread: `setpriority` with a thread id acts on that thread alone on
/// Linux.
void lowerCallingThread() {
    // A higher nice value means a lower priority, and `setpriority` sets an absolute value, so a
    // thread already at 10 would otherwise be asked to rise to 5.
    if (currentThreadNice() >= kBackgroundNice) return;
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    if (setpriority(PRIO_PROCESS, self, kBackgroundNice) != 0)
        logLine(std::string("⚠️ Could not lower a background thread's priority: ") + std::strerror(errno));
}

int currentThreadNice() {
    // -1 is a valid nice value as well as the error result, so only a cleared `errno` tells them
    // apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? nice : 0;
}

void runAtBackgroundPriority(const std::function<void()>& job) {
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = startThread("background", [&] {
            lowerCallingThread();
            try {
                job();
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // and thrown again after the join.
                failure = std::current_exception();
            }
        });
    } catch (const std::system_error& error) {
        logLine(std::string("⚠️ Could not start a background thread, running at normal priority: ") + error.what());
        job();
        return;
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ombrel::platform
