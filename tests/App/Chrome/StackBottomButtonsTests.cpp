#include "App/Chrome/StackBottomButtons.h"

#include "Models/MindmapGraph.h"
#include "ViewModels/BrowserViewModelFixture.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using chrome::SquareButtonLook;
using chrome::StackFocusButtonState;
namespace pack_unpack = chrome::pack_unpack;

/// The stack bar's buttons over a real map graph of three topics.
class StackBottomButtonsTest : public BrowserViewModelTest {
protected:
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        launch();
        scheduler.runUntilIdle();
        birds = addSiteNode("Birds", {"https://birds.example/"});
        boats = addSiteNode("Boats", {"https://boats.example/"});
        bikes = addSiteNode("Bikes", {"https://bikes.example/"});
    }
    Uuid topicOf(const SiteNode& node) { return viewModel->findBranchContaining(node.id)->id; }
    bool collapsed(const SiteNode& node) { return viewModel->findBranchContaining(node.id)->isCollapsed; }
    std::int64_t version() { return graph().collapseStateVersion.get(); }

    SiteNode birds, boats, bikes;
    StackFocusButtonState focus;
    int didFocus = 0;
    std::function<void()> onDidFocus = [this] { ++didFocus; };
};

TEST_F(StackBottomButtonsTest, WithoutASiteNodeTheFocusButtonIsDimmedAndAClickDoesNothing) {
    const std::vector<Uuid> playing{boats.id};
    EXPECT_EQ(focus.look(version(), {}), (SquareButtonLook{"scope", "Collapse all but current site", true, false}));
    const auto before = version();
    EXPECT_FALSE(focus.activate(graph(), {}, onDidFocus));
    EXPECT_FALSE(focus.activate(graph(), playing, onDidFocus)) << "never armed: no speaker even with audio";
    EXPECT_EQ(version(), before);
    EXPECT_EQ(didFocus, 0);
    EXPECT_FALSE(collapsed(birds) || collapsed(boats));
}

TEST_F(StackBottomButtonsTest, FocusCyclesBetweenTheCurrentSiteAndTheSitesPlayingAudio) {
    const std::vector<Uuid> playing{boats.id};
    focus.setCurrentSiteNodeId(birds.id);
    EXPECT_FALSE(focus.speakerMode(version(), playing)) << "before the first focus";
    ASSERT_TRUE(focus.activate(graph(), playing, onDidFocus));
    EXPECT_FALSE(collapsed(birds));
    EXPECT_TRUE(collapsed(boats) && collapsed(bikes));
    EXPECT_EQ(didFocus, 1);
    // Audio plays: the button turns into the speaker, and a press focuses the audio sites.
    EXPECT_EQ(focus.look(version(), playing),
              (SquareButtonLook{"speaker.wave.2.fill", "Collapse all but sites playing audio", false, false}));
    EXPECT_EQ(focus.look(version(), {}).symbol, "scope") << "no audio: no speaker";
    ASSERT_TRUE(focus.activate(graph(), playing, onDidFocus));
    EXPECT_FALSE(collapsed(boats));
    EXPECT_TRUE(collapsed(birds));
    // Then back to the plain focus on the current site.
    EXPECT_EQ(focus.look(version(), playing).symbol, "scope");
    ASSERT_TRUE(focus.activate(graph(), playing, onDidFocus));
    EXPECT_FALSE(collapsed(birds));
    EXPECT_TRUE(collapsed(boats));
    EXPECT_TRUE(focus.speakerMode(version(), playing));
    EXPECT_EQ(didFocus, 3);

    // Expanding a topic by hand moves the collapse counter: no speaker any more.
    graph().toggleCollapsed(topicOf(bikes));
    EXPECT_FALSE(focus.speakerMode(version(), playing));

    // Another site node starts the cycle over; none dims the button even with audio.
    ASSERT_TRUE(focus.activate(graph(), playing, onDidFocus));
    ASSERT_TRUE(focus.speakerMode(version(), playing));
    focus.setCurrentSiteNodeId(bikes.id);
    EXPECT_FALSE(focus.speakerMode(version(), playing));
    ASSERT_TRUE(focus.activate(graph(), playing, onDidFocus));
    EXPECT_FALSE(collapsed(bikes));
    EXPECT_TRUE(collapsed(birds));
    focus.setCurrentSiteNodeId(std::nullopt);
    EXPECT_EQ(focus.look(version(), playing), (SquareButtonLook{"scope", "Collapse all but current site", true, false}));
}

TEST_F(StackBottomButtonsTest, PackTogglesBetweenCollapseAllAndExpandAll) {
    int collapsedAll = 0;
    const auto onCollapsedAll = [&] { ++collapsedAll; };
    EXPECT_FALSE(pack_unpack::allPacked(graph()));
    EXPECT_EQ(pack_unpack::look(graph()),
              (SquareButtonLook{"shippingbox.fill", "Collapse all topics", false, false}));
    pack_unpack::activate(graph(), onCollapsedAll);
    EXPECT_TRUE(collapsed(birds) && collapsed(boats) && collapsed(bikes));
    EXPECT_EQ(collapsedAll, 1);
    EXPECT_EQ(pack_unpack::look(graph()), (SquareButtonLook{"shippingbox", "Expand all topics", false, false}));
    pack_unpack::activate(graph(), onCollapsedAll);
    EXPECT_FALSE(collapsed(birds) || collapsed(boats) || collapsed(bikes));
    EXPECT_EQ(collapsedAll, 1) << "expanding calls nothing";

    // One expanded topic is enough to collapse all again.
    pack_unpack::activate(graph(), onCollapsedAll);
    graph().toggleCollapsed(topicOf(boats));
    EXPECT_FALSE(pack_unpack::allPacked(graph()));
}

TEST_F(StackBottomButtonsTest, HiddenDeletedAndOtherMapsTopicsNeverCountAgainstAllPacked) {
    graph().packUpAllBranches();
    ASSERT_TRUE(pack_unpack::allPacked(graph()));
    // An expanded topic that is hidden, closed or of another map does not count.
    const auto expandOnly = [&](const SiteNode& node, const std::function<void(Branch&)>& change) {
        const auto id = topicOf(node);
        graph().editBranches([&](std::vector<Branch>& list) {
            for (auto& branch : list)
                if (branch.id == id) {
                    branch.isCollapsed = false;
                    change(branch);
                }
        });
    };
    expandOnly(birds, [](Branch& b) { b.isHidden = true; });
    expandOnly(boats, [](Branch& b) { b.deletedAt = Date::now(); });
    expandOnly(bikes, [](Branch& b) { b.mapId = 99; });
    EXPECT_FALSE(pack_unpack::allPacked(graph())) << "a current map with no visible topic is not all packed";
    graph().editBranches([&](std::vector<Branch>& list) {
        for (auto& branch : list)
            if (branch.mapId == 99) branch.mapId = graph().currentMapId.get(), branch.isCollapsed = true;
    });
    EXPECT_TRUE(pack_unpack::allPacked(graph()));
    // With no live topic at all the button takes no clicks.
    graph().editBranches([](std::vector<Branch>& list) {
        for (auto& branch : list) branch.deletedAt = Date::now();
    });
    const auto look = pack_unpack::look(graph());
    EXPECT_TRUE(look.dimmed && look.blocksClicks);
}

// The bar redraws on every change its buttons show: a pack or focus moves the collapse
// counter, and a change of the map's contents; once disconnected it hears nothing.
TEST_F(StackBottomButtonsTest, TheBarIsToldOfEveryChangeItsButtonsShow) {
    int refreshes = 0;
    auto connections = chrome::watchBottomBar(graph(), [&] { ++refreshes; });
    const auto before = chrome::collapseStateVersion(graph());
    pack_unpack::activate(graph(), {});
    EXPECT_NE(chrome::collapseStateVersion(graph()), before);
    EXPECT_EQ(chrome::collapseStateVersion(graph()), version());
    EXPECT_GT(refreshes, 0) << "packing all";

    refreshes = 0;
    addSiteNode("Bells", {"https://bells.example/"});
    EXPECT_GT(refreshes, 0) << "a new topic";

    for (auto& connection : connections) connection.disconnect();
    refreshes = 0;
    pack_unpack::activate(graph(), {});
    EXPECT_EQ(refreshes, 0);
}

}  // namespace
}  // namespace ombrel::test
