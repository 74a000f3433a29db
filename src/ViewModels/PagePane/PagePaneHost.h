#pragma once

// What a part that puts a known page on show reaches of the page pane: besides the
// records, the placeholder the pane shows while no page web view exists, the change
// notification the window redraws on and the page trough that follows the site node
// on show. The page activator's and the pins' hosts are these.

#include "Platform/WebView.h"
#include "ViewModels/Shared/BrowserRecordsHost.h"

namespace ombrel {

/// The calls such a part makes into the page pane. Main thread only.
class PagePaneHost : public BrowserRecordsHost {
public:
    /// The placeholder the page pane shows while no page web view exists.
    virtual platform::WebViewPtr fallbackWebView() const = 0;
    /// Something the page pane shows may differ now.
    virtual void announceChange() = 0;
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
};

}  // namespace ombrel
