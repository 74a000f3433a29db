#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"
#include "Platform/WebView.h"

namespace ombrel {

class WebViewRegistry;

/// The tile of a live video page (a call) follows it while it is on screen: while the
/// web view on screen shows a live video page, its page's tile and its site node's live
/// tile are refreshed from it every 8 s. A call's frames stay in memory, never on disk.
/// Main thread only.
class VideoTileRefresher {
public:
    static constexpr double kRefreshSeconds = 8.0;

    explicit VideoTileRefresher(WebViewRegistry& registry) : registry_(registry) {}
    VideoTileRefresher(const VideoTileRefresher&) = delete;
    VideoTileRefresher& operator=(const VideoTileRefresher&) = delete;

    /// Starts the refresh for the web view on screen when it shows a call, else ends
    /// it. Runs when the web view on screen changes.
    void update();
    bool isRefreshing() const { return timer_.isScheduled(); }

private:
    void refresh(const platform::WeakWebViewPtr& captured);

    WebViewRegistry& registry_;
    platform::ScopedTimer timer_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
