// What the window's controls read of the open map and send back through the window's
// model: whether the map has topics, its palette and earliest date, the stacked-view
// tip, and the answers of the Organise preview and the site permission banner.

#include "App/BrowserWindowModel.h"

#include "App/BrowserWindowModelFixture.h"
#include "Models/GraphContents.h"
#include "Models/SettingsManager.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Pins/PinTips.h"
#include "ViewModels/SitePermissions/SitePermissionHub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::test {
namespace {

using app::SitePermissionAnswer;

class BrowserWindowModelMapTest : public BrowserWindowModelTestBase {};

}  // namespace

// The window's answers are compared with the graph itself before a topic exists, with one open and
// after it is closed, so a value remembered from an earlier moment would be found out.
TEST_F(BrowserWindowModelMapTest, TheOpenMapIsReadForTheControlsAsItStandsNow) {
    auto& window = makeRoot();
    EXPECT_FALSE(window.currentMapHasLiveTopics());
    EXPECT_FALSE(window.currentMapHasAnyTopics());
    EXPECT_EQ(window.openMapPalette(), graph().paletteColors(graph().currentMapId.get()));
    EXPECT_FALSE(window.openMapPalette().empty());

    const auto node = addSiteNode("Cooking", {"https://recipes.example/bread"});
    EXPECT_TRUE(window.currentMapHasLiveTopics());
    EXPECT_TRUE(window.currentMapHasAnyTopics());
    ASSERT_TRUE(window.mapEarliestDate());
    EXPECT_EQ(*window.mapEarliestDate(), graph().earliestTimestamp());

    // A closed topic still counts for the search, no longer for the live controls.
    graph().closeBranch(graph().branches().at(branchIndexOf(node.id)).id);
    // Closing the topic separates the two questions: `currentMapHasLiveTopics` turns false while
    // `currentMapHasAnyTopics` stays true.
    settle();
    EXPECT_FALSE(window.currentMapHasLiveTopics());
    EXPECT_TRUE(window.currentMapHasAnyTopics());
    // No sound plays: no map carries the speaker.
    EXPECT_TRUE(window.mapsPlayingSound().empty());
}

TEST_F(BrowserWindowModelMapTest, TheStackedViewTipIsDueWhileArmedAndNotSeenBefore) {
    auto& window = makeRoot();
    auto& tips = viewModel->pins().tips();
    // All four combinations are covered, and the tip is due in just one of them: armed and not yet
    // seen.
    const struct {
        bool armed;
        bool seen;
        bool due;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.armed) + "/" + std::to_string(c.seen));
        // Both values are set for every row, since the settings and the tips carry over from the
        // row before.
        settings->hasSeenStackViewSwitchTip = c.seen;
        tips.stackViewTipArmed = c.armed;
        EXPECT_EQ(window.isStackViewTipDue(), c.due);
    }
}

TEST_F(BrowserWindowModelMapTest, TheOrganisePreviewsAnswerReachesTheWaitingRequest) {
    auto& window = makeRoot();
    for (const bool apply : {true, false}) {
        SCOPED_TRACE(apply);
        std::vector<OrganiseVerdict> verdicts;
        // The coroutine works through the captures held in the lambda object, so `ask` has to live
        // until the request is answered. It does: the answer is given and settled within the same
        // pass of the loop.
        auto ask = [&]() -> platform::Task<void> {
            OrganiseApprovalCoordinator::Pending pending;
            pending.proposal.title = "Group 3 sites";
            // The coroutine waits here until `resolveOrganiseAction` answers, and only then adds a
            // verdict. Comparing the whole list with a single entry below therefore shows that the
            // answer arrived, and arrived once.
            verdicts.push_back(co_await organise.requestApproval(std::move(pending)));
        };
        platform::spawn(ask());
        settle();
        // The request must be waiting before it is answered, or the call below would have nothing
        // to resolve.
        ASSERT_TRUE(organise.pending());
        window.resolveOrganiseAction(apply);
        settle();
        const auto verdict = apply ? OrganiseVerdict::approved : OrganiseVerdict::rejected;
        EXPECT_EQ(verdicts, std::vector<OrganiseVerdict>{verdict});
        EXPECT_FALSE(organise.pending());
    }
}

TEST_F(BrowserWindowModelMapTest, TheSitePermissionBannersAnswerIsToldToThePageThatAsked) {
    auto& window = makeRoot();
    auto& hub = viewModel->sitePermissions();
    const auto geolocation = SitePermissionCapability::geolocation();
    // The banner has three outcomes: granted, denied, or no answer at all. An empty answer is
    // still told to the page, as the word "default".
    const struct {
        const char* domain;
        std::optional<SitePermissionAnswer> answer;
        const char* told;
    } cases[] = {
        {"maps.example", SitePermissionAnswer::granted, "granted"},
        {"ads.example", SitePermissionAnswer::denied, "denied"},
        {"news.example", std::nullopt, "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        std::vector<std::string> told;
        // Each request is queued only after the one before has been answered and cleared, so the
        // banner's pending request is always the one of this row.
        hub.queue().enqueue(c.domain, geolocation, [&told](const std::string& word) { told.push_back(word); });
        settle();
        ASSERT_TRUE(window.pendingPrompts.pendingSitePermissionRequest);
        EXPECT_EQ(window.pendingPrompts.pendingSitePermissionRequest->domain, c.domain);
        window.resolveSitePermissionAction(c.answer);
        settle();
        // The page's callback must have run exactly once; a second call would make the list
        // longer.
        EXPECT_EQ(told, std::vector<std::string>{c.told});
        EXPECT_FALSE(window.pendingPrompts.pendingSitePermissionRequest);
    }
}

}  // namespace ombrel::test
