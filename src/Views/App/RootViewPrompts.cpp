// The window's first-showing offers (the default browser, the AI set-up) and the
// migration's restart alert; the prompt cards themselves are `OverlayPromptCard`'s.

#include "Views/App/RootView.h"

#include "Platform/Relaunch.h"

#include <glibmm/main.h>
#include <gtkmm/application.h>

namespace ombrel::app {

void RootView::installPrompts() {
    // The default-browser offer follows the first showing of the window.
    connections_.emplace_back(signal_map().connect([this] {
        // After the default-browser offer is scheduled, the AI setup is decided (once).
        if (!decidedAISetup_ && asksAISetupAtFirstShow()) {
            decidedAISetup_ = true;
            if (aiSetupHeldForFirstPage_)
                aiSetupDueAtGate_ = true;
            else
                Glib::signal_idle().connect_once([weak = alive_.token(), this] {
                    if (!weak.expired()) model_->decideAISetupAtFirstShow();
                });
        }
        if (!offerDefaultBrowser_ || offeredDefaultBrowser_) return;
        offeredDefaultBrowser_ = true;
        model_->scheduleDefaultBrowserOffer(offerDefaultBrowser_);
    }));
    model_->migrationHooks.announceRestart = [this] { announceMigrationRestart(); };
}

void RootView::offerDefaultBrowser(std::function<bool()> shouldOffer) {
    offerDefaultBrowser_ = std::move(shouldOffer);
    if (get_mapped() && !offeredDefaultBrowser_) {
        offeredDefaultBrowser_ = true;
        model_->scheduleDefaultBrowserOffer(offerDefaultBrowser_);
    }
}

void RootView::announceMigrationRestart() {
    migrationAlert_ = std::make_unique<Gtk::MessageDialog>(*this, "Migration Complete", false, Gtk::MessageType::INFO,
                                                           Gtk::ButtonsType::NONE, true);
    migrationAlert_->set_secondary_text("Your data has been migrated. Ombrel needs to restart to load your mindmaps.");
    migrationAlert_->add_button("Restart", Gtk::ResponseType::OK);
    migrationAlert_->signal_response().connect([this](int) {
        migrationAlert_->set_visible(false);
        // Whether or not the new instance could be started, this one ends.
        platform::relaunchAfterExit();
        if (auto app = get_application()) app->quit();
    });
    migrationAlert_->present();
}

}  // namespace ombrel::app
