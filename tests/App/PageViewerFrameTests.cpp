/*
 * Checks the small decisions around the page viewer: whether its header shows a probe under way,
 * what stands in the column at its side, and when the grip for leaving full screen shows. The
 * functions under test are given plain values, a ProbeSignals or a RootState with a few flags, so
 * no window or web view is needed.
 */
#include "App/PageViewerFrame.h"

#include "App/RootState.h"
#include "Models/SiteNode.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using namespace app::page_viewer_frame;

TEST(PageViewerFrame, TheHeaderShowsProbingOnlyForAProbeOfThisSiteNodesOwnPage) {
    // Two pages, so that a probe's origin can be the second one and the whole list of page ids has
    // to be searched, not just its head.
    SiteNode node({Page(*Url::parse("https://a.example/"), "A"), Page(*Url::parse("https://a.example/b"), "B")});
    struct Case {
        const char* name;
        std::function<void(ProbeSignals&)> arrange;
        bool probing;
    };
    const std::vector<Case> cases = {
        {"nothing under way", [](ProbeSignals&) {}, false},
        {"an outside address", [](ProbeSignals& s) { s.externalURLProbing = true; }, true},
        {"a new search", [](ProbeSignals& s) { s.newSearchProbing = true; }, true},
        {"a move into another site node", [](ProbeSignals& s) { s.crossSiteNodeNavLoading = true; }, true},
        {"a probe web view", [](ProbeSignals& s) { s.hasProbeWebView = true; }, true},
        {"a probe of a page opened in a new window",
         [](ProbeSignals& s) {
             // The probe web view alone means probing, as in the row above; the new-window flag
             // cancels it.
             s.hasProbeWebView = true;
             s.openInNewWindowProbeActive = true;
         },
         false},
        {"the origin is a page of the current site node",
         [&](ProbeSignals& s) { s.externalProbeOriginPageId = node.pages[1].id; }, true},
        {"the origin id equals the site node's own id (a page id never matches a node id)",
         [&](ProbeSignals& s) { s.externalProbeOriginPageId = node.id; }, false},
        {"the origin is a page elsewhere", [](ProbeSignals& s) { s.externalProbeOriginPageId = Uuid::random(); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeSignals signals;
        // The page ids go in before arrange runs, so a row only has to name the origin to be
        // matched against them.
        for (const auto& page : node.pages) signals.currentSiteNodePageIds.push_back(page.id);
        c.arrange(signals);
        EXPECT_EQ(isProbing(signals), c.probing);
    }
}

TEST(PageViewerFrame, TheSideColumnIsTheTroughOrWhileProbingThePlaceholder) {
    struct Case {
        // The trough needs its own flag, a current site node and no full-screen video. A probe
        // gives the placeholder even with no current node, as the last two rows show.
        bool trough, video, current, newSearch, outside;
        SideColumn expected;
    };
    const std::vector<Case> cases = {
        {true, false, true, false, false, SideColumn::trough},
        {true, true, true, false, false, SideColumn::none},
        {false, false, true, false, false, SideColumn::none},
        {true, false, false, false, false, SideColumn::none},
        {true, false, false, true, false, SideColumn::placeholder},
        {true, false, false, false, true, SideColumn::placeholder},
    };
    for (const auto& c : cases) {
        app::RootState state;
        state.isPageTroughVisible = c.trough;
        state.isVideoFullscreen = c.video;
        state.isNewSearchProbing = c.newSearch;
        EXPECT_EQ(sideColumn(state, c.current, c.outside), c.expected);
    }
    // The grip needs full screen and no drag: the same state loses it once the divider is being
    // dragged.
    app::RootState state;
    state.isPageViewerFullscreen = true;
    EXPECT_TRUE(showsExitGrip(state));
    state.isDraggingDivider = true;
    EXPECT_FALSE(showsExitGrip(state));
}

}  // namespace
}  // namespace ombrel::test
