#pragma once

#include "Models/AgentPageRecord.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Services/TopicSummary/TopicSummaryRenderer.h"

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::sharing {

/// The toolbar of a page an agent wrote, fixed to the top above everything the page
/// draws: the brand on the left, on the right the publishing controls for its state
/// (Publish; the public link and Unpublish; Republish with "local changes") and, for the
/// program's own chat's pages, Regenerate. The buttons post "agentPageAction" messages
/// when the user presses them (`DocumentToolbarActions`); the published copy carries the
/// brand alone. Pure text functions.
namespace AgentPageRenderer {

/// The outside addresses the toolbar may name, from the settings (http or https);
/// each left out when unset, so a page shown locally loads nothing it did not ask for.
struct Sites {
    static constexpr const char* kBrandHomeKey = "ombrel.publishing.brandHomeURL";
    static constexpr const char* kBrandEmblemKey = "ombrel.publishing.brandEmblemURL";
    static constexpr const char* kFaviconKey = "ombrel.publishing.faviconURL";
    static constexpr const char* kWebFontKey = "ombrel.publishing.webFontURL";
    std::optional<Url> brandHome;
    std::optional<Url> brandEmblem;
    std::optional<Url> favicon;
    std::optional<Url> webFont;
};

/// The publication state a record stands for.
TopicSummaryPublishState publishState(const AgentPageRecord& record);

std::string controlsMarkup(const Uuid& pageId, const TopicSummaryPublishState& state, AgentPageRecord::Origin origin);
std::string header(const std::optional<std::string>& controls, const Sites& sites);
/// The page as shown here: the toolbar with its controls right after the body tag
/// (before the whole document without one).
std::string localPage(std::string_view html, const Uuid& pageId, const TopicSummaryPublishState& state,
                      AgentPageRecord::Origin origin, const Sites& sites);
/// The page as published: a favicon link when it has none (and one is set), and the
/// toolbar without controls.
std::string publishablePage(std::string_view html, const Sites& sites);

}  // namespace AgentPageRenderer

}  // namespace ombrel::sharing
