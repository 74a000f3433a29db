// Following a browsing web view: its loads start probes and its finished loads settle
// them or update the page they show, its commits and failures lift the link veil, its
// in-page address changes settle as single-page-app navigations, its title names the
// page record, a loaded page's copy goes into the page cache, and the icon the engine
// finds for its page becomes its site's.

#include "ViewModels/Loading/PageLoader.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SiteDomain.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/DataFolders.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/PageTitle.h"
#include "Services/AudioPlaybackService.h"
#include "Services/CacheService.h"
#include "Services/Favicons/FaviconCache.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/ThumbnailService.h"
#include "Services/Webviews/WebViewPages.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/MCP/AgentPageTitles.h"
#include "ViewModels/Shared/ProbeDestination.h"

#include <algorithm>


namespace ombrel {

using platform::logLine;
using platform::WebViewProperty;

namespace {

/// The engine says whether a web view plays sound: the audio service hears it, for
/// the site node the view belongs to. A probe belongs to no site node until it is
/// settled, so its sound is attributed only once it is.
void reportAudio(WebViewRegistry& registry, const platform::WebView& view) {
    const auto entryId = registry.getWebViewId(view);
    if (!entryId) return;
    auto& audio = AudioPlaybackService::shared();
    if (!registry.isProbeWebView(view)) {
        auto siteNodeId = registry.getSiteNodeIdForWebView(view);
        if (!siteNodeId) siteNodeId = registry.getSourceSiteNode(view);
        if (siteNodeId) audio.updateSiteNodeId(*siteNodeId, *entryId);
    }
    audio.applyEngineReport(*entryId, view.isPlayingAudio());
}

}  // namespace

void PageLoader::setupURLObservation(const platform::WebViewPtr& webView) { observe(webView, true); }

void PageLoader::followLiveTitle(const platform::WebViewPtr& webView) { observe(webView, false); }

void PageLoader::observe(const platform::WebViewPtr& webView, bool followsLoads) {
    if (!webView) return;
    std::erase_if(observed_, [](const auto& entry) { return entry.second.view.expired(); });
    const auto known = observed_.find(webView.get());
    const bool same = known != observed_.end() && known->second.view.lock() == webView;
    if (same && (known->second.followsLoads || !followsLoads)) return;
    if (known != observed_.end()) {
        // A view followed for its title only comes to be followed whole: its old
        // connections go, or it would be followed twice.
        if (same)
            for (auto& connection : known->second.connections) connection.disconnect();
        observed_.erase(known);
    }
    Observed observed;
    observed.view = webView;
    observed.followsLoads = followsLoads;
    observed.wasLoading = webView->isLoading();
    const platform::WeakWebViewPtr weak = webView;
    const auto alive = alive_.token();
    observed.connections.push_back(
        webView->propertyChanged().connect([this, weak, alive, followsLoads](WebViewProperty property) {
            const auto view = weak.lock();
            if (!view || alive.expired()) return;
            switch (property) {
            case WebViewProperty::isLoading:
                if (followsLoads) handleLoadingChange(view);
                break;
            case WebViewProperty::title: scheduleTitleUpdate(view); break;
            case WebViewProperty::url:
                refreshActiveLive(view, false);
                if (!followsLoads) {
                    if (const auto shown = view->url()) followExistingPageRedirect(view, *shown);
                    break;
                }
                handleURLChange(view);
                webViewAddressChanged_.emit();
                break;
            case WebViewProperty::isPlayingAudio: reportAudio(host_.registry(), *view); break;
            default: break;
            }
            // A view that sounds while it moves to another site node takes its sound along.
            if ((property == WebViewProperty::isLoading || property == WebViewProperty::url) && view->isPlayingAudio())
                reportAudio(host_.registry(), *view);
        }));
    // The site icons the window draws are the ones the engine finds for these pages.
    observed.connections.push_back(FaviconCache::shared().follow(*webView));
    observed_.emplace(webView.get(), std::move(observed));
}

void PageLoader::stopObserving(const platform::WebView& webView) {
    const auto observed = observed_.find(&webView);
    if (observed == observed_.end()) return;
    // A view that lives on would otherwise still be followed, and followed twice once
    // it is observed again.
    for (auto& connection : observed->second.connections) connection.disconnect();
    observed_.erase(observed);
}

std::optional<Url> PageLoader::lastFinishedURL(const platform::WebView& webView) const {
    const auto observed = observed_.find(&webView);
    return observed != observed_.end() ? observed->second.lastFinishedURL : std::nullopt;
}

bool PageLoader::isObserving(const platform::WebView& webView) const {
    const auto observed = observed_.find(&webView);
    return observed != observed_.end() && observed->second.followsLoads &&
           observed->second.view.lock().get() == &webView;
}

bool PageLoader::isAwaitingResponse(const platform::WebView& webView) const {
    const auto observed = observed_.find(&webView);
    return observed != observed_.end() && observed->second.awaitingResponse;
}

void PageLoader::handleLoadingChange(const platform::WebViewPtr& webView) {
    auto& observed = observed_[webView.get()];
    const bool loading = webView->isLoading();
    const bool wasLoading = std::exchange(observed.wasLoading, loading);
    if (loading == wasLoading) return;
    const auto url = webView->url();
    observed.awaitingResponse = loading;
    if (loading) {
        // A navigation the page began (a link, a form, a redirect) runs under a probe.
        // A web view that has no address yet gets its probe when the address arrives.
        observed.awaitingURL = false;
        if (host_.registry().hasActiveProbe(*webView)) return;
        if (!url || probe::isAboutURL(*url)) {
            observed.awaitingURL = true;
        } else if (!probe::isNeverFiled(*url)) {
            navigationBegan_.emit(webView, *url);
        }
        return;
    }
    observed.awaitingURL = false;
    if (url) observed.lastFinishedURL = url;
    webViewDidFinishLoad(webView);
}

void PageLoader::webViewDidFinishLoad(const platform::WebViewPtr& webView) {
    auto& registry = host_.registry();
    registry.markWebViewFinishedLoading(*webView);
    // The summary card belongs to the page on screen; pages loading out of sight leave it.
    if (webView == host_.visibleWebView())
        if (const auto url = webView->url()) loadFinishedOnScreen_.emit(*url);
    // A form's chain of loads has come to a page: its site node is propagated shortly.
    loadFinished_.emit(*webView);
    if (!registry.hasActiveProbe(*webView)) {
        if (const auto url = webView->url()) platform::spawn(runPageLoadTask(webView, *url));
        return;
    }
    probeLoadFinished_.emit(webView);
}

void PageLoader::followPageMovedOnSince(const platform::WebViewPtr& webView, const Url& filed) {
    if (host_.registry().hasActiveProbe(*webView)) return;
    const auto url = webView->url();
    if (!url || probe::isNeverFiled(*url) || url->matchesForPageIdentity(filed)) return;
    navigationBegan_.emit(webView, *url);
    // A load still running settles its probe when it finishes.
    if (!webView->isLoading() && host_.registry().hasActiveProbe(*webView)) probeLoadFinished_.emit(webView);
}

void PageLoader::webViewDidCommit(const platform::WebView& webView) {
    if (const auto observed = observed_.find(&webView); observed != observed_.end())
        observed->second.awaitingResponse = false;
    navigationCommitted_.emit(webView);
}

void PageLoader::webViewDidFailLoad(const platform::WebView& webView) {
    // A failure of the view on screen ends the loading indication; another view's
    // failure leaves it to what is on screen.
    if (host_.visibleWebView().get() == &webView)
        resetLoadingState();
    else
        refreshLoadingState();
    navigationFailed_.emit(webView);
}

void PageLoader::refreshActiveLive(const platform::WebViewPtr& webView, bool titleOnly) {
    if (!webView || host_.visibleWebView() != webView) return;
    const auto& current = state_.currentSiteNode.get();
    if (!current || host_.registry().getSourceSiteNode(*webView) != current->id) return;
    const auto url = webView->url();
    if (!url || probe::isAboutURL(*url)) return;
    const auto title = webView->title();
    if (titleOnly) {
        if (title.empty() || isPendingName(title) || state_.activeLiveTitle.get() == title) return;
        state_.activeLiveTitle = title;
        return;
    }
    if (state_.activeLiveURL.get() != url) state_.activeLiveURL = url;
    const auto live = title.empty() || isPendingName(title) ? std::nullopt : std::optional<std::string>(title);
    if (state_.activeLiveTitle.get() != live) state_.activeLiveTitle = live;
}

void PageLoader::handleURLChange(const platform::WebViewPtr& webView) {
    auto& registry = host_.registry();
    const auto url = webView->url();
    if (!url) return;
    if (registry.hasActiveProbe(*webView)) {
        // A window's probe follows its load to other sites (a sign-in's relay) in the window.
        const auto probe = registry.getProbe(*webView);
        const auto id = registry.getWebViewId(*webView);
        const std::string from = probe ? site_domain::baseDomain(probe->initialClickURL) : std::string();
        if (probe && id && from != site_domain::baseDomain(*url) &&
            host_.navigationStates().phase(*id).is<WebViewNavState::Phase::WindowOpenLoading>())
            logLine("🔬 Popup probe cross-domain redirect (auth relay): " + from + " → " +
                    site_domain::baseDomain(*url));
        registry.updateProbeURL(*webView, *url);
        return;
    }
    const bool samePageMoved = followExistingPageRedirect(webView, *url);
    if (webView->isLoading()) {
        auto& observed = observed_[webView.get()];
        if (observed.awaitingURL && !probe::isNeverFiled(*url)) {
            observed.awaitingURL = false;
            navigationBegan_.emit(webView, *url);
        }
        return;
    }
    // An address change without a load: a single-page app moved to another route.
    auto& observed = observed_[webView.get()];
    if (samePageMoved) observed.lastFinishedURL = url;
    if (observed.lastFinishedURL && observed.lastFinishedURL->matchesForPageIdentity(*url)) return;
    const auto source = registry.getSourceSiteNode(*webView);
    if (!source || !findSiteNodeById(*source) || probe::isNeverFiled(*url)) return;
    routeChanged_.emit(webView, *url);
    observed_[webView.get()].lastFinishedURL = url;
}

bool PageLoader::followExistingPageRedirect(const platform::WebViewPtr& webView, const Url& to) {
    auto& registry = host_.registry();
    auto* graph = host_.graph();
    const auto webViewId = registry.getWebViewId(*webView);
    if (!graph || !webViewId || probe::isAboutURL(to) || registry.hasActiveProbe(*webView)) return false;
    const auto phase = host_.navigationStates().phase(*webViewId);
    const auto* activating = phase.as<WebViewNavState::Phase::ActivatingExistingPage>();
    if (!activating) return false;
    std::optional<Uuid> siteNodeId = registry.getSourceSiteNode(*webView);
    if (!siteNodeId && state_.currentSiteNode.get()) siteNodeId = state_.currentSiteNode.get()->id;
    if (!siteNodeId) return false;
    const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(*graph, *siteNodeId);
    if (!location) return false;
    const auto& pages = location->siteNode.pages;
    const auto page = std::find_if(pages.begin(), pages.end(), [&](const Page& p) { return p.id == activating->pageId; });
    if (page == pages.end() || !page->isLive()) return false;
    const Url from = page->url;
    // Another page, or only another place in this one (its fragment), is no new address.
    if (!from.matchesForPageIdentity(to) ||
        from.withFragment(std::nullopt).absoluteString() == to.withFragment(std::nullopt).absoluteString())
        return false;
    logLine("⚡ Existing page load redirect: " + from.redactedForLog() + " -> " + to.redactedForLog());
    const Uuid pageId = page->id;
    graph->editBranch(location->branchIndex, [&](Branch& branch) {
        branch.siteNodes[location->siteNodeIndex].updatePage(pageId, to, std::nullopt, std::nullopt);
    });
    graph->save();
    const auto& current = state_.currentSiteNode.get();
    if (current && current->id == *siteNodeId) state_.currentSiteNode.set(findSiteNodeById(*siteNodeId));
    // The view is found under the page's new address, and so are its pictures.
    if (registry.getSiteNodeIdForWebView(*webView) == siteNodeId)
        registry.associateWebViewWithSiteNode(*webView, *siteNodeId, to);
    ThumbnailService::shared().aliasCachedImages(from, to);
    return true;
}

void PageLoader::scheduleTitleUpdate(const platform::WebViewPtr& webView) {
    const auto it = observed_.find(webView.get());
    if (it == observed_.end()) return;
    auto& observed = it->second;
    if (observed.titleUpdateWaiting) return;
    auto handle = [this](const platform::WebViewPtr& view) {
        refreshActiveLive(view, true);
        handleTitleChange(view->title(), view);
    };
    if (!platform::Scheduler::hasMain()) return handle(webView);
    auto& scheduler = platform::Scheduler::main();
    const double now = scheduler.monotonicNow();
    if (!observed.titleHandledAt || now - *observed.titleHandledAt >= kTitleUpdateInterval) {
        observed.titleHandledAt = now;
        return handle(webView);
    }
    observed.titleUpdateWaiting = true;
    const platform::WeakWebViewPtr weak = webView;
    const double wait = *observed.titleHandledAt + kTitleUpdateInterval - now;
    scheduler.postDelayed(wait, [this, weak, alive = alive_.token(), handle] {
        const auto view = weak.lock();
        if (!view || alive.expired()) return;
        const auto entry = observed_.find(view.get());
        if (entry == observed_.end()) return;
        entry->second.titleUpdateWaiting = false;
        entry->second.titleHandledAt = platform::Scheduler::main().monotonicNow();
        handle(view);
    });
}

void PageLoader::handleTitleChange(const std::string& pageTitle, const platform::WebViewPtr& webView) {
    // Web views hand over bounded titles already; a title from anywhere else is cut too.
    const std::string title = platform::PageTitle::bounded(pageTitle);
    auto* graph = host_.graph();
    if (title.empty() || isPendingName(title) || !graph) return;
    auto& registry = host_.registry();
    if (const auto shown = webView->url(); !shown || probe::isAboutURL(*shown)) return;
    if (registry.hasActiveProbe(*webView)) return;
    // A page filed moments ago takes its title through the navigation still pending,
    // while the web view still shows it; a web view gone on to another page files the
    // title as any other.
    if (registry.getPendingNavigation(*webView) &&
        parts_.capture.updatePendingPageInfo(title, std::nullopt, webView)) return;
    const auto source = registry.getSourceSiteNode(*webView);
    const auto webViewId = registry.getWebViewId(*webView);
    const auto url = webView->url();
    if (!source || !webViewId || !url) return;
    const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(*graph, *source);
    if (!location) return;
    // Only the page the web view shows takes its title: a live-cursor move within the
    // site leaves the anchor page's title alone.
    for (const auto& page : location->siteNode.pages) {
        if (page.boundWebViewId != webViewId || !page.isLive() || !page.url.matchesForPageIdentity(*url)) continue;
        // A title an agent wrote is kept.
        if (page.title == title || agent_page_titles::holds(page.id)) return;
        const Uuid pageId = page.id;
        graph->editBranch(location->branchIndex, [&](Branch& branch) {
            branch.siteNodes[location->siteNodeIndex].updatePage(pageId, std::nullopt, title, std::nullopt);
        });
        const auto& current = state_.currentSiteNode.get();
        if (current && current->id == *source) state_.currentSiteNode.set(findSiteNodeById(*source));
        graph->save();
        return;
    }
}

void PageLoader::captureWebArchive(const platform::WebViewPtr& webView, const Url& url) {
    // The engine writes the single-file archive; the page cache keeps it under the page's address.
    if (!CacheService::keepsContentOf(url)) return;
    auto& cache = CacheService::shared();
    std::error_code error;
    if (!std::filesystem::is_directory(cache.webArchiveDirectory(), error)) return;
    const auto file = cache.webArchiveDirectory() / (".capture-" + Uuid::random().toString() + ".mhtml");
    archiveCaptures_.insert(file);
    webView->saveWebArchive(file, [this, alive = alive_.token(), file, url](bool saved) {
        if (!alive.expired()) archiveCaptures_.erase(file);
        if (saved) {
            CacheService::shared().saveWebArchiveFromFile(url, file);  // read, kept and removed off the main thread
            return;
        }
        logLine("⚠️ Failed to create web archive: " + url.redactedForLog());
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    });
}

void PageLoader::removeUnfinishedArchiveCaptures() {
    // The engine never finishes a capture the program ends during: its working file goes.
    for (const auto& file : std::exchange(archiveCaptures_, {})) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    // The pages and archives already handed to the page cache are written (and their
    // working files removed) before the program goes.
    CacheService::shared().waitForBackgroundWork();
}

platform::Task<void> PageLoader::runPageLoadTask(platform::WebViewPtr webView, Url url) {
    const auto alive = alive_.token();
    auto reading = platform::awaitCallback<platform::JavaScriptResult>(
        [webView](std::function<void(platform::JavaScriptResult)> done) {
            webView->evaluateJavaScript("document.documentElement.outerHTML", std::move(done));
        });
    const platform::JavaScriptResult html = co_await reading;
    if (alive.expired() || !html.ok() || !html.value.is_string()) co_return;
    const std::string title = webView->title();
    // While the page was read the web view may have gone on to another document: the
    // markup and the title are then that document's, and the page keeps its own.
    const bool stillShown = web_view_pages::showsPage(*webView, url);

    // A page shown from the page cache is not written back into it. The flag is the
    // shown web view's: a load finishing in another web view leaves it alone.
    if (state_.isLoadingFromCache.get() && host_.visibleWebView() == webView) {
        logLine("📦 Loaded from cache - skipping re-save to prevent header accumulation");
        state_.isLoadingFromCache = false;
    } else if (!stillShown) {
        logLine("📦 Not caching " + url.redactedForLog() + ": the web view has gone on to another page");
    } else if (!CacheService::keepsContentOf(url)) {
        logLine("📦 Not caching " + url.redactedForLog() + ": only web pages are cached");
    } else {
        CacheService::shared().cachePage(url, html.value.get<std::string>(), title);
        captureWebArchive(webView, url);
    }
    platform::spawn(parts_.capture.runLoadScreenshotTask(webView, url));
    platform::spawn(parts_.capture.runLoadHeroTask(webView, url));

    const auto source = host_.registry().getSourceSiteNode(*webView);
    if (!source || !findSiteNodeById(*source)) co_return;
    const bool hardReloaded = isHardReloading(*webView);
    if (hardReloaded) {
        hardReloadingWebViews_.erase(webView.get());
    }
    const auto* graph = host_.graph();
    const auto page =
        graph ? web_view_pages::boundActivePage(*graph, host_.registry(), *source, *webView) : std::nullopt;
    if (!page || !page->url.matchesForPageIdentity(url)) co_return;

    // The content may have changed: the page's description is summarised afresh.
    if (hardReloaded && stillShown) {
        pageSummaryStale_.emit(html.value.get<std::string>(), url, *source, page->id);
    }
    if (!title.empty() && stillShown)
        parts_.capture.updateExistingPageInfo(url, title, std::nullopt, *source, page->id);
    visits_.updateLastViewedPageForURL(url, *source);
    // A load that ends in a web view the user has left (Back before a slow page came
    // in) is no step of theirs: it would cut off the way forward.
    if (const auto shown = host_.visibleWebView(); shown && shown != webView)
        logLine("⏪ Skipping history push - the load finished in a web view not on show: " + url.redactedForLog());
    else
        parts_.history.push(url, *source, page->id, false);
    platform::spawn(parts_.capture.extractPageInfo(webView, url, source));
}

}  // namespace ombrel
