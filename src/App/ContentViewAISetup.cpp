#include "App/ContentView.h"

#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Services/AI/AppleIntelligenceBackend.h"
#include "ViewModels/Setup/AISetupCoordinator.h"

namespace ombrel::app {

void ContentView::decideAISetupAtFirstShow(std::optional<bool> onDeviceModelAvailable) {
    const bool onDevice = onDeviceModelAvailable.value_or(OnDeviceModelStatus::shared().isAvailable());
    if (AISetupCoordinator::shouldShowWizard(SettingsManager::shared(), onDevice)) {
        platform::logLine("🧠 AI setup wizard shown");
        state_.showAISetupWizard = true;
        notify();
        return;
    }
    viewModel_.runModelAvailabilityCheck();
}

void ContentView::completeAISetupWizard() {
    if (!state_.showAISetupWizard) return;
    state_.showAISetupWizard = false;
    notify();
    viewModel_.runModelAvailabilityCheck();
}

}  // namespace ombrel::app
