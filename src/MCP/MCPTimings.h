#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ombrel {

/// How long each phase of one served request took, in whole milliseconds (the
/// elapsed seconds times 1000, truncated). Absent phases did not happen.
struct MCPTimings {
    /// When the request's handling began.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::optional<std::int64_t> parseMs;
    std::optional<std::int64_t> gateMs;
    std::optional<std::int64_t> resolveMs;
    std::optional<std::int64_t> promptMs;
    std::optional<std::int64_t> handlerMs;
    std::optional<std::int64_t> encodeMs;

    /// The log line of the request: "🛠️ MCP[client] method | " then each phase of at
    /// least 1 ms ("parse=3ms", in the order above) and always "total=" with the time
    /// since `start`.
    std::string formatted(const std::string& method, const std::string& client) const {
        std::string line = "\U0001F6E0\uFE0F MCP[" + client + "] " + method + " |";
        const std::pair<const char*, const std::optional<std::int64_t>*> phases[] = {
            {"parse=", &parseMs}, {"gate=", &gateMs},       {"resolve=", &resolveMs},
            {"prompt=", &promptMs}, {"handler=", &handlerMs}, {"encode=", &encodeMs}};
        for (const auto& [label, value] : phases)
            if (value->value_or(0) >= 1) line += " " + std::string(label) + std::to_string(**value) + "ms";
        const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return line + " total=" + std::to_string(total.count()) + "ms";
    }
};

/// Milliseconds between two points of a steady clock, truncated toward zero.
template <typename Duration>
inline std::int64_t mcpWholeMilliseconds(Duration elapsed) {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace ombrel
