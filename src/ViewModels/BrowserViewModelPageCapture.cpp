// The view model as the page capture's host: what the capture reaches of the browser
// (the map, the web view pool, the page pane, the site node on show and the embedding
// service), and the pause the view model's tasks share, which ends when it closes.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/BrowserViewModelRecordsHost.h"

#include "Services/Embeddings/EmbeddingService.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Capture/PageCaptureHost.h"

namespace ombrel {

class BrowserViewModel::CaptureHost : public HostOf<PageCaptureHost> {
public:
    using HostOf::HostOf;

    MindmapGraph* mindmap() const override { return vm_.mindmap(); }
    WebViewRegistry& webViewRegistry() const override { return vm_.webViewRegistry(); }
    platform::WebViewPtr visibleWebView() const override { return vm_.visibleWebView(); }
    std::optional<SiteNode> currentSiteNode() const override { return vm_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { vm_.currentSiteNode.set(std::move(node)); }
    platform::Task<void> pauseWhileOpen(double seconds) override { return vm_.pauseWhileOpen(seconds); }
    void queuePageEmbedding(const Page& page, const SiteNode& siteNode) override {
        EmbeddingService::shared().queuePageEmbedding(page, siteNode);
    }
    void queueEmbeddingsAfterMapSave() override { EmbeddingService::shared().queueAfterMapSave(); }
};

void BrowserViewModel::setupPageCapture() {
    captureHost_ = std::make_unique<CaptureHost>(*this);
    pageCapture_ = std::make_unique<PageCapture>(*captureHost_);
    pageCapture_->connectPageEmbeddingUpkeep();
}

platform::Task<void> BrowserViewModel::pauseWhileOpen(double seconds) {
    try {
        auto sleeping = platform::sleepFor(seconds, captureTasks_.token());
        co_await sleeping;
    } catch (const platform::CancelledError&) {
    }
}

}  // namespace ombrel
