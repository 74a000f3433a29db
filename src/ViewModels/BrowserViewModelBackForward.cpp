#include "ViewModels/BrowserViewModel.h"

#include "Platform/Log.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Pins/PinKeeper.h"

namespace ombrel {

namespace {
constexpr double kConventionalMarkSeconds = 1.0;
}

void BrowserViewModel::markConventionalBackForward(const platform::WebView& webView) {
    const platform::WebView* key = &webView;
    ++conventionalBackForwardWebViews_[key];
    scheduler().postDelayed(kConventionalMarkSeconds, [weak = alive_.token(), this, key] {
        if (weak.expired()) return;
        // The first removal ends the mark, whatever marks came after it.
        conventionalBackForwardWebViews_.erase(key);
    });
}

bool BrowserViewModel::isConventionalBackForward(const platform::WebView& webView) const {
    return conventionalBackForwardWebViews_.count(&webView) > 0;
}

void BrowserViewModel::activeWebViewGoBack() {
    auto active = visibleWebView();
    if (active && active->canGoBack()) {
        markConventionalBackForward(*active);
        active->goBack();
        return;
    }
    // Without a list of its own: the pin it was opened from, else the site node this one
    // was spawned from, else one step back through the ledger.
    if (pins_->stepBackToOpenerPin()) return;
    if (performLineageJump(HistoryDirection::back)) return;
    navigateInHistory(HistoryDirection::back);
}

void BrowserViewModel::activeWebViewGoForward() {
    auto active = visibleWebView();
    // A forward item the user left behind for another site node is not offered again:
    // forward then leads to the site node that click opened.
    if (active && linkVeil_->nativeForwardAvailable(*active)) {
        markConventionalBackForward(*active);
        active->goForward();
        return;
    }
    if (performLineageJump(HistoryDirection::forward)) return;
    navigateInHistory(HistoryDirection::forward);
}

void BrowserViewModel::refreshActiveWebViewNavState() { refreshActiveWebViewNavState(orderedTrail()); }

void BrowserViewModel::refreshActiveWebViewNavState(const TrailSnapshot& trail) {
    auto active = registry_->getActiveWebView();
    linkVeil_->dropClipsOfGoneWebViews();
    refreshSiteNodeStepFlags(trail);
    activeWebViewCanGoBack =
        (active && active->canGoBack()) || lineageBackDestinationId.has_value() || canNavigateBack.get();
    activeWebViewCanGoForward = (active && linkVeil_->nativeForwardAvailable(*active)) ||
                                lineageForwardDestinationId.has_value() || canNavigateForward.get();
}

}  // namespace ombrel
