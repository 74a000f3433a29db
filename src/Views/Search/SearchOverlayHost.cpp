#include "Views/Search/SearchOverlayHost.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontroller.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

#include "App/AppNotifications.h"
#include "Models/ColorPalette.h"
#include "Models/GraphContents.h"
#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/NetworkMonitor.h"
#include "Platform/NotificationCenter.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Filing/SemanticMatcher.h"
#include "ViewModels/Search/HistorySuggestions.h"
#include "ViewModels/Search/SearchNavigation.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"
#include "Views/Search/MindmapSearchView.h"
#include "Views/Search/SearchModalView.h"

namespace ombrel {

SearchOverlayHost::SearchOverlayHost(Gtk::Window& window, Gtk::Overlay& overlay, BrowserViewModel* viewModel)
    : SearchOverlayHost(window, overlay, viewModel, Hooks{}) {}

SearchOverlayHost::SearchOverlayHost(Gtk::Window& window, Gtk::Overlay& overlay, BrowserViewModel* viewModel,
                                     Hooks hooks)
    : window_(window), overlay_(overlay), viewModel_(viewModel), hooks_(std::move(hooks)) {
    const bool owned = static_cast<bool>(hooks_.requestSearchModal);
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("<Control>l"),
                                                  Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                      // Open already: the field takes the keyboard back.
                                                      if (searchModal_) {
                                                          searchModal_->focusField();
                                                          return true;
                                                      }
                                                      if (hooks_.requestSearchModal)
                                                          hooks_.requestSearchModal();
                                                      else
                                                          openSearchModal();
                                                      return true;
                                                  })));
    window_.add_controller(shortcuts);

    auto& center = platform::NotificationCenter::defaultCenter();
    if (!owned) {
        observers_.push_back(center.addObserver(notifications::triggerBegin, [this](const auto&) { openSearchModal(); }));
        observers_.push_back(
            center.addObserver(notifications::triggerSearch, [this](const auto&) { openMindmapSearch(); }));
    }
    networkChanged_ = platform::NetworkMonitor::shared().isConnected.changed().connect([this](bool connected) {
        if (searchModal_) searchModal_->state().setOffline(!connected);
    });

}

SearchOverlayHost::~SearchOverlayHost() {
    observers_.clear();
    networkChanged_.disconnect();
    suggestionRevision_.disconnect();
    releaseRetired_.disconnect();
    if (searchModal_) overlay_.remove_overlay(*searchModal_);
    if (mindmapSearch_) overlay_.remove_overlay(*mindmapSearch_);
}

void SearchOverlayHost::openSearchModal() {
    if (searchModal_) {
        searchModal_->focusField();
        return;
    }
    if (mindmapSearch_) closeMindmapSearch();
    search::SearchModalState::Inputs inputs;
    inputs.dismiss = [this] {
        closeSearchModal();
        if (hooks_.searchModalClosed) hooks_.searchModalClosed();
    };
    if (hooks_.onSearch)
        inputs.onSearch = hooks_.onSearch;
    else
        inputs.onSearch = [viewModel = viewModel_](const std::string& url, const std::optional<std::string>& query) {
            if (viewModel) search::startSearchNavigation(*viewModel, url, query);
        };
    if (hooks_.onSearchInBranch) inputs.onSearchInBranch = hooks_.onSearchInBranch;
    if (hooks_.target) {
        auto target = hooks_.target();
        inputs.targetBranchId = target.branchId;
        inputs.targetSubtopicId = target.subtopicId;
        inputs.initialText = std::move(target.prefillText);
    }
    std::int64_t mapId = Map::kDefaultMapId;
    auto* viewModel = viewModel_;
    if (auto* graph = viewModel ? viewModel->mindmapContents() : nullptr) {
        mapId = graph->currentMapId.get();
        for (auto& branch : graph->currentMapBranches()) {
            if (!branch.isLive()) continue;
            // A search begun in a topic says which one.
            if (inputs.targetBranchId && branch.id == *inputs.targetBranchId) inputs.targetName = branch.name;
            inputs.existingBranches.push_back(std::move(branch));
        }
        // A failed search reopens the window with the reason.
        inputs.errorMessage = viewModel->newSearchProbeError.get();
        inputs.onClearError = [viewModel] { viewModel->newSearchProbeError = std::nullopt; };
        inputs.onFindSemanticMatches = [viewModel](std::string query) {
            return viewModel->semanticMatcher().findSemanticMatches(std::move(query), 2);
        };
        // A search begun in a topic offers the topic's suggested next sites.
        inputs.onSuggestNextSites = [viewModel](Uuid branchId, std::optional<Uuid> subtopicId, bool force) {
            return viewModel->suggestions().suggestNextSites(branchId, subtopicId, force);
        };
        if (inputs.targetBranchId)
            inputs.onExploreSuggestion = [viewModel, branchId = *inputs.targetBranchId,
                                          subtopicId = inputs.targetSubtopicId](const Url& url) {
                viewModel->suggestions().markSuggestionConsumed(branchId, subtopicId, url);
            };
        const auto map = graph->currentMap();
        inputs.palette = colors(map ? map->colorPalette : ColorPalette::defaultPalette);
    } else {
        inputs.palette = colors(ColorPalette::defaultPalette);
    }
    inputs.onFetchURLSuggestions = [mapId](std::string prefix) { return historyUrlSuggestions(std::move(prefix), mapId); };
    // Topics related by meaning need page analysis; without it the modal lists none.
    inputs.isOffline = !platform::NetworkMonitor::shared().isConnected.get();
    inputs.defaultProvider = SettingsManager::shared().defaultSearchProvider.get();

    searchModal_ = std::make_unique<SearchModalView>(std::make_unique<search::SearchModalState>(std::move(inputs)));
    suggestionRevision_.disconnect();
    if (viewModel)
        suggestionRevision_ = viewModel->suggestions().coordinator().revision.changed().connect([this](const int&) {
            if (searchModal_) searchModal_->state().suggestionRevisionChanged();
        });
    overlay_.add_overlay(*searchModal_);
    searchModal_->focusField();
}

void SearchOverlayHost::closeSearchModal() {
    if (!searchModal_) return;
    suggestionRevision_.disconnect();
    retire(std::move(searchModal_));
}

void SearchOverlayHost::openMindmapSearch() {
    if (mindmapSearch_) {
        mindmapSearch_->focusField();
        return;
    }
    auto* graph = viewModel_ ? viewModel_->mindmapContents() : nullptr;
    if (!graph) {
        platform::logLine("⚠️ MindmapSearch: no map is loaded");
        return;
    }
    if (searchModal_) closeSearchModal();
    auto state = std::make_unique<search::MindmapSearchState>(
        *graph, search::MindmapSearchState::standardEnvironment(),
        [this](const search::MindmapSearchResult& result) {
            platform::logLine("🔍 Mindmap search result selected: page " + result.pageId.toString() +
                              " in branch " + result.branchId.toString() +
                              " (isDeleted: " + (result.isDeleted ? "true" : "false") + ")");
            if (hooks_.onMindmapResult) return hooks_.onMindmapResult(result);
            // Opening the hit's page is what a click on its site node does.
            search::startSearchNavigation(*viewModel_, result.pageURL.absoluteString(), std::nullopt);
        },
        [this] {
            closeMindmapSearch();
            if (hooks_.mindmapSearchClosed) hooks_.mindmapSearchClosed();
        });
    mindmapSearch_ = std::make_unique<MindmapSearchView>(std::move(state));
    overlay_.add_overlay(*mindmapSearch_);
    mindmapSearch_->focusField();
    platform::logLine("🔍 MindmapSearch: opened");
}

void SearchOverlayHost::closeMindmapSearch() {
    if (!mindmapSearch_) return;
    retire(std::move(mindmapSearch_));
}

void SearchOverlayHost::retire(std::unique_ptr<Gtk::Widget> panel) {
    overlay_.remove_overlay(*panel);
    retired_.push_back(std::move(panel));
    if (!releaseRetired_.connected())
        releaseRetired_ = Glib::signal_idle().connect([this] {
            retired_.clear();
            return false;
        });
}

}  // namespace ombrel
