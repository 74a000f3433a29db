/*
 * Compares whole texts, so the notice is dropped when it is absent, empty or exactly the last
 * dismissed one.
 */
#include "App/Settings/ModelFallbackNotice.h"

namespace ombrel {

std::optional<std::string> activeModelFallbackNotice(const std::optional<std::string>& notice,
                                                     const std::string& lastDismissed) {
    if (!notice || notice->empty() || *notice == lastDismissed) return std::nullopt;
    return notice;
}

}  // namespace ombrel
