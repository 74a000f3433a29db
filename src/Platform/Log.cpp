#include "Platform/Log.h"

#include "Platform/LogRedaction.h"
#include "Platform/LogRepeatFolder.h"
#include "Platform/LogSourceBudget.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ombrel::platform {

namespace {
std::mutex gLogMutex;
std::function<void(std::string_view, LogKind)> gSink;
std::function<void(std::string_view)> gOutput;
bool gQuiet = false;

void writeOut(std::string_view line) {
    if (gOutput) return gOutput(line);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

void flushAtExit() { flushLog(); }

// What reaches the log's output, under gLogMutex. Never destroyed: a line logged while
// the program ends still finds it, and the count of a run is written at exit.
LogRepeatFolder& folder() {
    static auto* made = new LogRepeatFolder(writeOut);
    static const bool flushRegistered = std::atexit(flushAtExit) == 0;
    (void)flushRegistered;
    return *made;
}

void writeFolded(std::string_view line) { folder().write(line, LogRepeatFolder::Clock::now()); }

// Each site's lines of the default log, bounded over time before they are folded.
LogSourceBudget& budget() {
    static auto* made = new LogSourceBudget(writeFolded);
    return *made;
}

bool detailLogOn() {
    static const bool on = detailLogRequested(std::getenv("OMBREL_DETAIL_LOG"));
    return on;
}

void writeLogLine(std::string_view message, LogKind kind, bool toStandardError = true) {
    std::lock_guard lock(gLogMutex);
    if (toStandardError && (gOutput || !gQuiet)) {
        // Whoever turned the detailed log on wants every line.
        if (kind == LogKind::standard && !detailLogOn()) budget().write(message, LogSourceBudget::Clock::now());
        else writeFolded(message);
    }
    if (gSink) gSink(message, kind);
}

}  // namespace

void logLine(std::string_view message) {
    if (LogRedaction::needsNoRedaction(message)) {
        if (message.size() <= kMaxLogLineBytes) return writeLogLine(message, LogKind::standard);
        return writeLogLine(LogRedaction::boundedLine(message, kMaxLogLineBytes), LogKind::standard);
    }
    writeLogLine(LogRedaction::boundedLine(LogRedaction::redactAddresses(message), kMaxLogLineBytes),
                 LogKind::standard);
}

bool detailLogRequested(const char* value) {
    return value && *value && std::string_view(value) != "0";
}

bool detailLogEnabled() { return detailLogOn(); }

void logDetailLine(std::string_view message) {
    // A test's sink sees every line, whatever reaches standard error.
    if (message.size() <= kMaxDetailLogLineBytes) return writeLogLine(message, LogKind::detail, detailLogOn());
    writeLogLine(LogRedaction::boundedLine(message, kMaxDetailLogLineBytes), LogKind::detail, detailLogOn());
}

void flushLog() {
    std::lock_guard lock(gLogMutex);
    budget().flush();
    folder().flush();
    std::fflush(stderr);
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
    // A count of lines kept from standard error is not written there later.
    if (quiet && !gOutput) {
        folder() = LogRepeatFolder(writeOut);
        budget() = LogSourceBudget(writeFolded);
    }
    gQuiet = quiet;
}

void setLogOutputForTesting(std::function<void(std::string_view)> output) {
    std::lock_guard lock(gLogMutex);
    gOutput = std::move(output);
    folder() = LogRepeatFolder(writeOut);
    budget() = LogSourceBudget(writeFolded);
}

}  // namespace ombrel::platform
