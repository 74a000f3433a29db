#pragma once

// One clickable suggestion of the chat panel's empty state: the sparkles symbol and the
// request's text (wrapping at full width), on a rounded fill that deepens under the
// pointer. A fresh pill (one the user has not seen) wipes into view from the leading
// edge while a rainbow band sweeps across it and a rainbow border glows, then the
// decoration fades; the entrance runs on the frame clock, once. The decoration never
// takes a click: a click anywhere on the pill, also during the entrance, activates it.
// Main thread only.

#include "App/Suggestions/SuggestionPillEntrance.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <sigc++/signal.h>

#include <optional>
#include <string>

namespace ombrel::views {

class SuggestionPill : public Gtk::Widget {
public:
    SuggestionPill(const std::string& text, bool fresh);
    ~SuggestionPill() override;
    SuggestionPill(const SuggestionPill&) = delete;
    SuggestionPill& operator=(const SuggestionPill&) = delete;

    /// The user clicked the pill.
    sigc::signal<void()> activated;

    std::string text() const { return label_.get_text(); }
    bool isFresh() const { return fresh_; }
    bool isHovering() const { return hovering_; }
    /// How the pill is drawn now (the entrance's progress and decoration).
    suggestion_pill::Look look() const;
    /// How its first frame on screen drew it; none before.
    std::optional<suggestion_pill::Look> firstDrawnLook() const { return firstDrawnLook_; }
    /// The fill's opacity of the text colour now.
    double fillOpacity() const;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;

private:
    double elapsed() const;

    bool fresh_;
    bool hovering_ = false;
    /// When the entrance began (the frame clock's time, in seconds).
    std::optional<double> startedAt_;
    guint tickId_ = 0;
    std::optional<suggestion_pill::Look> firstDrawnLook_;
    Gtk::Box row_;
    Gtk::Image sparkles_;
    Gtk::Label label_;
};

}  // namespace ombrel::views
