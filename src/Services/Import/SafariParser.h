#pragma once

#include "Models/DetectedBrowser.h"
#include "Models/ImportedItem.h"

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

/// Reads Safari's "Bookmarks.plist" (every web bookmark with its folder path, in tree
/// order) and "LastSession.plist" (every open tab, window by window), either property
/// list encoding. Safari keeps no files on this system: the reader serves files brought
/// from elsewhere. A bookmarks file that cannot be read, while no tab was found, is
/// reported as refused access, as the import treats it. Stateless.
namespace SafariParser {

inline constexpr int kMaxFolderDepth = 64;

ImportReadResult parse(const DetectedBrowser& browser);

/// The bookmarks of a decoded "Bookmarks.plist" and the tabs of a decoded
/// "LastSession.plist".
ImportReadResult bookmarks(const nlohmann::json& root);
ImportReadResult sessionTabs(const nlohmann::json& session);

}  // namespace SafariParser

}  // namespace ombrel
