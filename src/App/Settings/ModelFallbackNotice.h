#pragma once

#include <optional>
#include <string>

namespace ombrel {

/// The notice that a configured AI model is unavailable, as the window's banner shows
/// it: the current notice unless the user dismissed that very text before (a notice of
/// another model or substitute shows again).
std::optional<std::string> activeModelFallbackNotice(const std::optional<std::string>& notice,
                                                     const std::string& lastDismissed);

}  // namespace ombrel
