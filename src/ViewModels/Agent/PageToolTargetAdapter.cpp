#include "ViewModels/Agent/PageToolTargetAdapter.h"

#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/History/HistoryNavigator.h"
#include "ViewModels/Loading/PageLoader.h"

#include <algorithm>

namespace ombrel {

platform::WebViewPtr PageToolTargetAdapter::activeWebView() const {
    return browser_.webViewRegistry().getActiveWebView();
}

bool PageToolTargetAdapter::isBusy() const {
    return browser_.isLoadingPage.get() || browser_.probeWebView.get() != nullptr;
}

bool PageToolTargetAdapter::canGoBack() const { return browser_.historyNavigator().activeWebViewCanGoBack.get(); }

void PageToolTargetAdapter::goBack() { browser_.historyNavigator().activeWebViewGoBack(); }

bool PageToolTargetAdapter::hasLiveTopic(const Uuid& topicId) const {
    const auto* graph = browser_.mindmapContents();
    if (!graph) return false;
    const auto& topics = graph->branches();
    return std::any_of(topics.begin(), topics.end(),
                       [&](const Branch& topic) { return topic.id == topicId && topic.isLive(); });
}

void PageToolTargetAdapter::navigate(const Url& url, const std::optional<Uuid>& topicId) {
    if (topicId)
        browser_.loader().loadURLInBranch(url.absoluteString(), *topicId, std::nullopt, std::nullopt,
                                          PageLoader::LoadRequester::automation);
    else
        browser_.loader().loadURL(url.absoluteString(), false, std::nullopt, PageLoader::LoadRequester::automation);
}

}  // namespace ombrel
