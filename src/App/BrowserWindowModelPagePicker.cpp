// The page picker over the window: opening it for a site node (from the site header
// beside the page or from the prompt of a page of the past), and what its cards do.

#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "Models/GraphContents.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"

namespace ombrel::app {

void BrowserWindowModel::openPagePickerAction(const SiteNode& node) { setSelectedSiteNode(node); }

void BrowserWindowModel::pickPageAction(const Url& url, const SiteNode& node) {
    state_.selectedSiteNode.reset();
    const bool wasHidden = state_.isWebViewHidden;
    if (wasHidden) {
        state_.isOpeningFromClick = true;
        setWebViewHidden(false);
    }
    const Uuid nodeId = node.id;
    later(0, [this, url, node] {
        viewModel_.activation().noteUserVisit(node.id);
        viewModel_.activation().activateExistingNode(url, node, std::nullopt);
    });
    if (wasHidden) {
        later(0.25, [this, nodeId] {
            state_.scrollToSiteNodeTrigger = nodeId;
            notify();
        });
    } else {
        state_.scrollToSiteNodeTrigger = nodeId;
    }
    notify();
}

void BrowserWindowModel::closePageButtonAction(const Uuid& pageId, const SiteNode& node) {
    closePage(pageId, node);
    auto* graph = viewModel_.mindmapContents();
    const auto fresh = graph ? graph->findSiteNode(node.id) : std::nullopt;
    if (fresh && !fresh->activePages().empty())
        state_.selectedSiteNode = fresh;
    else
        state_.selectedSiteNode.reset();
    notify();
}

void BrowserWindowModel::newTopicFromPickedPageAction(const Url& url) {
    state_.selectedSiteNode.reset();
    if (!state_.isViewingPresent) setViewingPresent(true, Date::now());
    notify();
    later(0, [this, text = url.absoluteString()] {
        viewModel_.loader().loadURL(text, true, std::nullopt);
        if (const auto& node = viewModel_.currentSiteNode.get()) {
            state_.scrollToSiteNodeTrigger = node->id;
            notify();
        }
    });
}

void BrowserWindowModel::browseHistoricalPagesAction() {
    const auto historical = state_.historicalPromptPage;
    dismissHistoricalPromptAction();
    if (!historical) return;
    // The site node as it is now when it still lives, with the pages it has today.
    auto* graph = viewModel_.mindmapContents();
    const auto live = graph ? graph->findSiteNode(historical->id) : std::nullopt;
    openPagePickerAction(live && !live->deletedAt && !live->activePages().empty() ? *live : *historical);
}

}  // namespace ombrel::app
