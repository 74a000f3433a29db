#pragma once

#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

/// One download: what the downloads list shows and the `downloads` table keeps. The
/// rate is measured while the download runs and never stored.
struct DownloadItem {
    enum class State { downloading, finished, failed, cancelled };

    Uuid id;
    std::string filename;
    std::filesystem::path destination;
    std::optional<Url> sourceURL;
    /// Expected size; 0 when none was announced.
    std::int64_t totalBytes = 0;
    std::int64_t receivedBytes = 0;
    State state = State::downloading;
    Date startedAt;
    /// When it finished, failed or was cancelled.
    std::optional<Date> finishedAt;
    std::optional<std::string> errorMessage;
    /// Smoothed transfer rate; 0 until measured.
    double bytesPerSecond = 0;

    /// 1 once finished; otherwise received / total clamped to 0…1, 0 without a total.
    double fractionCompleted() const;
    /// Seconds left at the measured rate, only while running with a known total not yet reached.
    std::optional<double> estimatedSecondsRemaining() const;

    static std::string_view stateText(State state);
    /// Exactly the four texts of `stateText`; anything else reads as none.
    static std::optional<State> stateFromText(std::string_view text);

    nlohmann::json toJson() const;
    /// Throws `nlohmann::json::exception` for a record that lacks a field or holds a bad value.
    static DownloadItem fromJson(const nlohmann::json& json);

    bool operator==(const DownloadItem&) const = default;
};

}  // namespace ombrel
