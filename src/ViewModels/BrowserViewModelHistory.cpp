// The view model as the history parts' host: the navigation history over the ledger,
// the history navigator (what it reaches of the browser: the map, the pool, the ledger,
// the page on show and the page pane), and the page flow the trough shows.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "Services/Navigation/NavigationLedger.h"
#include "Services/PinOrdering.h"
#include "ViewModels/History/HistoryNavigator.h"
#include "ViewModels/History/HistoryNavigatorHost.h"
#include "ViewModels/History/NavigationHistory.h"

namespace ombrel {

class BrowserViewModel::NavigatorHost final : public RecordsHost<HistoryNavigatorHost> {
public:
    using RecordsHost::RecordsHost;

    NavigationLedger& ledger() const override { return vm_.navigationLedger(); }
    std::int64_t currentMapId() const override { return vm_.currentMapId(); }
    platform::WebViewPtr visibleWebView() const override { return vm_.visibleWebView(); }
    void recomputePageFlow() override { vm_.recomputePageFlow(); }
};

void BrowserViewModel::makeNavigationHistory() {
    history_ = std::make_unique<NavigationHistory>(NavigationHistory::Host{
        [this] { return mindmap_.get(); }, *ledger_, *registry_, *navStateStore_, [this] { return currentMapId(); },
        currentSiteNode, [this] { return scheduler().monotonicNow(); }, [this] {
            if (historyNavigator_) historyNavigator_->refreshNavigationFlags();
        }});
}

void BrowserViewModel::setupHistoryNavigator() {
    navigatorHost_ = std::make_unique<NavigatorHost>(*this);
    historyNavigator_ = std::make_unique<HistoryNavigator>(
        *navigatorHost_, HistoryNavigatorParts{*history_, *activation_, *linkVeil_, *pins_},
        HistoryViewState{currentSiteNode, scrollToSiteNodeId, probeWebView});
    // A map switch or a map's edit moved the ledger or the map on show under Back and Forward.
    maps_->navigationChanged().connect([this] { historyNavigator_->refreshNavigationFlags(); });
}

// ---- The page flow -------------------------------------------------------------------------

void BrowserViewModel::recomputePageFlow() {
    const auto& node = currentSiteNode.get();
    if (!node) {
        pageFlow = PageFlow::empty();
        return;
    }
    const auto pages = node->activePages();
    std::vector<Page> pinned;
    for (const auto& page : pages)
        if (page.pinnedAt) pinned.push_back(page);
    PageFlow flow;
    for (const auto& page : PinOrdering::orderedPins(pinned)) flow.pinnedPageIds.push_back(page.id);
    flow.activePageId = node->lastViewedPageId;
    if (const auto row = ledger_->currentEntry(currentMapId()); row && row->pageId)
        for (const auto& page : pages)
            if (page.id == *row->pageId) flow.activePageId = page.id;
    pageFlow = flow;
}

}  // namespace ombrel
