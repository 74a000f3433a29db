#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/Uuid.h"

#include <gtkmm/overlay.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class BrowserViewModel;
class SearchModalView;
class MindmapSearchView;
namespace search {
struct MindmapSearchResult;
}

/// Shows the search modal and the in-map search over a window's content: Ctrl+L
/// and "Begin New Topic" ("TriggerBegin") open the modal, "Search Mindmap"
/// ("TriggerSearch") opens the in-map search. It fills the modal's inputs from the
/// browser view model, the settings, the browsing history and the network monitor,
/// and sends what the user submits to the browser's loader. A window that keeps the
/// panels' state itself passes hooks: the host then opens and closes the panels only
/// when told, and hands requests, submissions and closings to the hooks. Main thread only.
class SearchOverlayHost {
public:
    /// The topic (and subtopic) a search is filed into, and the text it starts with.
    struct Target {
        std::optional<Uuid> branchId;
        std::optional<Uuid> subtopicId;
        std::string prefillText;
    };
    struct Hooks {
        std::function<void()> requestSearchModal;
        std::function<void()> searchModalClosed;
        std::function<void()> mindmapSearchClosed;
        std::function<void(const std::string& url, const std::optional<std::string>& query)> onSearch;
        std::function<void(const std::string& url, const Uuid& branchId, const std::optional<std::string>& query)>
            onSearchInBranch;
        std::function<Target()> target;
        std::function<void(const search::MindmapSearchResult&)> onMindmapResult;
    };

    /// `overlay` holds the window's content; the panels are laid over it.
    /// `viewModel` is the browser the panels search and load in (none: the panels list
    /// no topics and load nothing).
    SearchOverlayHost(Gtk::Window& window, Gtk::Overlay& overlay, BrowserViewModel* viewModel);
    SearchOverlayHost(Gtk::Window& window, Gtk::Overlay& overlay, BrowserViewModel* viewModel, Hooks hooks);
    ~SearchOverlayHost();
    SearchOverlayHost(const SearchOverlayHost&) = delete;
    SearchOverlayHost& operator=(const SearchOverlayHost&) = delete;

    void openSearchModal();
    void openMindmapSearch();
    SearchModalView* searchModal() const { return searchModal_.get(); }
    MindmapSearchView* mindmapSearch() const { return mindmapSearch_.get(); }
    /// Whether a panel is laid over the window (it then has the first claim on Escape).
    bool hasOpenPanel() const { return searchModal_ || mindmapSearch_; }
    void closeSearchModal();
    void closeMindmapSearch();

private:
    /// Takes a closed panel off the overlay; it is let go of at the next idle turn, once
    /// the handler that closed it has returned.
    void retire(std::unique_ptr<Gtk::Widget> panel);

    Gtk::Window& window_;
    Gtk::Overlay& overlay_;
    BrowserViewModel* viewModel_;
    std::unique_ptr<SearchModalView> searchModal_;
    std::unique_ptr<MindmapSearchView> mindmapSearch_;
    /// Panels closed from inside their own handlers are released on the next turn.
    std::vector<std::unique_ptr<Gtk::Widget>> retired_;
    sigc::connection releaseRetired_;
    sigc::connection networkChanged_;
    /// New suggested sites landed: the open window fetches its suggestions again.
    sigc::connection suggestionRevision_;
    std::vector<platform::ObserverToken> observers_;
    Hooks hooks_;
};

}  // namespace ombrel
