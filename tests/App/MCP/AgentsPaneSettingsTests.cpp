/*
 * Checks that the agents section's switch and prompt chooser stay in step with the settings, and
 * that an agent's row words its age correctly. The pane writes a choice into SettingsManager and
 * listens to it as well, so its signals fire whichever side made the change. Choices travel as
 * positions in the list of titles: 0 for never, 1 for deletes and merges, 2 for every write.
 */
#include "App/MCP/AgentsPaneSettings.h"

#include "App/MCP/AgentsPaneModel.h"
#include "Models/SettingsManager.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace ombrel;

namespace {

/// The Agents section's settings over real settings in a temp folder.
class AgentsPaneSettingsTest : public test::MainSchedulerTest {
protected:
    // The order of the fields matters: the stores take their paths from the folder, and the
    // settings are built on both stores, so they are created last and destroyed first.
    test::TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    PlatformSettingsSecretStore secrets{
        std::make_shared<platform::EncryptedFileSecretStore>(dir.path() / "secrets", dir.path() / "secrets.key")};
    SettingsManager settings{defaults, secrets, [] { return std::optional<std::string>(); }};
};

}  // namespace

// The switch and the chooser write the settings, and follow them however they change.
TEST_F(AgentsPaneSettingsTest, TheServerSwitchAndThePromptChoiceWriteAndFollowTheSettings) {
    app::AgentsPaneSettings pane(settings);
    std::vector<bool> enabled;
    std::vector<std::size_t> chosen;
    pane.serverEnabledChanged().connect([&](bool on) { enabled.push_back(on); });
    pane.thresholdChanged().connect([&](std::size_t index) { chosen.push_back(index); });

    EXPECT_FALSE(pane.serverEnabled());
    pane.setServerEnabled(true);
    EXPECT_TRUE(settings.mcpServerEnabled.get());
    settings.mcpServerEnabled = false;
    EXPECT_FALSE(pane.serverEnabled());
    // One signal for the change made through the pane and one for the change made in the settings;
    // the starting state is not signalled.
    EXPECT_EQ(enabled, (std::vector<bool>{true, false}));

    EXPECT_EQ(app::AgentsPaneSettings::thresholdTitles(),
              (std::vector<std::string>{"Never", "Only for delete / merge", "For every WRITE tool"}));
    EXPECT_EQ(pane.thresholdIndex(), 1u) << "asks for deletes and merges unless told otherwise";
    pane.chooseThreshold(2);
    EXPECT_EQ(settings.mcpPromptThreshold.get(), MCPPromptThreshold::all);
    settings.mcpPromptThreshold = MCPPromptThreshold::never;
    EXPECT_EQ(pane.thresholdIndex(), 0u);
    // The positions run from 0 to 2, so 3 is just past the end. The next call passes the largest
    // size_t, which is what -1 turns into. Both leave the setting as it was and raise no signal.
    pane.chooseThreshold(3);
    pane.chooseThreshold(std::size_t(-1));
    EXPECT_EQ(settings.mcpPromptThreshold.get(), MCPPromptThreshold::never) << "no choice there";
    EXPECT_EQ(chosen, (std::vector<std::size_t>{2, 0}));
}

// Once the section is gone, a change of the settings reaches nobody.
TEST_F(AgentsPaneSettingsTest, AChangeAfterTheSectionWentReachesNobody) {
    int heard = 0;
    {
        // The pane ends with this block while the settings live on, so a listener it left behind
        // would be called after its owner was gone.
        app::AgentsPaneSettings pane(settings);
        pane.serverEnabledChanged().connect([&](bool) { ++heard; });
        pane.thresholdChanged().connect([&](std::size_t) { ++heard; });
    }
    settings.mcpServerEnabled = true;
    settings.mcpPromptThreshold = MCPPromptThreshold::all;
    EXPECT_EQ(heard, 0);
}

TEST(AgentsPaneModelText, AnAgentsRowSaysHowLongAgoItConnected) {
    const auto connectedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    // Both times are passed in, so the result does not depend on the clock: 300 seconds read as 5
    // minutes and 7200 as 2 hours.
    const auto after = [&](int seconds) { return Date::fromUnixSeconds(1'700'000'000 + seconds); };
    EXPECT_EQ(app::AgentsPaneModel::connectedText(connectedAt, after(5 * 60)), "connected 5 min. ago");
    EXPECT_EQ(app::AgentsPaneModel::connectedText(connectedAt, after(2 * 3600)), "connected 2 hr. ago");
}
