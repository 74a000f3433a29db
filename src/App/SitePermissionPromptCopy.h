#pragma once

#include <string>

namespace ombrel::app {

/// What the site permission banner says for a request: its symbol, title and subtitle.
struct SitePermissionPromptCopy {
    std::string symbol;
    std::string title;
    std::string subtitle;
    bool operator==(const SitePermissionPromptCopy&) const = default;

    static SitePermissionPromptCopy forRequest(const std::string& domain, const std::string& capability);
};

/// The close button's tooltip.
inline constexpr const char* kSitePermissionDismissTooltip = "Dismiss (site may ask again)";

}  // namespace ombrel::app
