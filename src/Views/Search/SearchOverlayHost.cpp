/*
 * Lays at most one of two search panels over a window's content: opening one closes the other, and
 * asking for a panel already open only focuses its field. The controller makes each panel's state
 * and receives a callback that closes the panel. Closing takes the panel off the overlay at once
 * but destroys it on a later idle turn, since the call may come from the panel's own handler.
 */
#include "Views/Search/SearchOverlayHost.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontroller.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

#include "App/SearchController.h"
#include "Platform/Log.h"
#include "Views/Search/MindmapSearchView.h"
#include "Views/Search/SearchModalView.h"

namespace ombrel {

SearchOverlayHost::SearchOverlayHost(Gtk::Window& window, Gtk::Overlay& overlay, app::SearchController& controller)
    : window_(window), overlay_(overlay), controller_(controller) {
    auto shortcuts = Gtk::ShortcutController::create();
    // Capture lets the window take Ctrl+L before a focused text widget can; the callback's true
    // then stops the key there.
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("<Control>l"),
                                                  Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                      // Open already: the field takes the keyboard back.
                                                      if (searchModal_)
                                                          searchModal_->focusField();
                                                      else
                                                          controller_.requestSearchModal();
                                                      return true;
                                                  })));
    window_.add_controller(shortcuts);
}

SearchOverlayHost::~SearchOverlayHost() {
    // The idle callback uses `this`, so it must not outlive the host. Panels still waiting in
    // `retired_` are freed with the members.
    releaseRetired_.disconnect();
    if (searchModal_) {
        controller_.searchModalClosed();
        overlay_.remove_overlay(*searchModal_);
    }
    if (mindmapSearch_) overlay_.remove_overlay(*mindmapSearch_);
}

void SearchOverlayHost::openSearchModal() {
    if (searchModal_) {
        searchModal_->focusField();
        return;
    }
    if (mindmapSearch_) closeMindmapSearch();
    searchModal_ = std::make_unique<SearchModalView>(controller_.makeSearchModal([this] { closeSearchModal(); }));
    overlay_.add_overlay(*searchModal_);
    // Focus comes last, as a widget can take it only once it is inside the window.
    searchModal_->focusField();
}

void SearchOverlayHost::closeSearchModal() {
    if (!searchModal_) return;
    controller_.searchModalClosed();
    // The move empties `searchModal_`, so a repeated close stops at the check above.
    retire(std::move(searchModal_));
}

void SearchOverlayHost::openMindmapSearch() {
    if (mindmapSearch_) {
        mindmapSearch_->focusField();
        return;
    }
    auto state = controller_.makeMindmapSearch([this] { closeMindmapSearch(); });
    // Without a state nothing opens, and an open search window stays, because it is closed only
    // after this check.
    if (!state) return;
    if (searchModal_) closeSearchModal();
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
    // Panels retired before the idle turn share one callback, which frees them together.
    if (!releaseRetired_.connected())
        releaseRetired_ = Glib::signal_idle().connect([this] {
            retired_.clear();
            return false;
        });
}

}  // namespace ombrel
