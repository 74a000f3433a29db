// Links opened in the background to be pinned, and the metadata a pin takes from its
// own web view, on the pins alone against a fake host.

#include "ViewModels/Pins/PinKeeperFixture.h"

#include "Platform/PageTitle.h"
#include "Platform/Task.h"

#include <nlohmann/json.hpp>

using namespace ombrel;
using test::PinKeeperTest;

namespace {

class PendingPinsTest : public PinKeeperTest {
protected:
    PendingPins& pending() { return pins->pending(); }

    /// A site node on screen, its web view showing its page.
    SiteNode showNode(const std::string& url) {
        const SiteNode node = addSiteNode("Shown " + url, {url});
        currentSiteNode = *graph->findSiteNode(node.id);
        return node;
    }

    /// The web view loading the pending pin.
    platform::WebViewPtr viewOf(const Uuid& pageId) { return test::pendingPinView(*engine, *registry, pageId); }

    /// Opens the link in the background from the page on show; the new page's id.
    Uuid open(const SiteNode& node, const std::string& link) {
        pending().openURLInBackground(*Url::parse(link), node.pages[0].url);
        return graph->findSiteNode(node.id)->pages.back().id;
    }
};

}  // namespace

TEST(BackgroundPinDecision, RevealsTheFirstPinOfTheLinksPageElseCreates) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    const auto url = [](const char* text) { return *Url::parse(text); };
    using Kind = BackgroundPinDecision::Kind;
    struct Case {
        const char* name;
        std::vector<BackgroundPinCandidate> candidates;
        const char* link;
        BackgroundPinDecision expected;
    };
    const std::vector<Case> cases = {
        {"no candidates", {}, "https://x.test/a", {Kind::create, std::nullopt}},
        {"another page", {{a, url("https://x.test/a")}}, "https://x.test/b", {Kind::create, std::nullopt}},
        {"the same page with a fragment", {{a, url("https://x.test/a")}}, "https://x.test/a#top", {Kind::revealExisting, a}},
        {"the earlier of two", {{a, url("https://x.test/a")}, {b, url("https://x.test/a")}}, "https://x.test/a",
         {Kind::revealExisting, a}},
    };
    for (const auto& c : cases) EXPECT_EQ(BackgroundPinDecision::decide(url(c.link), c.candidates), c.expected) << c.name;
}

TEST_F(PendingPinsTest, ALinkOpenedInTheBackgroundBecomesAPendingPinThenARevealedDuplicateIsNot) {
    const SiteNode node = showNode("https://origin.test/");
    test::LogCapture log;
    const auto origin = *Url::parse("https://origin.test/");
    pending().openURLInBackground(*Url::parse("https://origin.test/article?id=7"), origin);

    const auto after = graph->findSiteNode(node.id);
    ASSERT_EQ(after->pages.size(), 2u);
    const Page page = after->pages.back();
    EXPECT_TRUE(page.pinnedAt);
    EXPECT_EQ(page.title, "origin.test");
    EXPECT_TRUE(pending().pendingPinPageIds.get().count(page.id));
    EXPECT_EQ(currentSiteNode.get()->pages.size(), 2u) << "the site node on show follows";
    ASSERT_TRUE(pins->pinRevealRequest.get());
    EXPECT_EQ(pins->pinRevealRequest.get()->pageId, page.id);
    const auto view = viewOf(page.id);
    ASSERT_TRUE(view) << "its own web view loads it";
    EXPECT_TRUE(registry->isBackgroundLoad(*view));
    EXPECT_TRUE(registry->isPinIntent(*view));
    EXPECT_EQ(registry->getSourceSiteNode(*view), node.id);
    EXPECT_TRUE(loading->loader.isObserving(*view)) << "its loads are followed";
    EXPECT_EQ(fake(view)->loadedUrls, std::vector<std::string>{"https://origin.test/article?id=7"});
    EXPECT_NE(registry->getActiveWebView(), view) << "the page on screen stays";
    EXPECT_EQ(currentSiteNode.get()->id, node.id);
    EXPECT_FALSE(log.contains("id=7")) << "no full address in the log";

    // The same link again: the pending pin is revealed, nothing more opens.
    const auto views = engine->made.size();
    const int tick = pins->pinRevealRequest.get()->tick;
    pending().openURLInBackground(*Url::parse("https://origin.test/article?id=7#intro"), origin);
    EXPECT_EQ(engine->made.size(), views);
    EXPECT_EQ(graph->findSiteNode(node.id)->pages.size(), 2u);
    EXPECT_EQ(pins->pinRevealRequest.get()->pageId, page.id);
    EXPECT_NE(pins->pinRevealRequest.get()->tick, tick);

    // Refused by the host, or without the page the click came from: nothing opens.
    pending().openURLInBackground(*Url::parse("file:///etc/passwd"), origin);
    pending().openURLInBackground(*Url::parse("https://origin.test/other"), std::nullopt);
    EXPECT_EQ(engine->made.size(), views);
    EXPECT_EQ(graph->findSiteNode(node.id)->pages.size(), 2u);
}

TEST_F(PendingPinsTest, APendingPinEndsLiveColdOrWithdrawnOnce) {
    const SiteNode node = showNode("https://ends.test/");

    // Live: the web view shows the page and is bound to it; the pin is written.
    const Uuid live = open(node, "https://ends.test/live");
    auto liveView = viewOf(live);
    fake(liveView)->finishLoad(*Url::parse("https://ends.test/live"));
    pending().resolvePendingPin(liveView, PendingPinOutcome::live);
    EXPECT_FALSE(pending().pendingPinPageIds.get().count(live));
    EXPECT_FALSE(registry->pendingPinPageId(*liveView));
    EXPECT_EQ(pageById(live)->boundWebViewId, registry->getWebViewId(*liveView));
    EXPECT_TRUE(pins->isLivePin(*pageById(live)));
    EXPECT_TRUE(storedPage(live) && storedPage(live)->pinnedAt);

    // Live, but the web view went elsewhere: a cold pin, written, nothing bound.
    const Uuid wandered = open(node, "https://ends.test/wandered");
    auto wanderedView = viewOf(wandered);
    fake(wanderedView)->finishLoad(*Url::parse("https://ends.test/elsewhere"));
    pending().resolvePendingPin(wanderedView, PendingPinOutcome::live);
    EXPECT_FALSE(pageById(wandered)->boundWebViewId);
    EXPECT_TRUE(storedPage(wandered) && storedPage(wandered)->pinnedAt);

    // Withdrawn: closed like every removal, in memory and in its row.
    const Uuid withdrawn = open(node, "https://ends.test/withdrawn");
    pending().applyPendingPinResolution(withdrawn, PendingPinOutcome::discard, viewOf(withdrawn));
    EXPECT_TRUE(pageById(withdrawn)->deletedAt);
    const auto row = storedPage(withdrawn);
    ASSERT_TRUE(row) << "a soft delete keeps the row";
    EXPECT_TRUE(row->deletedAt);

    // Nothing ends it: 20 s later it is a cold pin, said once; later endings change nothing.
    test::LogCapture log;
    const Uuid forgotten = open(node, "https://ends.test/forgotten");
    scheduler.advance(19.0);
    EXPECT_TRUE(pending().pendingPinPageIds.get().count(forgotten));
    scheduler.advance(1.5);
    EXPECT_FALSE(pending().pendingPinPageIds.get().count(forgotten));
    EXPECT_EQ(log.count("Pending pin backstop fired"), 1u);
    EXPECT_TRUE(storedPage(forgotten) && storedPage(forgotten)->pinnedAt);
    pending().applyPendingPinResolution(forgotten, PendingPinOutcome::discard, nullptr);
    EXPECT_FALSE(pageById(forgotten)->deletedAt) << "a pin no longer pending is left alone";
    scheduler.advance(30.0);
    EXPECT_EQ(log.count("Pending pin backstop fired"), 1u) << "a resolved pin's backstop stays quiet";
}

TEST_F(PendingPinsTest, ASettledPinTakesItsDocumentsTitleElseOneFromItsAddress) {
    const SiteNode node = showNode("https://meta.test/");
    struct Case {
        const char* name;
        nlohmann::json documentTitle;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the document's title", "Story of the day", "Story of the day"},
        {"an empty title", "", "meta.test"},
        {"no string", 42, "meta.test"},
        {"a title of megabytes, cut", std::string(100000, 'x'), std::string(platform::PageTitle::kMaxCharacters, 'x')},
    };
    int n = 0;
    for (const auto& c : cases) {
        const Url link = *Url::parse("https://meta.test/story" + std::to_string(++n));
        const Uuid pin = open(node, link.absoluteString());
        const auto view = viewOf(pin);
        ASSERT_TRUE(view) << c.name;
        // The view shows the page (its load's own settling is another test's).
        fake(view)->setUrl(link);
        pending().resolvePendingPin(view, PendingPinOutcome::live);
        fake(view)->scriptResult = c.documentTitle;
        const auto propagations = host->propagations.size();
        platform::spawn(pins->capturePinnedPageMetadata(view, link, node.id, pin));
        for (int step = 0; step < 200 && host->propagations.size() == propagations; ++step) scheduler.advance(0.25);
        EXPECT_EQ(pageById(pin)->title, c.expected) << c.name;
        EXPECT_EQ(currentSiteNode.get()->pages.back().title, c.expected)
            << c.name << ": the site node on screen too";
        // The page's markup names no picture: none is cached.
        EXPECT_FALSE(pageById(pin)->heroImageURL) << c.name;
        EXPECT_EQ(host->propagations.size(), propagations + 1) << c.name << ": the summary climbs to the topic";
    }
}

// A link to a page the site node already holds pins that page: the store keeps one live
// page of an address in a node, so a second page of it would never be written and the
// pin would be gone after a restart. Withdrawn, the held page stays, unpinned.
TEST_F(PendingPinsTest, ALinkToAPageTheNodeHoldsPinsThatPageAndTheStoreKeepsIt) {
    const SiteNode node = addSiteNode("Held", {"https://held.test/", "https://held.test/article", "https://held.test/other"});
    currentSiteNode = *graph->findSiteNode(node.id);
    const Uuid article = node.pages[1].id, other = node.pages[2].id;

    pending().openURLInBackground(*Url::parse("https://held.test/article"), node.pages[0].url);
    auto after = graph->findSiteNode(node.id);
    ASSERT_EQ(after->pages.size(), 3u) << "no second page of the address";
    EXPECT_TRUE(after->pages[1].pinnedAt);
    EXPECT_TRUE(pending().pendingPinPageIds.get().count(article));
    auto view = viewOf(article);
    ASSERT_TRUE(view);
    fake(view)->finishLoad(*Url::parse("https://held.test/article"));
    pending().resolvePendingPin(view, PendingPinOutcome::live);
    EXPECT_EQ(pageById(article)->boundWebViewId, registry->getWebViewId(*view));
    auto row = storedPage(article);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->pinnedAt) << "the pin is written, so it is there after a restart";

    // Withdrawn, a page the node held stays in it, unpinned.
    pending().openURLInBackground(*Url::parse("https://held.test/other"), node.pages[0].url);
    ASSERT_EQ(graph->findSiteNode(node.id)->pages.size(), 3u);
    ASSERT_TRUE(pending().pendingPinPageIds.get().count(other));
    pending().applyPendingPinResolution(other, PendingPinOutcome::discard, viewOf(other));
    EXPECT_FALSE(pageById(other)->deletedAt) << "the held page is not closed";
    EXPECT_FALSE(pageById(other)->pinnedAt);
    row = storedPage(other);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->deletedAt || row->pinnedAt);
}
