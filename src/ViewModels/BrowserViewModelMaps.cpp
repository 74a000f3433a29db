// The view model as the maps part's host: what the map editor reaches of the browser
// (the map, the web view pool, the ledger, the site node on show and the page it opens).

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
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
    void refreshNavigationFlags() override { owner_.historyNavigator().refreshNavigationFlags(); }
    std::optional<NavigationHistoryEntry> currentNavigationEntry() override { return owner_.history().currentEntry(); }
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId) override {
        owner_.history().push(url, siteNodeId, pageId, false);
    }
    void remapHistory(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                      const std::unordered_map<Uuid, Uuid>& pageMapping) override {
        owner_.history().remap(siteNodeMapping, pageMapping);
    }
    std::optional<SiteNode> findSiteNodeById(const Uuid& siteNodeId) const override {
        return owner_.findSiteNodeById(siteNodeId);
    }
    void noteUserVisit(const Uuid& siteNodeId) override { owner_.activation().noteUserVisit(siteNodeId); }
    void showPage(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) override {
        owner_.activation().activateExistingNode(url, node, pageId);
    }

private:
    BrowserViewModel& owner_;
};

void BrowserViewModel::setupMapEditor() {
    mapsHost_ = std::make_unique<MapsHost>(*this);
    maps_ = std::make_unique<MapEditor>(*mapsHost_);
}

}  // namespace ombrel
