/*
 * Decides which navigation log lines pass and builds their text. The thresholds are read from the
 * defaults store on the first lookup and kept in one static table, published through an atomic
 * pointer so that later lookups take no lock. Formatting in emit is separate from the test in
 * enabled, so a caller can skip composing a message that would not be written.
 */
#include "Platform/NavigationLog.h"

#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/RawValueEnum.h"

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

// The number of strings here sizes the threshold table, which is indexed by enum value, so a new
// category needs its string here too.
constexpr auto kLogCategoryRawValues = rawValuesInOrder<LogCategory>("nav", "probe", "spa", "history", "page",
                                                                     "webview", "download", "restore");
constexpr std::size_t kCategoryCount = kLogCategoryRawValues.entries.size();

std::size_t indexOf(LogCategory category) { return static_cast<std::size_t>(category); }

struct Thresholds {
    std::array<LogLevel, kCategoryCount> levels{};
};

std::mutex gMutex;
// Null until the table is filled, then the address of gStorage.
std::atomic<const Thresholds*> gThresholds{nullptr};
Thresholds gStorage;

const Thresholds& thresholds() {
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the filled levels.
    if (const Thresholds* t = gThresholds.load(std::memory_order_acquire)) return *t;
    std::lock_guard lock(gMutex);
    // Another thread may have filled the table while this one waited for the lock.
    if (const Thresholds* t = gThresholds.load(std::memory_order_acquire)) return *t;
    auto& defaults = platform::DefaultsStore::standard();
    for (std::size_t i = 0; i < kCategoryCount; ++i) {
        const auto category = static_cast<LogCategory>(i);
        LogLevel level = LogLevel::info;
        const auto stored = defaults.value("ombrel.log." + std::string(logCategoryRaw(category)));
        // A string "3" or a fraction such as 3.5 is not an integer and leaves the level at info.
        if (stored && stored->is_number_integer()) {
            const long long raw = defaults.integerValue("ombrel.log." + std::string(logCategoryRaw(category)));
            // Tested before narrowing to int, where a large value such as 4294967296 could turn
            // into a valid level.
            if (raw >= 0 && raw <= 4)
                if (auto parsed = logLevelFromRaw(static_cast<int>(raw))) level = *parsed;
        }
        gStorage.levels[i] = level;
    }
    gThresholds.store(&gStorage, std::memory_order_release);
    return gStorage;
}

}  // namespace

std::optional<LogLevel> logLevelFromRaw(int raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<LogLevel>(raw);
}

char logLevelLetter(LogLevel level) {
    switch (level) {
        case LogLevel::error: return 'E';
        case LogLevel::warn: return 'W';
        case LogLevel::info: return 'I';
        case LogLevel::debug: return 'D';
        case LogLevel::trace: return 'T';
    }
    return '?';
}

std::optional<LogCategory> logCategoryFromRaw(std::string_view raw) { return kLogCategoryRawValues.fromRaw(raw); }

std::string_view logCategoryRaw(LogCategory category) { return kLogCategoryRawValues.raw(category); }

std::string_view logCategoryEmoji(LogCategory category) {
    switch (category) {
        case LogCategory::nav: return "\U0001F517";
        case LogCategory::probe: return "\U0001F52C";
        case LogCategory::spa: return "\U0001F504";
        case LogCategory::history: return "\u23EA";
        case LogCategory::page: return "\U0001F4DD";
        case LogCategory::webview: return "\U0001F5A5\uFE0F";
        case LogCategory::download: return "\U0001F4E5";
        case LogCategory::restore: return "\U0001F525";
    }
    return "";
}

LogLevel Log::threshold(LogCategory category) { return thresholds().levels[indexOf(category)]; }

bool Log::enabled(LogLevel level, LogCategory category) {
    // Lower is more severe: a threshold of info (2) passes 0 to 2 and stops debug (3). Errors pass
    // at every threshold.
    return static_cast<int>(level) <= static_cast<int>(threshold(category));
}

void Log::emit(LogLevel level, LogCategory category, std::string_view message) {
    std::string line;
    // 24 bytes cover the longest prefix, webview's, which takes 19: 7 for its emoji and 12 for the
    // bracketed part and space.
    line.reserve(message.size() + 24);
    line += logCategoryEmoji(category);
    line += '[';
    line += logCategoryRaw(category);
    line += ':';
    line += logLevelLetter(level);
    line += "] ";
    line += message;
    // Levels above info are opt-in: whoever turns them on wants the addresses whole.
    if (static_cast<int>(level) > static_cast<int>(LogLevel::info)) platform::logDetailLine(line);
    else platform::logLine(line);
}

void Log::resetForTesting() {
    std::lock_guard lock(gMutex);
    // Only the pointer is cleared; the next lookup fills gStorage again in place.
    gThresholds.store(nullptr, std::memory_order_release);
}

}  // namespace ombrel
