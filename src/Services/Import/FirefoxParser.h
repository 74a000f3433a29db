#pragma once

#include "Database/ImportPlacesReader.h"
#include "Models/ImportedItem.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

/// Reads a Firefox profile: its bookmarks from "places.sqlite", its open tabs from the
/// session file (mozLz4: an 8-byte magic, the decoded size, one raw LZ4 block). The
/// database is never opened where it lies, as Firefox may hold it open: it is copied,
/// with its "-wal" and "-shm" journals, into a private folder of the temporary folder,
/// read there, and the folder removed on every way out. Stateless; any thread.
namespace FirefoxParser {

/// Decoded sessions larger than this are refused before anything is allocated.
inline constexpr std::uint32_t kMaxSessionBytes = 64u * 1024 * 1024;
/// Folders above a bookmark followed at most; deeper ones end its path.
inline constexpr int kMaxFolderDepth = 64;
/// The private copies are made in folders named so, under `tempRoot`.
inline constexpr std::string_view kCopyFolderPrefix = "ombrel-places-";

ImportReadResult readBookmarks(const std::filesystem::path& places,
                               const std::filesystem::path& tempRoot = std::filesystem::temp_directory_path());

/// The root folder and its children (menu, toolbar, tags, unfiled, mobile).
std::set<std::int64_t> deriveRootIds(const std::vector<db::PlacesBookmarkRow>& rows);
/// The bookmark records of the rows, in row order: http and https addresses only, each
/// with the folder titles between the root folders and it, outermost first (a cycle or
/// a chain deeper than `kMaxFolderDepth` ends the path).
ImportReadResult mapPlacesRows(const db::PlacesRows& rows);

/// The content of a session file, or none when it fails any check of the container.
std::optional<std::string> decompressMozLz4(std::string_view bytes);
/// The tabs of a decoded session: each tab's last history entry, window by window.
ImportReadResult walkSessionstore(std::string_view json);

}  // namespace FirefoxParser

}  // namespace ombrel
