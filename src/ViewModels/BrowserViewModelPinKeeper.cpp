// The view model as the pins' host: what the pins reach of the browser that is no part
// below them (the map, the web view pool, the page on show, the trough).

#include "ViewModels/BrowserViewModel.h"

#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Pins/PinKeeperHost.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::PinsHost final : public PinKeeperHost {
public:
    explicit PinsHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* graph() const override { return vm_.mindmap(); }
    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return vm_.navStateStore(); }
    platform::WebViewPtr fallbackWebView() const override { return vm_.fallbackWebView_; }

    void announceChange() override { vm_.objectWillChange_.emit(); }
    void recomputePageFlow() override { vm_.recomputePageFlow(); }
    std::vector<Uuid> troughPinnedPageIds() const override { return vm_.pageFlow.get().pinnedPageIds; }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::setupPins() {
    pinsHost_ = std::make_unique<PinsHost>(*this);
    pins_ = std::make_unique<PinKeeper>(
        *pinsHost_, PinKeeper::Parts{*activation_, *liveWebViews_, *loader_, *pageCapture_, *topicUpkeep_, *history_},
        PinViewState{currentSiteNode, activeLiveURL, activeLiveTitle});
    pins_->tips().watchTopicCreation();
}

}  // namespace ombrel
