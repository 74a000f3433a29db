// Links opened in the background through the view model: the load rules, the probe that
// settles the pin's web view, and the failures the navigation delegate reports.

#include "BrowserViewModelFixture.h"

#include "Database/PageRepository.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/Pins/PinKeeper.h"

using namespace ombrel;
using test::BrowserViewModelTest;
using test::FakeWebView;

namespace {

// The tests play the engine's part by hand: they open a link, find the fake web view that loads it
// with viewOf, report an address, a finished load or a failure on it, and then step the scheduler
// so the view model can react.
class BrowserViewModelPendingPins : public BrowserViewModelTest {
protected:
    // The cast is unchecked, so it holds only while the fixture's engine hands out FakeWebView
    // objects.
    FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }

    /// A site node on screen, its web view showing its page.
    SiteNode showNode(const std::string& url) {
        // The node starts with one page, so after a link has been opened in the background the pin
        // is found at pages.back().
        const SiteNode node = addSiteNode("Shown " + url, {url});
        viewModel->currentSiteNode = *viewModel->findSiteNodeById(node.id);
        // This is a copy from before a pin was added. Tests look the node up again by its id to
        // see later pages.
        return node;
    }

    std::optional<Page> storedPage(const Uuid& pageId) {
        // Saving first makes the row match the graph as it stands now; a read without it could
        // miss a pin changed a moment ago.
        persist();
        return db::PageRepository(*database).findById(pageId);
    }

    // Reads the page in memory, the counterpart of storedPage, so a test can check that graph and
    // row agree.
    std::optional<Page> pageById(const Uuid& pageId) { return test::pageById(graph(), pageId); }

    /// The web view loading the pending pin.
    platform::WebViewPtr viewOf(const Uuid& pageId) { return test::pendingPinView(*engine, *registry, pageId); }
};

}  // namespace

TEST_F(BrowserViewModelPendingPins, WithoutASiteNodeOrForALocalFileNoPinIsMade) {
    auto& vm = launch();
    const auto before = engine->made.size();
    // No site node is on show yet, so there is nothing to hang a pin on.
    vm.pins().pending().openURLInBackground(*Url::parse("https://nowhere.test/"), *Url::parse("https://start.test/"));
    EXPECT_TRUE(vm.pins().pending().pendingPinPageIds.get().empty());
    EXPECT_FALSE(vm.pins().pinRevealRequest.get());
    EXPECT_EQ(engine->made.size(), before + 1) << "the link still loads in the background";

    const SiteNode node = showNode("https://files.test/");
    vm.pins().pending().openURLInBackground(*Url::parse("file:///etc/passwd"), *Url::parse("https://files.test/"));
    EXPECT_EQ(vm.findSiteNodeById(node.id)->pages.size(), 1u) << "a page never opens a local file";
    // The count has not moved since the first link: the refused file link makes no web view, not
    // even an unpinned one.
    EXPECT_EQ(engine->made.size(), before + 1);
    vm.pins().pending().openURLInBackground(*Url::parse("https://files.test/"), std::nullopt);
    EXPECT_EQ(engine->made.size(), before + 1) << "no page the click came from: nothing opens";
}

TEST_F(BrowserViewModelPendingPins, ABackgroundLoadSettlesIntoALivePinOffScreen) {
    auto& vm = launch();
    const SiteNode node = showNode("https://settle.test/");
    auto& pins = vm.pins().pending();
    pins.openURLInBackground(*Url::parse("https://settle.test/story"), *Url::parse("https://settle.test/"));
    // Keep the id rather than the page: findSiteNodeById is asked again below, after the load has
    // changed the record.
    const Uuid pending = vm.findSiteNodeById(node.id)->pages.back().id;
    auto view = viewOf(pending);
    ASSERT_TRUE(view);
    // The engine reports the address, then the end of the load.
    fake(view)->setUrl(*Url::parse("https://settle.test/story"));
    EXPECT_EQ(vm.probeWebView.get(), nullptr) << "a background load never takes the page viewer";
    fake(view)->finishLoad(*Url::parse("https://settle.test/story"));
    // At most 60 steps of 0.25 s, so 15 s of scheduler time. That is short of the 20 s after which
    // a pending pin goes cold, so leaving the loop early means the load settled, not that time ran
    // out.
    for (int step = 0; step < 60 && pins.pendingPinPageIds.get().count(pending); ++step) scheduler.advance(0.25);
    ASSERT_FALSE(pins.pendingPinPageIds.get().count(pending)) << "the settled load ends the pending pin";
    const auto page = vm.findSiteNodeById(node.id)->pages.back();
    EXPECT_EQ(page.id, pending);
    EXPECT_TRUE(vm.pins().isLivePin(page)) << "bound to the web view that loaded it";
    EXPECT_FALSE(page.deletedAt);
    // The node's own page and the pin make two; filing the settled load as a fresh page would make
    // three.
    EXPECT_EQ(vm.findSiteNodeById(node.id)->activePages().size(), 2u) << "no second page for the same link";
    EXPECT_EQ(vm.probeWebView.get(), nullptr);
    EXPECT_NE(registry->getActiveWebView(), view);
    EXPECT_EQ(vm.currentSiteNode.get()->id, node.id);
}

TEST_F(BrowserViewModelPendingPins, ALoadThatLandsOnAnotherSiteWithdrawsOnlyAPinStillPending) {
    auto& vm = launch();
    struct Case {
        const char* name;
        // Set against the 20 s limit: at 1 s the pin is still pending, at 21 s it has already gone
        // cold.
        double secondsBeforeLanding;
        bool withdrawn;
    };
    const std::vector<Case> cases = {
        {"still pending: withdrawn", 1.0, true},
        {"cold since its 20 s ran out: left a pin", 21.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two cases share a site, so the suffix gives each its own node address, /w or /c.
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
        // Waits on the view's own mark in the registry, for up to 80 steps or 20 s. The
        // pendingPinPageIds set would not do here, since in the 21 s case it has lost the pin
        // before the landing.
        for (int step = 0; step < 80 && registry->pendingPinPageId(*view); ++step) scheduler.advance(0.25);
        ASSERT_FALSE(registry->pendingPinPageId(*view)) << "the load was taken into the map";
        const auto page = pageById(pinId);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->deletedAt.has_value(), c.withdrawn);
        EXPECT_FALSE(vm.pins().pending().pendingPinPageIds.get().count(pinId));
        const auto row = storedPage(pinId);
        if (c.withdrawn) {
            // A withdrawn pin may have no row at all or a row marked deleted; both mean it will
            // not come back from the database.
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
    // Without this connection the failures reported to the delegate below would not reach the
    // pins.
    vm.followUps().connect(*delegate);
    struct Case {
        const char* name;
        platform::WebViewError error;
        bool staysPending;
    };
    // The first two errors mean the page cannot be loaded, so the wait ends. A cancelled load or
    // one that became a download says nothing against the address, so those pins stay pending.
    const std::vector<Case> cases = {
        {"host not found", {"g-resolver-error-quark", 1, "no such host", std::nullopt, false}, false},
        {"connection refused", {"g-io-error-quark", 39, "refused", std::nullopt, false}, false},
        {"cancelled by another navigation", {"WebKitNetworkError", 302, "cancelled", std::nullopt, true}, true},
        {"turned into a download", {"WebKitPolicyError", 102, "interrupted", std::nullopt, false}, true},
    };
    // One node serves all the cases, so the counter gives them separate addresses, /1 to /4, and
    // each pin is a page of its own.
    int n = 0;
    for (const auto& c : cases) {
        vm.pins().pending().openURLInBackground(*Url::parse("https://fails.test/" + std::to_string(++n)),
                                                *Url::parse("https://fails.test/"));
        const Uuid pending = vm.findSiteNodeById(node.id)->pages.back().id;
        const auto view = viewOf(pending);
        ASSERT_TRUE(view) << c.name;
        delegate->didFailNavigation(*view, c.error);
        // This does not use up the 20 s limit, as the last two cases are still pending afterwards.
        // A pin that goes cold here does so because of the failure.
        scheduler.runUntilIdle();
        EXPECT_EQ(vm.pins().pending().pendingPinPageIds.get().count(pending) == 1, c.staysPending) << c.name;
        if (c.staysPending) continue;
        const auto page = pageById(pending);
        ASSERT_TRUE(page) << c.name;
        EXPECT_TRUE(page->pinnedAt && !page->deletedAt) << c.name << ": the pin stays";
        // Going cold undoes both ties: the page forgets its web view, and the registry forgets
        // which pin the view was loading.
        EXPECT_FALSE(page->boundWebViewId) << c.name << ": cold, no web view";
        EXPECT_FALSE(registry->pendingPinPageId(*view)) << c.name;
        const auto row = storedPage(pending);
        EXPECT_TRUE(row && row->pinnedAt) << c.name << ": written";
    }
}
