// The startup tiles over the parts below them (the map, the web views and their loads,
// the live web views, the opening of pages, the maps and the pins); the view model is
// their host for its change notification and page flow.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "ViewModels/Startup/StartupTiles.h"
#include "ViewModels/Startup/StartupTilesHost.h"

namespace ombrel {

class BrowserViewModel::TilesHost final : public HostOf<StartupTilesHost> {
public:
    using HostOf::HostOf;

    void announceChange() override { vm_.objectWillChange_.emit(); }
    void recomputePageFlow() override { vm_.recomputePageFlow(); }
};

void BrowserViewModel::setupStartupTiles() {
    startupTilesHost_ = std::make_unique<TilesHost>(*this);
    startupTiles_ = std::make_unique<StartupTiles>(
        *startupTilesHost_,
        StartupTiles::Parts{mindmap(), *registry_, *navStateStore_, *loader_, *liveWebViews_, *activation_, *maps_,
                            *pins_},
        StartupTiles::ViewState{currentSiteNode, activeLiveURL, activeLiveTitle});
}

}  // namespace ombrel
