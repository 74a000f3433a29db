#pragma once

#include "Models/BrowserDetectorHome.h"
#include "Models/DetectedBrowser.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// Finds the other browsers that keep data in the user's home folder, where their
/// bookmark and session files lie, a Chromium-family browser's profiles, and whether a
/// data folder is there but may not be read. Only tests for files, lists folders, reads
/// the small "Local State" and "profiles.ini" files and opens a file to see that it can
/// be read; never reads bookmarks or tabs. Stateless: every call looks afresh, on the
/// calling thread.
///
/// Where: Chrome in `<config>/google-chrome`, Chromium in `<config>/chromium`, Brave in
/// `<config>/BraveSoftware/Brave-Browser` (config: `$XDG_CONFIG_HOME`, else
/// `~/.config`); Firefox in `~/.mozilla/firefox`, `<config>/mozilla/firefox`, the snap's
/// `~/snap/firefox/common/.mozilla/firefox` and the flatpak's
/// `~/.var/app/org.mozilla.firefox/.mozilla/firefox`, the first that holds a usable
/// profile. Safari keeps nothing on this system and is never detected.
namespace BrowserDetector {

/// One record per browser found, in the order of `BrowserSource`.
std::vector<DetectedBrowser> detect(const Home& home);

/// The profiles "Local State" lists ("Default" first, the others by name, ignoring
/// case); empty when it is not such a file.
std::vector<BrowserProfile> chromiumProfiles(std::string_view localState);
/// The Firefox profile folder among `folder`'s entries: the first (by name) ending in
/// ".default-release", else the first containing ".default".
std::optional<std::filesystem::path> firefoxDefaultProfile(const std::filesystem::path& folder);

}  // namespace BrowserDetector

}  // namespace ombrel
