#pragma once

#include "App/OrganisePreviewModel.h"
#include "Platform/RgbaColor.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <vector>

namespace ombrel::app {
class BrowserWindowModel;
}

namespace ombrel::views {

/// The card on which the user reviews an agent's reorganisation of the map before
/// anything changes, over a scrim that takes every click aimed at the window below: the
/// proposal's title, its counts, the new, reorganised and dissolved topics, the renames,
/// and the moves grouped by destination; Reject and Apply. Neither button is the
/// default: Return presses nothing.
class OrganisePreviewCard : public Gtk::Box {
public:
    /// Called once, on a later turn of the main loop (the card may be taken down by it).
    using Resolve = std::function<void(bool apply)>;

    OrganisePreviewCard(const app::OrganisePreviewModel& model, std::vector<RgbaColor> palette, Resolve onResolve);
    ~OrganisePreviewCard() override;

    /// The window's card for the proposal waiting in `content`'s coordinator.
    static std::unique_ptr<Gtk::Widget> over(app::BrowserWindowModel& content);

    Gtk::Button& applyButton() { return apply_; }
    Gtk::Button& rejectButton() { return reject_; }
    /// Every text on the card, in order, for tests.
    std::vector<std::string> texts() const;

private:
    void answer(bool apply);
    Gtk::Widget& dot(std::optional<std::int64_t> colorIndex);
    Gtk::Label& label(const std::string& text, std::initializer_list<const char*> classes = {});

    std::vector<RgbaColor> palette_;
    Resolve onResolve_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<std::unique_ptr<Gtk::Widget>> owned_;
    std::vector<Gtk::Label*> labels_;
    Gtk::Box card_{Gtk::Orientation::VERTICAL, 16};
    Gtk::ScrolledWindow scroller_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 12};
    Gtk::Button reject_{"Reject"};
    Gtk::Button apply_{"Apply"};
};

}  // namespace ombrel::views
