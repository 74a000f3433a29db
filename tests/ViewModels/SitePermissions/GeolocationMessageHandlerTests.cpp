// The browser's answers to the pages' geolocation requests: who may ask, what the
// banner decides, and that every answer reaches only the view, page and site that asked.

#include "ViewModels/SitePermissions/GeolocationMessageHandler.h"

#include "Platform/DefaultsStore.h"
#include "Services/SitePermissionStore.h"
#include "Support/FakeLocationSource.h"
#include "Support/FakeWebView.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"
#include "ViewModels/SitePermissions/SitePermissionQueue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

// Puts the real store, queue, location service and handler over a fake location source and fake
// web views. A test chooses the page on show by assigning foreground, sends requests with ask()
// and delivers fixes with report(). The defaults, store and queue each take a reference to the
// member above them, so their declaration order matters.
class GeolocationHandlerTest : public test::MainSchedulerTest {
protected:
    test::TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    SitePermissionStore store{defaults};
    SitePermissionQueue queue{store};
    // Points into the fake that the service owns, so it is valid only from SetUp until the service
    // is reset.
    test::FakeLocationSource* source = nullptr;
    std::unique_ptr<GeolocationService> service;
    std::unique_ptr<GeolocationMessageHandler> handler;
    platform::WebViewPtr foreground;

    void SetUp() override {
        MainSchedulerTest::SetUp();
        auto fake = std::make_unique<test::FakeLocationSource>();
        // The pointer has to be taken before the move below, which leaves fake empty.
        source = fake.get();
        service = std::make_unique<GeolocationService>(std::move(fake));
        // The host callback reads foreground when it is called, so a later assignment takes effect
        // without a new handler.
        handler = std::make_unique<GeolocationMessageHandler>(
            GeolocationMessageHandler::Host{[this] { return foreground; }}, store, queue, *service);
    }
    void TearDown() override {
        // The handler was built on a reference to the service, so it goes first, and both go
        // before the base fixture's own teardown.
        handler.reset();
        service.reset();
        MainSchedulerTest::TearDown();
    }

    std::shared_ptr<test::FakeWebView> page(const std::string& address) {
        auto view = std::make_shared<test::FakeWebView>();
        view->setUrl(Url::parse(address));
        return view;
    }
    // Sends the host of the view's current address along with the message, or an empty host if it
    // has none. The scheduler is then run until idle, so a test can look at the scripts straight
    // away.
    void ask(test::FakeWebView& view, const std::string& action, const std::string& id) {
        const auto url = view.url();
        handler->handle({{"action", action}, {"requestId", id}}, url ? url->host().value_or("") : "", view);
        scheduler.runUntilIdle();
    }
    // Also drains the scheduler, so answers caused by the fix are in place when it returns.
    void report(const platform::LocationFix& fix) {
        source->report(fix);
        scheduler.runUntilIdle();
    }
    // Counts position answers whatever their request id.
    static std::size_t positions(const test::FakeWebView& view) { return view.scriptsContaining(".position("); }
};

}  // namespace

// The rules in front of the location work, for a page with a stored decision or none.
TEST_F(GeolocationHandlerTest, AnswersByTheForegroundRuleAndTheStoredDecision) {
    // A null answerContains means that no script at all may have run. The permission query is
    // answered even from behind, unlike the two requests for a position.
    const struct {
        const char* name;
        std::optional<SitePermissionDecision> stored;
        bool inForeground;
        const char* action;
        const char* answerContains;
        bool banner;
    } cases[] = {
        {"granted, on show", SitePermissionDecision::granted, true, "getCurrentPosition", ".position(\"g1\"", false},
        {"denied, on show", SitePermissionDecision::denied, true, "getCurrentPosition", "User denied Geolocation", false},
        {"granted, behind", SitePermissionDecision::granted, false, "getCurrentPosition",
         "Page is not in the foreground", false},
        {"none, behind", std::nullopt, false, "startWatch", "Page is not in the foreground", false},
        {"none, on show", std::nullopt, true, "getCurrentPosition", nullptr, true},
        {"query, behind", SitePermissionDecision::granted, false, "queryPermission", ".permission(\"g1\", \"granted\")",
         false},
        {"query, none", std::nullopt, true, "queryPermission", ".permission(\"g1\", \"prompt\")", false},
    };
    for (const auto& c : cases) {
        store.remove("maps.example", SitePermissionCapability::geolocation());
        if (c.stored) store.set(*c.stored, "maps.example", SitePermissionCapability::geolocation());
        auto view = page("https://www.maps.example/");
        foreground = c.inForeground ? view : page("https://other.example/");
        ask(*view, c.action, "g1");
        // A fix is delivered in every case, including those that should get none. A position sent
        // to a denied or background page would then show up as an extra or a wrong script.
        report(test::FakeLocationSource::fixAt(1, 2));
        if (c.answerContains) {
            ASSERT_EQ(view->evaluatedScripts.size(), 1u) << c.name;
            EXPECT_NE(view->evaluatedScripts[0].find(c.answerContains), std::string::npos)
                << c.name << ": " << view->evaluatedScripts[0];
            // With a start position of 0, rfind returns 0 only if the script begins with this
            // text, so the host check must come before anything else in it.
            EXPECT_EQ(view->evaluatedScripts[0].rfind("if (window.location.hostname === \"www.maps.example\")", 0), 0u)
                << c.name << ": the answer runs only on the site that asked";
        } else {
            EXPECT_TRUE(view->evaluatedScripts.empty()) << c.name;
        }
        EXPECT_EQ(queue.pending().has_value(), c.banner) << c.name;
        // Dismisses the banner without storing a decision, so the next row starts with an empty
        // queue. Closing the view then ends whatever requests it still holds.
        if (queue.pending()) queue.resolve(std::nullopt);
        handler->webViewClosed(*view);
    }
}

TEST_F(GeolocationHandlerTest, TheBannersAnswerReachesThePageThatAsked) {
    auto view = page("https://maps.example/");
    foreground = view;
    ask(*view, "getCurrentPosition", "g1");
    ask(*view, "startWatch", "w2");
    ASSERT_TRUE(queue.pending());
    EXPECT_TRUE(queue.queued().empty()) << "both requests share one banner";
    // A single answer releases both waiting requests, and the one fix that follows is delivered to
    // the one-shot and to the watch.
    queue.resolve(SitePermissionDecision::granted);
    report(test::FakeLocationSource::fixAt(48.5, 2.25));
    EXPECT_EQ(view->scriptsContaining(".position(\"g1\""), 1u);
    EXPECT_EQ(view->scriptsContaining(".position(\"w2\""), 1u);

    auto blocked = page("https://spy.example/");
    foreground = blocked;
    // Repeats the id "g1" from a different site, where the earlier grant must not count.
    ask(*blocked, "getCurrentPosition", "g1");
    queue.resolve(SitePermissionDecision::denied);
    report(test::FakeLocationSource::fixAt(48.5, 2.25));
    EXPECT_EQ(positions(*blocked), 0u);
    EXPECT_EQ(blocked->scriptsContaining("User denied Geolocation"), 1u);
}

// Two pages that happen to use the same id: one's clearWatch must not end the other's
// watch, and one's fixes go to it alone.
TEST_F(GeolocationHandlerTest, RequestIdsAreQualifiedByViewAndSite) {
    store.set(SitePermissionDecision::granted, "maps.example", SitePermissionCapability::geolocation());
    store.set(SitePermissionDecision::granted, "spy.example", SitePermissionCapability::geolocation());
    auto maps = page("https://maps.example/");
    auto spy = page("https://spy.example/");
    foreground = maps;
    ask(*maps, "startWatch", "w1_1");
    foreground = spy;
    ask(*spy, "startWatch", "w1_1");
    // Clears the id both pages use, but from the second page. Of the two watches only the one from
    // the first page may remain.
    ask(*spy, "clearWatch", "w1_1");
    EXPECT_EQ(handler->activeWatchCount(), 1u);

    report(test::FakeLocationSource::fixAt(10, 20));
    EXPECT_EQ(positions(*maps), 1u) << "the first page's watch still runs";
    EXPECT_EQ(positions(*spy), 0u);
}

// A page that leaves (navigates or closes) ends its watch; the next site shown in the
// same view never receives the position the first one asked for.
TEST_F(GeolocationHandlerTest, APagesWatchesEndWhenItNavigatesAndTheNextSiteGetsNothing) {
    store.set(SitePermissionDecision::granted, "maps.example", SitePermissionCapability::geolocation());
    auto view = page("https://maps.example/");
    foreground = view;
    ask(*view, "startWatch", "w1");
    ask(*view, "getCurrentPosition", "g2");
    EXPECT_TRUE(source->updating);

    // Called while the view still has its old address, as when a navigation begins. It drops both
    // the watch and the one-shot, so the source has no reason to keep updating.
    handler->pageLeft(*view);
    view->setUrl(Url::parse("https://spy.example/"));
    EXPECT_FALSE(source->updating) << "no watch is left";
    report(test::FakeLocationSource::fixAt(10, 20));
    EXPECT_EQ(positions(*view), 0u);
    // Goes one second past the backstop. A one-shot that had survived pageLeft would report its
    // timeout to the new site here.
    scheduler.advance(GeolocationMessageHandler::kOneShotBackstopSeconds + 1);
    EXPECT_EQ(view->scriptsContaining("Timed out"), 0u);

    // An answer already under way when the view moved on finds another site there.
    foreground = view;
    view->setUrl(Url::parse("https://maps.example/"));
    ask(*view, "getCurrentPosition", "g3");
    // The address changes without pageLeft, so the request is still held when the fix comes. The
    // count of zero below means the script was not even handed to the view, since the fake would
    // have recorded it.
    view->setUrl(Url::parse("https://spy.example/"));
    report(test::FakeLocationSource::fixAt(10, 20));
    EXPECT_EQ(positions(*view), 0u);
}

TEST_F(GeolocationHandlerTest, AOneShotWithoutAFixTimesOutOnceAndARevokedWatchEnds) {
    store.set(SitePermissionDecision::granted, "maps.example", SitePermissionCapability::geolocation());
    auto view = page("https://maps.example/");
    foreground = view;
    ask(*view, "getCurrentPosition", "g1");
    // Reaching the backstop exactly is enough for the timeout to fire.
    scheduler.advance(GeolocationMessageHandler::kOneShotBackstopSeconds);
    EXPECT_EQ(view->scriptsContaining("Timed out waiting for a location fix"), 1u);
    report(test::FakeLocationSource::fixAt(1, 1));
    EXPECT_EQ(positions(*view), 0u) << "the late fix is dropped";

    // A new watch starts with the latest fix, then hears each new one.
    ask(*view, "startWatch", "w2");
    // No fix was reported since the watch began. This first position is the fix that came too late
    // for the one-shot, kept as the latest one; the next report brings the count to 2.
    EXPECT_EQ(view->scriptsContaining(".position(\"w2\""), 1u);
    report(test::FakeLocationSource::fixAt(1, 1));
    EXPECT_EQ(view->scriptsContaining(".position(\"w2\""), 2u);
    // Removing the decision sends nothing by itself in this test. The fix reported next finds no
    // grant, so the page gets an error in place of a position and the source stops.
    store.remove("maps.example", SitePermissionCapability::geolocation());
    report(test::FakeLocationSource::fixAt(1, 1));
    EXPECT_EQ(view->scriptsContaining("Permission revoked"), 1u);
    EXPECT_FALSE(source->updating);
}
