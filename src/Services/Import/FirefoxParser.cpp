/*
 * Reads two kinds of Firefox data into import records. For bookmarks, the database is copied to a
 * private folder, its rows are read from the copy, and the rows are mapped to records whose paths
 * are rebuilt by following parent ids upwards. For tabs, the session container is first decoded to
 * JSON text, which is then walked through windows, tabs and history entries; the caller joins
 * these two steps. The bookmark reader reports failures as a problem text, while the tab walker
 * simply returns what it could find.
 */
#include "Services/Import/FirefoxParser.h"

#include "Platform/ImportFileDecoders.h"
#include "Platform/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace ombrel::FirefoxParser {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

constexpr unsigned char kMozLz4Magic[8] = {'m', 'o', 'z', 'L', 'z', '4', '0', '\0'};

/// A folder only this user can enter (mkdtemp makes it 0700), removed with its copies.
class PrivateCopyFolder {
public:
    // mkdtemp writes the final name over the X characters in place, so the pattern must be a
    // writable string. On failure the path stays empty, which the reader checks before copying and
    // the destructor before removing.
    explicit PrivateCopyFolder(const fs::path& root) {
        std::string pattern = (root / (std::string(kCopyFolderPrefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~PrivateCopyFolder() {
        if (path_.empty()) return;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    PrivateCopyFolder(const PrivateCopyFolder&) = delete;
    PrivateCopyFolder& operator=(const PrivateCopyFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

bool copyFile(const fs::path& from, const fs::path& to, std::error_code& error) {
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

// The array under the key, or null when it is missing, not an array, or holds even one element
// that is not an object. Callers can therefore look up keys in the elements without checking their
// type. An empty array passes, and the pointer is valid only as long as the node.
const nlohmann::json* objects(const nlohmann::json& node, const char* key) {
    const auto it = node.find(key);
    if (it == node.end() || !it->is_array()) return nullptr;
    if (!std::all_of(it->begin(), it->end(), [](const nlohmann::json& e) { return e.is_object(); })) return nullptr;
    return &*it;
}

}  // namespace

ImportReadResult readBookmarks(const fs::path& places, const fs::path& tempRoot) {
    ImportReadResult out;
    const PrivateCopyFolder folder(tempRoot);
    const auto copy = folder.path() / "places.sqlite";
    std::error_code error;
    // When no folder was made, the copy is not attempted and the error stays unset, which is how
    // the log tells the two failures apart.
    if (folder.path().empty() || !copyFile(places, copy, error)) {
        logLine("⚠️ FirefoxParser: failed to copy places.sqlite for import: " +
                (error ? error.message() : std::string("no private folder")));
        out.problem = "Firefox's bookmarks could not be copied for reading.";
        return out;
    }
    // Recent changes may still be only in the write-ahead log, so the main file alone could lack
    // new bookmarks. SQLite finds a journal by the database's name plus the suffix, hence the
    // matching names. A journal that cannot be copied does not stop the import.
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path journal = places.string() + suffix;
        std::error_code ignored;
        if (fs::exists(journal, ignored)) copyFile(journal, copy.string() + suffix, ignored);
    }
    const auto reading = db::ImportPlacesReader::read(copy);
    if (!reading.rows) {
        logLine("⚠️ FirefoxParser: could not open copied places.sqlite: " + reading.error);
        out.problem = "Firefox's bookmarks database is damaged or cut short; no bookmarks could be read from it.";
        return out;
    }
    return mapPlacesRows(*reading.rows);
}

// Two passes are used so that a child may come before its parent in the rows. With rows 1 (parent
// 0), 2 (parent 1) and 5 (parent 2), the first pass finds 1, the second adds 2, and 5 stays an
// ordinary folder.
std::set<std::int64_t> deriveRootIds(const std::vector<db::PlacesBookmarkRow>& rows) {
    std::set<std::int64_t> top;
    for (const auto& row : rows)
        if (row.parent == 0) top.insert(row.id);
    std::set<std::int64_t> roots = top;
    for (const auto& row : rows)
        if (top.count(row.parent)) roots.insert(row.id);
    return roots;
}

ImportReadResult mapPlacesRows(const db::PlacesRows& rows) {
    ImportReadResult out;
    const auto rootIds = deriveRootIds(rows.bookmarks);
    std::unordered_map<std::int64_t, const db::PlacesBookmarkRow*> byId;
    for (const auto& row : rows.bookmarks) byId.emplace(row.id, &row);
    // Climbs from the bookmark's parent and stops before a root folder, so root titles never enter
    // the path. If folder 11 "Docs" lies in 10 "Work", and 10 lies in root 3, the climb collects
    // Docs, Work and the reversal gives Work, Docs. The visited set ends a cycle, keeping the
    // titles gathered so far.
    const auto folderPath = [&](std::int64_t parent) {
        std::vector<std::string> path;
        std::set<std::int64_t> visited;
        for (std::int64_t current = parent; static_cast<int>(path.size()) < kMaxFolderDepth;) {
            const auto it = byId.find(current);
            if (it == byId.end() || !visited.insert(current).second || rootIds.count(current) || it->second->parent == 0)
                break;
            path.push_back(it->second->title);
            current = it->second->parent;
        }
        std::reverse(path.begin(), path.end());
        return path;
    };
    for (const auto& row : rows.bookmarks) {
        // Type 1 marks a bookmark in Firefox's table; folders and separators have other types.
        if (row.type != 1 || !row.placeId) continue;
        const auto place = rows.places.find(*row.placeId);
        if (place == rows.places.end()) continue;
        out.add(place->second, row.title, ImportedItem::Kind::bookmark, folderPath(row.parent), BrowserSource::firefox);
    }
    return out;
}

std::optional<std::string> decompressMozLz4(std::string_view bytes) {
    // 13 bytes is the least that can hold the 8-byte magic, the 4-byte size and one byte of data.
    if (bytes.size() < 13 || std::memcmp(bytes.data(), kMozLz4Magic, sizeof kMozLz4Magic) != 0) return std::nullopt;
    // The size is little-endian and is put together byte by byte, so neither alignment nor the
    // host's byte order matters: 00 10 00 00 gives 4096. Unsigned bytes prevent sign extension.
    const auto* size = reinterpret_cast<const unsigned char*>(bytes.data() + 8);
    const std::uint32_t decoded = static_cast<std::uint32_t>(size[0]) | static_cast<std::uint32_t>(size[1]) << 8 |
                                  static_cast<std::uint32_t>(size[2]) << 16 | static_cast<std::uint32_t>(size[3]) << 24;
    // The size comes from the file itself, so it is bounded before the decoder is given it as the
    // output length.
    if (decoded == 0 || decoded >= kMaxSessionBytes) return std::nullopt;
    return platform::ImportFileDecoders::lz4Block(bytes.substr(12), decoded);
}

ImportReadResult walkSessionstore(std::string_view json) {
    ImportReadResult out;
    // Malformed text gives a discarded value instead of a throw, and so an empty result without a
    // problem text.
    const auto session = nlohmann::json::parse(json, nullptr, false);
    if (!session.is_object()) return out;
    const auto* windows = objects(session, "windows");
    if (!windows) return out;
    for (const auto& window : *windows) {
        const auto* tabs = objects(window, "tabs");
        if (!tabs) continue;
        for (const auto& tab : *tabs) {
            const auto* entries = objects(tab, "entries");
            if (!entries || entries->empty()) continue;
            const auto& entry = entries->back();
            const auto address = entry.find("url");
            if (address == entry.end() || !address->is_string()) continue;
            const auto title = entry.find("title");
            out.add(address->get_ref<const std::string&>(),
                    title != entry.end() && title->is_string() ? title->get<std::string>() : "", ImportedItem::Kind::tab,
                    {}, BrowserSource::firefox);
        }
    }
    return out;
}

}  // namespace ombrel::FirefoxParser
