#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

/// How long each phase of one served request took, in whole milliseconds (the
/// elapsed seconds times 1000, truncated). Absent phases did not happen.
struct MCPTimings {
    std::optional<std::int64_t> parseMs;
    std::optional<std::int64_t> gateMs;
    std::optional<std::int64_t> resolveMs;
    std::optional<std::int64_t> promptMs;
    std::optional<std::int64_t> handlerMs;
    std::optional<std::int64_t> encodeMs;
};

/// Milliseconds between two points of a steady clock, truncated toward zero.
template <typename Duration>
inline std::int64_t mcpWholeMilliseconds(Duration elapsed) {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace ombrel
