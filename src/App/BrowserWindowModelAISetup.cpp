#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "Models/SettingsManager.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/Task.h"
#include "Platform/Scheduler.h"
#include "Models/AIEndpoints.h"
#include "Services/AI/OnDeviceModelBackend.h"
#include "App/Import/MigrationWizardModel.h"
#include "ViewModels/Startup/StartupTiles.h"
#include "App/Setup/AISetupCoordinator.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"

namespace ombrel::app {

void BrowserWindowModel::decideAISetupAtFirstShow(std::optional<bool> onDeviceModelAvailable) {
    // The keys may still be on their way from secure storage (a keyring that starts
    // up): the decision waits for them on later turns, never blocking this one.
    if (SettingsManager::shared().apiKeysPending()) {
        platform::Scheduler::main().postDelayed(0.1, [alive = alive_.token(), this, onDeviceModelAvailable] {
            if (!alive.expired()) decideAISetupAtFirstShow(onDeviceModelAvailable);
        });
        return;
    }
    // A returning on-device user is decided for once the model server has been looked
    // at, not while nothing is known of it.
    auto& status = OnDeviceModelStatus::shared();
    if (!onDeviceModelAvailable && status.state() == OnDeviceModelStatus::State::unknown) {
        platform::spawn([alive = alive_.token(), this, &status]() -> platform::Task<void> {
            auto looking = status.refresh(AIEndpoints::current().localModelBase, platform::HttpClient::shared());
            co_await looking;
            if (!alive.expired()) decideAISetupAtFirstShow(status.isAvailable());
        });
        return;
    }
    const bool onDevice = onDeviceModelAvailable.value_or(status.isAvailable());
    decidedAISetup_ = true;
    switch (AISetupCoordinator::decide(SettingsManager::shared(), onDevice)) {
        case AISetupCoordinator::Decision::wizard:
            aiWizardWaitsForDefaultBrowser_ = true;
            showAISetupWizardInTurn();
            return;
        case AISetupCoordinator::Decision::banner:
            platform::logLine("🧠 The chosen AI backend cannot work: offering the setup in a banner");
            // Said so that it is true also of a user who put the setup off and chose nothing.
            state_.aiSetupNotice = "AI naming is off: no AI that Ombrel can reach is set up. Topics get plain names "
                                   "until one is.";
            notify();
            break;
        case AISetupCoordinator::Decision::nothing: break;
    }
    migrationOfferDue_ = true;
    offerMigrationWizardInTurn();
    viewModel_.aiBackendSelector().runModelAvailabilityCheck();
    // The topics of the map that have no pills to offer get theirs, one at a time.
    viewModel_.suggestions().sweepChatSuggestions();
    viewModel_.startupTiles().preloadStartupPins();
    viewModel_.maps().sweepOrphanedWebsiteDataStores();
}

void BrowserWindowModel::followAIBackend() {
    // "AI naming is off" and "the key was rejected" are true only while no backend
    // works: a key entered in Settings, or a model server that starts answering, ends them.
    connections_.push_back(viewModel_.aiBackendSelector().backendChanged().connect([this] {
        if (!viewModel_.aiBackendSelector().current() || !state_.aiSetupNotice) return;
        platform::logLine("🧠 The AI works again: its banner goes");
        change(state_.aiSetupNotice, std::nullopt);
    }));
}

void BrowserWindowModel::showAISetupWizardInTurn() {
    if (!aiWizardWaitsForDefaultBrowser_) return;
    // One first-launch offer at a time: the default-browser card comes first.
    if (defaultBrowserOfferPending_ || state_.showDefaultBrowserPrompt) {
        platform::logLine("🧠 AI setup wizard waits for the default-browser offer");
        return;
    }
    aiWizardWaitsForDefaultBrowser_ = false;
    platform::logLine("🧠 AI setup wizard shown");
    state_.showAISetupWizard = true;
    notify();
}

void BrowserWindowModel::setUpAILaterAction() {
    if (!state_.showAISetupWizard) return;
    platform::logLine("🧠 AI setup put off: AI stays off until it is set up");
    SettingsManager::shared().hasCompletedAISetup = true;
    completeAISetupWizard();
}

void BrowserWindowModel::openAISetupFromNoticeAction() {
    state_.aiSetupNotice.reset();
    state_.showAISetupWizard = true;
    notify();
}

void BrowserWindowModel::dismissAISetupNoticeAction() { change(state_.aiSetupNotice, std::nullopt); }

void BrowserWindowModel::completeAISetupWizard() {
    if (!state_.showAISetupWizard) return;
    state_.showAISetupWizard = false;
    notify();
    migrationOfferDue_ = true;
    offerMigrationWizardInTurn();
    viewModel_.aiBackendSelector().runModelAvailabilityCheck();
    viewModel_.startupTiles().preloadStartupPins();
    viewModel_.maps().sweepOrphanedWebsiteDataStores();
}

void BrowserWindowModel::offerMigrationWizardInTurn() {
    if (!migrationOfferDue_) return;
    // One first-launch offer at a time: the default-browser card and the AI set-up first.
    if (defaultBrowserOfferPending_ || state_.showDefaultBrowserPrompt || aiWizardWaitsForDefaultBrowser_ ||
        state_.showAISetupWizard)
        return;
    migrationOfferDue_ = false;
    auto count = countBrowsersForImportOffer;
    if (!count)
        count = [](std::function<void(std::size_t)> done) {
            MigrationWizardModel::countBrowsersInBackground(BrowserDetector::Home::current(), std::move(done));
        };
    count([this, alive = alive_.token()](std::size_t detected) {
        if (alive.expired() || state_.showMigrationWizard) return;
        if (!MigrationWizardModel::shouldOfferAtLaunch(SettingsManager::shared(), detected)) return;
        platform::logLine(SettingsManager::shared().migrationResumeOnLaunch.get()
                    ? "📥 Import wizard reopened: it was open when Ombrel last ended"
                    : "📥 Import wizard offered: " + std::to_string(detected) + " other browser(s) found");
        state_.showMigrationWizard = true;
        notify();
    });
}

void BrowserWindowModel::completeMigrationWizard() {
    if (!state_.showMigrationWizard) return;
    state_.showMigrationWizard = false;
    SettingsManager::shared().migrationResumeOnLaunch.set(false);
    notify();
}

}  // namespace ombrel::app
