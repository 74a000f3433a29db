// The view model as the page activator's host: the map, the web view pool and the page
// pane; the history, the page loader, the live web views and the link veil it calls
// itself.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageActivatorHost.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

void BrowserViewModel::setupPageActivator() {
    activatorHost_ = std::make_unique<PaneHost<PageActivatorHost>>(*this);
    activation_ = std::make_unique<PageActivator>(
        *activatorHost_, PageActivatorParts{*history_, *loader_, *liveWebViews_, *linkVeil_},
        PageActivatorViewState{currentSiteNode, probeWebView, activeLiveURL, activeLiveTitle, isLoadingFromCache,
                               isViewingFromCache, scrollToSiteNodeId});
    // Opening a page takes the summary card of the page on show down.
    activation_->pageOpening().connect([this] { topicUpkeep().tldr().isTLDRVisible = false; });
}

}  // namespace ombrel
