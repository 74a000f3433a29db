#include "App/Settings/SettingsPaneModel.h"

#include "Models/SettingsManagerTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace ombrel;
using app::SettingsPaneModel;

namespace {

class SettingsPaneModelTest : public test::SettingsManagerTest {};

}  // namespace

// Each picker entry stores its own backend, survives a fresh store over the same file,
// and asks for the key row of that backend; out-of-range entries change nothing.
TEST_F(SettingsPaneModelTest, EachBackendEntryStoresItsBackendAndItsKeyRow) {
    struct Case {
        int index;
        AIBackendChoice stored;
        SettingsPaneModel::KeyRow keyRow;
    };
    const Case cases[] = {
        {2, AIBackendChoice::claude, SettingsPaneModel::KeyRow::anthropic},
        {1, AIBackendChoice::openai, SettingsPaneModel::KeyRow::openai},
        {0, AIBackendChoice::onDevice, SettingsPaneModel::KeyRow::none},
    };
    ASSERT_EQ(SettingsPaneModel::backendNames(),
              (std::vector<std::string>{"On-device model (local)", "OpenAI (cloud)", "Claude (cloud)"}));
    auto settings = open();
    SettingsPaneModel model(*settings);
    int followed = 0;
    auto following = model.followBackend([&] { ++followed; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        model.chooseBackend(c.index);
        EXPECT_EQ(settings->aiBackend.get(), c.stored);
        EXPECT_EQ(model.backendIndex(), c.index);
        EXPECT_EQ(model.keyRow(), c.keyRow);
        EXPECT_EQ(model.onDeviceChosen(), c.stored == AIBackendChoice::onDevice);
        auto reopened = open();
        EXPECT_EQ(SettingsPaneModel(*reopened).backendIndex(), c.index);
    }
    EXPECT_EQ(followed, 3);
    for (const int outside : {-1, 3, 1000}) model.chooseBackend(outside);
    EXPECT_EQ(settings->aiBackend.get(), AIBackendChoice::onDevice);
    EXPECT_EQ(followed, 3);
    following.disconnect();
}

// The key bindings read and replace each provider's own key, and a key changed
// elsewhere (read from secure storage later) is followed.
TEST_F(SettingsPaneModelTest, TheKeyBindingsReachEachProvidersOwnKey) {
    auto settings = open();
    SettingsPaneModel model(*settings);
    int followed = 0;
    auto following = model.followKeys([&] { ++followed; });
    model.anthropicKey().set("sk-ant-one");
    model.openaiKey().set("sk-two");
    EXPECT_EQ(settings->anthropicAPIKeyOverride.get(), "sk-ant-one");
    EXPECT_EQ(settings->openaiAPIKey.get(), "sk-two");
    EXPECT_EQ(model.anthropicKey().get(), "sk-ant-one");
    EXPECT_EQ(model.openaiKey().get(), "sk-two");
    settings->openaiAPIKey = "sk-three";
    EXPECT_EQ(model.openaiKey().get(), "sk-three");
    EXPECT_EQ(followed, 3);
    for (auto& connection : following) connection.disconnect();
}

// The banner's notice goes once its very text is dismissed, and comes back for another.
TEST_F(SettingsPaneModelTest, ADismissedNoticeStaysAwayUntilAnotherComes) {
    auto settings = open();
    SettingsPaneModel model(*settings);
    int followed = 0;
    auto following = model.followActiveModelFallbackNotice([&] { ++followed; });
    EXPECT_FALSE(model.activeModelFallbackNotice());
    settings->modelFallbackNotice = std::string("Model A is unavailable");
    EXPECT_EQ(model.activeModelFallbackNotice(), "Model A is unavailable");
    model.dismissModelFallbackNotice("Model A is unavailable");
    EXPECT_FALSE(model.activeModelFallbackNotice());
    EXPECT_EQ(model.modelFallbackNotice(), "Model A is unavailable") << "the settings still show it";
    settings->modelFallbackNotice = std::string("Model B is unavailable");
    EXPECT_EQ(model.activeModelFallbackNotice(), "Model B is unavailable");
    EXPECT_EQ(followed, 3);
    for (auto& connection : following) connection.disconnect();
}

// Each layout tile chooses its own layout, stored at once; the chosen one alone shows
// as chosen, in a fresh store too.
TEST_F(SettingsPaneModelTest, EachLayoutTileChoosesItsOwnLayout) {
    const auto& tiles = SettingsPaneModel::layoutTiles();
    EXPECT_EQ(std::string(tiles[0].name), "Compact");
    EXPECT_EQ(std::string(tiles[1].name), "Radial");
    EXPECT_EQ(std::string(tiles[2].name), "Constellations");
    EXPECT_EQ(std::string(tiles[3].name), "Overlapping");
    std::set<MindmapLayoutType> types;
    for (const auto& tile : tiles) types.insert(tile.type);
    EXPECT_EQ(types.size(), tiles.size());
    auto settings = open();
    SettingsPaneModel model(*settings);
    int followed = 0;
    auto following = model.followLayout([&] { ++followed; });
    for (const auto& tile : tiles) {
        SCOPED_TRACE(tile.name);
        model.chooseLayout(tile.type);
        EXPECT_EQ(settings->mindmapLayoutType.get(), tile.type);
        auto reopened = open();
        SettingsPaneModel fresh(*reopened);
        for (const auto& other : tiles) EXPECT_EQ(fresh.isLayoutChosen(other.type), other.type == tile.type);
    }
    EXPECT_EQ(followed, 4);
    following.disconnect();
}

TEST_F(SettingsPaneModelTest, TheDownloadFolderIsStoredAndFollowed) {
    auto settings = open();
    SettingsPaneModel model(*settings);
    int followed = 0;
    auto following = model.followDownloadFolder([&] { ++followed; });
    model.setDownloadFolder(dir / "Downloads here");
    EXPECT_EQ(model.downloadFolder(), dir / "Downloads here");
    EXPECT_EQ(open()->downloadLocation.get(), dir / "Downloads here");
    EXPECT_EQ(followed, 1);
    model.askForAISetup();
    EXPECT_FALSE(settings->hasCompletedAISetup.get());
    following.disconnect();
}
