// The window's first-showing offers (the default browser, the AI set-up: when they come
// is `FirstShowOffers`') and the migration's restart alert; the prompt cards themselves
// are `OverlayPromptCard`'s.

#include "Views/App/RootView.h"

#include "Views/AfterClick.h"
#include "Platform/Relaunch.h"

#include <glibmm/main.h>
#include <gtkmm/application.h>

namespace ombrel::app {

void RootView::installPrompts() {
    FirstShowOffers::Environment environment;
    environment.decideAISetup = [this] { model_->decideAISetupAtFirstShow(); };
    environment.scheduleDefaultBrowserOffer = [this](std::function<bool()> shouldOffer) {
        model_->scheduleDefaultBrowserOffer(std::move(shouldOffer));
    };
    environment.later = [](std::function<void()> job) { views::afterClick(std::move(job)); };
    firstShowOffers_ = std::make_unique<FirstShowOffers>(std::move(environment));
    connections_.emplace_back(signal_map().connect([this] { firstShowOffers_->windowShown(asksAISetupAtFirstShow()); }));
    model_->migrationHooks.announceRestart = [this] { announceMigrationRestart(); };
}

void RootView::offerDefaultBrowser(std::function<bool()> shouldOffer) {
    firstShowOffers_->offerDefaultBrowser(std::move(shouldOffer), get_mapped());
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
