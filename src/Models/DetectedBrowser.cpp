/*
 * Points a Chromium-family record at another of its listed profiles, leaving the original record
 * unchanged.
 */
#include "Models/DetectedBrowser.h"

#include <algorithm>

namespace ombrel {

DetectedBrowser DetectedBrowser::selecting(const std::string& directory) const {
    if (!isChromium(source) || !profilesRoot || accessLocked) return *this;
    const bool listed = std::any_of(profiles.begin(), profiles.end(),
                                    [&](const BrowserProfile& p) { return p.directory == directory; });
    if (!listed) return *this;
    DetectedBrowser copy = *this;
    std::error_code error;
    const auto folder = *profilesRoot / directory;
    // Cleared first, so a file the chosen profile lacks doesn't leave the previous profile's path
    // behind. The checks take an error code, so a failed lookup counts as absent instead of
    // throwing.
    copy.bookmarksPath.reset();
    copy.tabsPath.reset();
    if (std::filesystem::exists(folder / "Bookmarks", error)) copy.bookmarksPath = folder / "Bookmarks";
    if (std::filesystem::exists(folder / "Sessions", error)) copy.tabsPath = folder / "Sessions";
    return copy;
}

}  // namespace ombrel
