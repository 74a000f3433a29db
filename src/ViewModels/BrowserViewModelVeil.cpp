/*
 * Raises and lifts the veil shown while a followed link loads, recovers pages that report an
 * address but render nothing, and reloads the page on screen. A veil raised by
 * beginLinkNavigationVeil ends at whichever comes first: a commit, a failed load or its timeout.
 * Callbacks that run later carry a token of alive_ and stop when it has expired, before they touch
 * the view model. Both reloads take their address from activePageReloadURL and report to the
 * navigation state store before they start a load.
 */
#include "ViewModels/BrowserViewModel.h"

#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel {

using platform::logLine;
using Phase = WebViewNavState::Phase;

namespace {

constexpr double kFreshLoadTimeoutSeconds = 60.0;

bool isWebAddress(const std::optional<Url>& url) { return url && url->isHttpOrHttps(); }

}  // namespace

// Answers 1 for a document with no body, or with a body that has no child elements and only white
// space as text, and 0 otherwise. A body holding one empty div has a child element, so it does not
// count as blank.
const char* const BrowserViewModel::kGhostBlankScript =
    "(function(){var b=document.body;return (!b||(b.children.length===0 && "
    "(b.innerText||'').trim().length===0))?1:0;})()";

// ---- The link veil ---------------------------------------------------------------------

void BrowserViewModel::beginLinkNavigationVeil(bool crossSiteNode) {
    isLinkNavigationLoading = true;
    isCrossSiteNodeNavLoading = crossSiteNode;
    // A second link followed before the first one lands gets the full wait again; the older timer
    // would otherwise lift the new veil early.
    linkVeilTimeout_.cancel();
    auto& clock = scheduler();
    const auto id = clock.postDelayed(kLinkVeilTimeoutSeconds, [weak = alive_.token(), this] {
        if (weak.expired()) return;
        // A navigation that never commits or fails does not leave the page covered.
        isLinkNavigationLoading = false;
        isCrossSiteNodeNavLoading = false;
    });
    linkVeilTimeout_ = platform::ScopedTimer(clock, id);
}

void BrowserViewModel::clearLinkNavigationVeil() {
    linkVeilTimeout_.cancel();
    // Each flag is written only when set, so a commit or failure with no veil up leaves both
    // untouched.
    if (isLinkNavigationLoading.get()) isLinkNavigationLoading = false;
    if (isCrossSiteNodeNavLoading.get()) isCrossSiteNodeNavLoading = false;
}

void BrowserViewModel::webViewDidCommit(const platform::WebView& webView) {
    // The veil belongs to the view model rather than to one view, so a commit reported for another
    // view lifts it too.
    clearLinkNavigationVeil();
    if (const auto observed = observed_.find(&webView); observed != observed_.end())
        observed->second.awaitingResponse = false;
    liveWebViews_->webViewDidCommit(webView);
}

void BrowserViewModel::webViewDidFailLoad(const platform::WebView& webView) {
    // A failure of the view on screen ends the loading indication; another view's
    // failure leaves it to what is on screen.
    if (visibleWebView().get() == &webView)
        resetLoadingState();
    else
        refreshLoadingState();
    clearLinkNavigationVeil();
}

// ---- Blank-page recovery ---------------------------------------------------------------

void BrowserViewModel::scheduleGhostBlankRecovery(const platform::WebViewPtr& webView, const Url& url) {
    if (!webView || !url.isHttpOrHttps()) return;
    // Held weakly so that the wait does not keep a closed view alive.
    const platform::WeakWebViewPtr weakView = webView;
    scheduler().postDelayed(kGhostBlankDelaySeconds, [weak = alive_.token(), this, weakView, url] {
        if (weak.expired()) return;
        const auto view = weakView.lock();
        // Much can change during the wait: a view that is gone, off screen or loading again is
        // left alone, and so is everything while a hot restore runs.
        if (!view || visibleWebView() != view || view->isLoading() || liveWebViews_->isHotRestoring.get()) return;
        if (const auto id = registry_->getWebViewId(*view)) {
            const auto phase = navStateStore_->phase(*id);
            if (!phase.is<Phase::Idle>() && !phase.is<Phase::Destroying>()) return;
        }
        if (!isWebAddress(view->url())) return;
        // The script answers later, so the view is looked up and tested once more before anything
        // is loaded over it.
        view->evaluateJavaScript(kGhostBlankScript, [weak, this, weakView, url](platform::JavaScriptResult result) {
            if (weak.expired() || !result.ok()) return;
            if (!result.value.is_number() || result.value.get<double>() != 1.0) return;
            const auto shown = weakView.lock();
            if (!shown || visibleWebView() != shown || shown->isLoading()) return;
            logLine("👻 Ghost-blank recovery: " + shown->url().value_or(url).redactedForLog() +
                    " reports its URL but renders empty — forcing a fresh load");
            shown->load(url, kFreshLoadTimeoutSeconds);
        });
    });
}

// ---- Reload ------------------------------------------------------------------------------

std::optional<Url> BrowserViewModel::activePageReloadURL(const platform::WebView& webView) const {
    // A view showing a local file or about:blank has no web address of its own; the site node's
    // last viewed page is taken then, or else the node's address. Without a current node there is
    // no result.
    if (const auto own = webView.url(); isWebAddress(own)) return own;
    const auto& node = currentSiteNode.get();
    if (!node) return std::nullopt;
    if (const auto last = node->lastViewedPage()) return last->url;
    return node->url();
}

void BrowserViewModel::reloadCurrentPage() {
    auto view = visibleWebView();
    if (!view) {
        logLine("⌨️ CMD+R: No active webview to reload");
        return;
    }
    // Drops the mark an earlier hardReloadCurrentPage may have left on this view, as this reload
    // is an ordinary one.
    hardReloadingWebViews_.erase(view.get());
    const auto url = activePageReloadURL(*view);
    if (!url) {
        view->reload();
        return;
    }
    logLine("⌨️ CMD+R: Loading " + url->redactedForLog() + " (fresh — always recovers a blank page)");
    if (const auto id = registry_->getWebViewId(*view)) navStateStore_->transition(*id, NavigationEvent::userReload(*url));
    // A new request rather than the view's own reload: a page left blank shows again.
    if (url->isFileUrl())
        view->load(*url);
    else
        view->load(*url, kFreshLoadTimeoutSeconds);
}

void BrowserViewModel::hardReloadCurrentPage() {
    auto view = visibleWebView();
    if (!view) {
        logLine("⌨️ CMD+SHIFT+R: No active webview to reload");
        return;
    }
    logLine("⌨️ CMD+SHIFT+R: Hard reloading (bypassing cache) " +
            (view->url() ? view->url()->redactedForLog() : std::string("unknown")));
    // The flag belongs to this web view: another view finishing meanwhile keeps its own.
    hardReloadingWebViews_[view.get()] = view;
    // For a view on a web page this is the view's own address, so the comparison below matches and
    // the view reloads from origin. The two can differ only when the view shows something else,
    // such as about:blank while the site node has a last viewed page.
    const auto url = activePageReloadURL(*view);
    // The event needs an address even when the page has none: the view's own is used next, then
    // about:blank.
    if (const auto id = registry_->getWebViewId(*view))
        navStateStore_->transition(
            *id, NavigationEvent::userReload(url.value_or(view->url().value_or(*Url::parse("about:blank")))));
    const auto current = view->url();
    if (!url || (current && current->absoluteString() == url->absoluteString())) {
        view->reloadFromOrigin();
        return;
    }
    // The view shows something else (a local file, a blank page): the page's own address.
    view->load(*url, kFreshLoadTimeoutSeconds);
}

}  // namespace ombrel
