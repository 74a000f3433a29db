/*
 * Builds the texts, icons and colours of the card shown for a website of an earlier state of the
 * map. The two deletion flags are first reduced to one case, which picks the warning and the first
 * action; the title, the topic's name and colour and the second action are filled in the same way
 * for every case.
 */
#include "App/PromptCards.h"

#include "Models/Branch.h"
#include "Models/SiteNode.h"

namespace ombrel::app::prompt_cards {

// The topic is tested first: when both it and the website are deleted, the card offers to bring
// back the topic.
HistoricalCase historicalCase(bool isBranchDeleted, bool isSiteNodeDeleted) {
    if (isBranchDeleted) return HistoricalCase::topicClosed;
    if (isSiteNodeDeleted) return HistoricalCase::websiteClosed;
    return HistoricalCase::nothingClosed;
}

std::string historicalWebsiteTitle(const SiteNode& node) {
    // Without pages the title is "Page" and the host is never tried. A first page with an empty
    // title falls through to the host, then to "Unknown" when that is missing or empty.
    std::string title = node.pages.empty() ? std::string("Page") : node.pages.front().title;
    if (!title.empty()) return title;
    const auto host = node.url().host();
    return host && !host->empty() ? *host : std::string("Unknown");
}

HistoricalPromptContent historicalPromptContent(const SiteNode& node, const Branch& branch,
                                                const std::vector<RgbaColor>& palette, bool isBranchDeleted,
                                                bool isSiteNodeDeleted) {
    HistoricalPromptContent content;
    content.kind = historicalCase(isBranchDeleted, isSiteNodeDeleted);
    content.websiteTitle = historicalWebsiteTitle(node);
    content.topicName = branch.name;
    content.topicColor = branch.color(palette);
    constexpr const char* bringBackIcon = "edit-undo-symbolic";
    switch (content.kind) {
        case HistoricalCase::topicClosed:
            content.warning = "This topic was closed";
            content.firstAction = {bringBackIcon, green, "Bring Back This Topic",
                                   "Restore '" + branch.name + "' with its pages"};
            break;
        case HistoricalCase::websiteClosed:
            content.warning = "This website was closed";
            content.firstAction = {bringBackIcon, green, "Bring Back This Website",
                                   "Restore this website to '" + branch.name + "'"};
            break;
        // No warning is set here, so it keeps its default from `HistoricalPromptContent`.
        case HistoricalCase::nothingClosed:
            content.firstAction = {"go-last-symbolic", blue, "Return to Present", "View current state of this topic"};
            break;
    }
    content.newTopic = {"list-add-symbolic", purple, "Start New Topic", "Open this URL as a fresh topic"};
    return content;
}

}  // namespace ombrel::app::prompt_cards
