#pragma once

// A Chromium profile written for an import benchmark: its "Local State" naming one
// profile, and a bookmarks file whose bar holds the given folders, as Chromium lays
// them out (the keys the import reads, and those it leaves).

#include "Services/Import/BrowserDetector.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::bench {

struct BookmarkFolder {
    std::string name;
    /// Title and address of each bookmark, in order.
    std::vector<std::pair<std::string, std::string>> links;
};

/// Writes the profile under `home/.config/chromium` and names the home as the import's.
inline BrowserDetector::Home chromiumProfileHome(const std::filesystem::path& home,
                                                 const std::vector<BookmarkFolder>& folders) {
    const auto root = home / ".config" / "chromium";
    std::filesystem::create_directories(root / "Default");
    std::ofstream(root / "Local State") << R"({"profile":{"info_cache":{"Default":{"name":"Person 1"}}}})";
    nlohmann::json bar = nlohmann::json::array();
    long long id = 10;
    for (const auto& folder : folders) {
        nlohmann::json children = nlohmann::json::array();
        for (const auto& [title, url] : folder.links)
            children.push_back({{"date_added", std::to_string(13350000000000000LL + id)},
                                {"date_last_used", "0"},
                                {"guid", "00000000-0000-4000-8000-" + std::string(12 - std::to_string(id).size(), '0') +
                                             std::to_string(id)},
                                {"id", std::to_string(id++)},
                                {"type", "url"},
                                {"name", title},
                                {"url", url}});
        bar.push_back({{"type", "folder"}, {"name", folder.name}, {"children", std::move(children)}});
    }
    const nlohmann::json bookmarks = {
        {"roots", {{"bookmark_bar", {{"type", "folder"}, {"name", "Bookmarks bar"}, {"children", bar}}}}},
        {"version", 1}};
    std::ofstream(root / "Default" / "Bookmarks") << bookmarks.dump();
    return BrowserDetector::Home{home, home / ".config"};
}

}  // namespace ombrel::bench
