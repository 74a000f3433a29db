#pragma once

// A click on a link of a page, as the engine hands it to the web-view delegate, for the
// tests of what the navigation rules decide and what follows them.

#include "Platform/Url.h"
#include "Platform/WebView.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"

#include <gtest/gtest.h>

#include <optional>

namespace ombrel::test {

/// The user clicks a link to `target` in `view` with the mouse button `button` (1: the
/// primary one, 2: the middle one); the rules' answer, which they give at once.
inline platform::NavigationPolicy clickLink(BrowserWebViewDelegate& delegate, platform::WebView& view,
                                            const Url& target, int button = 1) {
    platform::NavigationAction action;
    action.url = target;
    action.type = platform::NavigationType::linkActivated;
    action.mouseButton = button;
    action.isUserGesture = true;
    std::optional<platform::NavigationPolicy> answer;
    delegate.decidePolicyForNavigationAction(view, action, [&](platform::NavigationPolicy p) { answer = p; });
    EXPECT_TRUE(answer) << "the rules answer at once";
    return answer.value_or(platform::NavigationPolicy::allow);
}

}  // namespace ombrel::test
