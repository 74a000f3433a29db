#include "ViewModels/BrowserViewModel.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Platform/NavigationLog.h"
#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;
using Disposition = WebViewRegistry::DisplacedWebViewDisposition;
using Phase = WebViewNavState::Phase;

namespace {

/// Same site: the base domains of the two site keys are equal ("filesystem" for files).
bool sameSite(const std::optional<Url>& a, const Url& b) {
    return SiteIdentity::domainKey(a.value_or(Url())) == SiteIdentity::domainKey(b);
}

std::string urlText(const std::optional<Url>& url) { return url ? url->redactedForLog() : "nil"; }

}  // namespace

Uuid BrowserViewModel::ensureRegistered(const platform::WebViewPtr& webView) {
    auto id = registry_->getWebViewId(*webView);
    if (!id) id = registry_->registerWebView(webView);
    navStateStore_->registerWebView(*id);
    return *id;
}

void BrowserViewModel::setLastViewedPageId(const Uuid& pageId, const Uuid& siteNodeId) {
    if (!mindmap_) return;
    const auto& branches = mindmap_->branches();
    for (std::size_t b = 0; b < branches.size(); ++b) {
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (nodes[n].id != siteNodeId) continue;
            if (nodes[n].lastViewedPageId == pageId) return;
            mindmap_->editBranch(b, [&](Branch& branch) { branch.siteNodes[n].lastViewedPageId = pageId; });
            mindmap_->persistSiteNodeImmediately(mindmap_->branches()[b].siteNodes[n], branches[b].id);
            return;
        }
    }
}

void BrowserViewModel::updateLastViewedPageId(const Url& url, const Uuid& siteNodeId) {
    if (!mindmap_) return;
    if (const auto page = mindmap_->findPage(url, siteNodeId)) setLastViewedPageId(page->id, siteNodeId);
}

std::optional<int> BrowserViewModel::findInBackForwardList(const platform::WebView& webView,
                                                           const std::string& targetNormalized) {
    const auto back = webView.backList();
    for (std::size_t i = 0; i < back.size(); ++i)
        if (back[i].url.normalizedWithoutFragment() == targetNormalized) return -static_cast<int>(i + 1);
    const auto forward = webView.forwardList();
    for (std::size_t i = 0; i < forward.size(); ++i)
        if (forward[i].url.normalizedWithoutFragment() == targetNormalized) return static_cast<int>(i + 1);
    return std::nullopt;
}

void BrowserViewModel::completeInstantSwitch() {
    isLoadingPage = false;
    loadingStartTime.reset();
    loadingValidationTimer_.cancel();
    isViewingFromCache = false;
    isLoadingFromCache = false;
    if (auto active = registry_->getActiveWebView()) {
        if (const auto id = registry_->getWebViewId(*active)) {
            const auto phase = navStateStore_->phase(*id);
            if (!phase.is<Phase::Idle>() && !phase.is<Phase::Destroying>())
                navStateStore_->transition(*id, NavigationEvent::probeSettled(
                                                    Uuid::random(), active->url().value_or(*Url::parse("about:blank"))));
        }
        // No load follows: the page on show names itself now, or the page left would.
        refreshActiveLive(active, false);
    }
    objectWillChange_.emit();
}

void BrowserViewModel::emitTileClickOnActive(const std::optional<Uuid>& pageId, const Url& url,
                                             const Uuid& siteNodeId) {
    if (!pageId) return;
    auto active = registry_->getActiveWebView();
    if (!active) return;
    const auto id = registry_->getWebViewId(*active);
    if (!id) return;
    navStateStore_->registerWebView(*id);
    if (navStateStore_->phase(*id).is<Phase::BackForwarding>()) return;
    navStateStore_->transition(*id, NavigationEvent::userClickTile(*pageId, url, siteNodeId));
}

BrowserViewModel::WebViewActivationResult BrowserViewModel::tryActivateExistingWebView(const Url& url,
                                                                                     const SiteNode& node) {
    const std::string target = url.normalizedWithoutFragment();
    if (!registry_->hasCachedWebView(url, node.id)) return WebViewActivationResult::cacheMiss;
    auto view = registry_->setActiveURL(url, node.id);
    if (!view) return WebViewActivationResult::cacheMiss;
    ensureRegistered(view);
    registry_->setSourceSiteNode(*view, node.id);
    const auto current = view->url();
    if (current && current->matchesForPageIdentity(url)) {
        completeInstantSwitch();
        linkVeil_->scheduleGhostBlankRecovery(view, url);
        return WebViewActivationResult::instantSwitch;
    }
    if (const auto offset = findInBackForwardList(*view, target)) {
        completeInstantSwitch();
        historyNavigator_->markConventionalBackForward(*view);
        view->goToBackForwardItem(*offset);
        return WebViewActivationResult::instantSwitch;
    }
    if (!sameSite(current, url)) {
        logLine("⚠️ Cached webview domain mismatch: requested " + SiteIdentity::domainKey(url) + ", actual " +
                SiteIdentity::domainKey(current.value_or(Url())) + " - treating as cache miss");
        return WebViewActivationResult::cacheMiss;
    }
    logLine("📦 Cached webview path mismatch: requested " + url.redactedForLog() + ", actual " + urlText(current));
    if (mindmap_) {
        if (const auto page = mindmap_->findPage(url, node.id)) {
            const Uuid id = ensureRegistered(view);
            mindmap_->bindWebView(id, page->id, node.id);
        }
    }
    isLoadingPage = true;
    loadingStartTime = scheduler().monotonicNow();
    startLoadingValidationTimer();
    objectWillChange_.emit();
    standardLoad(*view, url);
    return WebViewActivationResult::loadingInPlace;
}

void BrowserViewModel::createWebViewAndLoad(const Url& url, const SiteNode& node) {
    isLoadingPage = true;
    loadingStartTime = scheduler().monotonicNow();
    startLoadingValidationTimer();
    auto created = webViewForLoad(url, node.id);
    auto view = created.webView;
    if (!view) return;
    const Uuid id = ensureRegistered(view);
    registry_->setSourceSiteNode(*view, node.id);
    registry_->setWebViewActive(*view, Disposition::keep);

    std::optional<Page> targetPage = node.findPage(url);
    if (!targetPage) {
        const auto last = node.lastViewedPage();
        if (last && SiteIdentity::domainKey(url) == SiteIdentity::domainKey(node.url()) &&
            (!last->boundWebViewId || !registry_->getWebView(*last->boundWebViewId)))
            targetPage = last;
    }
    if (created.isNew && targetPage && mindmap_) {
        mindmap_->bindWebView(id, targetPage->id, node.id);
        logLine("🔗 Bound webview " + id.toString() + " to existing page " + targetPage->id.toString() +
                " (ghost prevention)");
    }
    objectWillChange_.emit();
    if (created.isNew && liveWebViews_->hotRestore(view, url, node)) return;
    logLine("📦 Online - loading fresh from network");
    isLoadingFromCache = false;
    isViewingFromCache = false;
    standardLoad(*view, url);
    linkVeil_->scheduleGhostBlankRecovery(view, url);
}

void BrowserViewModel::activateExistingNode(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) {
    logLine("📦 loadURLFromExistingNode: " + url.redactedForLog() + " (node: " + node.id.toString() + ")");
    topicUpkeep().tldr().isTLDRVisible = false;
    probeWebView = nullptr;

    auto active = registry_->getActiveWebView();
    const auto activeId = active ? registry_->getWebViewId(*active) : std::nullopt;
    const bool backForwarding = activeId && navStateStore_->phase(*activeId).is<Phase::BackForwarding>();
    // The page already on show is not loaded again, except by a step through the ledger.
    if (!backForwarding && active && currentSiteNode.get() && currentSiteNode.get()->id == node.id &&
        active->url() && active->url()->matchesForPageIdentity(url) && registry_->getSourceSiteNode(*active) == node.id) {
        objectWillChange_.emit();
        return;
    }

    activeLiveURL = std::nullopt;
    activeLiveTitle = std::nullopt;

    std::optional<Page> page;
    if (pageId) {
        for (const auto& candidate : node.activePages())
            if (candidate.id == *pageId) {
                page = candidate;
                break;
            }
    } else if (mindmap_) {
        page = mindmap_->findPage(url, node.id);
    }
    const std::optional<Uuid> anchorPageId = page ? std::optional<Uuid>(page->id) : std::nullopt;

    const auto lastViewed = node.lastViewedPage();
    auto live = registry_->getLiveWebView(node.id, lastViewed ? lastViewed->boundWebViewId : std::nullopt);
    const bool liveOnScreenElsewhere =
        live && live == active && currentSiteNode.get() && currentSiteNode.get()->id == node.id &&
        (!live->url() || !live->url()->matchesForPageIdentity(url));

    if (!page && live && !liveOnScreenElsewhere && live->url() && sameSite(live->url(), url)) {
        logLine("📦 Re-displaying SiteNode's live webview as-is (no Page match for " + url.redactedForLog() +
                "; live at " + urlText(live->url()) + ")");
        currentSiteNode = node;
        ensureRegistered(live);
        registry_->setWebViewActive(*live, Disposition::keep);
        registry_->setSourceSiteNode(*live, node.id);
        std::optional<Uuid> anchor;
        if (lastViewed)
            anchor = lastViewed->id;
        else if (const auto pages = node.activePages(); !pages.empty())
            anchor = pages.front().id;
        if (anchor) emitTileClickOnActive(anchor, *live->url(), node.id);
        completeInstantSwitch();
        return;
    }

    if (page && page->boundWebViewId && mindmap_) {
        const Uuid boundId = *page->boundWebViewId;
        auto bound = registry_->getWebView(boundId);
        if (!bound) {
            logLine("📦 Bound webview " + boundId.toString() + " evicted for page " + page->id.toString() +
                    " — clearing stale binding");
            mindmap_->unbindWebView(page->id, node.id);
        } else {
            const std::string target = url.normalizedWithoutFragment();
            const auto current = bound->url();
            const bool showsPage = current && current->matchesForPageIdentity(url);
            const auto historyOffset = findInBackForwardList(*bound, target);
            const bool onSite = current && sameSite(current, node.url());
            if (!showsPage && !historyOffset && !onSite) {
                logLine("📦 Bound webview stale: page wants " + Url::parse(target).value_or(url).redactedForLog() +
                        ", webview shows " + urlText(current) + " — clearing binding");
                mindmap_->unbindWebView(page->id, node.id);
            } else {
                logLine("📦 Found bound webview for page " + page->id.toString() +
                        " - activating directly (webview URL: " + urlText(current) + ")");
                currentSiteNode = node;
                updateLastViewedPageId(url, node.id);
                ensureRegistered(bound);
                registry_->setWebViewActive(*bound, Disposition::keep);
                registry_->setSourceSiteNode(*bound, node.id);
                emitTileClickOnActive(anchorPageId, url, node.id);
                if (!showsPage && historyOffset) {
                    historyNavigator_->markConventionalBackForward(*bound);
                    bound->goToBackForwardItem(*historyOffset);
                }
                completeInstantSwitch();
                return;
            }
        }
    }

    currentSiteNode = node;
    updateLastViewedPageId(url, node.id);
    const auto result = tryActivateExistingWebView(url, node);
    emitTileClickOnActive(anchorPageId, url, node.id);
    switch (result) {
        case WebViewActivationResult::instantSwitch:
            completeInstantSwitch();
            break;
        case WebViewActivationResult::loadingInPlace:
            break;
        case WebViewActivationResult::cacheMiss:
            createWebViewAndLoad(url, node);
            break;
    }
}

platform::WebViewPtr BrowserViewModel::getOrEnsureWebView() {
    if (probeWebView.get()) return probeWebView.get();
    if (auto active = registry_->getActiveWebView()) return active;
    bool historyPending = false;
    for (const auto& [id, state] : navStateStore_->allStates())
        if (state.phase.is<Phase::BackForwarding>()) historyPending = true;
    const auto& node = currentSiteNode.get();
    if (node && !node->activePages().empty() && !isCreatingWebView && !historyPending && !maps().isRestoringMapSwitch()) {
        std::optional<Url> url = history_->restoreURL(node->id);
        const bool fromLedger = url.has_value();
        if (!url)
            if (const auto last = node->lastViewedPage()) url = last->url;
        if (!url) {
            auto pages = node->activePages();
            std::stable_sort(pages.begin(), pages.end(),
                             [](const Page& a, const Page& b) { return b.lastVisitedAt < a.lastVisitedAt; });
            url = pages.front().url;
        }
        logLine("🔧 getOrEnsureWebView: No active webview, creating for " + url->redactedForLog() +
                (fromLedger ? " (from ledger)" : ""));
        isCreatingWebView = true;
        scheduler().post([weak = alive_.token(), this, target = *url, site = *node] {
            if (weak.expired()) return;
            if (!currentSiteNode.get() || currentSiteNode.get()->id != site.id) mindmap_->incrementMaturity(site.id);
            activateExistingNode(target, site, std::nullopt);
            isCreatingWebView = false;
        });
        return fallbackWebView_;
    }
    logLine(std::string("🖥️ getOrEnsureWebView: returning FALLBACK (node=") + (node ? node->url().redactedForLog() : "nil") +
            ", creating=" + (isCreatingWebView ? "1" : "0") + ", historyPending=" + (historyPending ? "true" : "false") +
            ", mapSwitchRestore=" + (maps().isRestoringMapSwitch() ? "1" : "0") + ")");
    return fallbackWebView_;
}

void BrowserViewModel::handleBeginClick() {
    logLine("🎯 BEGIN button clicked!");
    showSearchModal = true;
    logLine("   showSearchModal set to: 1");
}

namespace {

/// The side effect's debug line, in its category (written only when that level is on).
void logSideEffect(const NavigationSideEffect& effect) {
    std::visit(
        [](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, NavigationSideEffect::HistoryPush>) {
                if (Log::enabled(LogLevel::debug, LogCategory::history))
                    Log::emit(LogLevel::debug, LogCategory::history,
                              "subscriber: historyPush url=" + e.url.redactedForLog() + " pageId=" + shortId(e.pageId) +
                                  " siteNodeId=" + shortId(e.siteNodeId));
            } else if constexpr (std::is_same_v<E, NavigationSideEffect::ProbeStart>) {
                if (Log::enabled(LogLevel::debug, LogCategory::probe))
                    Log::emit(LogLevel::debug, LogCategory::probe,
                              "subscriber: probeStart probeId=" + shortId(e.probeId) + " url=" + e.url.redactedForLog() +
                                  " webViewId=" + shortId(e.webViewId));
            } else if constexpr (std::is_same_v<E, NavigationSideEffect::ProbeCancel>) {
                if (Log::enabled(LogLevel::debug, LogCategory::probe))
                    Log::emit(LogLevel::debug, LogCategory::probe, "subscriber: probeCancel probeId=" + shortId(e.probeId));
            } else if constexpr (std::is_same_v<E, NavigationSideEffect::TileFocusChanged>) {
                if (Log::enabled(LogLevel::debug, LogCategory::page))
                    Log::emit(LogLevel::debug, LogCategory::page,
                              "subscriber: tileFocusChanged pageId=" + shortId(e.pageId) + " webViewId=" +
                                  shortId(e.webViewId));
            } else if constexpr (std::is_same_v<E, NavigationSideEffect::WebViewNavigate>) {
                if (Log::enabled(LogLevel::debug, LogCategory::webview))
                    Log::emit(LogLevel::debug, LogCategory::webview,
                              "subscriber: webViewNavigate url=" + e.url.redactedForLog() + " webViewId=" +
                                  shortId(e.webViewId));
            } else if constexpr (std::is_same_v<E, NavigationSideEffect::WebViewGoBack>) {
                if (Log::enabled(LogLevel::debug, LogCategory::webview))
                    Log::emit(LogLevel::debug, LogCategory::webview, "subscriber: webViewGoBack webViewId=" + shortId(e.webViewId));
            } else {
                if (Log::enabled(LogLevel::debug, LogCategory::webview))
                    Log::emit(LogLevel::debug, LogCategory::webview,
                              "subscriber: webViewGoForward webViewId=" + shortId(e.webViewId));
            }
        },
        effect.value);
}

}  // namespace

void BrowserViewModel::handle(const NavigationSideEffect& effect) {
    logSideEffect(effect);
    if (const auto* push = std::get_if<NavigationSideEffect::HistoryPush>(&effect.value)) {
        history_->push(push->url, push->siteNodeId, push->pageId, false);
    } else if (const auto* focus = std::get_if<NavigationSideEffect::TileFocusChanged>(&effect.value)) {
        std::optional<SiteNode> found;
        std::optional<Uuid> pageFound;
        if (mindmap_) {
            for (const auto& branch : mindmap_->branches()) {
                if (branch.deletedAt) continue;
                for (const auto& node : branch.activeSiteNodes()) {
                    for (const auto& page : node.pages)
                        if (page.id == focus->pageId && !page.deletedAt) {
                            found = node;
                            pageFound = page.id;
                            break;
                        }
                    if (found) break;
                }
                if (found) break;
            }
        }
        if (found) {
            if (!currentSiteNode.get() || currentSiteNode.get()->id != found->id) {
                mindmap_->incrementMaturity(found->id);
                currentSiteNode = found;
            }
            scrollToPageId = found->id;
            setLastViewedPageId(*pageFound, found->id);
            recomputePageFlow();
        } else if (Log::enabled(LogLevel::debug, LogCategory::page)) {
            Log::emit(LogLevel::debug, LogCategory::page,
                      "subscriber: tileFocusChanged page not found pageId=" + shortId(focus->pageId));
        }
    }
    refreshLoadingState();
}

}  // namespace ombrel
