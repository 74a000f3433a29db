// The view model as the page activator's host: the map, the web view pool and the page
// pane; the history, the page loader, the live web views and the link veil it calls
// itself.

#include "ViewModels/BrowserViewModel.h"

#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageActivatorHost.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::ActivatorHost final : public PageActivatorHost {
public:
    explicit ActivatorHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* graph() const override { return vm_.mindmap(); }
    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return vm_.navStateStore(); }
    platform::WebViewPtr fallbackWebView() const override { return vm_.fallbackWebView_; }
    void announceChange() override { vm_.objectWillChange_.emit(); }
    void recomputePageFlow() override { vm_.recomputePageFlow(); }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::setupPageActivator() {
    activatorHost_ = std::make_unique<ActivatorHost>(*this);
    activation_ = std::make_unique<PageActivator>(
        *activatorHost_, PageActivatorParts{*history_, *loader_, *liveWebViews_, *linkVeil_},
        PageActivatorViewState{currentSiteNode, probeWebView, activeLiveURL, activeLiveTitle, isLoadingFromCache,
                               isViewingFromCache, scrollToPageId});
    // Opening a page takes the summary card of the page on show down.
    activation_->pageOpening().connect([this] { topicUpkeep().tldr().isTLDRVisible = false; });
}

}  // namespace ombrel
