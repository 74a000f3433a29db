#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

/// Severity of a navigation log line; lower is more severe.
enum class LogLevel : int { error = 0, warn = 1, info = 2, debug = 3, trace = 4 };

/// Areas of the navigation code, each with its own threshold.
enum class LogCategory { nav, probe, spa, history, page, webview, download, restore };

std::optional<LogLevel> logLevelFromRaw(int raw);
char logLevelLetter(LogLevel level);

std::optional<LogCategory> logCategoryFromRaw(std::string_view raw);
std::string_view logCategoryRaw(LogCategory category);
std::string_view logCategoryEmoji(LogCategory category);
/// Every category, in declaration order.
inline constexpr std::array<LogCategory, 8> kAllLogCategories = {
    LogCategory::nav,  LogCategory::probe,   LogCategory::spa,      LogCategory::history,
    LogCategory::page, LogCategory::webview, LogCategory::download, LogCategory::restore};

/// The levelled, categorised log of the navigation code. Each category's threshold
/// is read once per run from the user default "ombrel.log.<category>" (an integer
/// 0–4; anything else means info). Test the level before composing a message:
///
///     OMBREL_LOG(LogLevel::debug, LogCategory::probe, "settled " + url);
class Log {
public:
    /// True when a line of `level` in `category` is written.
    static bool enabled(LogLevel level, LogCategory category);

    /// Writes "<emoji>[<category>:<letter>] <message>". Does not test the level.
    static void emit(LogLevel level, LogCategory category, std::string_view message);

    /// The threshold of a category (reads the thresholds on first use).
    static LogLevel threshold(LogCategory category);

    /// Forgets the thresholds so the next test reads them again (tests only).
    static void resetForTesting();
};

}  // namespace ombrel

/// Composes and writes the message only when its level passes the category's threshold.
#define OMBREL_LOG(level, category, message)                                   \
    do {                                                                       \
        if (::ombrel::Log::enabled((level), (category)))                       \
            ::ombrel::Log::emit((level), (category), (message));               \
    } while (0)
