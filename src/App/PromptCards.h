#pragma once

#include "Platform/RgbaColor.h"

#include <optional>
#include <string>
#include <vector>

namespace ombrel {
struct Branch;
struct SiteNode;
}  // namespace ombrel

namespace ombrel::app::prompt_cards {

/// What the historical page prompt offers first, from what has been closed since.
enum class HistoricalCase { topicClosed, websiteClosed, nothingClosed };

/// The topic closed wins over the website closed; neither means the map only shows
/// the past and the first answer returns to the present.
HistoricalCase historicalCase(bool isBranchDeleted, bool isSiteNodeDeleted);

/// One answer row of the historical page prompt.
struct ActionRow {
    std::string icon;  ///< a symbolic icon name
    RgbaColor tint;
    std::string title;
    std::string subtitle;
    bool operator==(const ActionRow&) const = default;
};

/// Everything the historical page prompt shows, worked out from its site node and topic.
struct HistoricalPromptContent {
    HistoricalCase kind = HistoricalCase::nothingClosed;
    std::string websiteTitle;
    std::string topicName;
    RgbaColor topicColor;
    /// The orange line under the details; none when nothing was closed.
    std::optional<std::string> warning;
    ActionRow firstAction;
    ActionRow newTopic;
};

/// The website's name on the card: the first page's title ("Page" without pages); an
/// empty title gives the host of the site's address, or "Unknown" without one.
std::string historicalWebsiteTitle(const SiteNode& node);

HistoricalPromptContent historicalPromptContent(const SiteNode& node, const Branch& branch,
                                                const std::vector<RgbaColor>& palette, bool isBranchDeleted,
                                                bool isSiteNodeDeleted);

/// The colours the prompt rows are tinted with.
inline constexpr RgbaColor green = RgbaColor::rgb(52.0 / 255.0, 199.0 / 255.0, 89.0 / 255.0);
inline constexpr RgbaColor blue = RgbaColor::rgb(0.0, 122.0 / 255.0, 1.0);
inline constexpr RgbaColor purple = RgbaColor::rgb(175.0 / 255.0, 82.0 / 255.0, 222.0 / 255.0);
inline constexpr RgbaColor orange = RgbaColor::rgb(1.0, 149.0 / 255.0, 0.0);

}  // namespace ombrel::app::prompt_cards
