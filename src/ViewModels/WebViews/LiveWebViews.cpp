// The live web views' construction and the bound on live web views: the pool is handed
// the bound of the setting; a view it releases keeps its page's state and scroll
// position, then loses its web process.

#include "ViewModels/WebViews/LiveWebViews.h"

#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Scheduler.h"
#include "Services/Webviews/PageScriptMessageRouter.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/WebViews/LiveWebViewsHost.h"

#include <algorithm>

namespace ombrel {

namespace {

constexpr const char* kReadScrollScript = "[window.scrollX, window.scrollY]";
/// How long a released page has to say where it is scrolled before its process ends
/// anyway (a page busy in a script never answers).
constexpr double kReleasedPageAnswerSeconds = 5.0;

/// Whether something closed at `closedAt` went with its topic (not closed on its own
/// before): a restore of the topic brings it back.
bool closedWithTopic(const Branch& branch, const Date& closedAt) {
    return branch.deletedAt && closedAt >= *branch.deletedAt;
}

/// The page of the site node a view shows when its address is none of the node's pages
/// (the user followed a link within the site, which files no page): the page bound to
/// the view, else the last viewed page of the node the view was opened for when no other
/// live view holds it. Its state holds the pages followed since, so putting it back
/// shows where the user was.
std::optional<Page> pageOfSiteNodeShownBy(const GraphContents& graph, const WebViewRegistry& registry,
                                          const std::optional<Uuid>& nodeId, const Uuid& entryId) {
    for (const auto& branch : graph.branches()) {
        if (branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt || (nodeId && node.id != *nodeId)) continue;
            for (const auto& candidate : node.pages)
                if (!candidate.deletedAt && candidate.boundWebViewId == entryId) return candidate;
            if (!nodeId) continue;
            auto last = node.lastViewedPage();
            if (last && last->boundWebViewId && *last->boundWebViewId != entryId &&
                registry.getWebView(*last->boundWebViewId))
                return std::nullopt;
            return last;
        }
    }
    return std::nullopt;
}

}  // namespace

LiveWebViews::LiveWebViews(LiveWebViewsHost& host, PageLoader& loader) : host_(host), loader_(loader) {
    commitWatch_ = loader_.navigationCommitted().connect(
        [this](const platform::WebView& webView) { webViewDidCommit(webView); });
    auto& registry = host_.webViewRegistry();
    auto& setting = host_.maxLiveWebViewsSetting();
    registry.liveWebViewLimit = static_cast<std::size_t>(setting.get());
    liveWebViewLimitWatch_ = setting.changed().connect([this](std::int64_t limit) {
        auto& pool = host_.webViewRegistry();
        pool.liveWebViewLimit = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
        pool.releaseWebViewsOverLimit();
    });
    registry.livePinnedWebViewIds = [this] {
        std::unordered_set<Uuid> ids;
        const auto* graph = contentsOf(host_.mindmap());
        if (!graph) return ids;
        for (const auto& branch : graph->branches()) {
            if (branch.deletedAt) continue;
            for (const auto& node : branch.siteNodes) {
                if (node.deletedAt) continue;
                for (const auto& page : node.pages)
                    if (page.boundWebViewId && page.isPinned() && !page.deletedAt) ids.insert(*page.boundWebViewId);
            }
        }
        return ids;
    };
    registry.willReleaseWebView = [this](const Uuid& entryId, const platform::WebViewPtr& view) {
        keepStateOfReleasedWebView(entryId, view);
    };
}

LiveWebViews::~LiveWebViews() { close(); }

void LiveWebViews::close() {
    if (closed_) return;
    closed_ = true;
    alive_.reset();
    commitWatch_.disconnect();
    activeEntryWatch_.disconnect();
    audioWatch_.reset();
    unconfigureWebViewBound();
}

void LiveWebViews::unconfigureWebViewBound() {
    liveWebViewLimitWatch_.disconnect();
    auto& registry = host_.webViewRegistry();
    registry.livePinnedWebViewIds = nullptr;
    registry.willReleaseWebView = nullptr;
}

void LiveWebViews::endProcessOfReleasedWebView(const platform::WebViewPtr& view) {
    // The pool empties a released view (a blank document) once this returns; ending
    // the process first would make the engine start a new one for that document,
    // and a view someone still holds (the page viewer's placeholder) would keep it.
    platform::Scheduler::main().post([view] { view->terminateWebProcess(); });
}

std::size_t LiveWebViews::maxWarmWebViews() const {
    // Warm views count against the bound on live views: at least one place stays for
    // the page on screen.
    const std::size_t limit = host_.webViewRegistry().liveWebViewLimit;
    if (limit == 0) return kMaxWarmWebViews;
    return std::clamp<std::size_t>(limit - 1, 1, kMaxWarmWebViews);
}

void LiveWebViews::keepStateOfReleasedWebView(const Uuid& entryId, const platform::WebViewPtr& view) {
    const auto* graph = contentsOf(host_.mindmap());
    if (!graph || !view) return;
    auto& registry = host_.webViewRegistry();
    const auto shown = view->url();
    // The page the view shows: the page of its site node at its address, else the
    // page bound to it while the view is still on that page.
    std::optional<Page> page;
    std::optional<Uuid> nodeId = registry.getSiteNodeIdForWebView(*view);
    if (!nodeId) nodeId = registry.getSourceSiteNode(*view);
    if (shown && nodeId) page = graph->findPage(*shown, *nodeId);
    if (!page) page = pageOfSiteNodeShownBy(*graph, registry, nodeId, entryId);
    if (!page) {
        // A page of a topic closed since (the open-topic cap closes the oldest) counts
        // too: bringing the topic back brings the page back, and the user finds it
        // through the map search long after Back has stopped reaching it.
        for (const auto& branch : graph->branches()) {
            for (const auto& node : branch.siteNodes) {
                if (node.deletedAt && !closedWithTopic(branch, *node.deletedAt)) continue;
                for (const auto& candidate : node.pages)
                    if ((!candidate.deletedAt || closedWithTopic(branch, *candidate.deletedAt)) &&
                        candidate.boundWebViewId == entryId && (!shown || candidate.url.matchesForPageIdentity(*shown)))
                        page = candidate;
            }
        }
    }
    if (!page) {
        endProcessOfReleasedWebView(view);
        return;
    }
    const auto state = view->sessionState();
    if (!state) {
        endProcessOfReleasedWebView(view);
        return;
    }
    PageStateCache::shared().save(page->id, state, nullptr);
    // The engine's state holds the scroll position of pages left by a navigation
    // only. The script is answered before the pool empties the view (the page's
    // process takes requests in order); the view lives until the answer.
    auto answered = std::make_shared<bool>(false);
    view->evaluateJavaScript(kReadScrollScript, PageScriptMessageRouter::kIsolatedWorld,
                             [view, answered, pageId = page->id](platform::JavaScriptResult result) {
                                 // Too late: the process was ended without the answer.
                                 if (*answered) return;
                                 *answered = true;
                                 if (const auto position = scrollPositionFrom(result))
                                     PageStateCache::shared().saveScrollPosition(pageId, *position);
                                 // The engine would keep the process of a closed page a while.
                                 view->terminateWebProcess();
                             });
    // A page that does not answer (a script that never yields) would keep the view,
    // and with it its process, until it did: it has a few seconds.
    platform::Scheduler::main().postDelayed(kReleasedPageAnswerSeconds, [answered, weak = platform::WeakWebViewPtr(view)] {
        if (*answered) return;
        *answered = true;
        if (auto unanswered = weak.lock()) unanswered->terminateWebProcess();
    });
}

void LiveWebViews::carryPageStatesToCopy(const SiteNode& historical, const SiteNode& copy) {
    // Matched here by address; the files are read and written on the cache's worker.
    for (const auto& page : copy.pages) {
        if (page.deletedAt) continue;
        std::vector<Uuid> sources;
        for (const auto& old : historical.pages)
            if (old.id != page.id && old.url.matchesForPageIdentity(page.url)) sources.push_back(old.id);
        if (!sources.empty()) PageStateCache::shared().carry(std::move(sources), page.id);
    }
}

std::optional<PageStateCache::ScrollPosition> LiveWebViews::scrollPositionFrom(
    const platform::JavaScriptResult& result) {
    // What a page answers is checked: two finite numbers within any page's size.
    if (!result.ok() || !result.value.is_array() || result.value.size() != 2) return std::nullopt;
    const auto& x = result.value[0];
    const auto& y = result.value[1];
    if (!x.is_number() || !y.is_number()) return std::nullopt;
    constexpr double kLargest = 10'000'000;
    const double px = x.get<double>(), py = y.get<double>();
    if (!(px >= 0 && px <= kLargest && py >= 0 && py <= kLargest)) return std::nullopt;
    if (px == 0 && py == 0) return std::nullopt;
    return PageStateCache::ScrollPosition{px, py};
}

void LiveWebViews::scrollWhenLoaded(const platform::WebViewPtr& webView,
                                    PageStateCache::ScrollPosition position) {
    auto connection = std::make_shared<sigc::connection>();
    auto sawLoading = std::make_shared<bool>(webView->isLoading());
    *connection = webView->propertyChanged().connect(
        [weak = alive_.token(), connection, sawLoading, view = platform::WeakWebViewPtr(webView),
         position](platform::WebViewProperty property) {
            auto shown = view.lock();
            if (weak.expired() || !shown) {
                connection->disconnect();
                return;
            }
            if (property != platform::WebViewProperty::isLoading) return;
            if (shown->isLoading()) {
                *sawLoading = true;
                return;
            }
            if (!*sawLoading) return;
            connection->disconnect();
            // Unless the page has been scrolled already (by the engine or the user).
            const std::string script = "if (window.scrollX === 0 && window.scrollY === 0) window.scrollTo(" +
                                       std::to_string(position.x) + ", " + std::to_string(position.y) + ");";
            shown->evaluateJavaScript(script, PageScriptMessageRouter::kIsolatedWorld, {});
        });
}

}  // namespace ombrel
