// Sharing and the agent pages: made over the map, the site node on show, the topics'
// summary documents, the pins and the opening of pages.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/MCP/MCPGraphEditor.h"

#include "Database/DatabaseManager.h"
#include "Platform/DataFolders.h"
#include "Sharing/AgentPageStore.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Sharing/AgentPages.h"
#include "ViewModels/Sharing/ShareCoordinator.h"
#include "ViewModels/Upkeep/TopicSummaries.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

void BrowserViewModel::setupShareCoordinator() {
    agentPageStore_ = std::make_unique<AgentPageStore>(platform::DataFolders::applicationSupport() / "AgentPages",
                                                       &db::DatabaseManager::shared());
    agentPages_ = std::make_unique<AgentPages>(AgentPages::Parts{mindmap(), *registry_, *activation_, *pins_},
                                               AgentPages::Environment{agentPageStore_.get()});
    // A named page's picture found while an agent wrote is kept the way the map's tools keep one.
    agentPages_->heroFetched.connect(
        [this](const Url& image, const Uuid& pageId, const Uuid& branchId, const Uuid& siteNodeId) {
            if (mcpEditor_) mcpEditor_->applyFetchedHero(image, pageId, branchId, siteNodeId);
        });
    sharing_ = std::make_unique<ShareCoordinator>(
        ShareCoordinator::Parts{mindmap(), currentSiteNode, &topicUpkeep().summaries(), agentPages_.get()});
    // Agent pages are served by the one "ombrel-doc" handler, with their toolbar.
    topicUpkeep().summaries().agentPageDocuments =
        [pages = agentPages_.get(), alive = agentPages_->lifetime()](
            const Uuid& pageId, std::function<void(std::optional<std::string>)> answer) {
            if (alive.expired()) return answer(std::nullopt);
            pages->serve(pageId, std::move(answer));
        };
}

}  // namespace ombrel
