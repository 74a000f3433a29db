/*
 * Hands the front end the shared settings manager by reference.
 */
#include "App/SettingsStore.h"

#include "Models/SettingsManager.h"

namespace ombrel::app {

SettingsManager& settingsStore() { return SettingsManager::shared(); }

}  // namespace ombrel::app
