// The intake of addresses handed in from outside over the parts below it (the map, the
// web view pool, the ledger, the loads, the maps, the pins, the capture, the probes and
// the topic upkeep); the view model is its host for its change notification and lifetime.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Intake/ExternalURLIntake.h"
#include "ViewModels/Intake/ExternalURLIntakeHost.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::IntakeHost final : public HostOf<ExternalURLIntakeHost> {
public:
    using HostOf::HostOf;

    void announceChange() override { vm_.objectWillChange_.emit(); }
    platform::Task<void> pauseWhileOpen(double seconds) override { return vm_.pauseWhileOpen(seconds); }
};

void BrowserViewModel::setupExternalURLIntake() {
    intakeHost_ = std::make_unique<IntakeHost>(*this);
    externalURLs_ = std::make_unique<ExternalURLIntake>(
        *intakeHost_,
        ExternalURLIntake::Parts{mindmapContents(), *registry_, *navStateStore_, *history_, *loader_, *maps_, *pins_,
                                 *pageCapture_, *probes_, *topicUpkeep_},
        ExternalURLIntakeViewState{currentSiteNode, probeWebView, scrollToSiteNodeId, newSearchRestore});
}

}  // namespace ombrel
