#pragma once

#include "Platform/NotificationCenter.h"

#include <gtkmm.h>

#include <memory>
#include <vector>

namespace ombrel {

class SearchModalView;
class MindmapSearchView;

/// Shows the search modal and the in-map search over a window's content: Ctrl+L
/// and "Begin New Topic" ("TriggerBegin") open the modal, "Search Mindmap"
/// ("TriggerSearch") opens the in-map search. It fills the modal's inputs from the
/// browser view model, the settings, the browsing history and the network monitor,
/// and sends what the user submits to the browser's loader. Main thread only.
class SearchOverlayHost {
public:
    /// `overlay` holds the window's content; the panels are laid over it.
    SearchOverlayHost(Gtk::Window& window, Gtk::Overlay& overlay);
    ~SearchOverlayHost();
    SearchOverlayHost(const SearchOverlayHost&) = delete;
    SearchOverlayHost& operator=(const SearchOverlayHost&) = delete;

    void openSearchModal();
    void openMindmapSearch();
    SearchModalView* searchModal() const { return searchModal_.get(); }
    MindmapSearchView* mindmapSearch() const { return mindmapSearch_.get(); }
    /// Whether a panel is laid over the window (it then has the first claim on Escape).
    bool hasOpenPanel() const { return searchModal_ || mindmapSearch_; }

private:
    void closeSearchModal();
    void closeMindmapSearch();

    Gtk::Window& window_;
    Gtk::Overlay& overlay_;
    std::unique_ptr<SearchModalView> searchModal_;
    std::unique_ptr<MindmapSearchView> mindmapSearch_;
    /// Panels closed from inside their own handlers are released on the next turn.
    std::vector<std::unique_ptr<Gtk::Widget>> retired_;
    sigc::connection releaseRetired_;
    sigc::connection networkChanged_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace ombrel
