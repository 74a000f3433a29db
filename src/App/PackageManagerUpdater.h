#pragma once

#include "App/UpdateFramework.h"

namespace ombrel::app {

/// The updater on a system whose package manager installs the program: it never
/// downloads or runs anything. A check the user asks for is answered with an error
/// that says where updates come from; background checks report nothing.
class PackageManagerUpdater final : public update::Updater {
public:
    explicit PackageManagerUpdater(update::UserDriver& driver) : driver_(driver) {}

    void start() override;
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;

    /// The text of the answer to a user's check.
    static constexpr const char* kManagedByPackageManager =
        "Ombrel is installed and updated by your system's package manager. "
        "Use your system's software updates to get new versions.";

private:
    update::UserDriver& driver_;
};

}  // namespace ombrel::app
