/*
 * Clears the setup-done setting before posting, so whoever receives the notification already finds
 * the setup marked as not done.
 */
#include "App/AISetupRequest.h"

#include "Models/SettingsManager.h"
#include "Platform/NotificationCenter.h"

namespace ombrel::app {

void requestAISetupWizard(SettingsManager& settings) {
    settings.hasCompletedAISetup = false;
    platform::NotificationCenter::defaultCenter().post(notifications::showAISetupWizard);
}

}  // namespace ombrel::app
