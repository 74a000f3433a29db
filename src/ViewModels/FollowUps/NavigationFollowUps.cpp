// The work the navigation rules hand over after answering the engine, as the web-view
// delegate reaches it, the lookups the rules read about the map while they decide, and
// a click on a page the map already holds, which switches to that page.

#include "ViewModels/FollowUps/NavigationFollowUps.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Scheduler.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"

#include <algorithm>
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Sharing/AgentPages.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

NavigationFollowUps::NavigationFollowUps(NavigationFollowUpsHost& host, FollowUpViewState state, Parts parts)
    : host_(host), state_(state), parts_(parts) {
    // A navigation a page began by itself ends what settled of the web view and runs
    // under a probe; a single-page app's route change settles as a child page.
    loaderEvents_.push_back(
        parts_.loader.navigationBegan().connect([this](const platform::WebViewPtr& webView, const Url& url) {
            parts_.probes.cancelSettlement(*webView);
            followNavigationOfSettledView(webView, url);
        }));
    loaderEvents_.push_back(
        parts_.loader.routeChanged().connect([this](const platform::WebViewPtr& webView, const Url& url) {
            if (followNavigationOfSettledView(webView, url)) parts_.probes.startChildSettlement(webView);
        }));
    // The pins a window's filing makes are its own, taken back when it closes or settles
    // on another site than the page it was opened from.
    loaderEvents_.push_back(
        parts_.pins.windowOpenerKept().connect([this](const platform::WebView& popup, const FrozenPin& pin) {
            const auto entry = newWindowOriginPins_.find(&popup);
            if (!pin.newlyPinned || entry == newWindowOriginPins_.end() || entry->second.popup.lock().get() != &popup)
                return;
            auto& ids = entry->second.createdPinPageIds;
            if (std::find(ids.begin(), ids.end(), pin.pageId) == ids.end()) ids.push_back(pin.pageId);
        }));
    loaderEvents_.push_back(parts_.probes.settledOnAnotherSite().connect(
        [this](const platform::WebView& webView) { revertPopupCreatedPins(webView, "cross-domain settle"); }));

}

NavigationFollowUps::~NavigationFollowUps() {
    for (auto& connection : loaderEvents_) connection.disconnect();
}

void NavigationFollowUps::connect(BrowserWebViewDelegate& delegate) {
    delegate.setFollowUps(makeDelegateFollowUps(), &host_.navigationStates());
}

BrowserWebViewDelegate::FollowUps NavigationFollowUps::makeDelegateFollowUps() {
    BrowserWebViewDelegate::FollowUps follow;
    const auto alive = alive_.token();
    // Every follow-up runs later than the decision: these follow-ups may be gone.
    auto guarded = [alive](auto job) {
        return [alive, job = std::move(job)](auto&&... args) {
            if (!alive.expired()) job(std::forward<decltype(args)>(args)...);
        };
    };
    auto shared = [](platform::WebView& view) { return view.shared_from_this(); };
    follow.loadCrossDomainClickInProbe = guarded([this, shared](const Url& url, platform::WebView& from) {
        loadCrossDomainClickInProbe(url, shared(from));
    });
    // A middle click or a Ctrl-click on a link: it loads in the background as a pin of
    // the site node on screen; a link to the page itself opens nothing.
    follow.openURLInBackground = guarded([this](const Url& url, platform::WebView& from) {
        const auto current = from.url();
        if (current && current->normalizedWithoutFragment() == url.normalizedWithoutFragment()) return;
        parts_.pins.pending().openURLInBackground(url, current);
    });
    follow.pendingPinLoadFailed = guarded([this, shared](platform::WebView& view) {
        parts_.pins.pending().resolvePendingPin(shared(view), PendingPinOutcome::cold);
    });
    follow.activateExistingPage = guarded([this, shared](const KnownPage& page, platform::WebView& from) {
        activateKnownPageFromClick(page, shared(from));
    });
    follow.reprobeInterceptedRedirect =
        guarded([this, shared](platform::WebView& view, const Url& target, const ProbeNavigationInfo& cancelled) {
            reprobeInterceptedRedirect(shared(view), target, cancelled);
        });
    follow.reprobeSettledRedirect = guarded([this, shared](platform::WebView& view, const Url& target) {
        reprobeSettledRedirect(shared(view), target);
    });
    follow.promoteForceSettledProbe = guarded([this, shared](platform::WebView& view, const Url& current) {
        promoteForceSettledProbe(shared(view), current);
    });
    follow.newSearchFailed = guarded([this](platform::WebView& view, const std::string& title) {
        parts_.probes.newSearchProbeFailed(view, title);
    });
    follow.formSubmitted = guarded([this](platform::WebView& view) { parts_.upkeep.formSubmits().noteFormSubmitted(view); });
    follow.adoptPopup = guarded([this](const platform::WebViewPtr& popup, platform::WebView& opener, const Url& url) {
        adoptPopupWebView(popup, opener, url);
    });
    follow.popupShown = guarded([this](const platform::WebViewPtr& popup, bool openedAsNewWindow) {
        popupShown(popup, openedAsNewWindow);
    });
    follow.popupClosed = guarded([this](platform::WebView& popup) { popupClosed(popup); });
    follow.startInPlaceProbe = guarded([this, shared](platform::WebView& view, const Url& target) {
        startInPlaceProbe(shared(view), target);
    });
    follow.reloadLetRun = guarded([this, shared](platform::WebView& view, const Url& url) { noteReload(shared(view), url); });
    follow.topicSummaryAction = guarded([this](const nlohmann::json& body, platform::WebView& from) {
        parts_.upkeep.summaries().handleTopicSummaryAction(body, from);
    });
    follow.agentPageAction = guarded([this](const nlohmann::json& body, platform::WebView& from) {
        parts_.agentPages.handleAgentPageAction(body, from);
    });
    follow.siteNodeURL = [this, alive](const Uuid& id) -> std::optional<Url> {
        if (alive.expired()) return std::nullopt;
        const auto node = findSiteNodeById(id);
        return node ? std::optional<Url>(node->url()) : std::nullopt;
    };
    follow.findPageInCurrentMap = [this, alive](const Url& url) -> std::optional<KnownPage> {
        if (alive.expired()) return std::nullopt;
        return knownPageInCurrentMap(url);
    };
    follow.findOtherPageInOriginSiteNode = [this, alive](platform::WebView& view,
                                                         const Url& url) -> std::optional<KnownPage> {
        if (alive.expired()) return std::nullopt;
        return otherPageInOriginSiteNode(view, url);
    };
    return follow;
}

std::optional<NavigationFollowUps::KnownPage> NavigationFollowUps::knownPageInCurrentMap(const Url& url) const {
    const auto node = site_node_lookups::findPageByURL(host_.graph(), state_.currentSiteNode.get(), url, true);
    if (!node) return std::nullopt;
    for (const auto& page : node->activePages())
        if (url.matchesForPageIdentity(page.url)) return KnownPage{page.id, node->id, page.url};
    return std::nullopt;
}

std::optional<NavigationFollowUps::KnownPage> NavigationFollowUps::otherPageInOriginSiteNode(
    const platform::WebView& view, const Url& url) const {
    const auto& registry = host_.registry();
    const auto origin = registry.getSourceSiteNode(view);
    if (!origin) return std::nullopt;
    const auto node = findSiteNodeById(*origin);
    if (!node) return std::nullopt;
    std::optional<Uuid> boundPage;
    if (const auto webViewId = registry.getWebViewId(view))
        for (const auto& page : node->pages)
            if (page.boundWebViewId == webViewId) {
                boundPage = page.id;
                break;
            }
    for (const auto& page : node->activePages()) {
        if (!url.matchesForPageIdentity(page.url)) continue;
        if (page.id == boundPage) return std::nullopt;
        return KnownPage{page.id, node->id, page.url};
    }
    return std::nullopt;
}

void NavigationFollowUps::activateKnownPageFromClick(const KnownPage& known, const platform::WebViewPtr& from) {
    const auto node = findSiteNodeById(known.siteNodeId);
    if (!node) {
        // The page went away since the rules looked: follow the click as a new probe.
        loadCrossDomainClickInProbe(known.url, from);
        return;
    }
    Url target = known.url;
    for (const auto& page : node->activePages())
        if (page.id == known.pageId) target = page.url;
    const auto origin = from ? host_.registry().getSourceSiteNode(*from) : std::nullopt;
    if (origin == node->id) {
        parts_.activation.activateExistingNode(target, *node, known.pageId);
        return;
    }
    // A page of another site node: the page shown there stays as a pin, its topic comes
    // to the front and the path to it opens.
    parts_.pins.pinDisplacedVisiblePage(node->id, known.url);
    if (auto* graph = host_.graph()) {
        const auto targetTopic = findBranchContaining(node->id);
        if (targetTopic && targetTopic->isLive()) {
            const auto& shown = state_.currentSiteNode.get();
            const auto current = shown ? findBranchContaining(shown->id) : std::nullopt;
            if (!current || !current->isLive() || current->id != targetTopic->id) graph->touchBranch(targetTopic->id);
            graph->expandPathToSiteNode(node->id);
        }
    }
    parts_.activation.noteUserVisit(node->id);
    parts_.activation.activateExistingNode(target, *node, known.pageId);
}

std::optional<SiteNode> NavigationFollowUps::findSiteNodeById(const Uuid& id) const {
    return site_node_lookups::findSiteNodeById(host_.graph(), id);
}

std::optional<Branch> NavigationFollowUps::findBranchContaining(const Uuid& siteNodeId) const {
    const auto* graph = host_.graph();
    return graph ? site_node_lookups::findBranchContaining(*graph, siteNodeId) : std::nullopt;
}

}  // namespace ombrel
