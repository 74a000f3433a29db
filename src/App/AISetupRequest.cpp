#include "App/AISetupRequest.h"

#include "Models/SettingsManager.h"
#include "Platform/NotificationCenter.h"

namespace ombrel::app {

void requestAISetupWizard() {
    SettingsManager::shared().hasCompletedAISetup = false;
    platform::NotificationCenter::defaultCenter().post(notifications::showAISetupWizard);
}

}  // namespace ombrel::app
