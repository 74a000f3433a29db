#pragma once

#include "App/Search/SearchModalState.h"
#include "Views/Search/ExpandingSearchField.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>
#include <gtkmm/spinner.h>

#include <memory>

namespace ombrel {

/// The search modal as the window shows it: a dimming backdrop over the whole
/// window and a centred card ("Where do you want to explore?") with the error
/// banner, the field row (provider menu, field, clear and voice buttons), the
/// suggestion rows, the related and other topics and the primary button. It draws
/// `search::SearchModalState` and feeds it the user's events; it decides nothing
/// itself. Main thread only.
class SearchModalView final : public Gtk::Overlay {
public:
    explicit SearchModalView(std::unique_ptr<search::SearchModalState> state);
    ~SearchModalView() override;

    search::SearchModalState& state() { return *state_; }
    /// Gives the field the keyboard focus.
    void focusField();
    ExpandingSearchField& field() { return field_; }
    /// The banner that tells why the last search failed (hidden without one).
    Gtk::Widget& errorBanner() { return errorBanner_; }

private:
    void build();
    void refresh();
    void rebuildSuggestions();
    void rebuildTopics();
    void rebuildSuggestedSites();
    Gtk::Button* makeTopicRow(const std::string& name, const RgbaColor& color, const Uuid& branchId);
    void buildProviderMenu();

    std::unique_ptr<search::SearchModalState> state_;
    sigc::connection stateChanged_;
    bool updatingField_ = false;
    bool shownOffline_ = false;
    sigc::connection pendingRebuild_;

    Gtk::Box backdrop_;
    Gtk::Box card_{Gtk::Orientation::VERTICAL, 20};
    Gtk::Box closeRow_{Gtk::Orientation::HORIZONTAL};
    Gtk::Button closeButton_;
    Gtk::Label title_;
    Gtk::Box errorBanner_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label errorText_;
    Gtk::Box suggestedSites_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box fieldRow_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::MenuButton providerMenu_;
    Gtk::Popover providerPopover_;
    Gtk::Box providerList_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Image leadingIcon_;
    ExpandingSearchField field_;
    Gtk::Label offlineLabel_;
    Gtk::Spinner spinner_;
    Gtk::Button clearButton_;
    Gtk::Button voiceButton_;
    Gtk::Box suggestions_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Box related_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box others_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Button primaryButton_;
    Gtk::Label primaryLabel_;
};

}  // namespace ombrel
