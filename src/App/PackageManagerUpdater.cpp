/*
 * Shows the driver a check and at once its error, with callbacks that do nothing, so nothing stays
 * pending.
 */
#include "App/PackageManagerUpdater.h"

namespace ombrel::app {

void PackageManagerUpdater::start() {}

void PackageManagerUpdater::checkForUpdates() {
    driver_.showUserInitiatedUpdateCheck([] {});
    driver_.showUpdaterError({kManagedByPackageManager, "OmbrelUpdater", 1, nlohmann::json::object()}, [] {});
}

void PackageManagerUpdater::checkForUpdatesInBackground() {}

}  // namespace ombrel::app
