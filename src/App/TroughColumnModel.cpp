/*
 * Gathers what the column beside the page shows and sends its clicks on to the window and the view
 * model. Changes in either are merged into one signal without a value, after which a listener asks
 * for the contents again; these are worked out afresh on each call, so no copy here can go stale.
 * Most commands look up the current site node at the moment of the click and do nothing without
 * one.
 */
#include "App/TroughColumnModel.h"

#include "App/BrowserWindowModel.h"
#include "Platform/ColorPalette.h"
#include "Models/GraphContents.h"
#include "Platform/Scheduler.h"
#include "ViewModels/BrowserViewModel.h"
#include "App/Chrome/PinClick.h"
#include "ViewModels/Intake/ExternalURLIntake.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Startup/StartupTiles.h"

namespace ombrel::app {

TroughColumnModel::TroughColumnModel(BrowserViewModel& viewModel, BrowserWindowModel& window)
    : viewModel_(viewModel), window_(window) {
    // The lambda captures this object, so each connection is kept for the destructor to cut. The
    // new values are dropped, since listeners read the whole state again through `contents`.
    const auto emit = [this] { changed_.emit(); };
    connections_.push_back(window_.changed().connect(emit));
    connections_.push_back(viewModel_.currentSiteNode.changed().connect([emit](const auto&) { emit(); }));
    connections_.push_back(viewModel_.pageFlow.changed().connect([emit](const auto&) { emit(); }));
    connections_.push_back(viewModel_.probeWebView.changed().connect([emit](const auto&) { emit(); }));
    // A link's load that ends (a page, a failure, a download) lifts the veil: the probing look goes.
    connections_.push_back(viewModel_.linkVeil().isCrossSiteNodeNavLoading.changed().connect([emit](bool) { emit(); }));
    connections_.push_back(viewModel_.activeLiveURL.changed().connect([emit](const auto&) { emit(); }));
    connections_.push_back(
        viewModel_.pins().pending().pendingPinPageIds.changed().connect([emit](const auto&) { emit(); }));
}

TroughColumnModel::~TroughColumnModel() {
    // A pin toggle from `pinButtonClicked` may still be waiting on the scheduler, so the guard is
    // reset before the rest is torn down.
    alive_.reset();
    for (auto& connection : connections_) connection.disconnect();
}

TroughColumnContents TroughColumnModel::contents() const {
    TroughColumnContents out;
    const auto& state = window_.state();
    const auto& node = viewModel_.currentSiteNode.get();
    out.column = page_viewer_frame::sideColumn(state, node.has_value(), viewModel_.externalURLs().isProbing.get());
    // Other columns need no tiles, and the placeholder counts as probing by itself. The code after
    // this block dereferences `node` unchecked, so it relies on `sideColumn` naming the trough
    // only when told there is a node.
    if (out.column != page_viewer_frame::SideColumn::trough) {
        out.probing = out.column == page_viewer_frame::SideColumn::placeholder;
        return out;
    }
    // The graph's copy is the fresh one (pages closed or added since it became current).
    const auto live = viewModel_.findSiteNodeById(node->id).value_or(*node);
    const auto& flow = viewModel_.pageFlow.get();
    // Until the page flow names an active page, the site's last viewed page is marked instead.
    out.activePageId = flow.activePageId ? flow.activePageId : live.lastViewedPageId;
    out.probing = page_viewer_frame::isProbing(page_viewer_frame::probeSignals(state, viewModel_));
    const auto branch = viewModel_.findBranchContaining(live.id);
    out.items = trough::sharedItems(trough::pinnedPages(live, flow.pinnedPageIds), trough::historyPages(branch, live));
    // This gets the flow's own page id, without the last-viewed fallback used for `activePageId`
    // above.
    out.reference = trough::referenceUrl(live, viewModel_.activeLiveURL.get(), flow.activePageId);
    // A site outside every branch leaves the topic colour empty. With a branch but no graph or
    // current map, the default palette supplies it.
    if (branch) {
        const auto* graph = viewModel_.mindmapContents();
        const auto map = graph ? graph->currentMap() : std::nullopt;
        out.topicColor = branch->color(colors(map ? map->colorPalette : ColorPalette::defaultPalette));
    }
    out.headerPinned = viewModel_.pins().isActiveLivePinned();
    out.siteNode = trough::siteOf(live);
    return out;
}

TroughPinLook TroughColumnModel::pinLook(const Page& page, const std::optional<Url>& reference) const {
    TroughPinLook look;
    look.isActivePage = trough::isCurrentlyActive(page, reference);
    look.isLive = viewModel_.pins().isLivePin(page);
    look.isPendingPin = viewModel_.pins().pending().pendingPinPageIds.get().count(page.id) > 0;
    look.isPlayingAudio = viewModel_.pins().isAudibleBoundPin(page);
    look.isLoadOnStartup = page.isLoadOnStartup();
    // Depends only on the page not being the active one, so a pin that is already live can be
    // loaded as well.
    look.canLoad = !look.isActivePage;
    return look;
}

void TroughColumnModel::navigateToSiteRoot() {
    if (const auto node = viewModel_.currentSiteNode.get()) window_.navigateToSiteRootAction(*node);
}

std::optional<std::string> TroughColumnModel::linkToCopy() const {
    if (const auto node = viewModel_.currentSiteNode.get()) return siteLink(*node).absoluteString();
    return std::nullopt;
}

void TroughColumnModel::editLink() {
    if (const auto node = viewModel_.currentSiteNode.get()) window_.editSiteLinkAction(*node);
}

void TroughColumnModel::showAllPages() {
    // The graph's copy is preferred for its up-to-date pages; the current node stands in when the
    // graph does not find it.
    if (const auto node = viewModel_.currentSiteNode.get())
        window_.openPagePickerAction(viewModel_.findSiteNodeById(node->id).value_or(*node));
}

void TroughColumnModel::selectPage(const Page& page) {
    if (const auto node = viewModel_.currentSiteNode.get()) window_.activatePinnedPage(page, *node);
}

void TroughColumnModel::selectRecentPage(const Page& page, const SiteNode& site) {
    // The site comes from the caller, so this works without looking up the current node.
    window_.selectTroughHistoryPageAction(page, site);
}

void TroughColumnModel::toggleHeaderPin() { viewModel_.pins().toggleActiveLivePin(); }

void TroughColumnModel::togglePin(const Uuid& pageId) {
    if (const auto node = viewModel_.currentSiteNode.get()) viewModel_.pins().togglePagePinned(node->id, pageId);
}

// Only the page id is passed on; no current node is looked up here, unlike in `togglePin`.
void TroughColumnModel::unpinOthers(const Uuid& pageId) { viewModel_.pins().unpinOtherPages(pageId); }

void TroughColumnModel::loadPinnedPage(const Page& page) { viewModel_.pins().loadPinAsLivePin(page); }

void TroughColumnModel::toggleLoadOnStartup(const Page& page) {
    // The new value is the opposite of the flag in the given copy of the page, so the caller must
    // pass a current one; an outdated copy would set the value already stored.
    if (const auto node = viewModel_.currentSiteNode.get())
        viewModel_.startupTiles().setLoadOnStartup(!page.isLoadOnStartup(), page.id, node->id, true);
}

void TroughColumnModel::reorderPins(const std::vector<Uuid>& order) {
    if (const auto node = viewModel_.currentSiteNode.get()) viewModel_.pins().reorderPins(node->id, order);
}

void TroughColumnModel::pinButtonClicked() {
    // The target is fixed here and copied into the toggle below, so a change of page before the
    // toggle runs does not redirect it. With no target the click does nothing, not even open the
    // trough.
    const auto target = viewModel_.pins().activePinTarget();
    if (!target) return;
    chrome::pin_click::Actions actions;
    actions.openTrough = [this] { window_.setPageTroughVisible(true); };
    // Wrapped in the guard because `perform` is given the scheduler and can run the toggle after
    // this call has returned, when the model may be gone.
    actions.togglePin = alive_.guard([this, target = *target] { viewModel_.pins().toggleActivePin(target); });
    chrome::pin_click::perform(viewModel_.pins().isActiveLivePinned(), window_.state().isPageTroughVisible, actions,
                               platform::Scheduler::main());
}

}  // namespace ombrel::app
