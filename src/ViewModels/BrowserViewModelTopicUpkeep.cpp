// The view model as the topic upkeep's host: what the upkeep reaches of the browser
// (the map, the site node on show and the page on screen); the parts below it are
// handed in.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "Database/DatabaseManager.h"
#include "Platform/DataFolders.h"
#include "Services/TopicSummary/OmbrelDocSchemeHandler.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Services/Webviews/WebViewFactory.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"

namespace ombrel {

class BrowserViewModel::UpkeepHost : public HostOf<TopicUpkeepHost> {
public:
    using HostOf::HostOf;

    MindmapGraph* mindmap() const override { return vm_.mindmap(); }
    std::optional<SiteNode> currentSiteNode() const override { return vm_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { vm_.currentSiteNode.set(std::move(node)); }
    WebViewRegistry& webViewRegistry() const override { return vm_.webViewRegistry(); }
    platform::WebViewPtr pageOnScreen() const override {
        auto view = vm_.registry_->getActiveWebView();
        return view ? view : vm_.fallbackWebView_;
    }
};

void BrowserViewModel::setupTopicUpkeep() {
    upkeepHost_ = std::make_unique<UpkeepHost>(*this);
    topicUpkeep_ = std::make_unique<TopicUpkeep>(
        *upkeepHost_, UpkeepParts{*aiBackendSelector_, *pageCapture_, *suggestions_, *activation_},
        std::make_unique<TopicSummaryStore>(platform::DataFolders::applicationSupport() / "TopicSummaries",
                                            &db::DatabaseManager::shared()));
    // The factory registers the documents' handler on every configuration a view is made with.
    WebViewFactory::shared().ombrelDocHandler = topicUpkeep_->summaries().documentHandler();
    // A backend that comes where there was none names what the model never named.
    topicUpkeep_->followBackendArrivals();
    // A topic's summary page, once made, is pinned (the pins are made before the upkeep).
    topicUpkeep_->summaries().pinRequested().connect(
        [this](const Uuid& siteNodeId, const Uuid& pageId) { pins_->pinPage(siteNodeId, pageId); });
}



}  // namespace ombrel
