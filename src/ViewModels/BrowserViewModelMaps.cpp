// The view model as the maps part's host: what the map editor reaches of the browser
// (the map, the web view pool, the ledger, the site node on show and the page trough).

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Maps/MapEditor.h"
#include "ViewModels/Maps/MapEditorHost.h"

namespace ombrel {

class BrowserViewModel::MapsHost : public RecordsHost<MapEditorHost> {
public:
    using RecordsHost::RecordsHost;

    std::optional<Map> currentMap() const override { return vm_.currentMap(); }
    NavigationLedger& navigationLedger() const override { return vm_.navigationLedger(); }
    std::optional<SiteNode> currentSiteNode() const override { return vm_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { vm_.currentSiteNode.set(std::move(node)); }
    void scrollToSiteNode(const Uuid& siteNodeId) override { vm_.scrollToSiteNodeId = siteNodeId; }
    void recomputePageFlow() override { vm_.recomputePageFlow(); }
};

void BrowserViewModel::setupMapEditor() {
    mapsHost_ = std::make_unique<MapsHost>(*this);
    maps_ = std::make_unique<MapEditor>(*mapsHost_, MapEditorParts{*history_, *activation_});
}

}  // namespace ombrel
