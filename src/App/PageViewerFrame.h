#pragma once

#include "Platform/Uuid.h"

#include <optional>
#include <vector>

namespace ombrel {
class BrowserViewModel;
}

namespace ombrel::app {

struct RootState;

/// What the page viewer frame shows beside the page, worked out afresh from the root
/// view's state and the view model each time it is asked. GTK-free.
namespace page_viewer_frame {

/// What the frame reads of the view model to tell whether the viewer shows a
/// navigation that is still being probed.
struct ProbeSignals {
    bool externalURLProbing = false;
    bool newSearchProbing = false;
    bool crossSiteNodeNavLoading = false;
    bool hasProbeWebView = false;
    bool openInNewWindowProbeActive = false;
    /// The page an outside address was opened from (a page id, never a site node id).
    std::optional<Uuid> externalProbeOriginPageId;
    /// The ids of the current site node's pages (none without one).
    std::vector<Uuid> currentSiteNodePageIds;
};
ProbeSignals probeSignals(const RootState& state, const BrowserViewModel& viewModel);

/// Whether the site header shows the probing state (and the trough makes way).
bool isProbing(const ProbeSignals& signals);

/// The column beside the page: the trough of the current site node, the probing
/// placeholder while a new search or an outside address is probed, or nothing.
enum class SideColumn { none, trough, placeholder };
SideColumn sideColumn(const RootState& state, bool hasCurrentSiteNode, bool externalURLProbing);

/// Whether the grip that leaves a full-width viewer shows.
bool showsExitGrip(const RootState& state);

}  // namespace page_viewer_frame
}  // namespace ombrel::app
