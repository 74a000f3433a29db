// The drop handler over the parts below it (the map, the web view pool, the ledger, the
// loads, the opening of pages, the pins, the topic upkeep and the history navigator);
// the view model is its host for the page trough.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Drops/DropHandlerHost.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::DropsHost : public HostOf<DropHandlerHost> {
public:
    using HostOf::HostOf;

    void recomputePageFlow() override { vm_.recomputePageFlow(); }
};

void BrowserViewModel::setupDropHandler() {
    dropsHost_ = std::make_unique<DropsHost>(*this);
    drops_ = std::make_unique<DropHandler>(
        *dropsHost_,
        DropHandler::Parts{mindmap(), *registry_, *history_, *loader_, *activation_, *pins_, *topicUpkeep_,
                           *historyNavigator_},
        DropHandler::ViewState{currentSiteNode, scrollToSiteNodeId});
}

}  // namespace ombrel
