#pragma once

#include <gtkmm/overlay.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <memory>
#include <vector>

namespace ombrel::app {
class SearchController;
}

namespace ombrel {

class SearchModalView;
class MindmapSearchView;

/// Lays the search window and the in-map search over a window's content, each over the
/// state `controller` makes for it; the window opens and closes them as its state says.
/// Ctrl+L asks the controller for the search window (or gives its field the keyboard
/// back while it is open). Main thread only.
class SearchOverlayHost {
public:
    /// `overlay` holds the window's content; the panels are laid over it.
    SearchOverlayHost(Gtk::Window& window, Gtk::Overlay& overlay, app::SearchController& controller);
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
    app::SearchController& controller_;
    std::unique_ptr<SearchModalView> searchModal_;
    std::unique_ptr<MindmapSearchView> mindmapSearch_;
    /// Panels closed from inside their own handlers are released on the next turn.
    std::vector<std::unique_ptr<Gtk::Widget>> retired_;
    sigc::connection releaseRetired_;
};

}  // namespace ombrel
