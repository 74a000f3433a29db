#pragma once

// What the live web views reach of the browser around them: the map, the web view
// pool, the setting that bounds it and the page pane. The browser view model is the
// program's host; tests hand a small fake.

#include "Platform/Observable.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <cstdint>
#include <optional>

namespace ombrel {

class MindmapGraph;

/// The calls the live web views make into the rest of the browser. Main thread only.
class LiveWebViewsHost {
public:
    virtual ~LiveWebViewsHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;
    /// The pool of every live web view.
    virtual WebViewRegistry& webViewRegistry() const = 0;
    /// The setting of how many web views may live at once.
    virtual platform::Observable<std::int64_t>& maxLiveWebViewsSetting() const = 0;
    /// The web view shown in the page pane now (a probe, else the pool's active one).
    virtual platform::WebViewPtr visibleWebView() const = 0;
    /// A page put back from its saved state is no copy from the page cache: the page
    /// pane stops saying it shows one.
    virtual void leaveCachedView() = 0;
};

}  // namespace ombrel
