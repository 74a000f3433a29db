// The view model as the page loader's host (the map, the web view pool, the page pane),
// and the wiring of what the loader tells to the parts of the map around it: the summary
// card, the form submits carried up, the page's summary and the map switch of an opening.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Filing/PageFiler.h"
#include "ViewModels/Maps/MapEditor.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Loading/PageLoaderHost.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::LoaderHost final : public RecordsHost<PageLoaderHost> {
public:
    using RecordsHost::RecordsHost;

    platform::WebViewPtr visibleWebView() const override { return vm_.visibleWebView(); }
    void announceChange() override { vm_.objectWillChange_.emit(); }
};

void BrowserViewModel::setupPageLoader() {
    loaderHost_ = std::make_unique<LoaderHost>(*this);
    loader_ = std::make_unique<PageLoader>(
        *loaderHost_, PageLoaderViewState{currentSiteNode, probeWebView, newSearchProbeError, isLoadingPage,
                                          activeLiveURL, activeLiveTitle, isLoadingFromCache, scrollToSiteNodeId,
                                          newSearchRestore},
        PageLoader::Parts{*pageCapture_, *history_});
    auto& loader = *loader_;
    loader.loadRequested().connect([this] { topicUpkeep().tldr().isTLDRVisible = false; });
    loader.loadFinishedOnScreen().connect([this](const Url& url) { topicUpkeep().tldr().hideTLDRIfDifferentURL(url); });
    loader.loadFinished().connect(
        [this](const platform::WebView& webView) { topicUpkeep().formSubmits().formChainFinished(webView); });
    loader.pageSummaryStale().connect([this](const std::string& html, const Url& url, const Uuid& siteNodeId,
                                             const Uuid& pageId) {
        platform::spawn(pageFiler().refreshPageSummary(html, url, siteNodeId, pageId));
    });
    loader.mapNeededForOpen().connect([this](std::int64_t mapId) { maps().switchToMapForProgrammaticOpen(mapId); });
}

}  // namespace ombrel
