#include "App/AISetupRequest.h"

#include "App/AppTestSupport.h"
#include "Models/SettingsManager.h"
#include "ViewModels/BrowserViewModelFixture.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

class AISetupRequestTest : public BrowserViewModelTest {};

}  // namespace

// A card's "Set Up AI": the setup counts as not done again and the window is asked for
// the wizard, once.
TEST_F(AISetupRequestTest, MarksTheSetupUndoneAndAsksForTheWizardOnce) {
    settings->hasCompletedAISetup = true;
    NotificationRecorder recorder({notifications::showAISetupWizard});
    app::requestAISetupWizard(*settings);
    EXPECT_FALSE(settings->hasCompletedAISetup.get());
    EXPECT_EQ(recorder.count(notifications::showAISetupWizard), 1u);
}

}  // namespace ombrel::test
