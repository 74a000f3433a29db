// Pictures of pages: a screenshot of a page shortly after it loaded becomes its
// thumbnail and the picture it puts forward its hero image, and the page on show
// refreshes the live tile of its site node (from the server's markup of the page when
// the page's own sharing tags describe another one).

#include "ViewModels/Capture/PageCapture.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteDomain.h"
#include "Platform/Config.h"
#include "Platform/HttpClient.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/ThumbnailService.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Capture/PageCaptureHost.h"
#include "ViewModels/Shared/ProbeDestination.h"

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

PageCapture::PageCapture(PageCaptureHost& host) : host_(host) {}

PageCapture::~PageCapture() {
    alive_.reset();
    pageEmbeddingSaves_.disconnect();
}

Task<void> PageCapture::runLoadScreenshotTask(platform::WebViewPtr webView, Url url) {
    const auto alive = alive_.token();
    auto waiting = host_.pauseWhileOpen(kLoadScreenshotDelay);
    co_await waiting;
    if (alive.expired()) co_return;
    if (!stillShows(*webView, url)) {
        logLine("📸 Skipping screenshot - webview URL changed from " + hostOrUnknown(url));
        co_return;
    }
    if (host_.visibleWebView() != webView) co_return;
    auto taking = snapshotOf(webView);
    const auto image = co_await taking;
    if (alive.expired() || !image) co_return;
    ThumbnailService::shared().saveThumbnail(image->pngData(), url);
}

Task<void> PageCapture::runLoadHeroTask(platform::WeakWebViewPtr weakView, Url url) {
    const auto alive = alive_.token();
    // The shared service is looked up after every pause, never held across one.
    if (ThumbnailService::shared().getCachedHeroImage(url)) co_return;
    auto waiting = host_.pauseWhileOpen(kLoadScreenshotDelay);
    co_await waiting;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A picture cached meanwhile (a pin's own capture) is not looked for twice.
        if (alive.expired() || ThumbnailService::shared().getCachedHeroImage(url)) co_return;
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
            if (const auto shown = weakView.lock()) {
                persistHeroImageURL(hero->sourceURL, url, *shown);
                // The live tile was drawn from the page's markup alone, often its
                // screenshot: the picture found in the page replaces it while it shows.
                if (host_.visibleWebView() == shown && stillShows(*shown, url))
                    if (const auto siteNodeId = host_.webViewRegistry().getSiteNodeIdForWebView(*shown))
                        ThumbnailService::shared().saveHeroImage(hero->data,
                                                                 ThumbnailService::liveCursorKey(*siteNodeId));
                aliasForBoundPage(*shown, url);
            }
            co_return;
        }
        if (attempt == 1) {
            logLine("📸 Hero image generation returned nil");
            if (const auto shown = weakView.lock()) aliasForBoundPage(*shown, url);
            co_return;
        }
        logLine("📸 Hero image generation returned nil, retrying in 3s...");
        auto retrying = host_.pauseWhileOpen(kHeroRetryDelay);
        co_await retrying;
    }
}

void PageCapture::aliasForBoundPage(const platform::WebView& view, const Url& url) {
    const auto* graph = host_.mindmap();
    const auto webViewId = host_.webViewRegistry().getWebViewId(view);
    if (!graph || !webViewId) return;
    // The page the view is bound to keeps the pictures taken of the address it loaded.
    for (const auto& branch : graph->branches())
        for (const auto& node : branch.siteNodes)
            for (const auto& page : node.pages) {
                if (page.boundWebViewId != webViewId) continue;
                if (page.url.normalizedWithoutFragment() == url.normalizedWithoutFragment()) return;
                ThumbnailService::shared().aliasCachedImages(url, page.url);
                logLine("📸 Aliased cached images: " + url.redactedForLog() + " → " + page.url.redactedForLog());
                return;
            }
}

void PageCapture::captureActiveLiveThumbnail(const platform::WebViewPtr& webView, double delay) {
    if (!webView || host_.visibleWebView() != webView || !platform::Scheduler::hasMain()) return;
    const auto alive = alive_.token();
    const platform::WeakWebViewPtr weak = webView;
    platform::Scheduler::main().postDelayed(delay, [this, alive, weak] {
        const auto view = weak.lock();
        if (alive.expired() || !view || host_.visibleWebView() != view) return;
        // A page still loading is left for the capture after its load.
        if (view->isLoading()) return;
        const auto url = view->url();
        if (!url || probe::isAboutURL(*url)) return;
        const auto siteNodeId = host_.webViewRegistry().getSiteNodeIdForWebView(*view);
        const std::optional<Url> live =
            siteNodeId ? std::optional<Url>(ThumbnailService::liveCursorKey(*siteNodeId)) : std::nullopt;
        view->takeSnapshot([this, alive, weak, url = *url, live](std::shared_ptr<platform::WebViewImage> image) {
            if (alive.expired() || !image) return;
            const std::string png = image->pngData();
            auto& thumbnails = ThumbnailService::shared();
            thumbnails.saveThumbnail(png, url);
            if (live) thumbnails.saveImageOf(url, ThumbnailService::ImageType::thumbnail, png, *live);
            platform::spawn(runLiveHeroRefresh(weak, url, live, png));
        });
    });
}

Task<void> PageCapture::runLiveHeroRefresh(platform::WeakWebViewPtr weakView, Url pageURL,
                                                std::optional<Url> liveKey, std::string screenshot) {
    const auto alive = alive_.token();
    {
        const auto view = weakView.lock();
        if (alive.expired() || !view || host_.visibleWebView() != view || !stillShows(*view, pageURL)) co_return;
    }
    // The view is not kept alive while its page answers: one closed meanwhile gives no HTML.
    auto reading = platform::awaitCallback<platform::JavaScriptResult>(
        [weakView](std::function<void(platform::JavaScriptResult)> done) {
            if (const auto view = weakView.lock())
                view->evaluateJavaScript("document.documentElement.outerHTML", std::move(done));
            else
                done(platform::JavaScriptResult{nullptr, std::string("the web view is gone")});
        });
    const platform::JavaScriptResult answer = co_await reading;
    if (alive.expired()) co_return;
    const std::string html = answer.ok() && answer.value.is_string() ? answer.value.get<std::string>() : "";
    if (html.empty()) co_return;
    auto& thumbnails = ThumbnailService::shared();

    const auto claim = ThumbnailService::canonicalURLClaim(html, pageURL);
    if (claim && !pageURL.matchesForPageIdentity(*claim)) {
        // The page's sharing tags describe another page (a client-side route change):
        // its stored hero image, or the screenshot, stands in until the server's answer.
        if (liveKey) {
            const auto stored = thumbnails.getCachedHeroImage(pageURL);
            thumbnails.saveImageOf(pageURL, ThumbnailService::ImageType::hero, stored ? *stored : screenshot, *liveKey);
        }
        std::string entry = pageURL.normalizedWithoutFragment();
        if (serverHeroFetched_.contains(entry)) co_return;
        serverHeroFetched_.insert(entry);
        logLine("📸 Hero meta stale (page claims " + claim->redactedForLog() +
                ") — fetching server-rendered meta for " + pageURL.redactedForLog());
        ++serverHeroFetchesStarted_;
        platform::spawn(runServerHeroTask(pageURL, liveKey, std::move(entry)));
        co_return;
    }

    auto generating = thumbnails.generateHeroImage(pageURL, html);
    const auto hero = co_await generating;
    if (alive.expired()) co_return;
    auto& store = ThumbnailService::shared();
    if (hero) {
        store.saveHeroImage(*hero, pageURL);
        if (liveKey) store.saveHeroImage(*hero, *liveKey);
    } else if (liveKey) {
        store.saveImageOf(pageURL, ThumbnailService::ImageType::hero, screenshot, *liveKey);
    }
}

std::optional<platform::HttpRequest> PageCapture::serverRenderedRequest(const Url& pageURL) {
    // Only a plain page address is asked again: an address with a query may act on the server.
    const std::string scheme = pageURL.scheme();
    if ((scheme != "http" && scheme != "https") || !pageURL.hasValidHost() || pageURL.query()) return std::nullopt;
    auto request = platform::HttpRequest::get(pageURL);
    request.timeout = kServerHTMLSeconds;
    request.totalTimeout = kServerHTMLSeconds;
    request.userAgent = Config::safariUserAgent();
    return request;
}

Task<std::optional<std::string>> PageCapture::fetchServerRenderedHTML(Url pageURL) {
    auto built = serverRenderedRequest(pageURL);
    if (!built) co_return std::nullopt;
    platform::HttpClient::BoundedResponse fetched;
    try {
        auto fetching = platform::HttpClient::shared().performBounded(std::move(*built), kMaxServerHTMLBytes);
        fetched = co_await fetching;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (fetched.tooLarge || !fetched.response.isSuccess() || fetched.body.empty()) co_return std::nullopt;
    co_return std::move(fetched.body);
}

Task<void> PageCapture::runServerHeroTask(Url pageURL, std::optional<Url> liveKey, std::string entry) {
    const auto alive = alive_.token();
    auto fetching = fetchServerRenderedHTML(pageURL);
    const auto html = co_await fetching;
    if (alive.expired()) co_return;
    bool saved = false;
    if (html && !html->empty()) {
        // A server page that names a page of another site is not this page's.
        const auto claim = ThumbnailService::canonicalURLClaim(*html, pageURL);
        if (!claim || site_domain::baseDomain(*claim) == site_domain::baseDomain(pageURL)) {
            auto generating = ThumbnailService::shared().generateHeroImage(pageURL, *html);
            const auto hero = co_await generating;
            if (alive.expired()) co_return;
            if (hero) {
                auto& store = ThumbnailService::shared();
                store.saveHeroImage(*hero, pageURL);
                if (liveKey) store.saveHeroImage(*hero, *liveKey);
                logLine("📸 Server-rendered hero saved for " + pageURL.redactedForLog());
                saved = true;
            }
        }
    }
    ++serverHeroFetchesEnded_;
    if (saved) co_return;
    logLine("📸 Server-rendered hero fetch failed for " + pageURL.redactedForLog() +
            " — will retry on a later capture");
    serverHeroFetched_.erase(entry);
}

}  // namespace ombrel
