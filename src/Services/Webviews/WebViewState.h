#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace ombrel {

/// Lifecycle of a pooled web view.
enum class WebViewState {
    probe,      // made for a provisional navigation under a probe key; not in the map yet
    loading,    // registered, or made under a site-node key, page still loading
    ready,      // loaded and pooled, not shown
    active,     // shown in the page viewer
    destroyed,  // torn down (terminal)
};

std::string_view webViewStateRaw(WebViewState state);
/// Exact, case-sensitive match of a raw value.
std::optional<WebViewState> webViewStateFromRaw(std::string_view raw);

/// The states an entry may move to from `from`, in declaration order.
const std::vector<WebViewState>& allowedTransitions(WebViewState from);
bool isTransitionAllowed(WebViewState from, WebViewState to);

}  // namespace ombrel
