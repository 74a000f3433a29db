#pragma once

#include "Services/Navigation/NavigationEvent.h"
#include "Services/Navigation/NavigationSideEffect.h"
#include "Services/Navigation/WebViewNavState.h"

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ombrel {

/// Carries out the side effects of the navigation state machine (the view model).
class NavigationSubscriber {
public:
    virtual ~NavigationSubscriber() = default;
    virtual void handle(const NavigationSideEffect& effect) = 0;
};

/// The per-web-view navigation state machine: one phase per registered web view,
/// moved by a fixed transition table; the side effects of each transition go to the
/// subscribers, in order. The table is guarded by a private lock; subscribers are
/// called on the calling thread after the lock is released, so a subscriber may
/// call back into the store (a nested transition is applied and notified before the
/// outer notification goes on). Called from the main thread.
class NavigationStateStore {
public:
    using Phase = WebViewNavState::Phase;

    NavigationStateStore() = default;
    NavigationStateStore(const NavigationStateStore&) = delete;
    NavigationStateStore& operator=(const NavigationStateStore&) = delete;

    /// Subscribers are held weakly; one that has gone is skipped.
    void subscribe(std::weak_ptr<NavigationSubscriber> subscriber);

    /// Adds the web view in `idle`; a registered one keeps its phase.
    void registerWebView(const Uuid& webViewId);
    void unregisterWebView(const Uuid& webViewId);
    std::optional<WebViewNavState> state(const Uuid& webViewId) const;
    /// `idle` for a web view that is not registered.
    Phase phase(const Uuid& webViewId) const;
    std::unordered_map<Uuid, WebViewNavState> allStates() const;

    /// Applies the event and tells the subscribers the side effects, in order.
    void transition(const Uuid& webViewId, const NavigationEvent& event);

    /// The pure transition: the new phase (none: unchanged) and the side effects.
    /// Generates fresh probe ids; reads nothing but its arguments.
    static std::pair<std::optional<Phase>, std::vector<NavigationSideEffect>> transitionForEvent(
        const NavigationEvent& event, const Phase& from, const Uuid& webViewId);

private:
    mutable std::mutex mutex_;
    std::unordered_map<Uuid, WebViewNavState> states_;
    std::vector<std::weak_ptr<NavigationSubscriber>> subscribers_;
};

}  // namespace ombrel
