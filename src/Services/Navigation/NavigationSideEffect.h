#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <variant>

namespace ombrel {

/// Work the navigation state store hands to its subscribers after a transition.
struct NavigationSideEffect {
    /// Record a visit of this page in the history ledger.
    struct HistoryPush {
        Url url;
        Uuid pageId;
        Uuid siteNodeId;
        bool operator==(const HistoryPush&) const = default;
    };
    /// A probe with this id is now expected for this URL in this web view.
    struct ProbeStart {
        Uuid probeId;
        Url url;
        Uuid webViewId;
        bool operator==(const ProbeStart&) const = default;
    };
    /// The probe with this id is superseded.
    struct ProbeCancel {
        Uuid probeId;
        bool operator==(const ProbeCancel&) const = default;
    };
    /// The page now has the focus in this web view.
    struct TileFocusChanged {
        Uuid pageId;
        Uuid webViewId;
        bool operator==(const TileFocusChanged&) const = default;
    };
    /// The web view is to go on to this URL (next hop of a redirect chain).
    struct WebViewNavigate {
        Url url;
        Uuid webViewId;
        bool operator==(const WebViewNavigate&) const = default;
    };
    struct WebViewGoBack {
        Uuid webViewId;
        bool operator==(const WebViewGoBack&) const = default;
    };
    struct WebViewGoForward {
        Uuid webViewId;
        bool operator==(const WebViewGoForward&) const = default;
    };

    using Value = std::variant<HistoryPush, ProbeStart, ProbeCancel, TileFocusChanged, WebViewNavigate, WebViewGoBack,
                               WebViewGoForward>;
    Value value;

    bool operator==(const NavigationSideEffect&) const = default;

    static NavigationSideEffect historyPush(Url url, Uuid pageId, Uuid siteNodeId) {
        return {HistoryPush{std::move(url), pageId, siteNodeId}};
    }
    static NavigationSideEffect probeStart(Uuid probeId, Url url, Uuid webViewId) {
        return {ProbeStart{probeId, std::move(url), webViewId}};
    }
    static NavigationSideEffect probeCancel(Uuid probeId) { return {ProbeCancel{probeId}}; }
    static NavigationSideEffect tileFocusChanged(Uuid pageId, Uuid webViewId) {
        return {TileFocusChanged{pageId, webViewId}};
    }
    static NavigationSideEffect webViewNavigate(Url url, Uuid webViewId) {
        return {WebViewNavigate{std::move(url), webViewId}};
    }
    static NavigationSideEffect webViewGoBack(Uuid webViewId) { return {WebViewGoBack{webViewId}}; }
    static NavigationSideEffect webViewGoForward(Uuid webViewId) { return {WebViewGoForward{webViewId}}; }
};

}  // namespace ombrel
