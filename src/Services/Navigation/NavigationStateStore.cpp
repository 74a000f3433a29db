/*
 * Keeps one navigation phase per web view and turns each event into a new phase plus a list of
 * effects. An event enters through `transition`, which looks up the phase, asks
 * `transitionForEvent` for the outcome, stores it and then delivers the effects. The phase is
 * therefore already updated when a subscriber hears of it. Probe ids tie the steps together: a
 * phase that waits for a probe ends when that probe settles. A web view must be registered first,
 * or its events are only logged.
 */
#include "Services/Navigation/NavigationStateStore.h"

#include "Platform/Log.h"

namespace ombrel {

namespace {

// Joins several lambdas into one callable, so `std::visit` picks the one that takes the event's
// type. As none of the lambdas here is generic, an event type without its own lambda fails to
// compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

using Phase = WebViewNavState::Phase;
using Effects = std::vector<NavigationSideEffect>;
using Result = std::pair<std::optional<Phase>, Effects>;

/// A user navigation, reload or form submission: a new probe replaces the current one.
Result startUserNavigation(const Phase& from, const Uuid& webViewId, const Url& url, bool isReload,
                           std::optional<WebViewNavState::FormChainContext> formChain) {
    // A web view being torn down starts nothing: no phase change and no effects, so no probe is
    // begun for it.
    if (from.is<Phase::Destroying>()) return {std::nullopt, {}};
    const Uuid probe = Uuid::random();
    Effects effects;
    // The cancel goes before the start, so subscribers drop the old probe before they expect the
    // new one. From a phase without a probe only the start is sent.
    if (const auto current = from.probe()) effects.push_back(NavigationSideEffect::probeCancel(*current));
    effects.push_back(NavigationSideEffect::probeStart(probe, url, webViewId));
    return {Phase{Phase::UserNavigating{url, std::nullopt, probe, isReload, formChain}}, std::move(effects)};
}

}  // namespace

void NavigationStateStore::subscribe(std::weak_ptr<NavigationSubscriber> subscriber) {
    std::lock_guard lock(mutex_);
    subscribers_.push_back(std::move(subscriber));
}

void NavigationStateStore::registerWebView(const Uuid& webViewId) {
    std::lock_guard lock(mutex_);
    states_.try_emplace(webViewId, WebViewNavState{Phase::idle(), webViewId});
}

void NavigationStateStore::unregisterWebView(const Uuid& webViewId) {
    std::lock_guard lock(mutex_);
    states_.erase(webViewId);
}

std::optional<WebViewNavState> NavigationStateStore::state(const Uuid& webViewId) const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(webViewId);
    if (it == states_.end()) return std::nullopt;
    // Returns a copy made under the lock, so later transitions don't show in it.
    return it->second;
}

NavigationStateStore::Phase NavigationStateStore::phase(const Uuid& webViewId) const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(webViewId);
    return it == states_.end() ? Phase::idle() : it->second.phase;
}

std::unordered_map<Uuid, WebViewNavState> NavigationStateStore::allStates() const {
    std::lock_guard lock(mutex_);
    return states_;
}

void NavigationStateStore::transition(const Uuid& webViewId, const NavigationEvent& event) {
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        auto it = states_.find(webViewId);
        if (it == states_.end()) {
            platform::logLine("⚠️ NavStateStore: transition for unknown webViewId=" + webViewId.toString());
        } else {
            // The phase is read and replaced under one hold of the lock, so no other transition
            // can slip in between. An empty phase leaves the stored one as it was.
            auto [phase, produced] = transitionForEvent(event, it->second.phase, webViewId);
            if (phase) it->second.phase = std::move(*phase);
            effects = std::move(produced);
        }
    }
    for (const auto& effect : effects) {
        std::vector<std::weak_ptr<NavigationSubscriber>> subscribers;
        {
            // The list is copied afresh for each effect. A handler may thus call `subscribe`
            // without upsetting the loop below, and the newcomer gets the later effects of this
            // transition but not the current one.
            std::lock_guard lock(mutex_);
            subscribers = subscribers_;
        }
        for (const auto& weak : subscribers)
            if (auto subscriber = weak.lock()) subscriber->handle(effect);
    }
}

std::pair<std::optional<Phase>, std::vector<NavigationSideEffect>> NavigationStateStore::transitionForEvent(
    const NavigationEvent& event, const Phase& from, const Uuid& webViewId) {
    return std::visit(
        Overloaded{
            [&](const NavigationEvent::UserClickLink& e) -> Result {
                return startUserNavigation(from, webViewId, e.url, false, std::nullopt);
            },
            [&](const NavigationEvent::UserReload& e) -> Result {
                return startUserNavigation(from, webViewId, e.url, true, std::nullopt);
            },
            [&](const NavigationEvent::WkFormSubmitted& e) -> Result {
                return startUserNavigation(from, webViewId, e.url, false, WebViewNavState::FormChainContext::generic);
            },
            [&](const NavigationEvent::UserBack& e) -> Result {
                return {Phase{Phase::BackForwarding{e.targetEntry}}, {NavigationSideEffect::webViewGoBack(webViewId)}};
            },
            [&](const NavigationEvent::UserForward& e) -> Result {
                return {Phase{Phase::BackForwarding{e.targetEntry}},
                        {NavigationSideEffect::webViewGoForward(webViewId)}};
            },
            [&](const NavigationEvent::UserClickTile& e) -> Result {
                return {Phase{Phase::ActivatingExistingPage{e.pageId}},
                        {NavigationSideEffect::tileFocusChanged(e.pageId, webViewId),
                         NavigationSideEffect::historyPush(e.url, e.pageId, e.siteNodeId)}};
            },
            [&](const NavigationEvent::UserOpenPopup& e) -> Result {
                const Uuid probe = Uuid::random();
                return {Phase{Phase::WindowOpenLoading{probe, e.openerWebViewId}},
                        {NavigationSideEffect::probeStart(probe, e.url, webViewId)}};
            },
            [&](const NavigationEvent::WkCrossDomainIntercepted& e) -> Result {
                if (const auto* navigating = from.as<Phase::UserNavigating>()) {
                    const Uuid probe = Uuid::random();
                    // A random id stands in when the navigation has no origin page, so the
                    // redirect phase has an origin id either way.
                    const Uuid origin = navigating->originPageId.value_or(Uuid::random());
                    // Going to A under probe P1 and being intercepted towards B cancels P1, starts
                    // P2 for B and sets the chain to [B].
                    return {Phase{Phase::AutoRedirecting{probe, origin, navigating->targetURL, {e.url}}},
                            {NavigationSideEffect::probeCancel(navigating->probeId),
                             NavigationSideEffect::probeStart(probe, e.url, webViewId)}};
                }
                if (const auto* redirecting = from.as<Phase::AutoRedirecting>()) {
                    // A further hop to C makes the chain [B, C] and keeps the same probe id; the
                    // web view is just sent on.
                    Phase::AutoRedirecting next = *redirecting;
                    next.chain.push_back(e.url);
                    return {Phase{std::move(next)}, {NavigationSideEffect::webViewNavigate(e.url, webViewId)}};
                }
                // In other phases an interception changes nothing.
                return {std::nullopt, {}};
            },
            [&](const NavigationEvent::ProbeSettled& e) -> Result {
                // These two phases are entered without a probe id to compare, so a settled probe
                // ends them whatever its id.
                if (from.is<Phase::BackForwarding>() || from.is<Phase::ActivatingExistingPage>())
                    return {Phase::idle(), {}};
                // Only the current probe counts: if P2 has replaced P1, a late result for P1
                // leaves the phase alone and P2 brings it to idle.
                if (const auto current = from.probe(); current && *current == e.probeId) return {Phase::idle(), {}};
                return {std::nullopt, {}};
            },
        },
        event.value);
}

}  // namespace ombrel
