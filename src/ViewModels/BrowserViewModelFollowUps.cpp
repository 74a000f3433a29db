// The view model as the navigation follow-ups' host: what the follow-ups of a page's
// clicks, forms and redirects reach of the browser that is no part below them (the map,
// the web view pool and its navigation states).

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/Closing/SiteNodeCloser.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/FollowUps/NavigationFollowUpsHost.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Sharing/AgentPages.h"

namespace ombrel {

void BrowserViewModel::setupFollowUps() {
    followUpsHost_ = std::make_unique<RecordsHost<NavigationFollowUpsHost>>(*this);
    followUps_ = std::make_unique<NavigationFollowUps>(
        *followUpsHost_, FollowUpViewState{currentSiteNode, probeWebView, newSearchProbeError, newSearchRestore},
        NavigationFollowUps::Parts{*loader_, *pins_, *probes_, *activation_, *topicUpkeep_, *agentPages_, *closing_});
}

}  // namespace ombrel
