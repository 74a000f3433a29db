/*
 * Runs the view model on a database with two maps and checks that each map keeps a website session
 * of its own: which data store new web views get, which history is on show, and where a page is
 * filed after a switch. Tests switch maps by posting the menu's notification, which changes the
 * current map at once and leaves the page to be opened when the scheduler next runs. Web views and
 * data stores are fakes, so a view's session is told by comparing its data store identifier with
 * the one in the map's row.
 */
#include "BrowserViewModelFixture.h"

#include "Platform/NotificationCenter.h"
#include "ViewModels/Intake/ExternalURLIntake.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelMaps : public BrowserViewModelTest {
protected:
    /// A database with a second map "Work", then a launch.
    BrowserViewModel& launchWithTwoMaps() {
        // The first launch is dropped before Work is inserted, so that the second one reads both
        // maps from the database. No data store id is set here; the first test asserts that the
        // two maps' ids differ before it builds on that.
        launch();
        viewModel.reset();
        Map work;
        work.name = "Work";
        workId = db::MapRepository(*database).insert(work);
        return launch();
    }

    // Takes the way of the menu itself, so a launched view model has to be there to receive the
    // post.
    void chooseInMapsMenu(std::int64_t mapId) {
        platform::NotificationCenter::defaultCenter().post(MapMenuState::kSwitchToMapNotification, {{"mapId", mapId}});
    }

    // Reads the row afresh at each call. The map must exist, since the result of the lookup is
    // used unchecked.
    std::optional<Uuid> storeIdOf(std::int64_t mapId) { return db::MapRepository(*database).findById(mapId)->dataStoreId; }
    // Empty when there is no shared configuration, when it has no data store, or when that store
    // has no identifier.
    std::optional<Uuid> sharedStoreId() {
        const auto& configuration = WebViewFactory::shared().sharedConfiguration;
        return configuration && configuration->dataStore ? configuration->dataStore->identifier() : std::nullopt;
    }

    std::int64_t workId = 0;
};

}  // namespace

TEST_F(BrowserViewModelMaps, TheMapsMenuSwitchesTheMapAndTheWebsiteDataOfNewWebViews) {
    auto& vm = launchWithTwoMaps();
    ASSERT_NE(storeIdOf(1), storeIdOf(workId));
    EXPECT_EQ(sharedStoreId(), storeIdOf(1));
    // Made before the switch and kept, to show below that the switch affects only web views made
    // after it.
    auto before = WebViewFactory::shared().makeWebView(nullptr);

    chooseInMapsMenu(workId);
    EXPECT_EQ(graph().currentMapId.get(), workId);
    EXPECT_EQ(sharedStoreId(), storeIdOf(workId));
    EXPECT_EQ(WebViewFactory::shared().makeWebView(nullptr)->dataStore()->identifier(), storeIdOf(workId));
    EXPECT_EQ(before->dataStore()->identifier(), storeIdOf(1)) << "a web view keeps the session it was made in";
    EXPECT_FALSE(vm.currentSiteNode.get());
    // The switch counts as restoring until the queue has run, even though Work has no visit to
    // reopen.
    EXPECT_TRUE(vm.maps().isRestoringMapSwitch());
    scheduler.runUntilIdle();
    EXPECT_FALSE(vm.maps().isRestoringMapSwitch());

    // The store of a map is one object for the run.
    const Map work = *db::MapRepository(*database).findById(workId);
    EXPECT_EQ(MapDataStores::of(work), MapDataStores::of(work));
    EXPECT_EQ(vm.maps().currentMapDataStore(), MapDataStores::of(work));

    // A menu post without a usable map id changes nothing.
    chooseInMapsMenu(999);
    // The id 999 belongs to no map, and here the id is text where a number is expected; both posts
    // leave Work on show.
    platform::NotificationCenter::defaultCenter().post(MapMenuState::kSwitchToMapNotification, {{"mapId", "two"}});
    EXPECT_EQ(graph().currentMapId.get(), workId);
}

TEST_F(BrowserViewModelMaps, SwitchingBackReopensTheMapsLastVisitInItsOwnSession) {
    auto& vm = launchWithTwoMaps();
    const SiteNode home = addSiteNode("Home", {"https://home.test/a"});
    visit(home);
    chooseInMapsMenu(workId);
    scheduler.runUntilIdle();

    chooseInMapsMenu(Map::kDefaultMapId);
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(vm.currentSiteNode.get()->id, home.id);
    // The current node and the place to scroll to are set within the switch itself, before any
    // queued work runs.
    EXPECT_EQ(vm.scrollToSiteNodeId.get(), home.id);
    EXPECT_FALSE(registry->getActiveWebView()) << "the page opens on the next turn";
    scheduler.runUntilIdle();
    auto active = registry->getActiveWebView();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->dataStore()->identifier(), storeIdOf(1));
    EXPECT_EQ(static_cast<test::FakeWebView*>(active.get())->loadedUrls.back(), "https://home.test/a");
    EXPECT_FALSE(vm.maps().isRestoringMapSwitch());
}

TEST_F(BrowserViewModelMaps, APooledProbeFromTheMapLeftBehindIsNotReusedInTheNewMap) {
    auto& vm = launchWithTwoMaps();
    // The probe finishes loading the very address that is asked for again after the switch. Only
    // the change of map can then rule out its reuse.
    vm.loader().loadURL("https://shop.test/cart", true);
    auto first = vm.probeWebView.get();
    ASSERT_TRUE(first);
    static_cast<test::FakeWebView*>(first.get())->finishLoad(*Url::parse("https://shop.test/cart"));
    EXPECT_EQ(first->dataStore()->identifier(), storeIdOf(1));

    chooseInMapsMenu(workId);
    scheduler.runUntilIdle();
    vm.loader().loadURL("https://shop.test/cart", true);
    auto second = vm.probeWebView.get();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->dataStore()->identifier(), storeIdOf(workId));
    // The registry gives no id for a view it does not hold.
    EXPECT_FALSE(registry->getWebViewId(*first)) << "the other map's view left the pool";
}

namespace {

/// Each way a probe is started for an address.
struct ProbeEntry {
    const char* name;
    // Starts the probe. `onShow` is the view that a click or a redirect comes from; an address
    // from outside has no such view and ignores it.
    std::function<void(BrowserViewModel&, const Url&, const platform::WebViewPtr& onShow)> start;
};

const ProbeEntry kProbeEntries[] = {
    {"AnAddressFromOutside", [](BrowserViewModel& vm, const Url& u, const auto&) { vm.externalURLs().open(u); }},
    {"AClickToAnotherSite", [](BrowserViewModel& vm, const Url& u, const auto& from) {
         vm.followUps().loadCrossDomainClickInProbe(u, from);
     }},
    {"AnInterceptedRedirect", [](BrowserViewModel& vm, const Url& u, const auto& from) {
         vm.followUps().reprobeInterceptedRedirect(from, u, ProbeNavigationInfo{});
     }},
    {"ARedirectAfterSettling", [](BrowserViewModel& vm, const Url& u, const auto& from) {
         vm.followUps().reprobeSettledRedirect(from, u);
     }},
};

class BrowserViewModelMapsProbeEntry : public BrowserViewModelMaps,
                                       public ::testing::WithParamInterface<ProbeEntry> {};

}  // namespace

TEST_P(BrowserViewModelMapsProbeEntry, NeverReusesAPooledViewOfTheMapLeftBehind) {
    const Url target = *Url::parse("https://shop.test/cart");
    auto& vm = launchWithTwoMaps();
    // Leaves a finished view of the target address in map 1's session, the one that would be
    // picked if the pool were searched by address alone.
    vm.loader().loadURL(target.absoluteString(), true);
    auto left = vm.probeWebView.get();
    ASSERT_TRUE(left);
    static_cast<test::FakeWebView*>(left.get())->finishLoad(target);
    ASSERT_EQ(left->dataStore()->identifier(), storeIdOf(1));

    chooseInMapsMenu(workId);
    scheduler.runUntilIdle();
    // Three of the four ways start from a view on screen, so Work needs a page of its own on show,
    // loaded in Work's session.
    const SiteNode office = addSiteNode("Office", {"https://office.test/"});
    vm.activation().activateExistingNode(office.pages[0].url, office, std::nullopt);
    const auto onShow = registry->getActiveWebView();
    ASSERT_TRUE(onShow);
    ASSERT_EQ(onShow->dataStore()->identifier(), storeIdOf(workId));

    GetParam().start(vm, target, onShow);
    scheduler.runUntilIdle();
    EXPECT_FALSE(registry->getWebViewId(*left)) << "map 1's view left the pool";
    // The address loads in a view of the map on screen.
    std::shared_ptr<test::FakeWebView> loading;
    // The engine keeps weak pointers, so views already gone are skipped. `left` has loaded the
    // same address too and is excluded, or it could be taken for the new one; if several views
    // match, the last one found is kept.
    for (const auto& weak : engine->made)
        if (auto view = weak.lock())
            for (const auto& loaded : view->loadedUrls)
                if (loaded == target.absoluteString() && view != left) loading = view;
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->dataStore()->identifier(), storeIdOf(workId));
}

// Each test carries the name of its entry, so a failure tells which way of starting a probe broke.
INSTANTIATE_TEST_SUITE_P(EveryProbeEntry, BrowserViewModelMapsProbeEntry, ::testing::ValuesIn(kProbeEntries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserViewModelMaps, TheLaunchCookieCleanUpRunsOnTheSessionOfEveryMap) {
    auto& vm = launchWithTwoMaps();
    const platform::StoredCookie accepted{"cookie_consent", "accepted", "shop.test", "/"};
    const platform::StoredCookie refused{"cookie_consent", "rejected", "news.test", "/"};
    std::vector<std::shared_ptr<test::FakeWebsiteDataStore>> jars;
    for (const auto mapId : {Map::kDefaultMapId, workId}) {
        // MapDataStores hands out the same object for a map during the run, so the cookies put in
        // here are those the clean-up will meet.
        auto jar = std::dynamic_pointer_cast<test::FakeWebsiteDataStore>(
            MapDataStores::of(*db::MapRepository(*database).findById(mapId)));
        ASSERT_TRUE(jar);
        jar->cookies = {accepted, refused};
        jars.push_back(jar);
    }
    // The engine's default store belongs to neither map; its accepted cookie has to survive.
    auto unused = std::dynamic_pointer_cast<test::FakeWebsiteDataStore>(engine->defaultDataStore());
    unused->cookies = {accepted};

    BrowserWebViewDelegate::Environment environment;
    environment.registry = registry.get();
    auto delegate = std::make_shared<BrowserWebViewDelegate>(std::move(environment));
    // The stores are asked for through a callable that holds `vm` by reference, so the view model
    // has to outlive the scheduled clean-up. The clock is moved on right after this, within the
    // test.
    delegate->scheduleLaunchCookieCleanup([&vm] { return vm.maps().dataStoresOfAllMaps(); });
    scheduler.advance(3.0);
    scheduler.runUntilIdle();

    // Each map's session keeps only the refusal; the session no map browses in is not the one cleaned.
    for (const auto& jar : jars) {
        ASSERT_EQ(jar->cookies.size(), 1u);
        EXPECT_EQ(jar->cookies[0].value, "rejected");
    }
    EXPECT_EQ(unused->cookies.size(), 1u);
}

TEST_F(BrowserViewModelMaps, AnAddressFromOutsideIsFiledInTheMapWhoseSessionLoadedIt) {
    auto& vm = launchWithTwoMaps();
    vm.probes().install();
    const Url address = *Url::parse("https://fresh.test/start");
    vm.externalURLs().open(address);
    scheduler.runUntilIdle();
    auto probe = std::dynamic_pointer_cast<test::FakeWebView>(vm.probeWebView.get());
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->dataStore()->identifier(), storeIdOf(1));

    // The user switches to Work while the page is still coming in.
    chooseInMapsMenu(workId);
    scheduler.runUntilIdle();
    // The load ends only after the switch, so the map on show (Work) and the map whose session
    // loaded the page (the default one) differ when it is filed.
    probe->setUrl(address);
    probe->finishLoad(address);
    // Waits at most 30 steps of 0.1 seconds, 3 seconds on the manual clock, and stops as soon as
    // the probe is done. The check after the loop catches a probe that is still running at that
    // limit.
    for (int i = 0; i < 30 && vm.externalURLs().isProbing.get(); ++i) {
        scheduler.advance(0.1);
        scheduler.runUntilIdle();
    }
    EXPECT_FALSE(vm.externalURLs().isProbing.get());

    // Wherever the page is filed, it is in the map whose cookies it was loaded with.
    for (const auto& branch : graph().branches())
        for (const auto& node : branch.siteNodes)
            for (const auto& page : node.pages)
                if (page.url.matchesForPageIdentity(address)) {
                    EXPECT_EQ(branch.mapId, Map::kDefaultMapId);
                    // Null when the page has no web view bound to it or the registry no longer
                    // holds that view; the session is compared only when there is one.
                    const auto bound = page.boundWebViewId ? registry->getWebView(*page.boundWebViewId) : nullptr;
                    if (bound) {
                        EXPECT_EQ(bound->dataStore()->identifier(), storeIdOf(branch.mapId));
                    }
                }
}

// Back and Forward follow the map on show: a switch to a map with no visits leaves no
// way back, and the way back returns with the map that has them.
TEST_F(BrowserViewModelMaps, BackAndForwardFollowTheMapOnShow) {
    auto& vm = launchWithTwoMaps();
    // Two visits are needed: the second gives Back an earlier one to return to.
    visit(addSiteNode("First", {"https://first.test/"}));
    visit(addSiteNode("Second", {"https://second.test/"}));
    ASSERT_TRUE(vm.historyNavigator().canNavigateBack.get());

    chooseInMapsMenu(workId);
    // Read before the queue runs: the value has to follow the map within the switch, not a turn
    // later.
    EXPECT_FALSE(vm.historyNavigator().canNavigateBack.get()) << "the other map has no visits";
    scheduler.runUntilIdle();
    chooseInMapsMenu(Map::kDefaultMapId);
    EXPECT_TRUE(vm.historyNavigator().canNavigateBack.get());
}
