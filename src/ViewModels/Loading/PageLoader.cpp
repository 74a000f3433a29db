// The load entry points, the load path every page takes, the page commands (reload,
// stop, save) and the loading indication.

#include "ViewModels/Loading/PageLoader.h"

#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/DataFolders.h"
#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"
#include "Services/Favicons/FaviconCache.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/ThumbnailService.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewPages.h"

#include <cctype>
#include <fstream>
#include <set>

namespace ombrel {

using platform::logLine;

namespace {

// Given to web addresses by standardLoad and loadAfresh; the loads of local files go without it.
constexpr double kLoadTimeoutSeconds = 60.0;
constexpr double kLoadingValidationInterval = 2.0;
// Compared with the time since beginLoading at each tick, so the two numbers work together: ticks
// come 2 and 4 seconds after the start, the first falls within the 3 seconds of grace, and the one
// at 4 is the first that can end the indication.
constexpr double kLoadingValidationGrace = 3.0;

/// The host a navigation is clicked from: "filesystem" for files, else the host, else "".
std::string hostForProbe(const Url& url) {
    if (url.isFileUrl()) return "filesystem";
    return url.host().value_or("");
}

platform::Scheduler& loaderClock() { return platform::Scheduler::main(); }

}  // namespace

PageLoader::PageLoader(PageLoaderHost& host, PageLoaderViewState state, Parts parts)
    : host_(host), state_(state), parts_(parts), visits_(host, state) {}

// Looks the node up in the graph by id at each call, so a caller holding an older copy gets the
// record as it stands now, or none once the node has gone.
std::optional<SiteNode> PageLoader::findSiteNodeById(const Uuid& id) const {
    return site_node_lookups::findSiteNodeById(contentsOf(host_.graph()), id);
}

bool PageLoader::isLoadAllowed(const Url& url, LoadRequester requester) {
    const std::string scheme = url.scheme();
    if (scheme == "http" || scheme == "https") return true;
    // Local files and other schemes only when the user asked for them in person.
    if (requester == LoadRequester::automation) return false;
    // Even a user's own request gets no further than these two: an ftp address, say, is refused
    // whoever asks.
    return scheme == "file" || scheme == "about";
}

// Checks the address, works out where the navigation comes from and hands both to
// startProbeNavigation. A refused address returns before newSearchRestore or the web views are
// touched, but loadRequested_ has been emitted by then, since it goes out ahead of the parsing.
void PageLoader::loadURL(const std::string& urlText, bool isNewSearch,
                         const std::optional<std::string>& originSearchQuery, LoadRequester requester) {
    loadRequested_.emit();
    const auto url = Url::parse(urlText);
    if (!url) {
        logLine("❌ Invalid URL: (unparsable address)");
        return;
    }
    if (!isLoadAllowed(*url, requester)) {
        logLine("❌ Refusing to load " + url->scheme() + " address requested by automation");
        return;
    }

    const auto& current = state_.currentSiteNode.get();
    std::optional<Uuid> originSiteNodeId;
    // A new search keeps the node on show only as the one to go back to, and leaves the origin
    // empty. Any other load takes that node as its origin; with no node on show it has none
    // either.
    if (isNewSearch) {
        NewSearchRestore restore;
        if (current) restore.priorSiteNodeId = current->id;
        restore.typedQuery = originSearchQuery ? *originSearchQuery : urlText;
        state_.newSearchRestore = restore;
    } else if (current) {
        originSiteNodeId = current->id;
    }

    // Stays empty unless there is an origin node, a graph, and a topic in it that holds the node.
    std::optional<Uuid> originBranchId;
    if (const auto* graph = contentsOf(host_.graph()); originSiteNodeId && graph)
        if (const auto* holding = graph->topicHolding(*originSiteNodeId)) originBranchId = holding->id;

    ProbeNavigationInfo info;
    info.originSiteNodeId = originSiteNodeId;
    info.originBranchId = originBranchId;
    info.clickedFromHost = (isNewSearch || !current) ? std::string() : hostForProbe(current->url());
    info.initialClickURL = *url;
    info.redirectChain = {*url};
    info.isNewSearch = isNewSearch;
    info.originSearchQuery = originSearchQuery;
    info.startTime = Date::now();
    startProbeNavigation(*url, info);
}

// Loads the address as a new search aimed at a given branch and subtopic. The origin fields stay
// empty even when a node is on show; that node is kept in newSearchRestore only.
void PageLoader::loadURLInBranch(const std::string& urlText, const Uuid& branchId, const std::optional<Uuid>& subtopicId,
                                 const std::optional<std::string>& originSearchQuery, LoadRequester requester) {
    const auto url = Url::parse(urlText);
    loadRequested_.emit();
    if (!url) {
        logLine("❌ Invalid URL: (unparsable address)");
        return;
    }
    const auto* graph = contentsOf(host_.graph());
    const auto index = graph ? graph->branchIndex(branchId) : std::nullopt;
    const Branch* branch = index ? &graph->branches()[*index] : nullptr;
    // A branch can still be in the graph's list while its map is no longer a live one, so finding
    // it by id is not enough. The fallback comes before the scheme check because loadURL makes
    // that check itself.
    if (!branch || !graph->liveMapIds().count(branch->mapId)) {
        logLine("❌ Branch not found or on a deleted map: " + branchId.toString() + ", falling back to regular loadURL");
        loadURL(urlText, true, originSearchQuery, requester);
        return;
    }
    if (!isLoadAllowed(*url, requester)) {
        logLine("❌ Refusing to load " + url->scheme() + " address requested by automation");
        return;
    }
    // Emitted only once the address has passed, so a refused load asks for no map. The branch
    // pointer leads into the graph's own list and is not read after this point, so a handler that
    // changes the graph leaves nothing dangling for the code below.
    mapNeededForOpen_.emit(branch->mapId);

    NewSearchRestore restore;
    if (state_.currentSiteNode.get()) restore.priorSiteNodeId = state_.currentSiteNode.get()->id;
    restore.targetBranchId = branchId;
    restore.targetSubtopicId = subtopicId;
    restore.typedQuery = originSearchQuery ? *originSearchQuery : urlText;
    state_.newSearchRestore = restore;

    ProbeNavigationInfo info;
    info.clickedFromHost = std::string();
    info.initialClickURL = *url;
    info.redirectChain = {*url};
    info.isNewSearch = true;
    info.originSearchQuery = originSearchQuery;
    info.targetBranchId = branchId;
    info.targetSubtopicId = subtopicId;
    info.startTime = Date::now();
    startProbeNavigation(*url, info);
}

// Finds the branch's node for the site of an address, not for the exact page: two addresses with
// the same domain key give the same node. The first match in the branch's order wins; an
// unparsable address, a missing graph or an unknown branch gives none.
std::optional<SiteNode> PageLoader::findExistingSiteNode(const std::string& urlText, const Uuid& branchId,
                                                         const std::optional<Uuid>& subtopicId) const {
    const auto url = Url::parse(urlText);
    const auto* graph = contentsOf(host_.graph());
    if (!url || !graph) return std::nullopt;
    const auto index = graph->branchIndex(branchId);
    if (!index) return std::nullopt;
    const Branch* branch = &graph->branches()[*index];
    const std::string wanted = SiteIdentity::domainKey(*url);
    for (const auto& node : branch->siteNodes) {
        // Only undeleted nodes without a parent count. The subtopics are compared as optionals, so
        // a call without a subtopic matches just the nodes that have none, not those of every
        // subtopic.
        if (node.deletedAt || node.subtopicId != subtopicId || node.parentId) continue;
        if (SiteIdentity::domainKey(node.url()) != wanted) continue;
        if (auto fresh = findSiteNodeById(node.id)) return fresh;
        return node;
    }
    return std::nullopt;
}

void PageLoader::startProbeFromSiteNode(const std::string& urlText, const SiteNode& siteNode, const Uuid& branchId,
                                        const std::optional<std::string>& originSearchQuery) {
    const auto url = Url::parse(urlText);
    if (!url) return;
    loadRequested_.emit();
    // The caller's copy may be out of date, and the last viewed page read below should be the
    // present one. When the node is no longer in the graph, the copy serves instead.
    const SiteNode fresh = findSiteNodeById(siteNode.id).value_or(siteNode);
    ProbeNavigationInfo info;
    info.originSiteNodeId = siteNode.id;
    info.originBranchId = branchId;
    info.clickedFromHost = hostForProbe(siteNode.url());
    info.initialClickURL = *url;
    info.redirectChain = {*url};
    info.originSearchQuery = originSearchQuery;
    info.startTime = Date::now();
    info.beginSearchHere = true;
    // The id is optional in the page as well, so it stays empty when the page is bound to no web
    // view.
    if (const auto last = fresh.lastViewedPage()) info.freezeOriginWebViewId = last->boundWebViewId;
    startProbeNavigation(*url, info);
}

// The common end of the three ways to start a probe. The load comes last on purpose: by then the
// web view is registered, published as the probe and tied to its info, so whatever the load sets
// off finds them in place.
void PageLoader::startProbeNavigation(const Url& url, const ProbeNavigationInfo& info) {
    state_.newSearchProbeError = std::nullopt;
    beginLoading();

    auto created = webViewForLoad(url, std::nullopt);
    auto webView = created.webView;
    // The loading indication has already begun here; without a web view it is left to the
    // validation timer to end it.
    if (!webView) return;
    auto& registry = host_.registry();
    visits_.ensureRegistered(webView);
    // A web view from the pool may still be tied to the site node it served before, and the probe
    // must not count as that node's.
    registry.clearSourceSiteNode(*webView);
    state_.probeWebView = webView;
    registry.startProbe(*webView, info);
    host_.announceChange();
    standardLoad(*webView, url);
}

// Takes a web view from the registry, but keeps a pooled one only if its data store is the one the
// shared configuration holds now. A new web view, or a configuration without a store, passes
// unchecked.
WebViewRegistry::CreatedWebView PageLoader::webViewForLoad(const Url& url, const std::optional<Uuid>& siteNodeId) {
    auto& registry = host_.registry();
    auto created = registry.getOrCreateWebView(url, siteNodeId);
    if (created.isNew || !created.webView) return created;
    const auto& configuration = WebViewFactory::shared().sharedConfiguration;
    const auto wanted = configuration ? configuration->dataStore : nullptr;
    if (!wanted || created.webView->dataStore() == wanted) return created;
    // The id is fetched first because both removals go by it. The probe reference is dropped
    // before the web view is destroyed, so the page pane is not left showing a destroyed one.
    if (const auto id = registry.getWebViewId(*created.webView)) {
        logLine("🗺️ Pooled web view belongs to another map's session - making a new one");
        if (state_.probeWebView.get() == created.webView) state_.probeWebView = nullptr;
        host_.navigationStates().unregisterWebView(*id);
        registry.destroyWebView(*id);
    }
    return registry.getOrCreateWebView(url, siteNodeId);
}

// Returns the bytes only for a regular .mhtml or .mht file within the size limit. Any failure
// gives none, and standardLoad then loads the address in the ordinary way.
std::optional<std::string> PageLoader::readSavedPage(const Url& url) {
    if (!url.isFileUrl()) return std::nullopt;
    const std::filesystem::path file = url.decodedPath();
    std::string extension = file.extension().string();
    // Lower-cased so that "Page.MHTML" matches too. The cast matters: tolower is undefined for a
    // negative char, which a byte outside ASCII can be.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".mhtml" && extension != ".mht") return std::nullopt;
    // With an error code the file checks report a missing or unreadable file instead of throwing.
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaxSavedPageBytes || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Reads exactly the size measured above; a file that has shrunk since then fails here and
    // gives none, rather than a text padded with zeros.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

void PageLoader::standardLoad(platform::WebView& webView, const Url& url) {
    // An ordinary load replaces a hard reload still under way in this web view, so its mark must
    // go.
    hardReloadingWebViews_.erase(&webView);
    // A saved page is shown from its own bytes: the archive carries its resources.
    if (auto saved = readSavedPage(url)) {
        webView.loadData(*saved, kSavedPageMimeType, url);
        return;
    }
    // Other local files load by themselves, without read access to the folder
    // around them.
    if (url.isFileUrl())
        webView.load(url);
    else
        webView.load(url, kLoadTimeoutSeconds);
}

// Prefers the web view's own address when it is a web one. A blank view or a local file falls back
// to the last viewed page of the node on show, then to the node's address; with no node there is
// none.
std::optional<Url> PageLoader::activePageReloadURL(const platform::WebView& webView) const {
    if (const auto own = webView.url(); own && own->isHttpOrHttps()) return own;
    const auto& node = state_.currentSiteNode.get();
    if (!node) return std::nullopt;
    if (const auto last = node->lastViewedPage()) return last->url;
    return node->url();
}

void PageLoader::loadAfresh(platform::WebView& webView, const Url& url) { webView.load(url, kLoadTimeoutSeconds); }

void PageLoader::reloadCurrentPage() {
    auto view = host_.visibleWebView();
    if (!view) {
        logLine("⌨️ CMD+R: No active webview to reload");
        return;
    }
    hardReloadingWebViews_.erase(view.get());
    const auto url = activePageReloadURL(*view);
    if (!url) {
        view->reload();
        return;
    }
    // The navigation state hears of the reload before the load starts, so that it already stands
    // at a user's reload when the load's events come.
    if (const auto id = host_.registry().getWebViewId(*view))
        host_.navigationStates().transition(*id, NavigationEvent::userReload(*url));
    // A new request rather than the view's own reload: a page left blank shows again.
    if (url->isFileUrl())
        view->load(*url);
    else
        loadAfresh(*view, *url);
}

void PageLoader::hardReloadCurrentPage() {
    auto view = host_.visibleWebView();
    if (!view) {
        logLine("⌨️ CMD+SHIFT+R: No active webview to reload");
        return;
    }
    forgetPicturesForHardReload(*view);
    // The flag belongs to this web view: another view finishing meanwhile keeps its own.
    hardReloadingWebViews_[view.get()] = view;
    const auto url = activePageReloadURL(*view);
    // The fallbacks are worked out even when they are not needed, so the blank address has to
    // parse on every call.
    if (const auto id = host_.registry().getWebViewId(*view))
        host_.navigationStates().transition(
            *id, NavigationEvent::userReload(url.value_or(view->url().value_or(*Url::parse("about:blank")))));
    const auto current = view->url();
    // A view on a web page gets its own address back from activePageReloadURL, so the two are
    // equal and it reloads from the origin. They differ when the address came from the node
    // instead.
    if (!url || (current && current->absoluteString() == url->absoluteString())) {
        view->reloadFromOrigin();
        return;
    }
    // The view shows something else (a local file, a blank page): the page's own address.
    loadAfresh(*view, *url);
}

void PageLoader::forgetPicturesForHardReload(const platform::WebView& view) {
    // What the page looks like now is taken again once it has loaded: its thumbnail,
    // its hero image and its site's icon.
    const auto current = view.url();
    if (current) {
        ThumbnailService::shared().clearCachedImages(*current);
        FaviconCache::shared().forget(FaviconCache::siteKey(*current));
    }
    const auto nodeId = host_.registry().getSiteNodeIdForWebView(view);
    if (!nodeId) return;
    // This picture is kept under a key made from the node, so clearing by address does not reach
    // it.
    ThumbnailService::shared().clearCachedImages(ThumbnailService::liveCursorKey(*nodeId));
    // The node's page shown in the view and its last viewed page, under their own addresses.
    std::vector<Url> pages;
    if (const auto* graph = host_.graph())
        if (const auto bound = web_view_pages::boundActivePage(*graph, host_.registry(), *nodeId, view))
            pages.push_back(bound->url);
    if (const auto node = findSiteNodeById(*nodeId))
        if (const auto last = node->lastViewedPage()) pages.push_back(last->url);
    // Keeps each address from being cleared twice. With A in the view, A as the bound page and B
    // as the last viewed one, the loop clears only B.
    std::set<std::string> cleared;
    if (current) cleared.insert(current->absoluteString());
    for (const auto& page : pages)
        if (cleared.insert(page.absoluteString()).second) ThumbnailService::shared().clearCachedImages(page);
}

bool PageLoader::isHardReloading(const platform::WebView& webView) const {
    // The key is a bare pointer, and a new web view can be given the address of a destroyed one.
    // The weak reference must still lead to this very web view, so an old entry does not pass for
    // it.
    const auto found = hardReloadingWebViews_.find(&webView);
    return found != hardReloadingWebViews_.end() && found->second.lock().get() == &webView;
}

void PageLoader::stopLoading() {
    auto view = host_.visibleWebView();
    if (view) {
        view->stopLoading();
        hardReloadingWebViews_.erase(view.get());
    }
    // Done without a web view as well, so the indication ends in either case.
    resetLoadingState();
}

std::optional<std::string> PageLoader::suggestedSaveName() const {
    auto view = host_.visibleWebView();
    if (!view) {
        logLine("⌨️ CMD+S: No active webview to save");
        return std::nullopt;
    }
    std::string name;
    if (const auto& node = state_.currentSiteNode.get())
        name = node->pages.empty() ? "Page" : node->pages.front().title;
    else
        name = view->url() ? view->url()->host().value_or("page") : "page";
    // A title is no path: separators and leading dots go.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '-';
    while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
    // Titles made only of dots and spaces end up empty and land here. A title "..a/b" becomes
    // "..a-b", then "a-b", and is offered as "a-b.mhtml".
    if (name.empty()) name = "page";
    // This extension is one that readSavedPage accepts, so the saved file opens again from its own
    // bytes.
    return name + ".mhtml";
}

// The completion may be empty. Without a web view it is called with false before this returns;
// otherwise it gets the outcome of the save. The callback holds copies of the path and the
// completion and not the loader, so it does not depend on the loader still being there.
void PageLoader::saveCurrentPage(const std::filesystem::path& file, std::function<void(bool)> completion) {
    auto view = host_.visibleWebView();
    if (!view) {
        logLine("⌨️ CMD+S: No active webview to save");
        if (completion) completion(false);
        return;
    }
    view->saveWebArchive(file, [file, completion = std::move(completion)](bool saved) {
        // A file of the user's, in a folder of the user's: it reads as their other files do.
        if (saved) platform::giveUsersFileMode(file);
        if (saved)
            logLine("⌨️ CMD+S: Saved to " + file.string());
        else
            logLine("⌨️ CMD+S: Failed to save: the page could not be written");
        if (completion) completion(saved);
    });
}

// Starting again while a load is under way moves the start time, so the grace period counts from
// the latest load.
void PageLoader::beginLoading() {
    state_.isLoadingPage = true;
    loadingStartTime_ = loaderClock().monotonicNow();
    startLoadingValidationTimer();
}

void PageLoader::resetLoadingState() {
    state_.isLoadingPage = false;
    loadingStartTime_.reset();
    loadingValidationTimer_.cancel();
}

// Ends an indication that no other call has ended. The earlier timer is cancelled first, so that
// one at most is running.
void PageLoader::startLoadingValidationTimer() {
    loadingValidationTimer_.cancel();
    auto& clock = loaderClock();
    const auto id = clock.postRepeating(kLoadingValidationInterval, [weak = alive_.token(), this] {
        // The token is checked before any member is touched, since a tick may come after the
        // loader has gone.
        if (weak.expired()) return;
        if (!state_.isLoadingPage.get()) {
            loadingValidationTimer_.cancel();
            return;
        }
        // A missing start time counts as now, which makes the elapsed time about zero and leaves
        // the indication alone.
        const double started = loadingStartTime_.value_or(loaderClock().monotonicNow());
        if (loaderClock().monotonicNow() - started <= kLoadingValidationGrace) return;
        const auto view = host_.visibleWebView();
        // Having no visible web view counts as not loading, so the indication ends then too.
        if (view && view->isLoading()) return;
        resetLoadingState();
    });
    loadingValidationTimer_ = platform::ScopedTimer(clock, id);
}

// Only ever ends the indication, never starts it. While a probe is up, or when the active web view
// is missing or has no id, it changes nothing.
void PageLoader::refreshLoadingState() {
    auto& registry = host_.registry();
    auto active = registry.getActiveWebView();
    if (state_.probeWebView.get() || !active) return;
    const auto id = registry.getWebViewId(*active);
    if (!id) return;
    const auto phase = host_.navigationStates().phase(*id);
    const bool navigating = phase.is<WebViewNavState::Phase::UserNavigating>() ||
                            phase.is<WebViewNavState::Phase::AutoRedirecting>() ||
                            phase.is<WebViewNavState::Phase::WindowOpenLoading>();
    // The navigation state and the web view must both be at rest; either one still busy keeps the
    // indication on.
    if (!navigating && !active->isLoading() && state_.isLoadingPage.get()) resetLoadingState();
}

}  // namespace ombrel
