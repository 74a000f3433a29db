#include "ViewModels/BrowserViewModel.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <cctype>
#include <fstream>

namespace ombrel {

using platform::logLine;

namespace {

constexpr double kLoadTimeoutSeconds = 60.0;
constexpr double kLoadingValidationInterval = 2.0;
constexpr double kLoadingValidationGrace = 3.0;


/// The host a navigation is clicked from: "filesystem" for files, else the host, else "".
std::string hostForProbe(const Url& url) {
    if (url.isFileUrl()) return "filesystem";
    return url.host().value_or("");
}

}  // namespace

bool BrowserViewModel::isLoadAllowed(const Url& url, LoadRequester requester) {
    const std::string scheme = url.scheme();
    if (scheme == "http" || scheme == "https") return true;
    // Local files and other schemes only when the user asked for them in person.
    if (requester == LoadRequester::automation) return false;
    return scheme == "file" || scheme == "about";
}

void BrowserViewModel::loadURL(const std::string& urlText, bool isNewSearch,
                               const std::optional<std::string>& originSearchQuery, LoadRequester requester) {
    const auto parsedForLog = Url::parse(urlText);
    logLine("🔗 loadURL: " + (parsedForLog ? parsedForLog->redactedForLog() : std::string("(unparsable)")) +
            " (isNewSearch: " + (isNewSearch ? "1" : "0") + ", query: " + (originSearchQuery ? "(given)" : "(none)") +
            ")");
    topicUpkeep().tldr().isTLDRVisible = false;
    const auto url = Url::parse(urlText);
    if (!url) {
        logLine("❌ Invalid URL: (unparsable address)");
        return;
    }
    if (!isLoadAllowed(*url, requester)) {
        logLine("❌ Refusing to load " + url->scheme() + " address requested by automation");
        return;
    }

    std::optional<Uuid> originSiteNodeId;
    if (isNewSearch) {
        NewSearchRestore restore;
        if (currentSiteNode.get()) restore.priorSiteNodeId = currentSiteNode.get()->id;
        restore.typedQuery = originSearchQuery ? *originSearchQuery : urlText;
        newSearchRestore = restore;
    } else if (currentSiteNode.get()) {
        originSiteNodeId = currentSiteNode.get()->id;
    }

    std::optional<Uuid> originBranchId;
    if (originSiteNodeId && mindmap_) {
        for (const auto& branch : mindmap_->branches()) {
            for (const auto& node : branch.siteNodes)
                if (node.id == *originSiteNodeId) originBranchId = branch.id;
            if (originBranchId) break;
        }
    }

    ProbeNavigationInfo info;
    info.originSiteNodeId = originSiteNodeId;
    info.originBranchId = originBranchId;
    info.clickedFromHost = (isNewSearch || !currentSiteNode.get()) ? std::string() : hostForProbe(currentSiteNode.get()->url());
    info.initialClickURL = *url;
    info.redirectChain = {*url};
    info.isNewSearch = isNewSearch;
    info.originSearchQuery = originSearchQuery;
    info.startTime = Date::now();
    startProbeNavigation(*url, info);
}

void BrowserViewModel::loadURLInBranch(const std::string& urlText, const Uuid& branchId,
                                       const std::optional<Uuid>& subtopicId,
                                       const std::optional<std::string>& originSearchQuery, LoadRequester requester) {
    const auto url = Url::parse(urlText);
    logLine("🔗 loadURLInBranch: " + (url ? url->redactedForLog() : std::string("(unparsable)")) +
            " (branchId: " + branchId.toString() + ", subtopicId: " +
            (subtopicId ? subtopicId->toString() : std::string("(none)")) +
            ", query: " + (originSearchQuery ? "(given)" : "(none)") + ")");
    topicUpkeep().tldr().isTLDRVisible = false;
    if (!url) {
        logLine("❌ Invalid URL: (unparsable address)");
        return;
    }
    const Branch* branch = nullptr;
    if (mindmap_)
        for (const auto& candidate : mindmap_->branches())
            if (candidate.id == branchId) {
                branch = &candidate;
                break;
            }
    if (!branch || !mindmap_->liveMapIds().count(branch->mapId)) {
        logLine("❌ Branch not found or on a deleted map: " + branchId.toString() + ", falling back to regular loadURL");
        loadURL(urlText, true, originSearchQuery, requester);
        return;
    }
    if (!isLoadAllowed(*url, requester)) {
        logLine("❌ Refusing to load " + url->scheme() + " address requested by automation");
        return;
    }
    maps().switchToMapForProgrammaticOpen(branch->mapId);

    NewSearchRestore restore;
    if (currentSiteNode.get()) restore.priorSiteNodeId = currentSiteNode.get()->id;
    restore.targetBranchId = branchId;
    restore.targetSubtopicId = subtopicId;
    restore.typedQuery = originSearchQuery ? *originSearchQuery : urlText;
    newSearchRestore = restore;
    logLine("📦 Creating new SiteNode via probe in branch " + branchId.toString());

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

std::optional<SiteNode> BrowserViewModel::findExistingSiteNode(const std::string& urlText, const Uuid& branchId,
                                                               const std::optional<Uuid>& subtopicId) const {
    const auto url = Url::parse(urlText);
    if (!url || !mindmap_) return std::nullopt;
    const Branch* branch = nullptr;
    for (const auto& candidate : mindmap_->branches())
        if (candidate.id == branchId) {
            branch = &candidate;
            break;
        }
    if (!branch) return std::nullopt;
    const std::string wanted = SiteIdentity::domainKey(*url);
    for (const auto& node : branch->siteNodes) {
        if (node.deletedAt || node.subtopicId != subtopicId || node.parentId) continue;
        if (SiteIdentity::domainKey(node.url()) != wanted) continue;
        if (auto fresh = findSiteNodeById(node.id)) return fresh;
        return node;
    }
    return std::nullopt;
}

void BrowserViewModel::startProbeFromSiteNode(const std::string& urlText, const SiteNode& siteNode,
                                              const Uuid& branchId, const std::optional<std::string>& originSearchQuery) {
    const auto url = Url::parse(urlText);
    if (!url) return;
    logLine("📦 Starting probe from SiteNode " + siteNode.id.toString() + " for URL " + url->redactedForLog());
    topicUpkeep().tldr().isTLDRVisible = false;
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
    if (const auto last = fresh.lastViewedPage()) info.freezeOriginWebViewId = last->boundWebViewId;
    startProbeNavigation(*url, info);
}

void BrowserViewModel::startProbeNavigation(const Url& url, const ProbeNavigationInfo& info) {
    newSearchProbeError = std::nullopt;
    isLoadingPage = true;
    loadingStartTime = scheduler().monotonicNow();
    startLoadingValidationTimer();

    auto created = webViewForLoad(url, std::nullopt);
    auto webView = created.webView;
    if (!webView) return;
    ensureRegistered(webView);
    registry_->clearSourceSiteNode(*webView);
    probeWebView = webView;
    registry_->startProbe(*webView, info);
    logLine("🔬 Started probe: " + url.redactedForLog() + " (isNewSearch: " + (info.isNewSearch ? "true" : "false") +
            ", targetBranch: " + (info.targetBranchId ? info.targetBranchId->toString() : std::string("nil")) + ")");
    objectWillChange_.emit();
    standardLoad(*webView, url);
}

WebViewRegistry::CreatedWebView BrowserViewModel::webViewForLoad(const Url& url, const std::optional<Uuid>& siteNodeId) {
    auto created = registry_->getOrCreateWebView(url, siteNodeId);
    if (created.isNew || !created.webView) return created;
    const auto& configuration = WebViewFactory::shared().sharedConfiguration;
    const auto wanted = configuration ? configuration->dataStore : nullptr;
    if (!wanted || created.webView->dataStore() == wanted) return created;
    if (const auto id = registry_->getWebViewId(*created.webView)) {
        logLine("🗺️ Pooled web view belongs to another map's session - making a new one");
        if (probeWebView.get() == created.webView) probeWebView = nullptr;
        navStateStore_->unregisterWebView(*id);
        registry_->destroyWebView(*id);
    }
    return registry_->getOrCreateWebView(url, siteNodeId);
}

std::optional<std::string> BrowserViewModel::readSavedPage(const Url& url) {
    if (!url.isFileUrl()) return std::nullopt;
    const std::filesystem::path file = url.decodedPath();
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".mhtml" && extension != ".mht") return std::nullopt;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaxSavedPageBytes || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

void BrowserViewModel::standardLoad(platform::WebView& webView, const Url& url) {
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

platform::WebViewPtr BrowserViewModel::visibleWebView() const {
    if (probeWebView.get()) return probeWebView.get();
    return registry_->getActiveWebView();
}

void BrowserViewModel::reload() { reloadCurrentPage(); }

void BrowserViewModel::hardReload() { hardReloadCurrentPage(); }

std::optional<Url> BrowserViewModel::activePageReloadURL(const platform::WebView& webView) const {
    if (const auto own = webView.url(); own && own->isHttpOrHttps()) return own;
    const auto& node = currentSiteNode.get();
    if (!node) return std::nullopt;
    if (const auto last = node->lastViewedPage()) return last->url;
    return node->url();
}

void BrowserViewModel::loadAfresh(platform::WebView& webView, const Url& url) {
    webView.load(url, kLoadTimeoutSeconds);
}

void BrowserViewModel::reloadCurrentPage() {
    auto view = visibleWebView();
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
    logLine("⌨️ CMD+R: Loading " + url->redactedForLog() + " (fresh — always recovers a blank page)");
    if (const auto id = registry_->getWebViewId(*view)) navStateStore_->transition(*id, NavigationEvent::userReload(*url));
    // A new request rather than the view's own reload: a page left blank shows again.
    if (url->isFileUrl())
        view->load(*url);
    else
        loadAfresh(*view, *url);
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
    const auto url = activePageReloadURL(*view);
    if (const auto id = registry_->getWebViewId(*view))
        navStateStore_->transition(
            *id, NavigationEvent::userReload(url.value_or(view->url().value_or(*Url::parse("about:blank")))));
    const auto current = view->url();
    if (!url || (current && current->absoluteString() == url->absoluteString())) {
        view->reloadFromOrigin();
        return;
    }
    // The view shows something else (a local file, a blank page): the page's own address.
    loadAfresh(*view, *url);
}

bool BrowserViewModel::isHardReloading(const platform::WebView& webView) const {
    const auto found = hardReloadingWebViews_.find(&webView);
    return found != hardReloadingWebViews_.end() && found->second.lock().get() == &webView;
}

void BrowserViewModel::stopLoading() {
    auto view = visibleWebView();
    logLine("⌨️ ESC: Stop loading");
    if (view) {
        view->stopLoading();
        hardReloadingWebViews_.erase(view.get());
    }
    resetLoadingState();
}

std::optional<std::string> BrowserViewModel::suggestedSaveName() const {
    auto view = visibleWebView();
    if (!view) {
        logLine("⌨️ CMD+S: No active webview to save");
        return std::nullopt;
    }
    std::string name;
    if (const auto& node = currentSiteNode.get())
        name = node->pages.empty() ? "Page" : node->pages.front().title;
    else
        name = view->url() ? view->url()->host().value_or("page") : "page";
    // A title is no path: separators and leading dots go.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '-';
    while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
    if (name.empty()) name = "page";
    return name + ".mhtml";
}

void BrowserViewModel::saveCurrentPage(const std::filesystem::path& file, std::function<void(bool)> completion) {
    auto view = visibleWebView();
    if (!view) {
        logLine("⌨️ CMD+S: No active webview to save");
        if (completion) completion(false);
        return;
    }
    logLine("⌨️ CMD+S: Saving " + (view->url() ? view->url()->redactedForLog() : std::string("unknown")));
    view->saveWebArchive(file, [file, completion = std::move(completion)](bool saved) {
        if (saved)
            logLine("⌨️ CMD+S: Saved to " + file.string());
        else
            logLine("⌨️ CMD+S: Failed to save: the page could not be written");
        if (completion) completion(saved);
    });
}

void BrowserViewModel::resetLoadingState() {
    isLoadingPage = false;
    loadingStartTime.reset();
    loadingValidationTimer_.cancel();
}

void BrowserViewModel::startLoadingValidationTimer() {
    loadingValidationTimer_.cancel();
    auto& clock = scheduler();
    const auto id = clock.postRepeating(kLoadingValidationInterval, [weak = alive_.token(), this] {
        if (weak.expired()) return;
        if (!isLoadingPage.get()) {
            loadingValidationTimer_.cancel();
            return;
        }
        const double started = loadingStartTime.value_or(scheduler().monotonicNow());
        if (scheduler().monotonicNow() - started <= kLoadingValidationGrace) return;
        const auto view = visibleWebView();
        if (view && view->isLoading()) return;
        resetLoadingState();
    });
    loadingValidationTimer_ = platform::ScopedTimer(clock, id);
}

void BrowserViewModel::refreshLoadingState() {
    auto active = registry_->getActiveWebView();
    if (probeWebView.get() || !active) return;
    const auto id = registry_->getWebViewId(*active);
    if (!id) return;
    const auto phase = navStateStore_->phase(*id);
    const bool navigating = phase.is<WebViewNavState::Phase::UserNavigating>() ||
                            phase.is<WebViewNavState::Phase::AutoRedirecting>() ||
                            phase.is<WebViewNavState::Phase::WindowOpenLoading>();
    if (!navigating && !active->isLoading() && isLoadingPage.get()) resetLoadingState();
}

}  // namespace ombrel
