/*
 * Joins the startup dock to the rest of the browser. Signals from the graph, the view model, the
 * page loader and the web view registry all become one `changed_`, and the user's actions are
 * passed on. No tiles are stored: `entries` builds them anew from the graph, so a listener answers
 * the signal by asking again. The view model and the window are held by reference and must outlive
 * this object.
 */
#include "App/StartupDockModel.h"

#include "App/BrowserWindowModel.h"
#include "Models/GraphContents.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Startup/StartupTiles.h"

namespace ombrel::app {

StartupDockModel::StartupDockModel(BrowserViewModel& viewModel, BrowserWindowModel& window)
    : viewModel_(viewModel), window_(window) {
    const auto emit = [this] { changed_.emit(); };
    if (auto* graph = viewModel_.mindmapContents()) connections_.push_back(graph->changed().connect(emit));
    connections_.push_back(viewModel_.objectWillChange().connect(emit));
    connections_.push_back(viewModel_.loader().webViewAddressChanged().connect(emit));
    // This signal hands over the new value, which the wrapper drops because `emit` takes no
    // argument.
    connections_.push_back(
        viewModel_.webViewRegistry().webViewsVersion.changed().connect([emit](const auto&) { emit(); }));
}

// The connected lambdas hold a bare `this`, so a sender that lives longer would otherwise call
// into a destroyed object.
StartupDockModel::~StartupDockModel() {
    for (auto& connection : connections_) connection.disconnect();
}

std::vector<pins_dock::Entry> StartupDockModel::entries() const {
    const auto* graph = viewModel_.mindmapContents();
    if (!graph) return {};
    return pins_dock::entries(graph->branches(), graph->liveMapIds(), graph->currentMapId.get());
}

bool StartupDockModel::isLive(const Page& page) const { return viewModel_.pins().isLivePin(page); }

// Opening goes to the window; the other actions go to the startup tiles.
void StartupDockModel::open(const Uuid& pageId) { window_.handleStartupTileClick(pageId); }

void StartupDockModel::remove(const Uuid& pageId, const Uuid& siteNodeId) {
    viewModel_.startupTiles().setLoadOnStartup(false, pageId, siteNodeId, true);
}

void StartupDockModel::addCurrentPage() { viewModel_.startupTiles().flagCurrentPageForStartup(); }

void StartupDockModel::dropPage(const Uuid& pageId, const Uuid& siteNodeId, std::optional<long long> slot) {
    viewModel_.startupTiles().flagPageForStartup(pageId, siteNodeId, slot);
}

void StartupDockModel::dropSiteNode(const Uuid& siteNodeId, std::optional<long long> slot) {
    viewModel_.startupTiles().flagSiteNodeForStartup(siteNodeId, slot);
}

void StartupDockModel::reorder(const std::vector<Uuid>& pageIds) { viewModel_.startupTiles().reorderStartupTiles(pageIds); }

}  // namespace ombrel::app
