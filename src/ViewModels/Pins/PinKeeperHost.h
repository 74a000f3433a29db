#pragma once

// What the pins reach of the rest of the browser that is no part below them: the map,
// the web view pool and its navigation states, the published state of the page on show
// and the page trough. The view model is the program's host;
// tests hand the pins a small fake. The parts below the pins are handed to them as
// `PinKeeperParts`.

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Platform/Published.h"
#include "ViewModels/PagePane/PagePaneHost.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {

/// The published state of the page on show that the pins read and move; it belongs to
/// the host, which outlives the pins.
struct PinViewState {
    /// The site node on show.
    Published<std::optional<SiteNode>>& currentSiteNode;
    /// The address and title the web view on screen shows now, while it serves that node.
    Published<std::optional<Url>>& activeLiveURL;
    Published<std::optional<std::string>>& activeLiveTitle;
};

/// The calls the pins make into the rest of the browser. Main thread only.
/// Besides the records and the page pane, the trough's pins.
class PinKeeperHost : public PagePaneHost {
public:
    /// The pinned pages the page trough shows now, in pin order.
    virtual std::vector<Uuid> troughPinnedPageIds() const = 0;
};

}  // namespace ombrel
