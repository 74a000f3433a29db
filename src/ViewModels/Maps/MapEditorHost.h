#pragma once

#include "Models/Map.h"
#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "ViewModels/Shared/BrowserRecordsHost.h"

#include <optional>

namespace ombrel {

class NavigationLedger;

/// What the map editor reaches of the browser around it: the map, the web view pool
/// and its navigation states, the ledger's rows, the site node on show and the page
/// trough that follows it. The browser view model is the program's host; tests hand a
/// small fake. Main thread only.
class MapEditorHost : public BrowserRecordsHost {
public:
    /// The map on show (without a graph: as read at start-up); none when unknown.
    virtual std::optional<Map> currentMap() const = 0;
    /// The navigation ledger in memory: every map's trail and cursor.
    virtual NavigationLedger& navigationLedger() const = 0;

    /// The site node on show, and a new one (none: nothing on show).
    virtual std::optional<SiteNode> currentSiteNode() const = 0;
    virtual void setCurrentSiteNode(std::optional<SiteNode> node) = 0;
    /// Brings the site node's box into view on the map.
    virtual void scrollToSiteNode(const Uuid& siteNodeId) = 0;
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
};

}  // namespace ombrel
