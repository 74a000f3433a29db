// The forward item a click into another site node left behind: the web view's own
// forward step skips it until its list moves on.

#include "ViewModels/PagePane/LinkVeil.h"

#include "Services/Webviews/WebViewRegistry.h"

#include <vector>

namespace ombrel {

void LinkVeil::recordForwardClip(const platform::WebView& webView) {
    if (!webView.canGoForward()) return;
    const auto id = host_.registry().getWebViewId(webView);
    const auto current = webView.currentItem();
    const auto forward = webView.forwardList();
    if (!id || !current || forward.empty() || !current->identity || !forward.front().identity) return;
    forwardClips_[*id] = ForwardClip{current->identity, forward.front().identity};
}

bool LinkVeil::hasForwardClip(const platform::WebView& webView) const {
    const auto id = host_.registry().getWebViewId(webView);
    return id && forwardClips_.count(*id) > 0;
}

bool LinkVeil::nativeForwardAvailable(const platform::WebView& webView) {
    if (!webView.canGoForward()) return false;
    const auto id = host_.registry().getWebViewId(webView);
    if (!id) return true;
    const auto found = forwardClips_.find(*id);
    if (found == forwardClips_.end()) return true;
    const ForwardClip clip = found->second;
    const auto current = webView.currentItem();
    const auto forward = webView.forwardList();
    const bool atItem = current && current->identity == clip.item;
    auto listed = [&](const std::vector<platform::BackForwardItem>& items) {
        for (const auto& item : items)
            if (item.identity == clip.item) return true;
        return false;
    };
    if (!atItem) {
        // Gone from the list: the clip has nothing left to hide. Elsewhere in it: it waits.
        if (!listed(webView.backList()) && !listed(forward)) forwardClips_.erase(found);
        return true;
    }
    if (!forward.empty() && forward.front().identity == clip.staleSuccessor) return false;
    forwardClips_.erase(found);
    return true;
}

void LinkVeil::dropClipsOfGoneWebViews() {
    if (forwardClips_.empty()) return;
    std::erase_if(forwardClips_, [this](const auto& entry) { return !host_.registry().getWebView(entry.first); });
}

}  // namespace ombrel
