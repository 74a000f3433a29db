/*
 * Stands between the page viewer and the browser's view model: calls are passed on to the part of
 * the view model that does the work, and the `Published` values are handed out by reference, so a
 * listener watches the original and not a copy. What the class holds itself is the placeholder's
 * entry id, which ties `makePlaceholder` to `releasePlaceholder`, and the connections that turn
 * three sources of change into one signal.
 */
#include "App/PageViewerModel.h"

#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Intake/ExternalURLIntake.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/Upkeep/TLDRCardModel.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel::app {

PageViewerModel::PageViewerModel(BrowserViewModel& viewModel) : viewModel_(viewModel) {
    // The signal carries no web view: a listener asks again which one to show, and may be called
    // more than once for one change or find the same view as before.
    const auto emit = [this] { shownWebViewChanged_.emit(); };
    connections_.push_back(viewModel_.webViewRegistry().activeEntryId.changed().connect([emit](const auto&) { emit(); }));
    connections_.push_back(viewModel_.probeWebView.changed().connect([emit](const auto&) { emit(); }));
    connections_.push_back(viewModel_.objectWillChange().connect(emit));
}

// The connected lambdas hold `this`, while the view model is only referenced and can live on; left
// connected, its next change would emit through a destroyed signal.
PageViewerModel::~PageViewerModel() {
    for (auto& connection : connections_) connection.disconnect();
}

platform::WebViewPtr PageViewerModel::makePlaceholder() {
    auto view = viewModel_.fallbackWebView() ? viewModel_.fallbackWebView() : WebViewFactory::shared().makeWebView(nullptr);
    auto& registry = viewModel_.webViewRegistry();
    // The id is what `releasePlaceholder` later goes by, so a second call here before a release
    // would replace it and leave the first entry out of its reach.
    placeholderEntryId_ = registry.registerWebView(view);
    registry.setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
    return view;
}

platform::WebViewPtr PageViewerModel::visibleWebView() const { return viewModel_.visibleWebView(); }

void PageViewerModel::releasePlaceholder() {
    auto& registry = viewModel_.webViewRegistry();
    // The pool may have dropped the entry already, so it is looked up before it is destroyed; the
    // reset then makes a repeated call do nothing.
    if (placeholderEntryId_ && registry.getWebView(*placeholderEntryId_)) registry.destroyWebView(*placeholderEntryId_);
    placeholderEntryId_.reset();
}

platform::WebViewPtr PageViewerModel::webViewToShow() { return viewModel_.activation().getOrEnsureWebView(); }

void PageViewerModel::openStartAddress(const std::string& url) {
    // Set before the load starts, so that whatever checks the flag from then on finds the restore
    // already settled.
    viewModel_.hasRestoredPageViewer = true;
    viewModel_.loader().loadURL(url, true);
}

void PageViewerModel::keepLivePagesForHotRestore() { viewModel_.liveWebViews().captureAllActiveWebViewsForHotRestore(); }

std::optional<std::string> PageViewerModel::suggestedSaveName() const { return viewModel_.loader().suggestedSaveName(); }

void PageViewerModel::savePage(const std::filesystem::path& file) { viewModel_.loader().saveCurrentPage(file); }

bool PageViewerModel::isProbingOutsideAddress() const { return viewModel_.externalURLs().isProbing.get(); }

Published<std::optional<std::string>>& PageViewerModel::previewScreenshot() {
    return viewModel_.liveWebViews().previewScreenshot;
}

Published<bool>& PageViewerModel::isHotRestoring() { return viewModel_.liveWebViews().isHotRestoring; }

Published<bool>& PageViewerModel::isTLDRVisible() { return viewModel_.topicUpkeep().tldr().isTLDRVisible; }

Published<std::optional<std::string>>& PageViewerModel::tldrSummary() {
    return viewModel_.topicUpkeep().tldr().currentTLDRSummary;
}

Published<bool>& PageViewerModel::isGeneratingTLDR() { return viewModel_.topicUpkeep().tldr().isGeneratingTLDR; }

void PageViewerModel::refreshTLDR() { viewModel_.topicUpkeep().tldr().refreshTLDR(); }

Published<bool>& PageViewerModel::isLinkNavigationLoading() { return viewModel_.linkVeil().isLinkNavigationLoading; }

}  // namespace ombrel::app
