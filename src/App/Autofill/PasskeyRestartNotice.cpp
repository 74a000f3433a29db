/*
 * Reads, clears and watches one published flag of the settings store, so the handle keeps no
 * answer of its own and its copies agree.
 */
#include "App/Autofill/PasskeyRestartNotice.h"

#include "Models/SettingsManager.h"

namespace ombrel::app {

PasskeyRestartNotice::PasskeyRestartNotice(SettingsManager& settings) : settings_(&settings) {}

bool PasskeyRestartNotice::shown() const { return settings_->showPasskeyRestartBanner.get(); }

void PasskeyRestartNotice::dismiss() const { settings_->showPasskeyRestartBanner.set(false); }

sigc::connection PasskeyRestartNotice::observe(std::function<void(bool shown)> changed) const {
    return settings_->showPasskeyRestartBanner.changed().connect(std::move(changed));
}

}  // namespace ombrel::app
