// The view model as the pins' host: what the pins reach of the browser that is no part
// below them (the map, the web view pool, the page on show, the trough).

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Pins/PinKeeperHost.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::PinsHost final : public PaneHost<PinKeeperHost> {
public:
    using PaneHost::PaneHost;

    std::vector<Uuid> troughPinnedPageIds() const override { return vm_.pageFlow.get().pinnedPageIds; }
};

void BrowserViewModel::setupPins() {
    pinsHost_ = std::make_unique<PinsHost>(*this);
    pins_ = std::make_unique<PinKeeper>(
        *pinsHost_, PinKeeper::Parts{*activation_, *liveWebViews_, *loader_, *pageCapture_, *topicUpkeep_, *history_},
        PinViewState{currentSiteNode, activeLiveURL, activeLiveTitle});
    pins_->tips().watchTopicCreation();
}

}  // namespace ombrel
