#pragma once

// What the intake of addresses handed in from outside asks of the view model that owns
// it, and the published state of the page pane it moves. The view model is the
// program's host; tests hand the intake a small fake.

#include "Models/SiteNode.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Platform/Published.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"

#include <cstdint>
#include <optional>

namespace ombrel {

/// The published state of the page pane that the intake reads and moves; it belongs
/// to the host, which outlives the intake.
struct ExternalURLIntakeViewState {
    /// The site node on show.
    Published<std::optional<SiteNode>>& currentSiteNode;
    /// The probe web view the page pane shows while it loads.
    Published<platform::WebViewPtr>& probeWebView;
    /// A request to bring this site node's box into view.
    Published<std::optional<Uuid>>& scrollToSiteNodeId;
    /// What a failed new search puts back (an address that never loaded goes on as one).
    std::optional<NewSearchRestore>& newSearchRestore;
};

/// What the intake asks of the view model that owns it: its change notification and
/// its lifetime. Main thread only.
class ExternalURLIntakeHost {
public:
    virtual ~ExternalURLIntakeHost() = default;

    /// Something the page pane shows may differ now.
    virtual void announceChange() = 0;
    /// Waits, unless the host closes first (then it returns at once).
    virtual platform::Task<void> pauseWhileOpen(double seconds) = 0;
};

}  // namespace ombrel
