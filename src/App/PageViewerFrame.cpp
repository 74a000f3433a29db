#include "App/PageViewerFrame.h"

#include "App/RootState.h"

#include "ViewModels/BrowserViewModel.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Intake/ExternalURLIntake.h"

namespace ombrel::app::page_viewer_frame {

ProbeSignals probeSignals(const RootState& state, const BrowserViewModel& viewModel) {
    ProbeSignals s;
    s.externalURLProbing = viewModel.externalURLs().isProbing.get();
    s.newSearchProbing = state.isNewSearchProbing;
    s.crossSiteNodeNavLoading = viewModel.linkVeil().isCrossSiteNodeNavLoading.get();
    // A probe whose load turned into a download is over (nothing is filed for it), though
    // its view stays on screen with the download's page.
    const auto& probe = viewModel.probeWebView.get();
    s.hasProbeWebView = probe && viewModel.webViewRegistry().hasActiveProbe(*probe);
    // Pages opened in a new window are not probed in the viewer yet.
    s.openInNewWindowProbeActive = false;
    s.externalProbeOriginPageId = viewModel.externalURLs().originPageId();
    if (const auto& node = viewModel.currentSiteNode.get())
        for (const auto& page : node->pages) s.currentSiteNodePageIds.push_back(page.id);
    return s;
}

bool isProbing(const ProbeSignals& s) {
    if (s.externalURLProbing || s.newSearchProbing || s.crossSiteNodeNavLoading) return true;
    if (s.hasProbeWebView && !s.openInNewWindowProbeActive) return true;
    // The origin is a page: it is looked for among the current site node's pages, never
    // compared with the site node's own id.
    if (s.externalProbeOriginPageId)
        for (const auto& pageId : s.currentSiteNodePageIds)
            if (pageId == *s.externalProbeOriginPageId) return true;
    return false;
}

SideColumn sideColumn(const RootState& state, bool hasCurrentSiteNode, bool externalURLProbing) {
    if (!state.isPageTroughVisible || state.isVideoFullscreen) return SideColumn::none;
    if (hasCurrentSiteNode) return SideColumn::trough;
    if (state.isNewSearchProbing || externalURLProbing) return SideColumn::placeholder;
    return SideColumn::none;
}

bool showsExitGrip(const RootState& state) {
    return state.isPageViewerFullscreen && !state.isDraggingDivider && !state.isVideoFullscreen;
}

}  // namespace ombrel::app::page_viewer_frame
