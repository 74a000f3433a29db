/*
 * Finds the supported browsers under a given home folder and reports where their bookmarks, open
 * tabs and profiles lie. Chromium-family browsers have one root each, with profiles named in Local
 * State or else found by folder name; Firefox has several possible roots that are tried in turn. A
 * detector first looks for usable data and only then asks why there was none, so that a root
 * closed by permissions gives a locked record while an absent browser gives nothing.
 */
#include "Services/Import/BrowserDetector.h"

#include "Platform/DataFolders.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Platform/FileAccess.h"
#include "Services/Import/FirefoxProfilesIni.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace ombrel::BrowserDetector {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

/// "Local State" and "profiles.ini" are a few kilobytes; anything this large is not one.
constexpr std::size_t kMaxSmallFileBytes = 4 * 1024 * 1024;

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The size is checked before reading, so an oversized file is never loaded. A missing file fails
// the size query and also gives none.
std::optional<std::string> readSmallFile(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > kMaxSmallFileBytes) return std::nullopt;
    return platform::readFile(path);
}

fs::path configHome(const Home& home) { return home.configHome.value_or(home.home / ".config"); }

// detectChromium dereferences the result unchecked, so every source that isChromium accepts needs
// a case here.
std::optional<fs::path> chromiumRoot(BrowserSource source, const Home& home) {
    switch (source) {
        case BrowserSource::chrome: return configHome(home) / "google-chrome";
        case BrowserSource::chromium: return configHome(home) / "chromium";
        case BrowserSource::brave: return configHome(home) / "BraveSoftware" / "Brave-Browser";
        default: return std::nullopt;
    }
}

// Order is preference: the first root with a usable profile wins. The last two are the Snap and
// Flatpak locations.
std::vector<fs::path> firefoxRoots(const Home& home) {
    return {home.home / ".mozilla" / "firefox", configHome(home) / "mozilla" / "firefox",
            home.home / "snap" / "firefox" / "common" / ".mozilla" / "firefox",
            home.home / ".var" / "app" / "org.mozilla.firefox" / ".mozilla" / "firefox"};
}

// Stands in when Local State gives no profiles. It always offers at least "Default", which is
// harmless because chromium() still requires a Bookmarks file there.
std::vector<BrowserProfile> scanProfileDirs(const fs::path& root) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(root, error);
    if (error) return {{"Default", "Default"}};
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto name = it->path().filename().string();
        if (name == "Default" || name.rfind("Profile ", 0) == 0) names.push_back(name);
    }
    // "Default" leads and the rest compare as text, so "Profile 10" comes before "Profile 2".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        if ((a == "Default") != (b == "Default")) return a == "Default";
        return a < b;
    });
    if (names.empty()) return {{"Default", "Default"}};
    std::vector<BrowserProfile> profiles;
    for (auto& name : names) profiles.push_back({name, name});
    return profiles;
}

// Keeps the candidates that have a Bookmarks file, and the first one left supplies the paths: if
// Default has none and Profile 1 does, Profile 1 is used.
std::optional<DetectedBrowser> chromium(const fs::path& root, BrowserSource source) {
    std::vector<BrowserProfile> candidates;
    if (const auto localState = readSmallFile(root / "Local State")) candidates = chromiumProfiles(*localState);
    if (candidates.empty()) candidates = scanProfileDirs(root);
    std::vector<BrowserProfile> kept;
    for (auto& profile : candidates)
        if (pathExists(root / profile.directory / "Bookmarks")) kept.push_back(std::move(profile));
    if (kept.empty()) return std::nullopt;
    DetectedBrowser record;
    record.source = source;
    record.bookmarksPath = root / kept.front().directory / "Bookmarks";
    if (const auto sessions = root / kept.front().directory / "Sessions"; pathExists(sessions)) record.tabsPath = sessions;
    // Moved only now, since the paths above are read from kept.front().
    record.profiles = std::move(kept);
    record.profilesRoot = root;
    return record;
}

DetectedBrowser lockedRecord(BrowserSource source) {
    DetectedBrowser record;
    record.source = source;
    record.accessLocked = true;
    return record;
}

std::optional<DetectedBrowser> detectChromium(BrowserSource source, const Home& home) {
    const auto root = *chromiumRoot(source, home);
    if (auto record = chromium(root, source)) return record;
    const std::string name(browserSourceRaw(source));
    if (!pathExists(root)) {
        logLine("🧭 BrowserDetector: " + name + " nil — no root at " + root.string());
        return std::nullopt;
    }
    const auto localState = root / "Local State";
    const auto noProfile = [&] {
        logLine("🧭 BrowserDetector: " + name + " nil — root readable but no profile with a Bookmarks file");
        return std::nullopt;
    };
    // Only a refused read of an existing Local State counts as locked; a missing file or another
    // error is reported as no profile.
    if (!pathExists(localState)) return noProfile();
    const auto error = platform::FileAccess::probeRead(localState);
    if (!error || !platform::FileAccess::isPermissionDenied(error)) return noProfile();
    logLine("🧭 BrowserDetector: " + name + " locked — root present, Local State unreadable (permission denied)");
    return lockedRecord(source);
}

DetectedBrowser firefoxRecord(const fs::path& profile) {
    DetectedBrowser record;
    record.source = BrowserSource::firefox;
    record.bookmarksPath = profile / "places.sqlite";
    // Firefox writes sessionstore.jsonlz4 on a clean exit and the recovery file while it runs, so
    // the second serves when the first is absent.
    if (pathExists(profile / "sessionstore.jsonlz4")) {
        record.tabsPath = profile / "sessionstore.jsonlz4";
    } else if (pathExists(profile / "sessionstore-backups" / "recovery.jsonlz4")) {
        record.tabsPath = profile / "sessionstore-backups" / "recovery.jsonlz4";
    }
    return record;
}

// The profile named by profiles.ini is taken only if it holds places.sqlite; otherwise the search
// falls back to folder names.
std::optional<fs::path> firefoxProfileIn(const fs::path& root) {
    if (const auto ini = readSmallFile(root / "profiles.ini")) {
        if (const auto chosen = FirefoxProfilesIni::activeProfileDirectory(*ini, root);
            chosen && pathExists(*chosen / "places.sqlite"))
            return chosen;
    }
    // Firefox on this system keeps its profiles beside profiles.ini; older layouts had
    // a "Profiles" folder.
    for (const auto& folder : {root, root / "Profiles"}) {
        if (const auto found = firefoxDefaultProfile(folder); found && pathExists(*found / "places.sqlite")) return found;
    }
    return std::nullopt;
}

// Both probes are needed, since a folder can be listable while the file inside it is refused.
bool firefoxRootLocked(const fs::path& root) {
    if (const auto ini = root / "profiles.ini"; pathExists(ini) && platform::FileAccess::isPermissionDenied(platform::FileAccess::probeRead(ini)))
        return true;
    return platform::FileAccess::isPermissionDenied(platform::FileAccess::probeList(root));
}

std::optional<DetectedBrowser> detectFirefox(const Home& home) {
    bool anyRoot = false;
    bool locked = false;
    for (const auto& root : firefoxRoots(home)) {
        if (const auto profile = firefoxProfileIn(root)) return firefoxRecord(*profile);
        if (!pathExists(root)) continue;
        anyRoot = true;
        // A locked root is only remembered, so a later root with a usable profile still wins.
        locked = locked || firefoxRootLocked(root);
    }
    if (!anyRoot) {
        logLine("🦊 BrowserDetector: firefox nil — no root at " + firefoxRoots(home).front().string());
        return std::nullopt;
    }
    if (locked) {
        logLine("🦊 BrowserDetector: firefox locked — root present, data unreadable (permission denied)");
        return lockedRecord(BrowserSource::firefox);
    }
    logLine("🦊 BrowserDetector: firefox nil — root readable but no usable profile (no active profile / places.sqlite)");
    return std::nullopt;
}

}  // namespace

std::vector<BrowserProfile> chromiumProfiles(std::string_view localState) {
    // With exceptions turned off, bad JSON gives a discarded value that fails is_object, and the
    // empty result sends chromium() to its folder scan.
    const auto json = nlohmann::json::parse(localState, nullptr, false);
    if (!json.is_object()) return {};
    const auto profile = json.find("profile");
    if (profile == json.end() || !profile->is_object()) return {};
    const auto cache = profile->find("info_cache");
    if (cache == profile->end() || !cache->is_object()) return {};
    std::vector<BrowserProfile> profiles;
    // The key is the profile's directory and "name" its display name: "Profile 1" with the name
    // "Work" gives that pair, and without a usable name the directory serves as both.
    for (const auto& [key, entry] : cache->items()) {
        std::string name = key;
        if (entry.is_object()) {
            const auto n = entry.find("name");
            if (n != entry.end() && n->is_string() && !n->get<std::string>().empty()) name = n->get<std::string>();
        }
        profiles.push_back({key, name});
    }
    std::stable_sort(profiles.begin(), profiles.end(), [](const BrowserProfile& a, const BrowserProfile& b) {
        if ((a.directory == "Default") != (b.directory == "Default")) return a.directory == "Default";
        return unicode::lowercased(a.displayName) < unicode::lowercased(b.displayName);
    });
    return profiles;
}

// Sorting makes the choice independent of listing order. A ".default-release" ending beats all
// else, so "x.default-release" wins over "a.default"; the second pass accepts ".default" anywhere
// in the name.
std::optional<fs::path> firefoxDefaultProfile(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    const auto ending = [](const std::string& name, std::string_view suffix) {
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    for (const auto& entry : entries)
        if (ending(entry.filename().string(), ".default-release")) return entry;
    for (const auto& entry : entries)
        if (entry.filename().string().find(".default") != std::string::npos) return entry;
    return std::nullopt;
}

// Results follow the order of kBrowserSources, and a source that is neither Chromium-based nor
// Firefox adds nothing.
std::vector<DetectedBrowser> detect(const Home& home) {
    std::vector<DetectedBrowser> found;
    for (const auto source : kBrowserSources.all()) {
        std::optional<DetectedBrowser> record;
        if (isChromium(source)) record = detectChromium(source, home);
        if (source == BrowserSource::firefox) record = detectFirefox(home);
        if (record) found.push_back(std::move(*record));
    }
    return found;
}

}  // namespace ombrel::BrowserDetector
