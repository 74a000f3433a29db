#include "App/ContentView.h"

#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/AI/AppleIntelligenceBackend.h"
#include "ViewModels/Startup/StartupTiles.h"
#include "ViewModels/Setup/AISetupCoordinator.h"

namespace ombrel::app {

void ContentView::decideAISetupAtFirstShow(std::optional<bool> onDeviceModelAvailable) {
    // The keys may still be on their way from secure storage (a keyring that starts
    // up): the decision waits for them on later turns, never blocking this one.
    if (SettingsManager::shared().apiKeysPending()) {
        platform::Scheduler::main().postDelayed(0.1, [alive = alive_.token(), this, onDeviceModelAvailable] {
            if (!alive.expired()) decideAISetupAtFirstShow(onDeviceModelAvailable);
        });
        return;
    }
    const bool onDevice = onDeviceModelAvailable.value_or(OnDeviceModelStatus::shared().isAvailable());
    if (AISetupCoordinator::shouldShowWizard(SettingsManager::shared(), onDevice)) {
        platform::logLine("🧠 AI setup wizard shown");
        state_.showAISetupWizard = true;
        notify();
        return;
    }
    viewModel_.aiBackendSelector().runModelAvailabilityCheck();
    viewModel_.startupTiles().preloadStartupPins();
    viewModel_.maps().sweepOrphanedWebsiteDataStores();
}

void ContentView::completeAISetupWizard() {
    if (!state_.showAISetupWizard) return;
    state_.showAISetupWizard = false;
    notify();
    viewModel_.aiBackendSelector().runModelAvailabilityCheck();
    viewModel_.startupTiles().preloadStartupPins();
    viewModel_.maps().sweepOrphanedWebsiteDataStores();
}

}  // namespace ombrel::app
