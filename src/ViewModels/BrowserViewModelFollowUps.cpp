// The view model as the navigation follow-ups' host: what the follow-ups of a page's
// clicks, forms and redirects reach of the browser (the map, the web view pool and the
// parts that carry out the rest).

#include "ViewModels/BrowserViewModel.h"

#include "Services/Navigation/NavigationStateStore.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/FollowUps/NavigationFollowUpsHost.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Upkeep/FormSubmitPropagation.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Sharing/AgentPages.h"

namespace ombrel {

class BrowserViewModel::FollowUpsHost final : public NavigationFollowUpsHost {
public:
    explicit FollowUpsHost(BrowserViewModel& owner) : vm_(owner) {}

    MindmapGraph* graph() const override { return vm_.mindmap(); }
    WebViewRegistry& registry() const override { return vm_.webViewRegistry(); }
    NavigationStateStore& navigationStates() const override { return vm_.navStateStore(); }

    void noteFormSubmitted(const platform::WebView& webView) override {
        vm_.topicUpkeep().formSubmits().noteFormSubmitted(webView);
    }
    void handleTopicSummaryAction(const nlohmann::json& body, platform::WebView& from) override {
        vm_.topicUpkeep().summaries().handleTopicSummaryAction(body, from);
    }
    void handleAgentPageAction(const nlohmann::json& body, platform::WebView& from) override {
        vm_.agentPages().handleAgentPageAction(body, from);
    }

private:
    BrowserViewModel& vm_;
};

void BrowserViewModel::setupFollowUps() {
    followUpsHost_ = std::make_unique<FollowUpsHost>(*this);
    followUps_ = std::make_unique<NavigationFollowUps>(
        *followUpsHost_, FollowUpViewState{currentSiteNode, probeWebView, newSearchProbeError, newSearchRestore},
        NavigationFollowUps::Parts{*loader_, *pins_, *probes_, *activation_});
}

}  // namespace ombrel
