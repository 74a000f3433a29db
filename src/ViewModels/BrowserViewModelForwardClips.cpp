/*
 * Hides a web view's own forward item after it was recorded as left behind. A clip, stored by web
 * view id, pairs the current item with the item then next in line, and applies while both still
 * hold. The availability query also discards outdated clips, and a sweep drops those of web views
 * the registry no longer finds.
 */
#include "ViewModels/BrowserViewModel.h"

#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel {

void BrowserViewModel::recordForwardClip(const platform::WebView& webView) {
    if (!webView.canGoForward()) return;
    const auto id = registry_->getWebViewId(webView);
    const auto current = webView.currentItem();
    const auto forward = webView.forwardList();
    if (!id || !current || forward.empty() || !current->identity || !forward.front().identity) return;
    forwardClips_[*id] = ForwardClip{current->identity, forward.front().identity};
}

bool BrowserViewModel::hasForwardClip(const platform::WebView& webView) const {
    const auto id = registry_->getWebViewId(webView);
    return id && forwardClips_.count(*id) > 0;
}

// With a clip {A, B}, standing at A with B next gives false. Once a new page C has replaced B, the
// successor differs, so the clip is erased and forward is offered. Standing at B gives true but
// keeps the clip, since A is still in the back list.
bool BrowserViewModel::nativeForwardAvailable(const platform::WebView& webView) {
    if (!webView.canGoForward()) return false;
    const auto id = registry_->getWebViewId(webView);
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

void BrowserViewModel::dropForwardClipsOfGoneWebViews() {
    std::erase_if(forwardClips_, [this](const auto& entry) { return !registry_->getWebView(entry.first); });
}

}  // namespace ombrel
