#include "Platform/Log.h"

#include "Platform/LogRedaction.h"

#include <cstdio>
#include <mutex>

namespace ombrel::platform {

namespace {
std::mutex gLogMutex;
std::function<void(std::string_view)> gSink;
bool gQuiet = false;

void writeLogLine(std::string_view message) {
    std::lock_guard lock(gLogMutex);
    if (!gQuiet) {
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
    }
    if (gSink) gSink(message);
}

}  // namespace

void logLine(std::string_view message) {
    if (LogRedaction::needsNoRedaction(message)) return writeLogLine(message);
    writeLogLine(LogRedaction::redactAddresses(message));
}

void logDetailLine(std::string_view message) { writeLogLine(message); }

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
