#pragma once

namespace ombrel {

class SettingsManager;

/// Decides once, when the main window is first shown, whether the AI setup wizard
/// must be shown; on the way it completes the setup by itself when a usable backend
/// is at hand (the on-device model, or an Anthropic key from the settings, the
/// environment or a ".env" file). A key of blanks counts as none.
namespace AISetupCoordinator {
bool shouldShowWizard(SettingsManager& settings, bool onDeviceModelAvailable);
/// `shouldShowWizard` over the shared settings and the shared on-device status.
bool shouldShowWizard();
}  // namespace AISetupCoordinator

}  // namespace ombrel
