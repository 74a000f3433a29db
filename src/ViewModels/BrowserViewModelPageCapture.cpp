// Pictures of pages: a screenshot of a page shortly after it loaded becomes its
// thumbnail, and the page on show refreshes the live tile of its site node.

#include "ViewModels/BrowserViewModel.h"

#include "Platform/Log.h"
#include "Services/ThumbnailService.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/ProbeDestination.h"

namespace ombrel {

using platform::logLine;
using platform::Task;

namespace {

constexpr double kLoadScreenshotDelay = 1.5;
constexpr double kHeroRetryDelay = 3.0;

std::string hostOrUnknown(const Url& url) {
    const auto host = url.host();
    return host && !host->empty() ? *host : std::string("unknown");
}

/// Whether the web view still shows the page (a change of the fragment alone counts as the same).
bool stillShows(const platform::WebView& webView, const Url& url) {
    const auto shown = webView.url();
    return shown && shown->normalizedWithoutFragment() == url.normalizedWithoutFragment();
}

Task<std::shared_ptr<platform::WebViewImage>> snapshotOf(platform::WebViewPtr webView) {
    auto taking = platform::awaitCallback<std::shared_ptr<platform::WebViewImage>>(
        [webView](std::function<void(std::shared_ptr<platform::WebViewImage>)> done) {
            webView->takeSnapshot(std::move(done));
        });
    auto image = co_await taking;
    co_return image;
}

}  // namespace

Task<void> BrowserViewModel::pauseWhileOpen(double seconds) {
    try {
        auto sleeping = platform::sleepFor(seconds, captureTasks_.token());
        co_await sleeping;
    } catch (const platform::CancelledError&) {
    }
}

Task<void> BrowserViewModel::runLoadScreenshotTask(WebViewPtr webView, Url url) {
    const auto alive = probeAlive_.token();
    auto waiting = pauseWhileOpen(kLoadScreenshotDelay);
    co_await waiting;
    if (alive.expired()) co_return;
    if (!stillShows(*webView, url)) {
        logLine("📸 Skipping screenshot - webview URL changed from " + hostOrUnknown(url));
        co_return;
    }
    if (visibleWebView() != webView) co_return;
    auto taking = snapshotOf(webView);
    const auto image = co_await taking;
    if (alive.expired() || !image) co_return;
    ThumbnailService::shared().saveThumbnail(image->pngData(), url);
    logLine("📸 Captured screenshot for " + hostOrUnknown(url));
}

Task<void> BrowserViewModel::runLoadHeroTask(platform::WeakWebViewPtr weakView, Url url) {
    const auto alive = probeAlive_.token();
    auto& thumbnails = ThumbnailService::shared();
    if (thumbnails.getCachedHeroImage(url)) co_return;
    auto waiting = pauseWhileOpen(kLoadScreenshotDelay);
    co_await waiting;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (alive.expired()) co_return;
        // Held only while it is asked: a view closed during a pause ends the task.
        auto webView = weakView.lock();
        if (!webView) co_return;
        if (!stillShows(*webView, url)) {
            logLine(std::string(attempt == 0 ? "📸 Skipping hero image" : "📸 Skipping hero retry") +
                    " - webview URL changed from " + hostOrUnknown(url));
            co_return;
        }
        auto generating = ThumbnailService::shared().generateHeroImageFromWebView(url, weakView, false);
        webView.reset();
        const auto hero = co_await generating;
        if (alive.expired()) co_return;
        if (hero) {
            logLine("📸 Hero image saved successfully");
            if (const auto shown = weakView.lock()) persistHeroImageURL(hero->sourceURL, url, *shown);
            co_return;
        }
        if (attempt == 1) {
            logLine("📸 Hero image generation returned nil");
            co_return;
        }
        logLine("📸 Hero image generation returned nil, retrying in 3s...");
        auto retrying = pauseWhileOpen(kHeroRetryDelay);
        co_await retrying;
    }
}

void BrowserViewModel::captureActiveLiveThumbnail(const WebViewPtr& webView, double delay) {
    if (!webView || visibleWebView() != webView || !platform::Scheduler::hasMain()) return;
    const auto alive = probeAlive_.token();
    const platform::WeakWebViewPtr weak = webView;
    scheduler().postDelayed(delay, [this, alive, weak] {
        const auto view = weak.lock();
        if (alive.expired() || !view || visibleWebView() != view) return;
        const auto url = view->url();
        if (!url || probe::isAboutURL(*url)) return;
        const auto siteNodeId = webViewRegistry().getSiteNodeIdForWebView(*view);
        view->takeSnapshot([alive, url = *url, siteNodeId](std::shared_ptr<platform::WebViewImage> image) {
            if (alive.expired() || !image) return;
            const std::string png = image->pngData();
            auto& thumbnails = ThumbnailService::shared();
            thumbnails.saveThumbnail(png, url);
            if (!siteNodeId) return;
            // The live tile shows the page on show, with its hero image when it has one.
            const Url live = ThumbnailService::liveCursorKey(*siteNodeId);
            thumbnails.saveThumbnail(png, live);
            const auto hero = thumbnails.getCachedHeroImage(url);
            thumbnails.saveHeroImage(hero ? *hero : png, live);
        });
    });
}

}  // namespace ombrel
