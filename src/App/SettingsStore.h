#pragma once

namespace ombrel {
class SettingsManager;
}

namespace ombrel::app {

/// The program's one settings store, as the front end holds it: a handle it passes to
/// the App objects that read and write settings, never read through itself. Main thread.
SettingsManager& settingsStore();

}  // namespace ombrel::app
