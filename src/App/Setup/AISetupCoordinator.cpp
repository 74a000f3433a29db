/*
 * Works out whether a usable AI backend is at hand and, on a first run, may settle the choice
 * itself, so decide() can write settings as well as answer. Both shouldShowWizard() overloads go
 * through it and share that effect.
 */
#include "App/Setup/AISetupCoordinator.h"

#include "Models/SettingsManager.h"
#include "Services/AI/AIText.h"
#include "Services/AI/OnDeviceModelBackend.h"

namespace ombrel::AISetupCoordinator {

namespace {
bool hasKey(const std::string& key) { return !AIText::trimmed(key).empty(); }
}  // namespace

bool shouldShowWizard(SettingsManager& settings, bool onDeviceModelAvailable) {
    return decide(settings, onDeviceModelAvailable) == Decision::wizard;
}

Decision decide(SettingsManager& settings, bool onDeviceModelAvailable) {
    // The stored keys must have arrived before any is read below, or a present key would look
    // blank.
    settings.waitForApiKeys();
    bool usable = false;
    switch (settings.aiBackend.get()) {
        case AIBackendChoice::onDevice: usable = onDeviceModelAvailable; break;
        case AIBackendChoice::openai: usable = hasKey(settings.openaiAPIKey.get()); break;
        case AIBackendChoice::claude: usable = hasKey(settings.effectiveAnthropicAPIKey()); break;
    }
    if (settings.hasCompletedAISetup.get()) return usable ? Decision::nothing : Decision::banner;
    if (onDeviceModelAvailable) {
        settings.aiBackend = AIBackendChoice::onDevice;
        settings.hasCompletedAISetup = true;
        return Decision::nothing;
    }
    // Reached with no on-device model; an OpenAI key alone does not complete the setup and still
    // leads to the wizard.
    if (hasKey(settings.effectiveAnthropicAPIKey())) {
        settings.aiBackend = AIBackendChoice::claude;
        settings.hasCompletedAISetup = true;
        return Decision::nothing;
    }
    return Decision::wizard;
}

bool shouldShowWizard() {
    return shouldShowWizard(SettingsManager::shared(), OnDeviceModelStatus::shared().isAvailable());
}

}  // namespace ombrel::AISetupCoordinator
