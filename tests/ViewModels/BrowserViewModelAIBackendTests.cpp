// The choice of AI backend as the view model wires it: chosen at start-up from the
// view model's environment and the settings, and built afresh as the settings change.
// The choice itself is tested against a fake host in tests/ViewModels/AI/.

#include "BrowserViewModelFixture.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelAIBackend : public BrowserViewModelTest {};

}  // namespace

TEST_F(BrowserViewModelAIBackend, TheBackendIsChosenAtStartUpAndFollowsTheSettings) {
    settings->aiBackend.set(AIBackendChoice::claude);
    settings->anthropicAPIKeyOverride.set("sk-ant");
    onDeviceModel = [] { return std::optional<std::string>("model downloading"); };
    test::LogCapture log;
    auto& vm = launch();
    ASSERT_TRUE(vm.aiBackendSelector().current());
    EXPECT_EQ(vm.aiBackendSelector().current()->choice(), AIBackendChoice::claude);

    // The view model's reason for the on-device model counts.
    settings->aiBackend.set(AIBackendChoice::onDevice);
    EXPECT_FALSE(vm.aiBackendSelector().current());
    EXPECT_EQ(vm.aiBackendSelector().unavailableReason(), "model downloading");

    settings->aiBackend.set(AIBackendChoice::openai);
    EXPECT_FALSE(vm.aiBackendSelector().current());
    settings->openaiAPIKey.set("sk-1");
    ASSERT_TRUE(vm.aiBackendSelector().current());
    EXPECT_EQ(vm.aiBackendSelector().current()->name(), "OpenAI");
}
