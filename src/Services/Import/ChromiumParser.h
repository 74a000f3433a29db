#pragma once

#include "Models/ImportedItem.h"

#include <string_view>

namespace ombrel {

/// Reads a Chromium-family profile's "Bookmarks" file (JSON): the bookmarks of the
/// bookmarks bar, "other" and "synced" roots, in that order, each depth first, every
/// record stamped with `browser`. Folder names between the root and a bookmark make its
/// path (a folder without a name is "Folder"); folders nested deeper than
/// `kMaxFolderDepth` are left out and counted as skipped. A file that is no such JSON
/// gives a problem and no links. Stateless.
namespace ChromiumParser {

inline constexpr int kMaxFolderDepth = 64;

ImportReadResult parseBookmarks(std::string_view data, BrowserSource browser);

}  // namespace ChromiumParser

}  // namespace ombrel
