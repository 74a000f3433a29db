#pragma once

namespace ombrel {
class SettingsManager;
}

namespace ombrel::app {

/// Asks for the AI setup wizard again (a card's "Set Up AI", Settings' "Re-run AI Setup
/// Wizard"): the setup counts as not done in `settings` until the user finishes it, and
/// the window shows the wizard.
void requestAISetupWizard(SettingsManager& settings);

}  // namespace ombrel::app
