#pragma once

#include "Sharing/ShareBundle.h"

#include <string>

namespace ombrel::sharing::share_import_texts {

/// The import sheet's heading: "Import \"<topic>\"" or "Import map \"<map>\"".
std::string title(const ShareBundle& bundle);
/// "A topic with N pages. Shared on <date>." or "A map with T topics, N pages. Shared
/// on <date>." (the date as the local calendar's short month, day and year).
std::string subtitle(const ShareBundle& bundle);
/// The name of a new map for the share: the topic's, else the map's, else "Imported".
std::string suggestedNewMapName(const ShareBundle& bundle);
/// The two placement choices of a topic share.
std::string currentMapChoice(const std::string& currentMapName);
std::string newMapChoice(const ShareBundle& bundle);
inline constexpr const char* kMapNote = "This will be imported as a new map.";

}  // namespace ombrel::sharing::share_import_texts
