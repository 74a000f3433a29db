/*
 * These tests drive the side column through the window's root model: they add a site node, open
 * it, send the column a command and read back its contents. The column needs two things at once,
 * the trough being visible and a site node being on show, and the tests take each away in turn.
 * After a pin is toggled, settle() runs before anything is checked.
 */
#include "App/BrowserWindowModelPagesFixture.h"

#include "App/TroughColumnModel.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

class TroughColumnModelTest : public BrowserWindowModelPagesTest {
protected:
    app::TroughColumnModel& column() { return root->troughColumn(); }
};

// The trough is closed explicitly first, so the result does not rest on its default. Opening it
// later, with the node already on show, has to be enough to fill the column.
TEST_F(TroughColumnModelTest, TheColumnShowsOnlyWithTheTroughOpenAndASiteNodeOnShow) {
    root->setPageTroughVisible(false);
    const SiteNode node = addNode({page("https://a.example/one", 1)});
    open(node);
    EXPECT_EQ(column().contents().column, app::page_viewer_frame::SideColumn::none);
    root->setPageTroughVisible(true);
    const auto shown = column().contents();
    EXPECT_EQ(shown.column, app::page_viewer_frame::SideColumn::trough);
    ASSERT_TRUE(shown.siteNode);
    EXPECT_EQ(shown.siteNode->id, node.id);
    EXPECT_TRUE(shown.topicColor);
}

// A pin made from the trough shows as its first tile, made from the graph's fresh copy of
// the site node; every command does nothing with no site node on show.
TEST_F(TroughColumnModelTest, APinFromTheTroughLeadsItsTilesAndNeedsASiteNodeOnShow) {
    // With the trough already open, the missing site node is the only thing left that can stop the
    // first toggle.
    root->setPageTroughVisible(true);
    const SiteNode node = addNode({page("https://a.example/one", 2), page("https://a.example/two", 1)});
    column().togglePin(node.pages[1].id);  // nothing on show yet
    settle();
    // The local node is a copy taken before the toggle, so the pin is looked up in the view model.
    EXPECT_FALSE(viewModel->findSiteNodeById(node.id)->pages[1].pinnedAt);

    open(node);
    int changes = 0;
    // Connected after open(), just before the toggle under test. The count is only checked to be
    // above zero, because one pin may announce several changes.
    const auto connection = column().changed().connect([&] { ++changes; });
    column().togglePin(node.pages[1].id);
    settle();
    EXPECT_GT(changes, 0);
    const auto shown = column().contents();
    ASSERT_FALSE(shown.items.empty());
    EXPECT_EQ(shown.items.front().kind, app::trough::Item::Kind::pinned);
    EXPECT_EQ(shown.items.front().pageId, node.pages[1].id);
    ASSERT_TRUE(shown.items.front().page);
    // The local copy never gains a pin date, so finding one here shows that the tile was made from
    // the updated node.
    EXPECT_TRUE(shown.items.front().page->pinnedAt);
    ASSERT_TRUE(shown.siteNode);
    EXPECT_EQ(shown.siteNode->id, node.id);
    const auto look = column().pinLook(*shown.items.front().page, shown.reference);
    EXPECT_FALSE(look.isActivePage);
    EXPECT_TRUE(look.canLoad);
    // The link is still that of the first page: pinning the second neither makes it active nor
    // changes what is copied.
    EXPECT_EQ(column().linkToCopy(), node.pages[0].url.absoluteString());
}

}  // namespace
}  // namespace ombrel::test
