/*
 * Answers the page tools' questions from the browser's current state and passes their Back and
 * load requests on, keeping no state of its own beyond the references it was given.
 */
#include "ViewModels/Agent/PageToolTargetAdapter.h"

#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/History/HistoryNavigator.h"
#include "ViewModels/Loading/PageLoader.h"

#include <algorithm>

namespace ombrel {

platform::WebViewPtr PageToolTargetAdapter::activeWebView() const {
    return parts_.registry.getActiveWebView();
}

// A probe counts as busy for as long as it is set, since activeWebView() returns the pool's view
// and not the probe on show.
bool PageToolTargetAdapter::isBusy() const {
    return parts_.isLoadingPage.get() || parts_.probeWebView.get() != nullptr;
}

bool PageToolTargetAdapter::canGoBack() const { return parts_.history.activeWebViewCanGoBack.get(); }

void PageToolTargetAdapter::goBack() { parts_.history.activeWebViewGoBack(); }

// False also when there is no map; the map is asked for anew at each call, so no pointer to it is
// kept.
bool PageToolTargetAdapter::hasLiveTopic(const Uuid& topicId) const {
    const auto* graph = parts_.map();
    if (!graph) return false;
    const auto& topics = graph->branches();
    return std::any_of(topics.begin(), topics.end(),
                       [&](const Branch& topic) { return topic.id == topicId && topic.isLive(); });
}

// The topic is not checked here, so hasLiveTopic() has to be asked first. Both paths must name the
// automation requester.
void PageToolTargetAdapter::navigate(const Url& url, const std::optional<Uuid>& topicId) {
    if (topicId)
        parts_.loader.loadURLInBranch(url.absoluteString(), *topicId, std::nullopt, std::nullopt,
                                      PageLoader::LoadRequester::automation);
    else
        parts_.loader.loadURL(url.absoluteString(), false, std::nullopt, PageLoader::LoadRequester::automation);
}

}  // namespace ombrel
