#pragma once

namespace ombrel {

class SettingsManager;

/// Decides once, when the main window is first shown (after the on-device model server
/// has been looked at), whether the AI setup wizard must be shown; on the way it
/// completes the setup by itself when a usable backend is at hand (the on-device
/// model, or an Anthropic key from the settings, the environment or a ".env" file). A
/// user who has completed the setup (or put it off) and whose chosen backend cannot
/// work gets a banner offering the wizard, not the wizard. A key of blanks counts as none.
namespace AISetupCoordinator {
enum class Decision { nothing, wizard, banner };
Decision decide(SettingsManager& settings, bool onDeviceModelAvailable);
/// `decide` answers the wizard.
bool shouldShowWizard(SettingsManager& settings, bool onDeviceModelAvailable);
/// `shouldShowWizard` over the shared settings and the shared on-device status.
bool shouldShowWizard();
}  // namespace AISetupCoordinator

}  // namespace ombrel
