#pragma once

#include "Platform/HttpRequest.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <sigc++/connection.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>

namespace ombrel {

class PageCaptureHost;

/// What the program reads from and takes of a loaded page. Into its record go the
/// title, description and hero image the page declares (or the title reported for a
/// page filed moments ago, whose text then goes on for its vector); of the page are
/// taken a screenshot shortly after its load (its thumbnail), the picture it puts
/// forward (its hero image), and, for the page on show, the live tile of its site node
/// (from the server's own markup of the page when the page's sharing tags describe
/// another page). Owns its tasks' liveness, the server fetches under way and the watch
/// of the graph's saves; reaches the browser through its host. Split by job: pictures
/// (PageCapture.cpp), the page's record (PageCaptureRecords.cpp). Main thread only.
class PageCapture {
public:
    explicit PageCapture(PageCaptureHost& host);
    ~PageCapture();
    PageCapture(const PageCapture&) = delete;
    PageCapture& operator=(const PageCapture&) = delete;

    // ---- The page's record (PageCaptureRecords.cpp) -----------------------------------
    /// Reads the page's title, description and hero image into its record.
    platform::Task<void> extractPageInfo(platform::WebViewPtr webView, Url url, std::optional<Uuid> siteNodeId);
    /// The title and description read from a loaded page replace the provisional ones.
    void updateExistingPageInfo(const Url& url, const std::string& title, const std::optional<std::string>& description,
                                const Uuid& siteNodeId, const Uuid& pageId);
    /// Gives the page a web view was just filed under (its pending navigation) the
    /// title and description the page reports. When the web view has moved on from
    /// that page, nothing is written, the pending navigation is dropped and the answer
    /// is false.
    bool updatePendingPageInfo(const std::string& title, const std::optional<std::string>& description,
                               const platform::WebViewPtr& webView);
    /// Records the source of a page's hero image once, writing the row at once.
    void persistHeroImageURL(const std::optional<Url>& heroURL, const Url& pageURL, const platform::WebView& webView);
    static constexpr std::size_t kMaxHeroImageURLLength = 2048;
    static bool isStorableHeroImageURL(const Url& url);
    /// After each save of the graph, pages whose rows are new get their vectors.
    void connectPageEmbeddingUpkeep();

    // ---- Pictures (PageCapture.cpp) -----------------------------------------------------
    /// 1.5 s after a page loaded, its screenshot becomes its thumbnail (when the page
    /// is still shown).
    platform::Task<void> runLoadScreenshotTask(platform::WebViewPtr webView, Url url);
    /// 1.5 s after a page loaded, the picture it puts forward becomes its hero image
    /// (tried once more 3 s later when none was found), unless it already has one. The
    /// page the view is bound to then keeps the pictures under its own address when it
    /// is filed under another (`aliasForBoundPage`).
    platform::Task<void> runLoadHeroTask(platform::WeakWebViewPtr webView, Url url);
    /// The pictures taken of `url` in the view are carried to the address of the page
    /// the view is bound to, when that is another address.
    void aliasForBoundPage(const platform::WebView& view, const Url& url);
    /// `delay` seconds from now, the page the web view shows refreshes its thumbnail
    /// and the live tile of its site node (only for the web view on show).
    void captureActiveLiveThumbnail(const platform::WebViewPtr& webView, double delay);
    /// The server-rendered HTML of a page: only for http(s) addresses without a query,
    /// a 2xx answer, at most `kMaxServerHTMLBytes` within `kServerHTMLSeconds`.
    static platform::Task<std::optional<std::string>> fetchServerRenderedHTML(Url pageURL);
    /// The request for it: none for an address with a query or not over http(s).
    static std::optional<platform::HttpRequest> serverRenderedRequest(const Url& pageURL);
    static constexpr std::size_t kMaxServerHTMLBytes = 2 * 1024 * 1024;
    static constexpr double kServerHTMLSeconds = 10.0;
    /// The page's text changed after it was filed (an analysis filed, a reload's summary,
    /// a TL;DR): it goes for a new vector, as a page filed with its title does.
    void pageTextChanged(const Uuid& siteNodeId, const Uuid& pageId);
    /// The server-rendered hero fetches started for pages whose metadata names another
    /// page, and those that have ended (a hero saved, or none found).
    std::size_t serverHeroFetchesStarted() const { return serverHeroFetchesStarted_; }
    std::size_t serverHeroFetchesEnded() const { return serverHeroFetchesEnded_; }

private:
    /// Hands the page's text to the embedding service, which stores its vector off the
    /// main thread (once the map's store has written the page's row).
    void queuePageEmbedding(std::size_t branchIndex, std::size_t nodeIndex, const Uuid& pageId);
    /// After a live capture: brings the hero image of the page and of its live tile up
    /// to date from the page's HTML; a page whose HTML names another page as itself
    /// has stale metadata, and its server-rendered HTML is asked for once per address.
    platform::Task<void> runLiveHeroRefresh(platform::WeakWebViewPtr webView, Url pageURL, std::optional<Url> liveKey,
                                            std::string screenshot);
    /// The hero image of a page from the HTML its server renders (browser user agent).
    platform::Task<void> runServerHeroTask(Url pageURL, std::optional<Url> liveKey, std::string entry);

    PageCaptureHost& host_;
    /// The graph's saves, which let vectors waiting for their page's row be stored.
    sigc::connection pageEmbeddingSaves_;
    /// Pages whose server-rendered hero fetch was started and has not failed.
    std::unordered_set<std::string> serverHeroFetched_;
    std::size_t serverHeroFetchesStarted_ = 0;
    std::size_t serverHeroFetchesEnded_ = 0;
    /// Checked by capture tasks after each wait: the capture may be gone.
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
