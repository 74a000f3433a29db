// The view model as sharing's host: what the share coordinator reaches of the browser
// (the map, the site node on show and the topics' summary documents).

#include "ViewModels/BrowserViewModel.h"
#include "Models/MindmapGraph.h"
#include "ViewModels/MCP/MCPGraphEditor.h"

#include "Database/DatabaseManager.h"
#include "Platform/DataFolders.h"
#include "Sharing/AgentPageStore.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Sharing/AgentPages.h"
#include "ViewModels/Sharing/ShareCoordinator.h"
#include "ViewModels/Sharing/ShareCoordinatorHost.h"
#include "ViewModels/Upkeep/TopicSummaries.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::SharingHost : public ShareCoordinatorHost {
public:
    explicit SharingHost(BrowserViewModel& owner) : owner_(owner) {}

    MindmapGraph* mindmap() const override { return owner_.mindmap(); }
    std::optional<SiteNode> currentSiteNode() const override { return owner_.currentSiteNode.get(); }
    TopicSummaryStore* topicSummaryStore() const override {
        return owner_.topicUpkeep().summaries().topicSummaryStore();
    }
    void reloadTopicSummary(const Uuid& branchId) override {
        owner_.topicUpkeep().summaries().reloadSummaryWebView(branchId);
    }
    AgentPages* agentPages() const override { return owner_.agentPages_.get(); }

private:
    BrowserViewModel& owner_;
};

class BrowserViewModel::AgentPagesViewHost : public AgentPagesHost {
public:
    explicit AgentPagesViewHost(BrowserViewModel& owner) : owner_(owner) {}

    MindmapGraph* mindmap() const override { return owner_.mindmap(); }
    WebViewRegistry& webViewRegistry() const override { return owner_.webViewRegistry(); }
    void showPage(const Url& url, const SiteNode& node, const Uuid& pageId) override {
        owner_.activation().activateExistingNode(url, node, pageId);
    }
    void pinPage(const Uuid& siteNodeId, const Uuid& pageId) override { owner_.pins_->pinPage(siteNodeId, pageId); }
    void applyFetchedHero(const Url& image, const Uuid& pageId, const Uuid& branchId, const Uuid& siteNodeId) override {
        if (owner_.mcpEditor_) owner_.mcpEditor_->applyFetchedHero(image, pageId, branchId, siteNodeId);
    }

private:
    BrowserViewModel& owner_;
};

void BrowserViewModel::setupShareCoordinator() {
    sharingHost_ = std::make_unique<SharingHost>(*this);
    sharing_ = std::make_unique<ShareCoordinator>(*sharingHost_);
    agentPagesHost_ = std::make_unique<AgentPagesViewHost>(*this);
    agentPageStore_ = std::make_unique<AgentPageStore>(platform::DataFolders::applicationSupport() / "AgentPages",
                                                       &db::DatabaseManager::shared());
    agentPages_ = std::make_unique<AgentPages>(*agentPagesHost_, AgentPages::Environment{agentPageStore_.get()});
    // Agent pages are served by the one "ombrel-doc" handler, with their toolbar.
    topicUpkeep().summaries().agentPageDocuments =
        [pages = agentPages_.get(), alive = agentPages_->lifetime()](
            const Uuid& pageId, std::function<void(std::optional<std::string>)> answer) {
            if (alive.expired()) return answer(std::nullopt);
            pages->serve(pageId, std::move(answer));
        };
}

}  // namespace ombrel
