#include "Platform/Log.h"

#include "Platform/LogRedaction.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ombrel::platform {

namespace {
std::mutex gLogMutex;
std::function<void(std::string_view)> gSink;
bool gQuiet = false;

void writeLogLine(std::string_view message, bool toStandardError = true) {
    std::lock_guard lock(gLogMutex);
    if (toStandardError && !gQuiet) {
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

bool detailLogRequested(const char* value) {
    return value && *value && std::string_view(value) != "0";
}

void logDetailLine(std::string_view message) {
    static const bool detailLogOn = detailLogRequested(std::getenv("OMBREL_DETAIL_LOG"));
    // A test's sink sees every line, whatever reaches standard error.
    writeLogLine(message, detailLogOn);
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
