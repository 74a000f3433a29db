// The view model as the maps part's host: what the map editor reaches of the browser
// (the map, the web view pool, the ledger, the site node on show and the page trough).

#include "ViewModels/BrowserViewModel.h"

#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Maps/MapEditor.h"
#include "ViewModels/Maps/MapEditorHost.h"

namespace ombrel {

class BrowserViewModel::MapsHost : public MapEditorHost {
public:
    explicit MapsHost(BrowserViewModel& owner) : owner_(owner) {}

    MindmapGraph* mindmap() const override { return owner_.mindmap(); }
    std::optional<Map> currentMap() const override { return owner_.currentMap(); }
    WebViewRegistry& webViewRegistry() const override { return owner_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return owner_.navStateStore(); }
    NavigationLedger& navigationLedger() const override { return owner_.navigationLedger(); }
    std::optional<SiteNode> currentSiteNode() const override { return owner_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { owner_.currentSiteNode.set(std::move(node)); }
    void scrollToSiteNode(const Uuid& siteNodeId) override { owner_.scrollToPageId = siteNodeId; }
    void recomputePageFlow() override { owner_.recomputePageFlow(); }

private:
    BrowserViewModel& owner_;
};

void BrowserViewModel::setupMapEditor() {
    mapsHost_ = std::make_unique<MapsHost>(*this);
    maps_ = std::make_unique<MapEditor>(*mapsHost_, MapEditorParts{*history_, *activation_});
}

}  // namespace ombrel
