#pragma once

#include "App/Autofill/PasskeyRestartNotice.h"

#include <gtkmm/box.h>
#include <gtkmm/revealer.h>

#include <sigc++/connection.h>

namespace ombrel {
class SettingsManager;
}

namespace ombrel::views {

/// The banner at the top of the window that says passkey requests may not be
/// responding, shown while the settings' `showPasskeyRestartBanner` is set (a passkey
/// request was refused almost at once); "Dismiss" clears it. It slides in from the top
/// and takes no room while hidden.
class PasskeyRestartBanner : public Gtk::Revealer {
public:
    explicit PasskeyRestartBanner(SettingsManager& settings);
    ~PasskeyRestartBanner() override;

private:
    void follow(bool shown);

    app::PasskeyRestartNotice notice_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 10};
    sigc::connection connection_;
};

}  // namespace ombrel::views
