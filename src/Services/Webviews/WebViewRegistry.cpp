/*
 * Owns the pooled web views and tracks which one is active. `entries_` holds each entry by id,
 * while `webViewIndex_` leads from a view's address to that id and `cacheKeyIndex_` from a cache
 * key, so removal must keep all three in step. After registration, state changes here go through
 * `transition`, which refuses moves the state table does not allow. Activation first demotes or
 * destroys the previous active view, then promotes the new one and applies the limit on views.
 */
#include "Services/Webviews/WebViewRegistry.h"

#include "Platform/Log.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewLog.h"

namespace ombrel {

using platform::logLine;

WebViewRegistry& WebViewRegistry::shared() {
    static WebViewRegistry* instance = new WebViewRegistry();  // kept for the run
    return *instance;
}

std::unique_ptr<WebViewRegistry> WebViewRegistry::createForTesting() {
    return std::unique_ptr<WebViewRegistry>(new WebViewRegistry());
}

WebViewRegistry::WebViewRegistry() {
    // The factory is looked up when a view is made, not when the registry is built. The null store
    // selects the factory's usual one.
    makeWebView = [] { return WebViewFactory::shared().makeWebView(nullptr); };
}

WebViewRegistry::~WebViewRegistry() = default;

WebViewEntry* WebViewRegistry::entryFor(const WebView& webView) {
    auto it = webViewIndex_.find(&webView);
    if (it == webViewIndex_.end()) return nullptr;
    return entryById(it->second);
}

const WebViewEntry* WebViewRegistry::entryFor(const WebView& webView) const {
    // The cast adds no mutation: the other overload only searches the maps, and the result is
    // const again.
    return const_cast<WebViewRegistry*>(this)->entryFor(webView);
}

WebViewEntry* WebViewRegistry::entryById(const Uuid& id) {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

void WebViewRegistry::bumpVersion() { webViewsVersion.set(webViewsVersion.get() + 1); }

// Returns false and leaves the state as it was when the entry is unknown or the move is not
// allowed. Callers that ignore the result carry on with the old state.
bool WebViewRegistry::transition(const Uuid& entryId, WebViewState to) {
    WebViewEntry* e = entryById(entryId);
    if (!e) {
        logLine("⚠️ transition: unknown entry " + entryId.toString());
        return false;
    }
    if (!isTransitionAllowed(e->state, to)) {
        logLine("⚠️ Invalid transition for entry " + entryId.toString() + ": " +
                std::string(webViewStateRaw(e->state)) + " -> " + std::string(webViewStateRaw(to)));
        return false;
    }
    e->state = to;
    return true;
}

Uuid WebViewRegistry::registerWebView(const WebViewPtr& webView) {
    // Registering a view twice gives back its first id and leaves its entry untouched.
    if (auto it = webViewIndex_.find(webView.get()); it != webViewIndex_.end()) return it->second;
    WebViewEntry e;
    e.id = Uuid::random();
    e.webView = webView;
    e.state = WebViewState::loading;
    e.lastAccessTime = Date::now();
    // Copied out before the entry is moved into the map.
    const Uuid id = e.id;
    entries_.emplace(id, std::move(e));
    webViewIndex_[webView.get()] = id;
    return id;
}

std::optional<Uuid> WebViewRegistry::getWebViewId(const WebView& webView) const {
    auto it = webViewIndex_.find(&webView);
    if (it == webViewIndex_.end()) return std::nullopt;
    return it->second;
}

WebViewRegistry::WebViewPtr WebViewRegistry::getWebView(const Uuid& entryId) const {
    auto it = entries_.find(entryId);
    return it == entries_.end() ? nullptr : it->second.webView;
}

WebViewRegistry::WebViewPtr WebViewRegistry::getActiveWebView() const {
    const auto& active = activeEntryId.get();
    return active ? getWebView(*active) : nullptr;
}

std::optional<WebViewEntry> WebViewRegistry::entry(const Uuid& entryId) const {
    auto it = entries_.find(entryId);
    if (it == entries_.end()) return std::nullopt;
    // This is a copy: changing it does not alter the registry, but its shared pointer keeps the
    // view alive as long as the copy exists.
    return it->second;
}

void WebViewRegistry::setWebViewActive(const WebView& webView, DisplacedWebViewDisposition displaced) {
    const auto id = getWebViewId(webView);
    if (!id) {
        logLine("⚠️ setWebViewActive: webview not registered");
        return;
    }
    WebViewEntry* e = entryById(*id);
    if (!e) {
        logLine("⚠️ setWebViewActive: webview not registered");
        return;
    }
    // Activating the view that is already active only refreshes its access time; the version stays
    // the same.
    if (activeEntryId.get() == *id && e->state == WebViewState::active) {
        e->lastAccessTime = Date::now();
        return;
    }
    e->lastAccessTime = Date::now();

    if (const auto previousId = activeEntryId.get(); previousId && *previousId != *id) {
        const WebViewEntry* previous = entryById(*previousId);
        // Only a previous view still in the active state is displaced. Going from A to B, A is
        // destroyed or set back to ready, as the caller chose; an A in some other state is left
        // alone.
        if (previous && previous->state == WebViewState::active) {
            if (displaced == DisplacedWebViewDisposition::destroy) {
                logLine("📦 🗑️ Destroying displaced webview (tile switch, unpinned): " + previousId->toString());
                _destroyEntry(*previousId);
            } else {
                transition(*previousId, WebViewState::ready);
            }
        }
    }

    e = entryById(*id);
    // A probe reaches active in two steps, probe to loading and then loading to active.
    if (e->state == WebViewState::probe) transition(*id, WebViewState::loading);
    if (!transition(*id, WebViewState::active)) {
        logLine("⚠️ setWebViewActive: transition to .active failed for " + id->toString());
        // The version goes up even on failure, because the previous view may already have been
        // demoted or destroyed.
        bumpVersion();
        return;
    }
    e = entryById(*id);
    // A view brought to the front no longer counts as a background load or as a pin being warmed.
    e->isBackgroundLoad = false;
    e->isWarmingPin = false;
    activeEntryId.set(*id);
    bumpVersion();
    // Comes last, so the limit is applied with the new view already marked active and the
    // displaced one dealt with.
    releaseWebViewsOverLimit();
}

void WebViewRegistry::clearActiveWebView() {
    if (const auto active = activeEntryId.get()) {
        const WebViewEntry* e = entryById(*active);
        // The active id can name an entry that is missing or in another state; the id is cleared
        // in either case.
        if (e && e->state == WebViewState::active) transition(*active, WebViewState::ready);
    }
    activeEntryId.set(std::nullopt);
    bumpVersion();
}

void WebViewRegistry::markWebViewFinishedLoading(const WebView& webView) {
    WebViewEntry* e = entryFor(webView);
    if (!e) return;
    const Uuid id = e->id;
    // A probe passes through loading to ready, probe to loading here and loading to ready on the
    // next line. A view that is already active matches neither test and stays active.
    if (e->state == WebViewState::probe) transition(id, WebViewState::loading);
    if (entryById(id)->state == WebViewState::loading) transition(id, WebViewState::ready);
    if (WebViewLog::isEnabled())
        WebViewLog::log("📦 Marked webview finished loading: " + entryById(id)->cacheKey.value_or("(unkeyed)"));
}

void WebViewRegistry::_destroyEntry(const Uuid& entryId) {
    WebViewEntry* e = entryById(entryId);
    if (!e) return;
    // The result is not consulted: the entry is removed even if the move is refused.
    transition(entryId, WebViewState::destroyed);
    if (stopAudioObserving) stopAudioObserving(entryId);

    // Take everything needed out of the entry before calling into the view: its
    // callbacks may reach the registry again.
    WebViewPtr view = e->webView;
    const auto key = e->cacheKey;
    if (key) {
        // The key may since have passed to another entry, whose index record must survive this
        // removal.
        auto it = cacheKeyIndex_.find(*key);
        if (it != cacheKeyIndex_.end() && it->second == entryId) cacheKeyIndex_.erase(it);
    }
    webViewIndex_.erase(view.get());
    entries_.erase(entryId);
    if (activeEntryId.get() == entryId) activeEntryId.set(std::nullopt);

    if (view) {
        // The local pointer keeps the view alive through these calls although its entry is gone.
        // Loading stops first, and clearing the two delegates cuts the view off from them even if
        // someone else still holds it.
        view->stopLoading();
        view->loadHtml("", std::nullopt);
        view->setNavigationDelegate({});
        view->setUIDelegate({});
        view->removeFromHost();
    }
    bumpVersion();
}

// Differs from `_destroyEntry` in logging an unknown id, which the inner method ignores silently.
void WebViewRegistry::destroyWebView(const Uuid& entryId) {
    if (!entries_.count(entryId)) {
        logLine("⚠️ destroyWebView: ID not found: " + entryId.toString());
        return;
    }
    _destroyEntry(entryId);
}

}  // namespace ombrel
