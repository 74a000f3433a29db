#pragma once

#include "App/BrowserWindowModel.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Views/KeyboardHandlerView.h"

#include <gtkmm/window.h>

#include <functional>
#include <vector>

namespace ombrel::app {

/// The window's keys and their stand-ins: the model's key actions on the keyboard
/// handler, the menu's Back, Forward and Reload (which run what their keys run), and
/// the mouse's back and forward buttons wherever the pointer is (the page's own handling
/// of them would step its web view past the browsing ledger).
class WindowKeys {
public:
    /// `backInPopup`: goes back inside a window a page opened, if one shows (true),
    /// before Back steps through the map.
    WindowKeys(Gtk::Window& window, KeyboardHandlerView& keyboard, BrowserWindowModel& model,
               std::function<bool()> backInPopup);
    ~WindowKeys();
    WindowKeys(const WindowKeys&) = delete;
    WindowKeys& operator=(const WindowKeys&) = delete;

private:
    KeyboardHandlerView& keyboard_;
    std::vector<platform::ObserverToken> observers_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
