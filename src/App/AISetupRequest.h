#pragma once

namespace ombrel::app {

/// Asks for the AI setup wizard again (a card's "Set Up AI"): the setup counts as not
/// done until the user finishes it, and the window shows the wizard.
void requestAISetupWizard();

}  // namespace ombrel::app
