// The view model as the topic upkeep's host: what the upkeep reaches of the browser
// (the map, the AI backend, the page on screen, page filing and a few actions), and
// the forwarding of the calls the probe navigation still makes into it.

#include "ViewModels/BrowserViewModel.h"

#include "Database/DatabaseManager.h"
#include "Models/MindmapGraph.h"
#include "Platform/DataFolders.h"
#include "Services/TopicSummary/OmbrelDocSchemeHandler.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Services/Webviews/WebViewFactory.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Filing/PageFiler.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"

namespace ombrel {

class BrowserViewModel::UpkeepHost : public TopicUpkeepHost {
public:
    explicit UpkeepHost(BrowserViewModel& owner) : owner_(owner) {}

    MindmapGraph* mindmap() const override { return owner_.mindmap(); }
    std::shared_ptr<AIBackend> aiBackend() const override { return owner_.aiBackendSelector().current(); }
    std::shared_ptr<AIBackend> ensureAIBackend() override { return owner_.aiBackendSelector().ensure(); }
    std::optional<SiteNode> currentSiteNode() const override { return owner_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { owner_.currentSiteNode.set(std::move(node)); }
    WebViewRegistry& webViewRegistry() const override { return owner_.webViewRegistry(); }
    platform::WebViewPtr pageOnScreen() const override {
        auto view = owner_.registry_->getActiveWebView();
        return view ? view : owner_.fallbackWebView_;
    }
    std::shared_ptr<platform::WebsiteDataStore> currentMapDataStore() const override {
        return owner_.maps().currentMapDataStore();
    }
    platform::Task<PageAnalysisQueue::Answer> analysePage(Url url, std::string html, std::string title,
                                                          std::string description) override {
        return owner_.pageFiler_->queuedPageAnalysis(std::move(url), std::move(html), std::move(title), std::move(description));
    }
    void fileAnalysedPage(Url url, std::string html, std::string title, Uuid siteNodeId, Uuid branchId,
                          std::string description) override {
        platform::spawn(owner_.pageFiler_->analyzePage(std::move(url), std::move(html), std::move(title), siteNodeId,
                                                       branchId, std::move(description)));
    }
    void scheduleSuggestionRefresh(const Uuid& branchId, const std::optional<Uuid>& subtopicId, bool force) override {
        owner_.suggestions().scheduleSuggestionRefresh(branchId, subtopicId, force);
    }
    void scheduleChatSuggestionRefresh(const Uuid& branchId) override {
        owner_.suggestions().scheduleChatSuggestionRefresh(branchId, false,
                                                           TopicSuggestions::kChatSuggestionDebounceSeconds);
    }
    void pageTextChanged(const Uuid& siteNodeId, const Uuid& pageId) override {
        owner_.pageCapture().pageTextChanged(siteNodeId, pageId);
    }
    void showPage(const Url& url, const SiteNode& node, const Uuid& pageId) override {
        owner_.activation().activateExistingNode(url, node, pageId);
    }
    void pinPage(const Uuid& siteNodeId, const Uuid& pageId) override { owner_.pins_->pinPage(siteNodeId, pageId); }

private:
    BrowserViewModel& owner_;
};

void BrowserViewModel::setupTopicUpkeep() {
    upkeepHost_ = std::make_unique<UpkeepHost>(*this);
    topicUpkeep_ = std::make_unique<TopicUpkeep>(
        *upkeepHost_, std::make_unique<TopicSummaryStore>(platform::DataFolders::applicationSupport() / "TopicSummaries",
                                                          &db::DatabaseManager::shared()));
    // The factory registers the documents' handler on every configuration a view is made with.
    WebViewFactory::shared().ombrelDocHandler = topicUpkeep_->summaries().documentHandler();
}

platform::Task<void> BrowserViewModel::triggerPageAnalysis(platform::WebViewPtr webView, Url url, Uuid siteNodeId,
                                                           Uuid branchId) {
    return topicUpkeep_->triggerPageAnalysis(std::move(webView), std::move(url), siteNodeId, branchId);
}


}  // namespace ombrel
