/*
 * Checks how a page's site root is worked out and loaded, and which site node is current after the
 * chat console closes or an agent asks for a page. The first test calls siteRootURL directly; the
 * others act on the root or post a notification, settle, and read the current site node or the
 * address last loaded.
 */
#include "App/BrowserWindowModelPagesFixture.h"

#include "App/AppNotifications.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

// Path, query and fragment give way to a single slash, while a port such as 8080 is kept. File and
// about addresses have no site root and give nothing.
TEST(SiteRootURL, TheFrontPageKeepsThePagesSchemeHostAndPort) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://docs.example/guide/intro?x=1#top", "https://docs.example/"},
        {"http://intranet.example/wiki/page", "http://intranet.example/"},
        {"http://127.0.0.1:8080/app/view", "http://127.0.0.1:8080/"},
        {"https://shop.example:8443/cart", "https://shop.example:8443/"},
        {"file:///home/user/notes.html", std::nullopt},
        {"about:blank", std::nullopt},
    };
    for (const auto& [page, root] : cases) {
        SCOPED_TRACE(page);
        SiteNode node({Page(*Url::parse(page), "P")});
        const auto got = app::siteRootURL(node);
        ASSERT_EQ(got.has_value(), root.has_value());
        if (root) {
            EXPECT_EQ(got->absoluteString(), *root);
        }
    }
}

TEST_F(BrowserWindowModelPagesTest, GoingToTheSiteRootLoadsItInThePageOnScreen) {
    const SiteNode node = addNode({page("http://127.0.0.1:8080/deep/page", 1)});
    open(node);
    root->navigateToSiteRootAction(*viewModel->findSiteNodeById(node.id));
    EXPECT_EQ(shownURL(), "http://127.0.0.1:8080/");
}

// Both halves have about:blank on screen, so the address cannot tell them apart; what counts is
// whether the node belongs to the map.
TEST_F(BrowserWindowModelPagesTest, OnlyThePlaceholderIsTakenDownWhenTheConsoleCloses) {
    // No page open: the console puts up a placeholder and takes it down again.
    root->setWebViewHidden(true);
    root->openChatConsole();
    settle();
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->url().absoluteString(), "about:blank");
    root->closeChatConsole();
    settle();
    EXPECT_FALSE(currentId());
    EXPECT_TRUE(root->state().isWebViewHidden);

    // A site node of the map at about:blank is a page the user opened: it stays.
    const SiteNode blank = addNode({page("about:blank", 1)});
    viewModel->currentSiteNode = blank;
    settle();
    root->openChatConsole();
    root->closeChatConsole();
    settle();
    EXPECT_EQ(currentId(), blank.id);
}

TEST_F(BrowserWindowModelPagesTest, AnAgentOpenRequestNeverMakesAClosedSiteNodeCurrent) {
    const SiteNode live = addNode({page("https://live.example/", 1)});
    const SiteNode pruned = addNode({page("https://pruned.example/", 1)});
    open(live);
    // Pruned before the request arrives, so the id in the notification no longer finds a site node
    // and the live page stays current.
    root->handlePrune(pruned, false);
    settle();
    platform::NotificationCenter::defaultCenter().post(notifications::ombrelAgentOpenPage,
                                                       {{"siteNodeId", pruned.id.toString()}});
    settle();
    EXPECT_EQ(currentId(), live.id);
    EXPECT_FALSE(viewModel->findSiteNodeById(pruned.id));

    platform::NotificationCenter::defaultCenter().post(notifications::ombrelAgentOpenPage,
                                                       {{"siteNodeId", live.id.toString()}});
    settle();
    EXPECT_EQ(currentId(), live.id);
}

}  // namespace
}  // namespace ombrel::test
