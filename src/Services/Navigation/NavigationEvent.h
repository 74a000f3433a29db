#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <variant>

namespace ombrel {

/// One entry of the per-map history ledger, as the target of a back or forward step.
struct NavigationHistoryEntryRef {
    std::int64_t entryId = 0;  // row id in navigation_history
    Url url;
    std::optional<Uuid> pageId;
    Uuid siteNodeId;

    bool operator==(const NavigationHistoryEntryRef&) const = default;
};

/// Modifier keys held during a link click (an option set; no options are named).
struct ModifierFlags {
    std::int64_t rawValue = 0;

    ModifierFlags() = default;
    explicit ModifierFlags(std::int64_t raw) : rawValue(raw) {}
    ModifierFlags(std::initializer_list<ModifierFlags> flags) {
        for (auto f : flags) rawValue |= f.rawValue;
    }
    bool isEmpty() const { return rawValue == 0; }
    bool contains(ModifierFlags other) const { return (rawValue & other.rawValue) == other.rawValue; }
    ModifierFlags operator|(ModifierFlags other) const { return ModifierFlags(rawValue | other.rawValue); }
    ModifierFlags operator&(ModifierFlags other) const { return ModifierFlags(rawValue & other.rawValue); }
    bool operator==(const ModifierFlags&) const = default;
};

/// What just happened to a registered web view, as the view model reports it to
/// the navigation state store.
struct NavigationEvent {
    /// A same-domain link click navigated in place.
    struct UserClickLink {
        Url url;
        Uuid fromWebViewId;
        ModifierFlags modifierFlags;
    };
    struct UserBack {
        NavigationHistoryEntryRef targetEntry;
    };
    struct UserForward {
        NavigationHistoryEntryRef targetEntry;
    };
    /// The user activated a known page shown in this web view.
    struct UserClickTile {
        Uuid pageId;
        Url url;
        Uuid siteNodeId;
    };
    /// A popup opened from `openerWebViewId` was adopted (sent for the popup).
    struct UserOpenPopup {
        Url url;
        Uuid openerWebViewId;
    };
    struct UserReload {
        Url url;
    };
    /// A script redirect to another domain was cancelled and re-run as a new probe.
    struct WkCrossDomainIntercepted {
        Url url;
    };
    struct WkFormSubmitted {
        Url url;
    };
    struct ProbeSettled {
        Uuid probeId;
        Url finalURL;
    };

    using Value = std::variant<UserClickLink, UserBack, UserForward, UserClickTile, UserOpenPopup, UserReload,
                               WkCrossDomainIntercepted, WkFormSubmitted, ProbeSettled>;
    Value value;

    static NavigationEvent userClickLink(Url url, Uuid fromWebViewId, ModifierFlags flags = {}) {
        return {UserClickLink{std::move(url), fromWebViewId, flags}};
    }
    static NavigationEvent userBack(NavigationHistoryEntryRef target) { return {UserBack{std::move(target)}}; }
    static NavigationEvent userForward(NavigationHistoryEntryRef target) { return {UserForward{std::move(target)}}; }
    static NavigationEvent userClickTile(Uuid pageId, Url url, Uuid siteNodeId) {
        return {UserClickTile{pageId, std::move(url), siteNodeId}};
    }
    static NavigationEvent userOpenPopup(Url url, Uuid openerWebViewId) {
        return {UserOpenPopup{std::move(url), openerWebViewId}};
    }
    static NavigationEvent userReload(Url url) { return {UserReload{std::move(url)}}; }
    static NavigationEvent wkCrossDomainIntercepted(Url url) { return {WkCrossDomainIntercepted{std::move(url)}}; }
    static NavigationEvent wkFormSubmitted(Url url) { return {WkFormSubmitted{std::move(url)}}; }
    static NavigationEvent probeSettled(Uuid probeId, Url finalURL) {
        return {ProbeSettled{probeId, std::move(finalURL)}};
    }
};

}  // namespace ombrel
