#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

/// The download of a language pair's translation models that a translation waits for:
/// which pair, how large, and how far it has come.
struct ModelDownload {
    /// The pair as the user reads it: "German → English".
    std::string pair;
    std::int64_t bytes = 0;
    /// Whole percent done; none until the first bytes arrive.
    std::optional<int> percent;

    bool operator==(const ModelDownload&) const = default;

    /// "Downloading the German → English translation model (38 MB)…", then with how
    /// far it has come ("… 45%").
    std::string text() const {
        std::string text = "Downloading the " + pair + " translation model (" + megabytes(bytes) + ")…";
        if (percent) text += " " + std::to_string(*percent) + "%";
        return text;
    }
    /// The size as it is told: whole megabytes, at least 1.
    static std::string megabytes(std::int64_t bytes) {
        return std::to_string(std::max<std::int64_t>(1, (bytes + 524288) / 1048576)) + " MB";
    }
};

}  // namespace ombrel
