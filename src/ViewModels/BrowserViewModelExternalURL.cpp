// The view model as the host of the intake of addresses handed in from outside: what
// the intake reaches of the browser (the map, the web view pool, the page pane, and
// the loading, filing and capture of pages).

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Intake/ExternalURLIntake.h"
#include "ViewModels/Intake/ExternalURLIntakeHost.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel {

class BrowserViewModel::IntakeHost final : public ExternalURLIntakeHost {
public:
    explicit IntakeHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* graph() const override { return vm_.mindmap(); }
    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return vm_.navStateStore(); }
    void switchToMapForProgrammaticOpen(std::int64_t mapId) override {
        vm_.maps().switchToMapForProgrammaticOpen(mapId);
    }

    void announceChange() override { vm_.objectWillChange_.emit(); }
    void resetLoadingState() override { vm_.loader().resetLoadingState(); }

    platform::WebViewPtr webViewForLoad(const Url& url) override {
        return vm_.loader().webViewForLoad(url, std::nullopt).webView;
    }
    void setupURLObservation(const platform::WebViewPtr& webView) override {
        vm_.loader().setupURLObservation(webView);
    }
    void standardLoad(platform::WebView& webView, const Url& url) override {
        vm_.loader().standardLoad(webView, url);
    }
    std::optional<Url> lastFinishedURL(const platform::WebView& webView) const override {
        return vm_.loader().lastFinishedURL(webView);
    }
    platform::Task<void> pauseWhileOpen(double seconds) override { return vm_.pauseWhileOpen(seconds); }

    void pinPage(const Uuid& siteNodeId, const Uuid& pageId) override { vm_.pins().pinPage(siteNodeId, pageId); }
    std::optional<AddPageResult> addVisitToPage(const Url& url, const Uuid& siteNodeId) override {
        return vm_.loader().visits().addVisitToPage(url, siteNodeId);
    }
    void bindWebViewToPage(const platform::WebViewPtr& webView, const Uuid& pageId, const Uuid& siteNodeId) override {
        vm_.loader().visits().bindWebViewToPage(webView, pageId, siteNodeId);
    }
    ProbePageCreationResult createSiteNodeFromProbe(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                    const platform::WebViewPtr& webView) override {
        return vm_.loader().visits().createSiteNodeFromProbe(probe, finalURL, webView);
    }
    void updateLastViewedPageId(const Url& url, const Uuid& siteNodeId) override {
        vm_.loader().visits().updateLastViewedPageId(url, siteNodeId);
    }
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId) override {
        vm_.history().push(url, siteNodeId, pageId, false);
    }

    platform::Task<void> extractPageInfo(platform::WebViewPtr webView, Url url,
                                         std::optional<Uuid> siteNodeId) override {
        return vm_.pageCapture().extractPageInfo(std::move(webView), std::move(url), siteNodeId);
    }
    platform::Task<void> capturePromotedPage(platform::WebViewPtr webView, Url url) override {
        return vm_.probes().capturePromotedPage(std::move(webView), std::move(url));
    }
    platform::Task<void> nameNewTopic(Uuid siteNodeId, Uuid branchId, Url url, PageNamingText page) override {
        return vm_.topicUpkeep().nameNewTopic(siteNodeId, branchId, std::move(url), std::move(page.html),
                                              std::move(page.title), std::move(page.description));
    }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::setupExternalURLIntake() {
    intakeHost_ = std::make_unique<IntakeHost>(*this);
    externalURLs_ = std::make_unique<ExternalURLIntake>(
        *intakeHost_, ExternalURLIntakeViewState{currentSiteNode, probeWebView, scrollToPageId, newSearchRestore});
}

}  // namespace ombrel
