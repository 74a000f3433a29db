/*
 * Checks that MindmapCanvasModel connects a canvas state to the rest of the app: settings flow
 * into the state, commands on the state reach the graph or go out as notifications, and graph
 * changes refresh an open picker. Each test fills the fixture's graph, opens a model over it and
 * acts mostly through model->state(). Delayed work runs only when the test advances the scheduler
 * and lets it run until idle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/AppNotifications.h"
#include "App/Canvas/MindmapCanvasModel.h"
#include "Models/MindmapGraphFixture.h"
#include "Models/SettingsManagerTestSupport.h"
#include "Platform/NotificationCenter.h"
#include "Sharing/ShareNotifications.h"

using namespace ombrel;

namespace {

class CanvasModelTest : public test::GraphTest {
public:
    void SetUp() override {
        GraphTest::SetUp();
        graph = &makeGraph();
    }
    void TearDown() override {
        // The model was built over the graph, so it goes before the base fixture is torn down.
        model.reset();
        GraphTest::TearDown();
    }
    // Replaces any model opened earlier. Called without settings, it covers the model's null
    // settings case as well.
    MindmapCanvasModel& open(SettingsManager* settings = nullptr) {
        model = std::make_unique<MindmapCanvasModel>(*graph, settings, nullptr);
        model->state().setCanvasSize({1000, 800});
        return *model;
    }
    /// Counts posts of `name` on the default centre while it lives.
    struct Posts {
        // The observer captures this, so a Posts has to stay where it was built. Create it before
        // the action it should count, as earlier posts are missed.
        explicit Posts(const char* name)
            : token(platform::NotificationCenter::defaultCenter().addObserver(name, [this](const auto&) { ++count; })) {}
        int count = 0;
        // Declared after count, so the counter is set before the observer is registered and
        // outlives the token on destruction.
        platform::ObserverToken token;
    };

    MindmapGraph* graph = nullptr;
    std::unique_ptr<MindmapCanvasModel> model;
};

}  // namespace

TEST_F(CanvasModelTest, TheStateFollowsTheSettingsAsTheyChange) {
    test::MemorySecretStore secrets;
    SettingsManager settings(defaults, secrets, [] { return std::optional<std::string>(); });
    auto& canvas = open(&settings);
    EXPECT_EQ(canvas.state().settings(), MindmapCanvasModel::settingsOf(&settings));
    // Without a settings manager the canvas falls back to default CanvasSettings.
    EXPECT_EQ(MindmapCanvasModel::settingsOf(nullptr), CanvasSettings{});

    settings.mindmapLayoutType.set(MindmapLayoutType::radial);
    settings.unpinnedTopicCap.set(12);
    settings.topicAgingEnabled.set(false);
    settings.websiteBoxSize.set(WebsiteBoxSizeOption::small);
    const CanvasSettings& now = canvas.state().settings();
    EXPECT_EQ(now.layoutType, MindmapLayoutType::radial);
    EXPECT_EQ(now.unpinnedTopicCap, 12);
    EXPECT_FALSE(now.topicAgingEnabled);
    EXPECT_TRUE(now.smallBoxes);

    // Goes back from small to large to show that the flag is also cleared, not just set once.
    settings.websiteBoxSize.set(WebsiteBoxSizeOption::large);
    EXPECT_FALSE(canvas.state().settings().smallBoxes);
}

TEST_F(CanvasModelTest, TheMapMenusCommandsReachTheMap) {
    const Uuid first = addBranch(*graph, "Kites", {node("https://kites.example/"), node("https://kites.example/a")});
    const Uuid second = addBranch(*graph, "Boats", {node("https://boats.example/")});
    auto& canvas = open();
    // Looks the topic up again on each call and returns a copy, so every check sees the graph as
    // the last command left it.
    const auto topic = [&](const Uuid& id) { return graph->branches().at(graph->branchIndex(id).value()); };

    canvas.state().hideAll();
    EXPECT_TRUE(topic(first).isHidden);
    EXPECT_TRUE(topic(second).isHidden);
    canvas.state().showRecent();
    // Holds once at least one of the two topics is shown again. It leaves open which one, or
    // whether both are.
    EXPECT_FALSE(topic(first).isHidden && topic(second).isHidden);

    Posts shares(notifications::ombrelShareCurrentMap);
    canvas.state().shareMap();
    EXPECT_EQ(shares.count, 1);
}

TEST_F(CanvasModelTest, BeginSearchesAndAnOutsideBeginPressesTheButton) {
    auto& canvas = open();
    Posts searches(notifications::triggerSearch);
    canvas.state().beginAction();
    EXPECT_TRUE(canvas.state().isBeginPressed());
    // The press shows at once, but the search is posted from scheduled work, so the clock must
    // move before the count is read.
    scheduler.advance(1.0);
    scheduler.runUntilIdle();
    EXPECT_EQ(searches.count, 1);

    // Waits until the first press and its ripple are both over. Otherwise isBeginPressed could
    // still be true from that press and the last check would prove nothing.
    while (canvas.state().isBeginPressed() || canvas.state().isRippleAnimating()) {
        scheduler.advance(1.0);
        scheduler.runUntilIdle();
    }
    platform::NotificationCenter::defaultCenter().post(notifications::triggerBegin);
    EXPECT_TRUE(canvas.state().isBeginPressed());
}

TEST_F(CanvasModelTest, AnOpenPickerIsShownAfreshWhenTheMapChangesUnderIt) {
    const Uuid kites = addBranch(*graph, "Kites", {node("https://kites.example/")});
    addBranch(*graph, "Boats", {node("https://boats.example/")});
    auto& canvas = open();
    int shown = 0;
    // The signal covers opening, refreshing and closing alike, so the count should go 1, 2, 3 and
    // then stay.
    canvas.pickerChanged().connect([&] { ++shown; });

    canvas.state().requestMergeTopic(kites);
    ASSERT_TRUE(canvas.state().isPickerOpen());
    EXPECT_EQ(shown, 1);
    addBranch(*graph, "Trains", {node("https://trains.example/")});
    EXPECT_EQ(shown, 2);
    canvas.state().dismissPicker();
    EXPECT_EQ(shown, 3);
    // With no picker open a change of the map leaves it be.
    addBranch(*graph, "Planes", {node("https://planes.example/")});
    EXPECT_EQ(shown, 3);
}

// Eight topics of 200 site nodes make 1600 nodes, enough for the model to lay the map out in the
// background.
TEST_F(CanvasModelTest, AHeavyMapIsLaidOutAwayFromTheMainThread) {
    for (int t = 0; t < 8; ++t) {
        std::vector<SiteNode> nodes;
        // The topic number is part of the host, as in site5.topic3.example, so no two nodes of the
        // map share an address.
        for (int s = 0; s < 200; ++s)
            nodes.push_back(node("https://site" + std::to_string(s) + ".topic" + std::to_string(t) + ".example/"));
        addBranch(*graph, "Topic " + std::to_string(t), std::move(nodes), 1, t * 0.7);
    }
    auto& canvas = open();
    // This pass only starts the layout and its frame is ignored. The run count is still 0 because
    // the result has not been taken in yet.
    canvas.state().geometryPass();
    ASSERT_TRUE(canvas.isLayingOut());
    EXPECT_EQ(canvas.layoutEngineRuns(), 0);
    while (canvas.isLayingOut() && scheduler.waitForPosted(120.0)) scheduler.runUntilIdle();
    // The loop above also ends when nothing is posted within its wait, so this check tells a
    // finished layout from one that never arrived.
    EXPECT_FALSE(canvas.isLayingOut());
    EXPECT_EQ(canvas.layoutEngineRuns(), 1);
    // A second pass is needed to draw with the positions that have now arrived.
    const CanvasFrame frame = canvas.state().geometryPass();
    EXPECT_FALSE(frame.items.empty());
}
