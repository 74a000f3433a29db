#include "Views/App/WindowKeys.h"

#include "App/AppNotifications.h"
#include "Platform/Notification.h"
#include "Platform/Scheduler.h"

#include <gtkmm/gestureclick.h>

namespace ombrel::app {

namespace {
/// The mouse's side buttons as X and Wayland number them.
constexpr unsigned kMouseBackButton = 8;
constexpr unsigned kMouseForwardButton = 9;
}  // namespace

WindowKeys::WindowKeys(Gtk::Window& window, KeyboardHandlerView& keyboard, BrowserWindowModel& model,
                       std::function<bool()> backInPopup)
    : keyboard_(keyboard) {
    auto& keys = keyboard_.handler;
    model.installKeyActions(keys);
    // Going back from a window a page opened returns to the page that opened it.
    keys.onCommandBack = [backInPopup = std::move(backInPopup), back = keys.onCommandBack] {
        if (!backInPopup() && back) back();
    };
    // The menu's Back, Forward and Reload run what their keys run.
    auto& center = platform::NotificationCenter::defaultCenter();
    const std::pair<const char*, KeyboardShortcutHandler::Callback KeyboardShortcutHandler::*> menuSteps[] = {
        {notifications::goBack, &KeyboardShortcutHandler::onCommandBack},
        {notifications::goForward, &KeyboardShortcutHandler::onCommandForward},
        {notifications::reloadPage, &KeyboardShortcutHandler::onCommandR},
    };
    for (const auto& menuStep : menuSteps)
        observers_.push_back(center.addObserver(menuStep.first, [this, callback = menuStep.second](const platform::Notification&) {
            if (const auto& step = keyboard_.handler.*callback) step();
        }));
    // The mouse's back and forward buttons, wherever the pointer is (the page's own
    // handling of them would step its web view past the browsing ledger).
    auto sideButtons = Gtk::GestureClick::create();
    sideButtons->set_button(0);
    sideButtons->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    sideButtons->signal_pressed().connect([weak = alive_.token(), this, gesture = sideButtons.get()](int, double, double) {
        if (weak.expired()) return;
        const auto button = gesture->get_current_button();
        if (button != kMouseBackButton && button != kMouseForwardButton) return;
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        const auto& step =
            button == kMouseBackButton ? keyboard_.handler.onCommandBack : keyboard_.handler.onCommandForward;
        if (step) platform::Scheduler::main().post(step);
    });
    window.add_controller(sideButtons);
}

WindowKeys::~WindowKeys() {
    alive_.reset();
    observers_.clear();
    keyboard_.handler = KeyboardShortcutHandler{};
}

}  // namespace ombrel::app
