// The tile of a live video page (a call) follows it while it is on screen: a snapshot
// every few seconds, kept in memory only.

#include "ViewModels/Startup/VideoTileRefresher.h"

#include "Services/ThumbnailService.h"
#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel {

void VideoTileRefresher::update() {
    timer_ = {};
    const auto active = registry_.getActiveWebView();
    if (!active || !platform::Scheduler::hasMain()) return;
    const auto url = active->url();
    if (!url || !url->isLiveVideoPage()) return;
    const platform::WeakWebViewPtr captured = active;
    auto& clock = platform::Scheduler::main();
    timer_ = platform::ScopedTimer(
        clock, clock.postRepeating(kRefreshSeconds, alive_.guard([this, captured] { refresh(captured); })));
}

void VideoTileRefresher::refresh(const platform::WeakWebViewPtr& captured) {
    const auto view = captured.lock();
    const auto url = view ? view->url() : std::nullopt;
    // The call left the screen, or the view left the call: the refresh ends.
    if (!view || registry_.getActiveWebView() != view || !url || !url->isLiveVideoPage()) {
        timer_ = {};
        return;
    }
    const auto siteNodeId = registry_.getSiteNodeIdForWebView(*view);
    const std::optional<Url> live =
        siteNodeId ? std::optional<Url>(ThumbnailService::liveCursorKey(*siteNodeId)) : std::nullopt;
    view->takeSnapshot([alive = alive_.token(), url = *url, live](std::shared_ptr<platform::WebViewImage> image) {
        if (alive.expired() || !image) return;
        const std::string png = image->pngData();
        auto& thumbnails = ThumbnailService::shared();
        thumbnails.saveThumbnail(png, url);
        if (live) thumbnails.saveImageOf(url, ThumbnailService::ImageType::thumbnail, png, *live);
    });
}

}  // namespace ombrel
