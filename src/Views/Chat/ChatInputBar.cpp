/*
 * Takes the user's draft and turns it into send and stop requests, and animates the dots shown
 * during a wait. Edits of the text and changes of the running state both go through
 * refreshButton(), which alone decides whether the button sends or stops; the click handler
 * follows the showsStop_ it left. The dots are driven by a frame callback that lives as long as
 * their widget.
 */
#include "Views/Chat/ChatInputBar.h"

#include "Views/AccessibleName.h"
#include "Platform/UnicodeText.h"
#include "Views/Chat/ChatStyle.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>

#include <cmath>

namespace ombrel::views::chat {

ChatInputBar::ChatInputBar() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    installChatStyle();
    set_margin(10);
    box_.add_css_class("ombrel-chat-field");
    box_.set_valign(Gtk::Align::END);
    field_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    // Tab moves the focus on instead of typing a tab into the draft.
    field_.set_accepts_tab(false);
    field_.set_hexpand(true);
    views::accessible::setName(field_, "Message to Ombrel");
    field_.set_top_margin(2);
    field_.set_bottom_margin(2);
    fieldScroll_.set_child(field_);
    fieldScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    fieldScroll_.set_propagate_natural_height(true);
    // One to four lines: a longer draft scrolls inside the field.
    fieldScroll_.set_max_content_height(4 * 22);
    fieldScroll_.set_hexpand(true);
    fieldOverlay_.set_child(fieldScroll_);
    placeholder_.add_css_class("ombrel-chat-secondary");
    placeholder_.set_halign(Gtk::Align::START);
    placeholder_.set_valign(Gtk::Align::START);
    placeholder_.set_margin_top(2);
    // The placeholder lies over the field, so it must let clicks through to the text beneath.
    placeholder_.set_can_target(false);
    fieldOverlay_.add_overlay(placeholder_);
    box_.append(fieldOverlay_);
    button_.set_has_frame(false);
    button_.set_valign(Gtk::Align::END);
    icon_.set_pixel_size(18);
    button_.set_child(icon_);
    button_.signal_clicked().connect([this] {
        if (showsStop_) {
            if (onStop) onStop();
        } else {
            sendDraft();
        }
    });
    box_.append(button_);
    append(box_);

    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase this sees Return before the text view does, which would otherwise
    // insert a line break.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) {
            const bool enter = key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
            if (!enter || (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK) return false;
            // Return does not stop the agent, unlike the button: a blank draft goes to onSend as
            // it is.
            sendDraft();
            return true;
        },
        false);
    field_.add_controller(keys);
    // Fires for setDraft() as well as for typing, so neither needs a refresh of its own.
    field_.get_buffer()->signal_changed().connect([this] { refreshButton(); });
    refreshButton();
}

void ChatInputBar::setRunning(bool running) {
    if (running_ == running) return;
    running_ = running;
    refreshButton();
}

std::string ChatInputBar::draft() const { return field_.get_buffer()->get_text(); }

void ChatInputBar::setDraft(const std::string& text) { field_.get_buffer()->set_text(text); }

void ChatInputBar::sendDraft() {
    const auto text = draft();
    // The text is copied before the field is emptied, and the field is emptied before onSend, so a
    // receiver that calls setDraft() keeps what it put there.
    setDraft("");
    if (onSend) onSend(text);
    focusField();
}

void ChatInputBar::focusField() { field_.grab_focus(); }

void ChatInputBar::refreshButton() {
    const auto text = draft();
    placeholder_.set_visible(text.empty());
    const bool blank = unicode::trimWhitespaceAndNewlines(text).empty();
    // Blank is not the same as empty: with two spaces typed while the agent runs, the placeholder
    // is hidden but the button still stops.
    showsStop_ = running_ && blank;
    // Both classes go first, so the button never carries the look of the two modes together.
    button_.remove_css_class("ombrel-chat-stop");
    button_.remove_css_class("ombrel-chat-send");
    if (showsStop_) {
        icon_.set_from_icon_name("media-playback-stop-symbolic");
        button_.add_css_class("ombrel-chat-stop");
        button_.set_tooltip_text("Stop (Esc)");
        views::accessible::setName(button_, "Stop");
        button_.set_sensitive(true);
    } else {
        icon_.set_from_icon_name("go-up-symbolic");
        button_.add_css_class("ombrel-chat-send");
        button_.set_tooltip_text(running_ ? "Send (interrupts Ombrel)" : "Send");
        views::accessible::setName(button_, "Send");
        button_.set_sensitive(!blank);
    }
}

ThinkingIndicator::ThinkingIndicator() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 4) {
    installChatStyle();
    set_margin_top(4);
    set_margin_bottom(4);
    set_halign(Gtk::Align::START);
    for (auto& dot : dots_) {
        dot.add_css_class("ombrel-chat-dot");
        dot.set_size_request(5, 5);
        dot.set_valign(Gtk::Align::CENTER);
        // Matches the lowest opacity of the animation below, where its wave is 0.
        dot.set_opacity(0.25);
        append(dot);
    }
    note_.add_css_class("ombrel-chat-secondary");
    note_.add_css_class("ombrel-chat-small");
    note_.set_wrap(true);
    note_.set_xalign(0);
    note_.set_margin_start(6);
    note_.set_visible(false);
    append(note_);
    // Each dot brightens and dims over a second, 0.18 s behind its left neighbour.
    tick_ = gtk_widget_add_tick_callback(
        GTK_WIDGET(gobj()),
        [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
            auto* self = static_cast<ThinkingIndicator*>(data);
            // The frame clock counts in microseconds; t is in seconds.
            const double t = static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1e6;
            for (int i = 0; i < 3; ++i) {
                const double phase = std::max(0.0, t - i * 0.18);
                // The wave is 0 at phase 0, 1 at phase 1 and 0 again at phase 2, so the opacity
                // climbs from 0.25 to 0.90 in one second and falls back in the next.
                const double wave = 0.5 - 0.5 * std::cos(phase * M_PI);
                self->dots_[i].set_opacity(0.25 + 0.65 * wave);
            }
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
}

ThinkingIndicator::~ThinkingIndicator() {
    // The callback holds a bare pointer to this object, so it must not outlive it.
    if (tick_) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), tick_);
}

void ThinkingIndicator::setNote(const std::optional<std::string>& note) {
    note_.set_visible(note.has_value());
    // Without a note the old text stays in the hidden label, and note() reports it as empty.
    if (note && note_.get_text().raw() != *note) note_.set_text(*note);
}

}  // namespace ombrel::views::chat
