#include "BrowserViewModelFixture.h"

#include "Database/PageRepository.h"
#include "Platform/PageTitle.h"
#include "Platform/Task.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <nlohmann/json.hpp>

using namespace ombrel;
using test::BrowserViewModelTest;
using test::FakeWebView;

namespace {

class BrowserViewModelPendingPins : public BrowserViewModelTest {
protected:
    FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }

    /// A site node on screen, its web view showing its page.
    SiteNode showNode(const std::string& url) {
        const SiteNode node = addSiteNode("Shown " + url, {url});
        viewModel->currentSiteNode = *viewModel->findSiteNodeById(node.id);
        return node;
    }

    std::optional<Page> storedPage(const Uuid& pageId) {
        persist();
        return db::PageRepository(*database).findById(pageId);
    }

    std::optional<Page> pageById(const Uuid& pageId) {
        for (const auto& branch : graph().branches())
            for (const auto& node : branch.siteNodes)
                for (const auto& page : node.pages)
                    if (page.id == pageId) return page;
        return std::nullopt;
    }

    /// The web view loading the pending pin.
    platform::WebViewPtr viewOf(const Uuid& pageId) {
        platform::WebViewPtr found;
        for (const auto& made : engine->made)
            if (const auto view = made.lock(); view && registry->pendingPinPageId(*view) == pageId) found = view;
        return found;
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

TEST_F(BrowserViewModelPendingPins, ALinkOpenedInTheBackgroundBecomesAPendingPinThenARevealedDuplicateIsNot) {
    auto& vm = launch();
    const SiteNode node = showNode("https://origin.test/");
    test::LogCapture log;
    vm.pins().pending().openURLInBackground(*Url::parse("https://origin.test/article?id=7"), *Url::parse("https://origin.test/"));

    const auto after = vm.findSiteNodeById(node.id);
    ASSERT_EQ(after->pages.size(), 2u);
    const Page pending = after->pages.back();
    EXPECT_TRUE(pending.pinnedAt);
    EXPECT_EQ(pending.title, "origin.test");
    EXPECT_TRUE(vm.pins().pending().pendingPinPageIds.get().count(pending.id));
    ASSERT_TRUE(vm.pins().pinRevealRequest.get());
    EXPECT_EQ(vm.pins().pinRevealRequest.get()->pageId, pending.id);
    const auto view = viewOf(pending.id);
    ASSERT_TRUE(view) << "its own web view loads it";
    EXPECT_TRUE(registry->isBackgroundLoad(*view));
    EXPECT_EQ(fake(view)->loadedUrls, std::vector<std::string>{"https://origin.test/article?id=7"});
    EXPECT_NE(registry->getActiveWebView(), view) << "the page on screen stays";
    EXPECT_EQ(vm.currentSiteNode.get()->id, node.id);
    EXPECT_FALSE(log.contains("id=7")) << "no full address in the log";

    // The same link again: the pending pin is revealed, nothing more opens.
    const auto views = engine->made.size();
    const int tick = vm.pins().pinRevealRequest.get()->tick;
    vm.pins().pending().openURLInBackground(*Url::parse("https://origin.test/article?id=7#intro"), *Url::parse("https://origin.test/"));
    EXPECT_EQ(engine->made.size(), views);
    EXPECT_EQ(vm.findSiteNodeById(node.id)->pages.size(), 2u);
    EXPECT_EQ(vm.pins().pinRevealRequest.get()->pageId, pending.id);
    EXPECT_NE(vm.pins().pinRevealRequest.get()->tick, tick);
    EXPECT_TRUE(log.contains("📌 Pin dedup:"));
}

TEST_F(BrowserViewModelPendingPins, APendingPinEndsLiveColdOrWithdrawnOnce) {
    auto& vm = launch();
    const SiteNode node = showNode("https://ends.test/");
    const auto open = [&](const std::string& link) {
        vm.pins().pending().openURLInBackground(*Url::parse(link), *Url::parse("https://ends.test/"));
        return vm.findSiteNodeById(node.id)->pages.back().id;
    };

    // Live: the web view shows the page and is bound to it; the pin is written.
    const Uuid live = open("https://ends.test/live");
    auto liveView = viewOf(live);
    fake(liveView)->finishLoad(*Url::parse("https://ends.test/live"));
    vm.pins().pending().resolvePendingPin(liveView, PendingPinOutcome::live);
    EXPECT_FALSE(vm.pins().pending().pendingPinPageIds.get().count(live));
    EXPECT_EQ(pageById(live)->boundWebViewId, registry->getWebViewId(*liveView));
    EXPECT_TRUE(vm.pins().isLivePin(*pageById(live)));
    EXPECT_TRUE(storedPage(live) && storedPage(live)->pinnedAt);

    // Live, but the web view went elsewhere: a cold pin, written, nothing bound.
    const Uuid wandered = open("https://ends.test/wandered");
    auto wanderedView = viewOf(wandered);
    fake(wanderedView)->finishLoad(*Url::parse("https://ends.test/elsewhere"));
    vm.pins().pending().resolvePendingPin(wanderedView, PendingPinOutcome::live);
    EXPECT_FALSE(pageById(wandered)->boundWebViewId);
    EXPECT_TRUE(storedPage(wandered) && storedPage(wandered)->pinnedAt);

    // Withdrawn: closed like every removal, in memory and in its row.
    const Uuid withdrawn = open("https://ends.test/withdrawn");
    vm.pins().pending().applyPendingPinResolution(withdrawn, PendingPinOutcome::discard, viewOf(withdrawn));
    EXPECT_TRUE(pageById(withdrawn)->deletedAt);
    const auto row = storedPage(withdrawn);
    ASSERT_TRUE(row) << "a soft delete keeps the row";
    EXPECT_TRUE(row->deletedAt);

    // Nothing ends it: 20 s later it is a cold pin, said once; later endings change nothing.
    test::LogCapture log;
    const Uuid forgotten = open("https://ends.test/forgotten");
    scheduler.advance(19.0);
    EXPECT_TRUE(vm.pins().pending().pendingPinPageIds.get().count(forgotten));
    scheduler.advance(1.5);
    EXPECT_FALSE(vm.pins().pending().pendingPinPageIds.get().count(forgotten));
    EXPECT_EQ(log.count("Pending pin backstop fired"), 1u);
    EXPECT_TRUE(storedPage(forgotten) && storedPage(forgotten)->pinnedAt);
    vm.pins().pending().applyPendingPinResolution(forgotten, PendingPinOutcome::discard, nullptr);
    EXPECT_FALSE(pageById(forgotten)->deletedAt) << "a pin no longer pending is left alone";
    scheduler.advance(30.0);
    EXPECT_EQ(log.count("Pending pin backstop fired"), 1u) << "a resolved pin's backstop stays quiet";
}

TEST_F(BrowserViewModelPendingPins, WithoutASiteNodeOrForALocalFileNoPinIsMade) {
    auto& vm = launch();
    const auto before = engine->made.size();
    vm.pins().pending().openURLInBackground(*Url::parse("https://nowhere.test/"), *Url::parse("https://start.test/"));
    EXPECT_TRUE(vm.pins().pending().pendingPinPageIds.get().empty());
    EXPECT_FALSE(vm.pins().pinRevealRequest.get());
    EXPECT_EQ(engine->made.size(), before + 1) << "the link still loads in the background";

    const SiteNode node = showNode("https://files.test/");
    vm.pins().pending().openURLInBackground(*Url::parse("file:///etc/passwd"), *Url::parse("https://files.test/"));
    EXPECT_EQ(vm.findSiteNodeById(node.id)->pages.size(), 1u) << "a page never opens a local file";
    EXPECT_EQ(engine->made.size(), before + 1);
    vm.pins().pending().openURLInBackground(*Url::parse("https://files.test/"), std::nullopt);
    EXPECT_EQ(engine->made.size(), before + 1) << "no page the click came from: nothing opens";
}

TEST_F(BrowserViewModelPendingPins, ABackgroundLoadSettlesIntoALivePinOffScreen) {
    auto& vm = launch();
    const SiteNode node = showNode("https://settle.test/");
    vm.pins().pending().openURLInBackground(*Url::parse("https://settle.test/story"), *Url::parse("https://settle.test/"));
    const Uuid pending = vm.findSiteNodeById(node.id)->pages.back().id;
    auto view = viewOf(pending);
    ASSERT_TRUE(view);
    // The engine reports the address, then the end of the load.
    fake(view)->setUrl(*Url::parse("https://settle.test/story"));
    EXPECT_EQ(vm.probeWebView.get(), nullptr) << "a background load never takes the page viewer";
    fake(view)->finishLoad(*Url::parse("https://settle.test/story"));
    for (int step = 0; step < 60 && vm.pins().pending().pendingPinPageIds.get().count(pending); ++step) scheduler.advance(0.25);
    ASSERT_FALSE(vm.pins().pending().pendingPinPageIds.get().count(pending)) << "the settled load ends the pending pin";
    const auto page = vm.findSiteNodeById(node.id)->pages.back();
    EXPECT_EQ(page.id, pending);
    EXPECT_TRUE(vm.pins().isLivePin(page)) << "bound to the web view that loaded it";
    EXPECT_FALSE(page.deletedAt);
    EXPECT_EQ(vm.findSiteNodeById(node.id)->activePages().size(), 2u) << "no second page for the same link";
    EXPECT_EQ(vm.probeWebView.get(), nullptr);
    EXPECT_NE(registry->getActiveWebView(), view);
    EXPECT_EQ(vm.currentSiteNode.get()->id, node.id);
}

TEST_F(BrowserViewModelPendingPins, ALoadThatLandsOnAnotherSiteWithdrawsOnlyAPinStillPending) {
    auto& vm = launch();
    struct Case {
        const char* name;
        double secondsBeforeLanding;
        bool withdrawn;
    };
    const std::vector<Case> cases = {
        {"still pending: withdrawn", 1.0, true},
        {"cold since its 20 s ran out: left a pin", 21.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteNode node = showNode(std::string("https://lands.test/") + (c.withdrawn ? "w" : "c"));
        vm.pins().pending().openURLInBackground(*Url::parse("https://lands.test/story"), node.pages[0].url);
        const Uuid pinId = vm.findSiteNodeById(node.id)->pages.back().id;
        auto view = viewOf(pinId);
        ASSERT_TRUE(view);
        scheduler.advance(c.secondsBeforeLanding);
        EXPECT_EQ(vm.pins().pending().pendingPinPageIds.get().count(pinId) > 0, c.withdrawn);
        // The link redirected to another site: the load is no pin of this site node.
        fake(view)->setUrl(*Url::parse("https://elsewhere.test/landing"));
        fake(view)->finishLoad(*Url::parse("https://elsewhere.test/landing"));
        for (int step = 0; step < 80 && registry->pendingPinPageId(*view); ++step) scheduler.advance(0.25);
        ASSERT_FALSE(registry->pendingPinPageId(*view)) << "the load was taken into the map";
        const auto page = pageById(pinId);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->deletedAt.has_value(), c.withdrawn);
        EXPECT_FALSE(vm.pins().pending().pendingPinPageIds.get().count(pinId));
        const auto row = storedPage(pinId);
        if (c.withdrawn) {
            EXPECT_TRUE(!row || row->deletedAt);
        } else {
            ASSERT_TRUE(row);
            EXPECT_TRUE(row->pinnedAt && !row->deletedAt) << "the cold pin stays, in memory and in its row";
        }
    }
}

TEST_F(BrowserViewModelPendingPins, AFailedBackgroundLoadLeavesItsPinColdAtOnce) {
    auto& vm = launch();
    const SiteNode node = showNode("https://fails.test/");
    // The engine's failures reach the view model through the navigation delegate.
    BrowserWebViewDelegate::Environment environment;
    environment.registry = registry.get();
    auto delegate = std::make_shared<BrowserWebViewDelegate>(std::move(environment));
    vm.connectNavigationFollowUps(*delegate);
    struct Case {
        const char* name;
        platform::WebViewError error;
        bool staysPending;
    };
    const std::vector<Case> cases = {
        {"host not found", {"g-resolver-error-quark", 1, "no such host", std::nullopt, false}, false},
        {"connection refused", {"g-io-error-quark", 39, "refused", std::nullopt, false}, false},
        {"cancelled by another navigation", {"WebKitNetworkError", 302, "cancelled", std::nullopt, true}, true},
        {"turned into a download", {"WebKitPolicyError", 102, "interrupted", std::nullopt, false}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        vm.pins().pending().openURLInBackground(*Url::parse("https://fails.test/" + std::to_string(++n)), *Url::parse("https://fails.test/"));
        const Uuid pending = vm.findSiteNodeById(node.id)->pages.back().id;
        const auto view = viewOf(pending);
        ASSERT_TRUE(view) << c.name;
        delegate->didFailNavigation(*view, c.error);
        scheduler.runUntilIdle();
        EXPECT_EQ(vm.pins().pending().pendingPinPageIds.get().count(pending) == 1, c.staysPending) << c.name;
        if (c.staysPending) continue;
        const auto page = pageById(pending);
        ASSERT_TRUE(page) << c.name;
        EXPECT_TRUE(page->pinnedAt && !page->deletedAt) << c.name << ": the pin stays";
        EXPECT_FALSE(page->boundWebViewId) << c.name << ": cold, no web view";
        EXPECT_FALSE(registry->pendingPinPageId(*view)) << c.name;
        const auto row = storedPage(pending);
        EXPECT_TRUE(row && row->pinnedAt) << c.name << ": written";
    }
}

TEST_F(BrowserViewModelPendingPins, ASettledPinTakesItsDocumentsTitleElseOneFromItsAddress) {
    auto& vm = launch();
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
        vm.pins().pending().openURLInBackground(link, *Url::parse("https://meta.test/"));
        const Uuid pin = vm.findSiteNodeById(node.id)->pages.back().id;
        const auto view = viewOf(pin);
        ASSERT_TRUE(view) << c.name;
        // The view shows the page (its load's own settling is another test's).
        fake(view)->setUrl(link);
        vm.pins().pending().resolvePendingPin(view, PendingPinOutcome::live);
        fake(view)->scriptResult = c.documentTitle;
        test::LogCapture log;
        platform::spawn(vm.pins().capturePinnedPageMetadata(view, link, node.id, pin));
        for (int step = 0; step < 200 && !log.count("Pin capture:"); ++step) scheduler.advance(0.25);
        EXPECT_EQ(pageById(pin)->title, c.expected) << c.name;
        EXPECT_EQ(vm.currentSiteNode.get()->pages.back().title, c.expected) << c.name << ": the site node on screen too";
        // The page's markup names no picture: none is cached, and the log names the host only.
        EXPECT_EQ(log.count("📌 Pin capture: no hero found for meta.test"), 1u) << c.name;
    }
}
