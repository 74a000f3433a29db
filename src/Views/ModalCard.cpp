/*
 * Makes a card modal with GTK event controllers: one function centres it on a scrim that claims
 * presses landing on the scrim itself, the other stops Return, Enter and Escape before they reach
 * the widgets inside. Each controller is added to its widget, which then owns it, so nothing is
 * kept here.
 */
#include "Views/ModalCard.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>

namespace ombrel::views {

void placeCardOnScrim(Gtk::Box& scrim, Gtk::Box& card, int width) {
    scrim.add_css_class("ombrel-scrim");
    scrim.set_hexpand(true);
    scrim.set_vexpand(true);
    auto swallow = Gtk::GestureClick::create();
    swallow->set_button(0);
    // The handler holds a bare pointer to the gesture: a RefPtr stored in the gesture's own signal
    // would keep it alive for ever.
    swallow->signal_pressed().connect([&scrim, gesture = swallow.get()](int, double x, double y) {
        // Only a press on the scrim itself: claiming one on the card would take it
        // from the card's buttons.
        if (scrim.pick(x, y) == &scrim) gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    scrim.add_controller(swallow);

    card.add_css_class("ombrel-card");
    card.set_halign(Gtk::Align::CENTER);
    card.set_valign(Gtk::Align::CENTER);
    card.set_vexpand(true);
    card.set_size_request(width, -1);
    scrim.append(card);
}

void refuseReturnAndAnswerEscape(Gtk::Widget& widget, std::function<void()> onEscape) {
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [onEscape = std::move(onEscape)](guint key, guint, Gdk::ModifierType) {
            switch (key) {
                case GDK_KEY_Return:
                case GDK_KEY_KP_Enter:
                case GDK_KEY_ISO_Enter: return true;
                case GDK_KEY_Escape:
                    if (onEscape) onEscape();
                    // Escape is consumed even when no callback was given.
                    return true;
                default: return false;
            }
        },
        false);
    widget.add_controller(keys);
}

}  // namespace ombrel::views
