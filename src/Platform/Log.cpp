#include "Platform/Log.h"

#include "Platform/LogRedaction.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ombrel::platform {

namespace {
std::mutex gLogMutex;
std::function<void(std::string_view, LogKind)> gSink;
bool gQuiet = false;

void writeLogLine(std::string_view message, LogKind kind, bool toStandardError = true) {
    std::lock_guard lock(gLogMutex);
    if (toStandardError && !gQuiet) {
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
    }
    if (gSink) gSink(message, kind);
}

}  // namespace

void logLine(std::string_view message) {
    if (LogRedaction::needsNoRedaction(message)) return writeLogLine(message, LogKind::standard);
    writeLogLine(LogRedaction::redactAddresses(message), LogKind::standard);
}

bool detailLogRequested(const char* value) {
    return value && *value && std::string_view(value) != "0";
}

void logDetailLine(std::string_view message) {
    static const bool detailLogOn = detailLogRequested(std::getenv("OMBREL_DETAIL_LOG"));
    // A test's sink sees every line, whatever reaches standard error.
    writeLogLine(message, LogKind::detail, detailLogOn);
}

std::function<void(std::string_view, LogKind)> setLogSinkForTesting(
    std::function<void(std::string_view, LogKind)> sink) {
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
