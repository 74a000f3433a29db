#include "Platform/Log.h"

#include <cstdio>
#include <mutex>

namespace ombrel::platform {

namespace {
std::mutex gLogMutex;
std::function<void(std::string_view)> gSink;
bool gQuiet = false;
}  // namespace

void logLine(std::string_view message) {
    std::lock_guard lock(gLogMutex);
    if (!gQuiet) {
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
    }
    if (gSink) gSink(message);
}

std::function<void(std::string_view)> setLogSinkForTesting(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(gLogMutex);
    auto previous = std::move(gSink);
    gSink = std::move(sink);
    return previous;
}

void setLogQuietForTesting(bool quiet) {
    std::lock_guard lock(gLogMutex);
    gQuiet = quiet;
}

}  // namespace ombrel::platform
