/*
 * Maps raw key values to the few keys a search field answers, and wires a controller that offers
 * those keys to a callback.
 */
#include "Views/Search/SearchFieldKeys.h"

#include <gtkmm/eventcontroller.h>
#include <gtkmm/eventcontrollerkey.h>

namespace ombrel {

std::optional<SearchFieldKey> searchFieldKey(unsigned keyval) {
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter: return SearchFieldKey::submit;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: return SearchFieldKey::up;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down: return SearchFieldKey::down;
        case GDK_KEY_Escape: return SearchFieldKey::escape;
        default: return std::nullopt;
    }
}

void answerSearchFieldKeys(Gtk::Widget& field, std::function<bool(SearchFieldKey)> handle) {
    auto keys = Gtk::EventControllerKey::create();
    // Capture runs from the window inwards, so Return or an arrow arrives here before a text
    // widget inside `field` can insert a newline or move the caret.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [handle = std::move(handle)](guint keyval, guint, Gdk::ModifierType) {
            const auto key = searchFieldKey(keyval);
            // Other keys give false without calling `handle`, so typing goes on to the field.
            return key && handle(*key);
        },
        false);
    field.add_controller(keys);
}

}  // namespace ombrel
