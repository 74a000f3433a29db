// Keyed side of the pool: cache keys, lookups, re-keying with the collision rule,
// per-entry bookkeeping and the scans over the pool.

#include "Platform/Log.h"
#include "Services/Webviews/WebViewLog.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <algorithm>
#include <cctype>

namespace ombrel {

using platform::logLine;

namespace {

constexpr std::string_view kProbePrefix = "probe|";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string siteNodeText(const std::optional<Uuid>& siteNodeId) {
    return siteNodeId ? siteNodeId->toString() : "nil";
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

/// The query without its items named exactly "t"; none when nothing is left.
std::optional<std::string> withoutStartTime(const std::string& query) {
    // For "v=abc&t=30" the first pass keeps "v=abc", the second starts at 6 and drops "t=30", and
    // start becomes 11, past the size of 10, which ends the loop.
    std::string kept;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        // The name is decoded before the comparison, so "%74=30" is dropped like "t=30". An item
        // without '=' is its own name, so a bare "t" goes too. Kept items are copied in their
        // original encoding.
        const std::string name = Url::percentDecode(item.substr(0, item.find('=')));
        if (name != "t") {
            if (!kept.empty()) kept += '&';
            kept += item;
        }
        start = end + 1;
    }
    // A query of just "t=30" leaves nothing, and the caller then removes the query altogether
    // instead of writing an empty one.
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace

// The host is matched by containment, so the www and m hosts are covered as well. On such a host,
// "/watch?v=abc&t=30" and "/watch?v=abc" give one key and therefore share one web view; on other
// hosts or paths the query is kept whole.
std::string WebViewRegistry::cacheKey(const Url& url) {
    Url key = url.withFragment(std::nullopt);
    const auto host = key.host();
    const auto query = key.query();
    if (host && lowercased(*host).find(kVideoSiteDomain) != std::string::npos && key.path() == "/watch" && query &&
        !query->empty()) {
        const auto rest = withoutStartTime(*query);
        key = rest ? key.withQuery(std::string_view(*rest)) : key.withQuery(std::nullopt);
    }
    return key.absoluteString();
}

// The text before the '|' is read back elsewhere: getSiteNodeIdForWebView parses it,
// removeWebViewsForSiteNode matches it as a prefix, and the probe prefix decides the state of a
// new entry. A change of format has to be made in all of them.
std::string WebViewRegistry::cacheKey(const Url& url, const std::optional<Uuid>& siteNodeId) {
    if (siteNodeId) return siteNodeId->toString() + "|" + cacheKey(url);
    return std::string(kProbePrefix) + cacheKey(url);
}

// Looks the key up and ends in one of three ways: a pooled view that shows or is loading a page is
// returned, a stale one is destroyed and replaced, and an unknown key gets a fresh view. A reused
// view has its access time renewed, which moves it away from the least recently used end.
WebViewRegistry::CreatedWebView WebViewRegistry::getOrCreateWebView(const Url& url,
                                                                    const std::optional<Uuid>& siteNodeId) {
    const std::string key = cacheKey(url, siteNodeId);
    if (auto it = cacheKeyIndex_.find(key); it != cacheKeyIndex_.end()) {
        const Uuid id = it->second;
        if (WebViewEntry* e = entryById(id)) {
            // The view's present address is read, not the one in the key: an entry can count as
            // ready while its view is blank, and handing that out would show an empty page.
            const auto current = e->webView->url();
            const std::string currentText = current ? current->absoluteString() : "";
            const bool shown = e->state == WebViewState::ready || e->state == WebViewState::active;
            if (shown && currentText != "about:blank" && !currentText.empty()) {
                e->lastAccessTime = Date::now();
                if (WebViewLog::isEnabled())
                    WebViewLog::log("📦 WebView cache HIT for " + url.absoluteString() + " (siteNode: " +
                                    siteNodeText(siteNodeId) + ")");
                return {e->webView, false};
            }
            // A view still loading (or probing) this key is reused: tearing it down
            // would cancel a load that is already on its way to the same page.
            if (e->state == WebViewState::loading || e->state == WebViewState::probe) {
                e->lastAccessTime = Date::now();
                if (WebViewLog::isEnabled())
                    WebViewLog::log("📦 WebView cache HIT (still loading) for " + url.absoluteString() +
                                    " (siteNode: " + siteNodeText(siteNodeId) + ")");
                return {e->webView, false};
            }
            const std::string reason = shown ? "about:blank" : "not loaded";
            if (WebViewLog::isEnabled())
                WebViewLog::log("📦 WebView cache STALE (" + reason + ") for " + key + " — recreating");
            // The stale entry goes before the new one is filed under the same key, so the two are
            // not in the pool side by side.
            _destroyEntry(id);
        }
    }

    WebViewEntry e;
    e.id = Uuid::random();
    e.webView = makeWebView();
    e.cacheKey = key;
    e.lastAccessTime = Date::now();
    // A key without a site node starts as a probe, which also protects the view from the bound
    // while its click is being filed.
    e.state = startsWith(key, kProbePrefix) ? WebViewState::probe : WebViewState::loading;
    // The id and the view are copied out first, because `e` is moved into the map below and must
    // not be read afterwards.
    const Uuid id = e.id;
    WebViewPtr view = e.webView;
    // The three maps describe one pool and are filled together: the entry by id, then the id by
    // key and by view address. Lookups by key or by view depend on their indexes agreeing with
    // `entries_`.
    entries_[id] = std::move(e);
    cacheKeyIndex_[key] = id;
    webViewIndex_[view.get()] = id;
    if (WebViewLog::isEnabled())
        WebViewLog::log("📦 WebView cache MISS — created for " + url.absoluteString() + " (siteNode: " +
                        siteNodeText(siteNodeId) + ", cache size: " + std::to_string(cacheKeyIndex_.size()) + ")");
    return {view, true};
}

// Stricter than getOrCreateWebView about state: a view still loading or probing gives false here,
// though it would be reused there. The address the view shows is not looked at.
bool WebViewRegistry::hasCachedWebView(const Url& url, const std::optional<Uuid>& siteNodeId) const {
    auto it = cacheKeyIndex_.find(cacheKey(url, siteNodeId));
    if (it == cacheKeyIndex_.end()) return false;
    auto e = entries_.find(it->second);
    return e != entries_.end() && (e->second.state == WebViewState::ready || e->second.state == WebViewState::active);
}

// Returns null, with the active entry untouched, when the key or its entry is unknown. The view
// that was active stays pooled, so switching back can be just as quick.
WebViewRegistry::WebViewPtr WebViewRegistry::setActiveURL(const Url& url, const std::optional<Uuid>& siteNodeId) {
    auto it = cacheKeyIndex_.find(cacheKey(url, siteNodeId));
    if (it == cacheKeyIndex_.end()) return nullptr;
    WebViewPtr view = getWebView(it->second);
    if (!view) return nullptr;
    setWebViewActive(*view, DisplacedWebViewDisposition::keep);
    return view;
}

// Callers run this before destroying `from`, while it is still the active entry, so the page
// viewer moves straight to the surviving view. When `from` isn't active, nothing changes.
void WebViewRegistry::transferActiveIfCollidingWithActive(const Uuid& from, const Uuid& to) {
    // `from` is the entry about to lose its key, `to` the one taking it.
    if (from == to) return;
    if (activeEntryId.get() == from) {
        if (const WebViewEntry* survivor = entryById(to)) {
            WebViewPtr view = survivor->webView;
            setWebViewActive(*view, DisplacedWebViewDisposition::keep);
        }
    }
}

// Files a view under a site node by changing its key, for example from "probe|u" to "N|u" once a
// probe has found its place. The view passed in wins a collision: another entry holding the new
// key hands over its active role if it has it, and is then destroyed. The view itself isn't
// reloaded.
void WebViewRegistry::associateWebViewWithSiteNode(const WebView& webView, const Uuid& siteNodeId, const Url& url) {
    WebViewEntry* e = entryFor(webView);
    if (!e) {
        logLine("⚠️ associateWebViewWithSiteNode: webview not registered");
        return;
    }
    const Uuid id = e->id;
    const auto oldKey = e->cacheKey;
    const std::string newKey = cacheKey(url, siteNodeId);
    // Nothing is touched when the key stays the same, not even the access time.
    if (oldKey && *oldKey == newKey) return;

    // A key names one entry at most, so another holder has to leave before the index is
    // overwritten; otherwise it would stay in the pool with a key that leads to a different view.
    if (auto it = cacheKeyIndex_.find(newKey); it != cacheKeyIndex_.end() && it->second != id) {
        const Uuid other = it->second;
        transferActiveIfCollidingWithActive(other, id);
        _destroyEntry(other);
    }
    if (oldKey) {
        auto it = cacheKeyIndex_.find(*oldKey);
        // The old key is erased only while it still points at this entry, since erasing it blindly
        // could cut off another entry that has taken it over.
        if (it != cacheKeyIndex_.end() && it->second == id) cacheKeyIndex_.erase(it);
    }
    e = entryById(id);
    e->cacheKey = newKey;
    cacheKeyIndex_[newKey] = id;
    e->lastAccessTime = Date::now();
}

// Moves whichever entry holds the key of `from` to the key of `to`, within one site node or among
// the probes. Addresses that differ only by fragment, or by the start time on a watch page, have
// equal keys and return at once.
void WebViewRegistry::updateCacheKey(const Url& from, const Url& to, const std::optional<Uuid>& siteNodeId) {
    const std::string oldKey = cacheKey(from, siteNodeId);
    const std::string newKey = cacheKey(to, siteNodeId);
    if (oldKey == newKey) return;
    auto it = cacheKeyIndex_.find(oldKey);
    if (it == cacheKeyIndex_.end()) return;
    const Uuid id = it->second;
    // The old key leaves the index before the entry is checked, so a key whose entry no longer
    // exists is cleared out here too.
    cacheKeyIndex_.erase(it);
    if (!entryById(id)) return;

    // The same collision rule as in associateWebViewWithSiteNode: the entry being moved survives,
    // and the one already at the new key gives up its active role and is destroyed.
    if (auto other = cacheKeyIndex_.find(newKey); other != cacheKeyIndex_.end() && other->second != id) {
        const Uuid loser = other->second;
        transferActiveIfCollidingWithActive(loser, id);
        _destroyEntry(loser);
    }
    WebViewEntry* e = entryById(id);
    e->cacheKey = newKey;
    cacheKeyIndex_[newKey] = id;
    e->lastAccessTime = Date::now();
    if (WebViewLog::isEnabled()) WebViewLog::log("📦 Updated cache key: " + oldKey + " -> " + newKey);
}

// The site node isn't stored in a field of its own but parsed from the key: for "N|u" it is the
// text before the first '|'. Unregistered views, entries without a key and probe keys give
// nothing.
std::optional<Uuid> WebViewRegistry::getSiteNodeIdForWebView(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    if (!e || !e->cacheKey || startsWith(*e->cacheKey, kProbePrefix)) return std::nullopt;
    const auto bar = e->cacheKey->find('|');
    if (bar == std::string::npos) return std::nullopt;
    return Uuid::parse(std::string_view(*e->cacheKey).substr(0, bar));
}

// Judged by the key, not by the probe record. After associateWebViewWithSiteNode this is false,
// while hasActiveProbe stays true until the record is consumed or cleared.
bool WebViewRegistry::isProbeWebView(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    return e && e->cacheKey && startsWith(*e->cacheKey, kProbePrefix);
}

// ---- Per-entry bookkeeping ------------------------------------------------------------

void WebViewRegistry::setSourceSiteNode(const WebView& webView, const Uuid& siteNodeId) {
    // As with the other setters below, a view that isn't in the pool is silently ignored.
    if (WebViewEntry* e = entryFor(webView)) {
        e->sourceSiteNodeId = siteNodeId;
        WebViewLog::log("📦 Source siteNode set: " + siteNodeId.toString());
    }
}

std::optional<Uuid> WebViewRegistry::getSourceSiteNode(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    return e ? e->sourceSiteNodeId : std::nullopt;
}

void WebViewRegistry::clearSourceSiteNode(const WebView& webView) {
    if (WebViewEntry* e = entryFor(webView)) e->sourceSiteNodeId.reset();
}

void WebViewRegistry::setPendingNavigation(const WebView& webView, const PendingNavigationInfo& info) {
    WebViewEntry* e = entryFor(webView);
    if (!e) return;
    // Replaces a note that has not been consumed yet; an entry holds one at a time.
    e->pendingNavigation = info;
    if (WebViewLog::isEnabled())
        WebViewLog::log("📦 Pending nav set: siteNodeId=" + info.siteNodeId.toString() +
                        ", branchId=" + info.branchId.toString() + ", baseDomain=" + info.baseDomain.value_or("nil") +
                        ", pageId=" + (info.pageId ? info.pageId->toString() : "nil"));
}

std::optional<PendingNavigationInfo> WebViewRegistry::getPendingNavigation(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    return e ? e->pendingNavigation : std::nullopt;
}

// Reads the note and removes it in one step, so a navigation is handled once: a second call
// returns nothing. getPendingNavigation is the way to look without taking.
std::optional<PendingNavigationInfo> WebViewRegistry::consumePendingNavigation(const WebView& webView) {
    WebViewEntry* e = entryFor(webView);
    if (!e || !e->pendingNavigation) return std::nullopt;
    auto info = std::move(e->pendingNavigation);
    // Moving from an optional leaves it engaged with a moved-from value, so without the reset the
    // note would still seem to be there.
    e->pendingNavigation.reset();
    if (WebViewLog::isEnabled())
        WebViewLog::log("📦 Pending nav consumed: siteNodeId=" + info->siteNodeId.toString() +
                        ", pageId=" + (info->pageId ? info->pageId->toString() : "nil"));
    return info;
}

void WebViewRegistry::markAsBackgroundLoad(const WebView& webView) {
    if (WebViewEntry* e = entryFor(webView)) {
        e->isBackgroundLoad = true;
        WebViewLog::log("📍 Marked webview as background load");
    }
}

bool WebViewRegistry::isBackgroundLoad(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    return e && e->isBackgroundLoad;
}

void WebViewRegistry::clearBackgroundLoad(const WebView& webView) {
    if (WebViewEntry* e = entryFor(webView)) e->isBackgroundLoad = false;
}

// Until clearPinIntent is called, this mark counts as a live pin in releaseWebViewsOverLimit and
// keeps the view from being released for the bound.
void WebViewRegistry::markAsPinIntent(const WebView& webView) {
    if (WebViewEntry* e = entryFor(webView)) {
        e->isPinIntent = true;
        WebViewLog::log("📌 Marked webview as pin-intent");
    }
}

bool WebViewRegistry::isPinIntent(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    return e && e->isPinIntent;
}

void WebViewRegistry::clearPinIntent(const WebView& webView) {
    if (WebViewEntry* e = entryFor(webView)) e->isPinIntent = false;
}

void WebViewRegistry::markAsWarmingPin(const WebView& webView) {
    if (WebViewEntry* e = entryFor(webView)) e->isWarmingPin = true;
}

// Takes an optional entry id, not a view, so the value of `activeEntryId` can be passed as it is;
// no id means false.
bool WebViewRegistry::isWarmingPin(const std::optional<Uuid>& webViewId) const {
    if (!webViewId) return false;
    auto it = entries_.find(*webViewId);
    return it != entries_.end() && it->second.isWarmingPin;
}

// A pending pin protects the view from the bound just as pin intent does, and also remembers which
// page is waiting.
void WebViewRegistry::markPendingPin(const WebView& webView, const Uuid& pageId) {
    if (WebViewEntry* e = entryFor(webView)) {
        e->pendingPinPageId = pageId;
        WebViewLog::log("⏳ Marked webview with pending pin");
    }
}

std::optional<Uuid> WebViewRegistry::pendingPinPageId(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    return e ? e->pendingPinPageId : std::nullopt;
}

void WebViewRegistry::clearPendingPin(const WebView& webView) {
    if (WebViewEntry* e = entryFor(webView)) e->pendingPinPageId.reset();
}

void WebViewRegistry::setOpenerPin(const Uuid& pageId, const WebView& webView) {
    if (WebViewEntry* e = entryFor(webView)) e->openerPinPageId = pageId;
}

std::optional<Uuid> WebViewRegistry::openerPinPageId(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    return e ? e->openerPinPageId : std::nullopt;
}

void WebViewRegistry::recordUserClick(const WebView& webView) {
    if (WebViewEntry* e = entryFor(webView)) e->userHasClicked = true;
}

bool WebViewRegistry::hasUserClicked(const WebView& webView) const {
    const WebViewEntry* e = entryFor(webView);
    return e && e->userHasClicked;
}

// ---- Scans ----------------------------------------------------------------------------

WebViewRegistry::WebViewPtr WebViewRegistry::getLiveWebView(const Uuid& sourceSiteNodeId,
                                                           const std::optional<Uuid>& preferredWebViewId) const {
    // An entry with no source site node doesn't match, and neither does one with a probe record,
    // even a settled one: it qualifies after the record is consumed or cleared.
    const auto isCandidate = [&](const WebViewEntry& e) {
        return e.sourceSiteNodeId == sourceSiteNodeId && !e.probeInfo;
    };
    // A preferred view that is gone, still loading or opened from another site node is passed
    // over, and the scan below decides.
    if (preferredWebViewId) {
        auto it = entries_.find(*preferredWebViewId);
        if (it != entries_.end() && isCandidate(it->second) &&
            (it->second.state == WebViewState::ready || it->second.state == WebViewState::active))
            return it->second.webView;
    }
    // An active view ends the scan at once; otherwise the first ready one met is returned. The map
    // has no defined order, so the choice among several ready views is arbitrary.
    WebViewPtr ready;
    for (const auto& [id, e] : entries_) {
        if (!isCandidate(e)) continue;
        if (e.state == WebViewState::active) return e.webView;
        if (e.state == WebViewState::ready && !ready) ready = e.webView;
    }
    return ready;
}

void WebViewRegistry::removeWebViewsForSiteNode(const Uuid& siteNodeId) {
    // The '|' belongs to the prefix, so the whole id must match. Entries are chosen by key, not by
    // `sourceSiteNodeId`: a view merely opened from this site node stays.
    const std::string prefix = siteNodeId.toString() + "|";
    // The ids are gathered first because _destroyEntry changes the map, which must not happen
    // under a running loop.
    std::vector<Uuid> matching;
    for (const auto& [id, e] : entries_)
        if (e.cacheKey && startsWith(*e.cacheKey, prefix)) matching.push_back(id);
    for (const Uuid& id : matching) _destroyEntry(id);
}

void WebViewRegistry::executeOnAllWebViews(const std::string& script) {
    // The scripts run over a copied list, so a call that reaches back into the pool can't disturb
    // the iteration.
    std::vector<WebViewPtr> views;
    views.reserve(entries_.size());
    for (const auto& [id, e] : entries_) views.push_back(e.webView);
    for (const auto& view : views) view->evaluateJavaScript(script);
}

}  // namespace ombrel
