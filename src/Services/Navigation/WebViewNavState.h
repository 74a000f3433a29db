#pragma once

#include "Services/Navigation/NavigationEvent.h"

#include <optional>
#include <variant>
#include <vector>

namespace ombrel {

/// The navigation phase of one registered web view.
struct WebViewNavState {
    /// Marks a navigation that began with a form submission.
    enum class FormChainContext { generic };

    struct Phase {
        /// Loading a navigation the user started, under the probe `probeId`.
        struct UserNavigating {
            Url targetURL;
            std::optional<Uuid> originPageId;
            Uuid probeId;
            bool isReload = false;
            std::optional<FormChainContext> formChain;
            bool operator==(const UserNavigating&) const = default;
        };
        /// Performing a history step towards `targetEntry`.
        struct BackForwarding {
            NavigationHistoryEntryRef targetEntry;
            bool operator==(const BackForwarding&) const = default;
        };
        /// Following intercepted cross-domain redirects under `originalProbeId`.
        struct AutoRedirecting {
            Uuid originalProbeId;
            Uuid originPageId;
            Url originalURL;
            std::vector<Url> chain;
            bool operator==(const AutoRedirecting&) const = default;
        };
        struct ActivatingExistingPage {
            Uuid pageId;
            bool operator==(const ActivatingExistingPage&) const = default;
        };
        /// Loading a popup opened from `openerWebViewId` under `probeId`.
        struct WindowOpenLoading {
            Uuid probeId;
            Uuid openerWebViewId;
            bool operator==(const WindowOpenLoading&) const = default;
        };
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Destroying {
            bool operator==(const Destroying&) const = default;
        };

        using Value = std::variant<UserNavigating, BackForwarding, AutoRedirecting, ActivatingExistingPage,
                                   WindowOpenLoading, Idle, Destroying>;
        Value value = Idle{};

        bool operator==(const Phase&) const = default;

        static Phase idle() { return {Idle{}}; }
        static Phase destroying() { return {Destroying{}}; }
        /// The probe of the phase, for the phases that carry one.
        std::optional<Uuid> probe() const;
        template <typename T>
        bool is() const {
            return std::holds_alternative<T>(value);
        }
        template <typename T>
        const T* as() const {
            return std::get_if<T>(&value);
        }
    };

    Phase phase;
    Uuid webViewId;

    bool operator==(const WebViewNavState&) const = default;
};

}  // namespace ombrel
