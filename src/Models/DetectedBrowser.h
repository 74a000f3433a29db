#pragma once

#include "Models/BrowserSource.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// One profile of a Chromium-family browser: its folder's name inside the browser's
/// data folder ("Default", "Profile 1"), the key the wizard and the import pass back,
/// and the name shown.
struct BrowserProfile {
    std::string directory;
    std::string displayName;
    bool operator==(const BrowserProfile&) const = default;
};

/// One browser found in the user's home folder: the file its bookmarks are read from,
/// where its last session's tabs lie (none when there is no such file), for the
/// Chromium family its profiles (those with a bookmarks file, in display order) and
/// data folder, and whether the data folder is there but may not be read. A locked
/// record names no files and no profiles.
struct DetectedBrowser {
    BrowserSource source = BrowserSource::firefox;
    std::optional<std::filesystem::path> bookmarksPath;
    std::optional<std::filesystem::path> tabsPath;
    std::vector<BrowserProfile> profiles;
    std::optional<std::filesystem::path> profilesRoot;
    bool accessLocked = false;

    /// A copy pointed at the Chromium profile `directory` (its bookmarks and session
    /// files, when they exist); unchanged for other browsers, a locked record or a
    /// profile not listed.
    DetectedBrowser selecting(const std::string& directory) const;

    bool operator==(const DetectedBrowser&) const = default;
};

}  // namespace ombrel
