#pragma once

#include <filesystem>
#include <optional>

namespace ombrel::BrowserDetector {

/// The home folder the other browsers' data is looked for in, and the user's
/// configuration folder within it (`BrowserDetector::detect`).
struct Home {
    std::filesystem::path home;
    /// None: `home/.config`.
    std::optional<std::filesystem::path> configHome;

    /// The current user's home folder and `$XDG_CONFIG_HOME`.
    static Home current();
};

}  // namespace ombrel::BrowserDetector
