#pragma once

#include "Sharing/ShareBundle.h"
#include "Sharing/ShareLinks.h"

#include <optional>
#include <string>
#include <vector>

namespace ombrel::sharing {

/// The public page of a share: one self-contained HTML document (its stylesheet and two
/// small scripts inside) showing the shared topic, or each topic of the shared map, as
/// a tree of subtopics, sites and pages in the order given, with the brand header, the
/// "Open in Ombrel" link and the footer's report link. Every text from the share is
/// escaped; only http and https addresses become links or pictures. Pure; any thread.
namespace HTMLViewRenderer {

/// The outside addresses the page uses; each is a setting, none is built in. Without
/// one, what needs it is left out (favicons, the web font, brand links, "og:url").
struct Sites {
    /// Brand links, "Get Ombrel", the page icon and the emblem.
    std::optional<Url> productSite;
    /// Where public pages live ("<site>/s/<id>") and the default preview picture.
    std::optional<Url> shareSite;
    /// "<service>/s2/favicons?domain=<host>&sz=<size>".
    std::optional<Url> faviconService;
    /// Serves "/css2?family=Bungee&display=swap"; its origin is preconnected with the
    /// font files' origin.
    std::optional<Url> webFontService;
    std::optional<Url> webFontFiles;

    /// Defaults keys of the five addresses.
    static constexpr const char* kProductSiteKey = "ombrel.sharing.productSiteURL";
    static constexpr const char* kShareSiteKey = kShareLinkBaseKey;
    static constexpr const char* kFaviconServiceKey = "ombrel.sharing.faviconServiceURL";
    static constexpr const char* kWebFontServiceKey = "ombrel.sharing.webFontServiceURL";
    static constexpr const char* kWebFontFilesKey = "ombrel.sharing.webFontFilesURL";
};

/// The accent colour of the page.
inline constexpr const char* kAccentColor = "#4C8C2B";

std::string renderTopic(const TopicPayload& payload, const std::string& shareID, const Sites& sites = {});
std::string renderMap(const MapPayload& payload, const std::string& shareID, const Sites& sites = {});

/// One topic's tree: at each level its site nodes, then its subtopics with their own
/// levels. A subtopic or site node under a subtopic that is not listed is not shown; a
/// parent loop is cut where it closes.
std::string renderHierarchy(const std::vector<SiteNode>& siteNodes, const std::vector<Subtopic>& subtopics,
                            const Sites& sites = {});
std::string renderSiteNode(const SiteNode& node, const Sites& sites = {});
std::string pageRow(const Page& page, const Sites& sites = {});
/// The page's `style` element; the same text on every call.
std::string inlineCSS();
/// The escape every text of a share goes through: & < > " and ' as entities.
std::string escape(const std::string& text);

}  // namespace HTMLViewRenderer

}  // namespace ombrel::sharing
