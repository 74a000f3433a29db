/*
 * Exercises one site node's page list through its calls and fields: pages are filed, updated,
 * closed and brought back, and the views drawn from them (address, title, summary, deck, pages at
 * a moment) are compared with fixed answers. The fixture supplies the clock that dates these
 * steps, and it moves only through advance(), so stamps compare exactly. A closed page stays in
 * the node's vector with its deletion date set, which is why the tests can index pages by filing
 * order after a removal. The last test needs no clock and reorders a plain vector of nodes.
 */
#include <gtest/gtest.h>

#include "Platform/NavigationLog.h"
#include "Models/SiteNode.h"
#include "Support/LogCapture.h"
#include "Support/TestUrl.h"

using namespace ombrel;

namespace {

using ombrel::test::url;

// A site node whose clock is under the test's control.
class SiteNodePages : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback holds `this` and reads clock_ at each call, so a later advance() takes
        // effect without installing it again.
        Date::setNowProviderForTesting([this] { return clock_; });
        Log::resetForTesting();
    }
    void TearDown() override {
        // The callback points into this fixture, which is destroyed after the test; left in place,
        // it would read a dead object the next time a date is asked for.
        Date::setNowProviderForTesting({});
        Log::resetForTesting();
    }
    void advance(double seconds) { clock_ = clock_.addingSeconds(seconds); }
    Date now() const { return clock_; }

    Date clock_ = Date::fromUnixSeconds(1700000000);
    test::LogCapture log_;
    // Members are built before SetUp installs the clock, so the node gets its date spelled out. It
    // must match clock_'s start.
    SiteNode node_{{}, Date::fromUnixSeconds(1700000000)};
};

}  // namespace

TEST_F(SiteNodePages, AddPageFilesOnePagePerIdentity) {
    const auto first = node_.addPage(url("https://example.com/a?utm_source=x#top"), "A");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timestamp, now());
    EXPECT_EQ(first->lastVisitedAt, now());
    ASSERT_EQ(node_.pages.size(), 1u);
    EXPECT_EQ(node_.pages[0].id, first->id);

    // A tracking parameter, a fragment and a trailing slash do not make a new identity:
    // /a?utm_source=x#top, /a/ and /a all count as one page. The repeat yields an empty result,
    // not the page already there.
    EXPECT_FALSE(node_.addPage(url("https://example.com/a/"), "A again"));
    EXPECT_EQ(node_.pages.size(), 1u);
    EXPECT_EQ(node_.pages[0].title, "A") << "the page already filed stays as it was";

    // A closed page is no repeat.
    ASSERT_TRUE(node_.removePage(first->id));
    EXPECT_FALSE(node_.removePage(first->id));
    ASSERT_TRUE(node_.addPage(url("https://example.com/a"), "A reopened"));
    EXPECT_EQ(node_.pages.size(), 2u);
    // Both entries now have the same identity. The lookup passes over the closed one at index 0
    // and answers with the open one at index 1.
    EXPECT_EQ(node_.findPage(url("https://example.com/a#x"))->id, node_.pages[1].id);
}

TEST_F(SiteNodePages, UpdatePageFoldsARedirectIntoTheLivePage) {
    // These are copies, so they still hold the original address and ids once the fold has changed
    // the stored pages.
    const Page canonical = *node_.addPage(url("https://example.com/home"), "Home");
    Page redirect = *node_.addPage(url("https://example.com/go"), "Go");
    const Uuid webView = Uuid::random();
    // Only the redirect is bound to a web view, so the checks below can tell that the binding
    // moved from index 1 to index 0 and was not there before.
    node_.pages[1].boundWebViewId = webView;
    advance(5);

    // The new address differs from the first page's only by slash and fragment, so it names
    // another live page. The redirect is then closed instead of readdressed, and the title passed
    // along reaches neither page checked here as a rename of the redirect.
    const auto result = node_.updatePage(redirect.id, url("https://example.com/home/#x"), std::string("New"), std::nullopt);
    ASSERT_TRUE(result);
    // The result carries the id of the page that lives on, and true for a fold; an update in place
    // gives the page's own id and false.
    EXPECT_EQ(*result, (SiteNode::UpdatePageResult{canonical.id, true}));
    EXPECT_EQ(node_.pages[1].deletedAt, now());
    EXPECT_EQ(node_.pages[1].url, redirect.url);  // the redirect keeps its address and title
    EXPECT_EQ(node_.pages[1].title, "Go");
    EXPECT_FALSE(node_.pages[1].boundWebViewId);
    EXPECT_EQ(node_.pages[0].boundWebViewId, webView);
    EXPECT_EQ(node_.lastViewedPageId, canonical.id);
    EXPECT_TRUE(log_.contains("updatePage COLLISION redirect=" + shortId(redirect.id)));
}

TEST_F(SiteNodePages, UpdatePageRulesForTitleDescriptionAndVisitTime) {
    Page page = *node_.addPage(url("https://example.com/a"), "Real title");
    node_.pages[0].description = "kept";
    node_.pages[0].setPinned(true, now());
    node_.pages[0].loadOnStartupAt = now();
    node_.pages[0].pinSortIndex = 1;
    // Taken after the pin fields are set, and followed by a clock step: comparing whole pages then
    // also catches a visit time that moved when it should not have.
    const Page before = node_.pages[0];
    advance(10);

    // Placeholder titles and a second description change nothing, not even the visit time.
    for (const char* title : {"Loading...", ""}) {
        // The page already has a description, so "other" is dropped: the first one stays. The call
        // still returns a result, because the page exists.
        const auto r = node_.updatePage(page.id, std::nullopt, std::string(title), std::string("other"));
        EXPECT_EQ(*r, (SiteNode::UpdatePageResult{page.id, false}));
        EXPECT_EQ(node_.pages[0], before);
    }
    // A new title alone: visit time moves, last viewed page does not.
    node_.updatePage(page.id, std::nullopt, std::string("Better"), std::nullopt);
    EXPECT_EQ(node_.pages[0].lastVisitedAt, now());
    EXPECT_FALSE(node_.lastViewedPageId);
    // A new address: last viewed page follows; pin marks and stamps stay.
    advance(1);
    node_.updatePage(page.id, url("https://example.com/b"), std::nullopt, std::nullopt);
    EXPECT_EQ(node_.lastViewedPageId, page.id);
    EXPECT_EQ(node_.pages[0].pinnedAt, before.pinnedAt);
    EXPECT_EQ(node_.pages[0].loadOnStartupAt, before.loadOnStartupAt);
    EXPECT_EQ(node_.pages[0].pinSortIndex, 1);
    EXPECT_EQ(node_.pages[0].description, "kept");

    // An unknown id gives an empty result, which sets it apart from an update that found its page
    // and changed nothing.
    EXPECT_FALSE(node_.updatePage(Uuid::random(), std::nullopt, std::string("x"), std::nullopt));
}

TEST_F(SiteNodePages, RestoreBringsBackOnlyThePagesDeletedWithTheNode) {
    const Page keep = *node_.addPage(url("https://example.com/1"), "One");
    const Page closedBefore = *node_.addPage(url("https://example.com/2"), "Two");
    advance(60);
    // The second page closes at +60 s and the node at +3660 s. The two dates must differ, or the
    // page closed by hand could not be told from the one closed along with the node.
    node_.removePage(closedBefore.id);
    const Date closedBeforeAt = now();
    advance(3600);

    node_.softDelete();
    const Date nodeDeletedAt = now();
    EXPECT_EQ(node_.deletedAt, nodeDeletedAt);
    EXPECT_EQ(node_.pages[0].deletedAt, nodeDeletedAt);
    // The page closed an hour earlier keeps its own date on the timeline.
    EXPECT_EQ(node_.pages[1].deletedAt, closedBeforeAt);
    // One second before the closing both pages count; at the very moment of closing only the first
    // does.
    EXPECT_EQ(node_.pagesAt(closedBeforeAt.addingSeconds(-1)).size(), 2u);
    EXPECT_EQ(node_.pagesAt(closedBeforeAt).size(), 1u);
    EXPECT_TRUE(node_.pagesAt(nodeDeletedAt).empty());

    // Deleting again does not move the earlier deletion date.
    advance(100);
    node_.softDelete();
    EXPECT_EQ(node_.deletedAt, nodeDeletedAt);

    node_.restore();
    EXPECT_TRUE(node_.isLive());
    ASSERT_EQ(node_.activePages().size(), 1u);
    EXPECT_EQ(node_.activePages()[0].id, keep.id);
    EXPECT_EQ(node_.pages[1].deletedAt, closedBeforeAt);
}

TEST_F(SiteNodePages, PagesAtCountsFromCreationUpToDeletion) {
    const Page p = *node_.addPage(url("https://example.com/x"), "X");
    advance(10);
    node_.removePage(p.id);
    // The span includes its start and excludes its end: with creation at 0 and removal at 10,
    // moment 0 finds the page, while -0.5 and 10 find nothing.
    EXPECT_EQ(node_.pagesAt(p.timestamp).size(), 1u);
    EXPECT_TRUE(node_.pagesAt(p.timestamp.addingSeconds(-0.5)).empty());
    EXPECT_TRUE(node_.pagesAt(*node_.pages[0].deletedAt).empty());
}

TEST_F(SiteNodePages, DerivedViewsOfAnEmptyOrClosedNode) {
    EXPECT_EQ(node_.url().absoluteString(), "about:blank");
    EXPECT_EQ(node_.title(), "Page");
    const Page only = *node_.addPage(url("https://example.com/only"), "Only");
    // The last viewed id still names the closed page. url() and title() go on answering from that
    // page, while activePages() and lastViewedPage() leave it out.
    node_.lastViewedPageId = only.id;
    node_.removePage(only.id);
    EXPECT_EQ(node_.url(), only.url);
    EXPECT_EQ(node_.title(), "Only");
    EXPECT_TRUE(node_.activePages().empty());
    EXPECT_FALSE(node_.lastViewedPage());

    // The fallback character never looks at `character` and never gives plain.
    node_.character = NodeCharacter::plain;
    const NodeCharacter seed = node_.effectiveSeed();
    EXPECT_NE(seed, NodeCharacter::plain);
    node_.seedCharacter = NodeCharacter::plain;
    EXPECT_EQ(node_.effectiveSeed(), NodeCharacter::plain);
    SiteNode fixed;
    // A fixed id pins the seed and the character it leads to. Changing either step would give
    // nodes without a seedCharacter a different look.
    fixed.id = *Uuid::parse("00000000-0000-0003-0000-000000000000");  // byte 7 ^ byte 15 = 3
    EXPECT_EQ(fixed.effectiveSeed(), NodeCharacter::sketchy);
    EXPECT_EQ(stableSeed(fixed.id), 3u);
}

TEST_F(SiteNodePages, SummaryLeavesOutNonContentPages) {
    struct Case {
        const char* url;
        const char* title;
        std::optional<std::string> description;
    };
    const Case pages[] = {
        {"https://example.com/guides/sourdough-starter", "example.com", std::nullopt},  // bare host title: path words
        {"https://example.com/a/b", "Loading...", std::nullopt},                       // no path words: host
        {"https://www.googletagmanager.com/ns.html", "GTM", std::nullopt},              // excluded host
        {"https://ads.doubleclick.net/x", "Ad", std::nullopt},                          // excluded piece
        {"https://news.example.org/", "SafeFrame Container", std::nullopt},             // excluded title
        {"about:blank", "Blank", std::nullopt},                                          // no host
        {"file:///tmp/notes.txt", "Notes v1.2 draft", std::string(300, 'd')},           // dot and space: title kept
    };
    // Pages go straight into the vector, past addPage, so the list holds these seven whatever
    // addPage would accept.
    for (const auto& p : pages) node_.pages.push_back(Page(url(p.url), p.title, p.description, now()));
    node_.rebuildSummary();
    // Three of the seven remain, in list order and joined by "; ". Hyphens in path words become
    // spaces, and the description of 300 characters is cut to 100 after the colon.
    EXPECT_EQ(node_.contentSummary, "guides sourdough starter; example.com; Notes v1.2 draft: " + std::string(100, 'd'));
}

TEST_F(SiteNodePages, DeckHoldsPinnedAndLastViewedPagesNewestFirst) {
    const Page a = *node_.addPage(url("https://example.com/a"), "A");
    advance(1);
    const Page b = *node_.addPage(url("https://example.com/b"), "B");
    advance(1);
    const Page c = *node_.addPage(url("https://example.com/c"), "C");
    // No pin, no last viewed page: the most recent visit alone.
    ASSERT_EQ(node_.deckPages().size(), 1u);
    EXPECT_EQ(node_.deckPages()[0].id, c.id);

    node_.pages[0].setPinned(true, now());
    // Both pins carry the same moment, so pin time cannot be what orders the deck. The pages were
    // visited a second apart, which gives c, b, a; c is there only as the last viewed page.
    node_.pages[1].setPinned(true, now());
    node_.lastViewedPageId = c.id;
    const auto deck = node_.deckPages();
    ASSERT_EQ(deck.size(), 3u);
    EXPECT_EQ(deck[0].id, c.id);
    EXPECT_EQ(deck[1].id, b.id);
    EXPECT_EQ(deck[2].id, a.id);

    node_.removePage(b.id);  // a closed pinned page leaves the deck
    EXPECT_EQ(node_.deckPages().size(), 2u);
}

TEST(SiteNodeList, MoveToFrontKeepsTheOthersInOrder) {
    std::vector<SiteNode> nodes(4);
    for (auto& n : nodes) n.id = Uuid::random();
    const auto original = nodes;
    // The nodes before the chosen one shift back by one: 0 1 2 3 becomes 2 0 1 3. A swap would
    // give 2 1 0 3 and fail.
    moveToFront(nodes, original[2].id);
    EXPECT_EQ(nodes[0].id, original[2].id);
    EXPECT_EQ(nodes[1].id, original[0].id);
    EXPECT_EQ(nodes[2].id, original[1].id);
    EXPECT_EQ(nodes[3].id, original[3].id);
    const auto before = nodes;
    // A node already in front and an id not in the list both leave the vector untouched.
    moveToFront(nodes, nodes[0].id);
    moveToFront(nodes, Uuid::random());
    EXPECT_EQ(nodes, before);
}
