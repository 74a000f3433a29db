#pragma once

#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <vector>

namespace ombrel {
class BrowserViewModel;
class SettingsManager;
}
namespace ombrel::platform {
class NetworkMonitor;
}
namespace ombrel::search {
class MindmapSearchState;
class SearchModalState;
}

namespace ombrel::app {

class BrowserWindowModel;

/// The search window ("Where do you want to explore?") and the in-map search without
/// their widgets: whether the search window is asked for, the state each starts from
/// and where their answers go. The search window starts from the window's Begin target
/// (its topic, subtopic and text), the open map's live topics and colours, the last
/// failed search's reason, the default provider and whether the machine is online; it
/// looks up related topics, history addresses and the topic's suggested sites, and its
/// submit is the window's search (anywhere, or into the target topic). While it is open
/// the controller keeps it up to date: offline or not, new suggested sites, the last
/// failure. The in-map search searches the open map and opens its hit as the window
/// does. Main thread only.
class SearchController {
public:
    SearchController(BrowserViewModel& viewModel, BrowserWindowModel& window, SettingsManager& settings,
                     platform::NetworkMonitor& network);
    ~SearchController();
    SearchController(const SearchController&) = delete;
    SearchController& operator=(const SearchController&) = delete;

    /// Whether the search window is asked for now (Begin, Begin Here, Ctrl+L, a failed
    /// search, the first launch).
    bool wantsSearchModal() const;
    /// Ctrl+L: asks for the search window.
    void requestSearchModal();

    /// The state of a search window opened now. When it closes itself (its cancel, its
    /// submit) `closeView` runs first, then the window hears of it. It is kept up to date
    /// until `searchModalClosed`, which its view calls when it goes.
    std::unique_ptr<search::SearchModalState> makeSearchModal(std::function<void()> closeView);
    void searchModalClosed();

    /// The state of an in-map search opened now, over the open map (none without one).
    /// A chosen hit opens as the window opens it; when it closes itself `closeView` runs
    /// first, then the window hears of it.
    std::unique_ptr<search::MindmapSearchState> makeMindmapSearch(std::function<void()> closeView);

private:
    void showLastFailure();

    BrowserViewModel& viewModel_;
    BrowserWindowModel& window_;
    SettingsManager& settings_;
    platform::NetworkMonitor& network_;
    /// The open search window's state (its view owns it).
    search::SearchModalState* shownModal_ = nullptr;
    sigc::connection suggestionRevision_;
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel::app
