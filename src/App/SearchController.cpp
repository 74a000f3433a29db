/*
 * Turns the window's Begin target, the open map, the settings and the network state into the
 * inputs of a search window, and routes its answers back to the window and view model. The caller
 * owns the returned state; `shownModal_` is a plain pointer to it, set by `makeSearchModal` and
 * cleared by `searchModalClosed`. In between, signals from the network, view model, window and
 * suggestion engine push updates through that pointer. The in-map search is built the same way but
 * gets no later updates.
 */
#include "App/SearchController.h"

#include "App/BrowserWindowModel.h"
#include "Platform/ColorPalette.h"
#include "Models/GraphContents.h"
#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/NetworkMonitor.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Filing/SemanticMatcher.h"
#include "ViewModels/Search/HistorySuggestions.h"
#include "App/Search/MindmapSearchState.h"
#include "App/Search/SearchModalState.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"

namespace ombrel::app {

SearchController::SearchController(BrowserViewModel& viewModel, BrowserWindowModel& window, SettingsManager& settings,
                                   platform::NetworkMonitor& network)
    : viewModel_(viewModel), window_(window), settings_(settings), network_(network) {
    connections_.push_back(network_.isConnected.changed().connect([this](bool connected) {
        if (shownModal_) shownModal_->setOffline(!connected);
    }));
    // The search window tells why the last search failed.
    connections_.push_back(
        viewModel_.newSearchProbeError.changed().connect([this](const auto&) { showLastFailure(); }));
    // Window changes of many kinds arrive here; the comparison in `showLastFailure` keeps an
    // unchanged reason from being set again.
    connections_.push_back(window_.changed().connect([this] { showLastFailure(); }));
}

// The slots capture `this`, and a `sigc::connection` does not disconnect when destroyed, so
// without these calls a later signal would run on a dead controller.
SearchController::~SearchController() {
    suggestionRevision_.disconnect();
    for (auto& connection : connections_) connection.disconnect();
}

bool SearchController::wantsSearchModal() const { return viewModel_.showSearchModal.get(); }

void SearchController::requestSearchModal() { viewModel_.handleBeginClick(); }

std::unique_ptr<search::SearchModalState> SearchController::makeSearchModal(std::function<void()> closeView) {
    search::SearchModalState::Inputs inputs;
    inputs.dismiss = [this, closeView = std::move(closeView)] {
        if (closeView) closeView();
        window_.setSearchModalShown(false);
    };
    inputs.onSearch = [this](const std::string& url, const std::optional<std::string>& query) {
        window_.searchModalSearchAction(url, query);
    };
    inputs.onSearchInBranch = [this](const std::string& url, const Uuid& branchId,
                                     const std::optional<std::string>& query) {
        window_.searchModalSearchInBranchAction(url, branchId, query);
    };
    // The target and text are copied into the inputs, so a later change of the Begin target does
    // not reach a window already open.
    const auto& begin = window_.state();
    inputs.targetBranchId = begin.beginTargetBranchId;
    inputs.targetSubtopicId = begin.beginTargetSubtopicId;
    inputs.initialText = begin.beginPrefillText;
    // Stands in as the history lookup's map when no map is loaded.
    std::int64_t mapId = Map::kDefaultMapId;
    auto& vm = viewModel_;
    if (auto* graph = vm.mindmapContents()) {
        mapId = graph->currentMapId.get();
        for (auto& branch : graph->currentMapBranches()) {
            // A target topic that is no longer live is skipped too: `targetName` then stays unset
            // and `isScoped()` is false although `targetBranchId` has a value.
            if (!branch.isLive()) continue;
            // A search begun in a topic says which one.
            if (inputs.targetBranchId && branch.id == *inputs.targetBranchId) inputs.targetName = branch.name;
            inputs.existingBranches.push_back(std::move(branch));
        }
        // A failed search reopens the window with the reason.
        inputs.errorMessage = vm.newSearchProbeError.get();
        // Clears the view model's reason, not just the window's copy, since `showLastFailure`
        // would otherwise copy the old one back at the next window change.
        inputs.onClearError = [&vm] { vm.newSearchProbeError = std::nullopt; };
        inputs.onFindSemanticMatches = [&vm](std::string query) {
            return vm.semanticMatcher().findSemanticMatches(std::move(query), 2);
        };
        // A search begun in a topic offers the topic's suggested next sites.
        inputs.onSuggestNextSites = [&vm](Uuid branchId, std::optional<Uuid> subtopicId, bool force) {
            return vm.suggestions().suggestNextSites(branchId, subtopicId, force);
        };
        // The ids are captured by value because `inputs` is moved away below.
        if (inputs.targetBranchId)
            inputs.onExploreSuggestion = [&vm, branchId = *inputs.targetBranchId,
                                          subtopicId = inputs.targetSubtopicId](const Url& url) {
                vm.suggestions().markSuggestionConsumed(branchId, subtopicId, url);
            };
        const auto map = graph->currentMap();
        inputs.palette = colors(map ? map->colorPalette : ColorPalette::defaultPalette);
    } else {
        inputs.palette = colors(ColorPalette::defaultPalette);
    }
    // `mapId` is captured by value, which ties the lookup to the map that was open when the window
    // was made.
    inputs.onFetchURLSuggestions = [mapId](std::string prefix) {
        return historyUrlSuggestions(std::move(prefix), mapId);
    };
    // Topics related by meaning need page analysis; without it the window lists none.
    inputs.isOffline = !network_.isConnected.get();
    inputs.defaultProvider = settings_.defaultSearchProvider.get();

    auto state = std::make_unique<search::SearchModalState>(std::move(inputs));
    shownModal_ = state.get();
    // Assigning a new connection leaves the old slot connected, so without this each reopened
    // window would add one more call per revision.
    suggestionRevision_.disconnect();
    suggestionRevision_ = vm.suggestions().coordinator().revision.changed().connect([this](const int&) {
        if (shownModal_) shownModal_->suggestionRevisionChanged();
    });
    return state;
}

// Must run before the view destroys the state; otherwise the next network or failure signal would
// follow a dangling pointer.
void SearchController::searchModalClosed() {
    shownModal_ = nullptr;
    suggestionRevision_.disconnect();
}

// An empty failure is passed on like any other value, so clearing the reason in the view model
// also clears it in the open window.
void SearchController::showLastFailure() {
    const auto& failure = viewModel_.newSearchProbeError.get();
    if (shownModal_ && shownModal_->errorMessage() != failure) shownModal_->setErrorMessage(failure);
}

// Returns null when no map is loaded, which the caller has to check.
std::unique_ptr<search::MindmapSearchState> SearchController::makeMindmapSearch(std::function<void()> closeView) {
    auto* graph = viewModel_.mindmapContents();
    if (!graph) {
        platform::logLine("⚠️ MindmapSearch: no map is loaded");
        return nullptr;
    }
    return std::make_unique<search::MindmapSearchState>(
        *graph, search::MindmapSearchState::standardEnvironment(),
        [this](const search::MindmapSearchResult& result) {
            platform::logLine("🔍 Mindmap search result selected: page " + result.pageId.toString() + " in branch " +
                              result.branchId.toString() + " (isDeleted: " + (result.isDeleted ? "true" : "false") +
                              ")");
            window_.handleMindmapSearchResult(result);
        },
        [this, closeView = std::move(closeView)] {
            if (closeView) closeView();
            window_.setMindmapSearching(false);
        });
}

}  // namespace ombrel::app
