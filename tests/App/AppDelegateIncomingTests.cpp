/*
 * Feeds the delegate links and files as the desktop would hand them over, and checks what is
 * posted, how often the app comes forward and what is logged. The fixture launches the delegate
 * with one adopted window and records three notifications in the order they arrive. Links given as
 * URL events are posted during the call, while ordinary documents wait for the scheduler, so
 * several tests check the counts before and after running it. The default-browser test swaps in a
 * registry kept in memory.
 */
#include "App/AppDelegateTestSupport.h"
#include "App/AppNotifications.h"
#include "App/IncomingLinks.h"
#include "Platform/DefaultBrowserRegistry.h"
#include "Platform/Notification.h"
#include "Sharing/ShareNotifications.h"

#include <gtest/gtest.h>

#include <map>

using namespace ombrel;
using namespace ombrel::app;

namespace {

class AppDelegateIncoming : public test::AppDelegateTest {
protected:
    void SetUp() override {
        AppDelegateTest::SetUp();
        launch();
        window = fakePlatform.addWindow(1);
        delegate->adoptContentWindow(window);
        scheduler.runUntilIdle();
        // Launch and adoption may raise the window themselves; from here the count belongs to the
        // test.
        window->broughtToFront = 0;
    }
    std::shared_ptr<test::FakeWindow> window;
    test::NotificationRecorder posts{
        {notifications::openURL, notifications::ombrelOpenShareFile, notifications::ombrelOpenShareURL}};
};

// The cast throws when the notification carries no Url, so a wrong object fails the test.
std::string objectUrl(const platform::Notification& n) { return std::any_cast<Url>(n.object).absoluteString(); }

// Keeps one handler per scheme in a map. A refused change returns false and leaves the map as it
// was, and a scheme without an entry has no handler.
class FakeRegistry final : public platform::DefaultBrowserRegistry {
public:
    std::optional<std::string> defaultHandlerForScheme(const std::string& scheme) const override {
        auto it = handlers.find(scheme);
        if (it == handlers.end()) return std::nullopt;
        return it->second;
    }
    bool setDefaultHandlerForScheme(const std::string& scheme, const std::string& desktopId) override {
        if (refuses) return false;
        handlers[scheme] = desktopId;
        return true;
    }
    std::map<std::string, std::string> handlers;
    /// The desktop turns every change down (a settings file it cannot write).
    bool refuses = false;
};

}  // namespace

TEST_F(AppDelegateIncoming, OpenDocumentsRoutesShareFilesAtOnceAndOtherFilesOnTheNextTurn) {
    delegate->handleOpenDocuments({"file:///tmp/a.ombrelshare", "file:///tmp/page.html\n", "/tmp/b.ombrelshare"});
    EXPECT_EQ(posts.count(notifications::ombrelOpenShareFile), 2u);
    EXPECT_EQ(posts.count(notifications::openURL), 0u);
    // All three items have brought the app forward already, though the page itself is not posted
    // until the next turn.
    EXPECT_EQ(fakePlatform.activations, 3);
    EXPECT_EQ(window->broughtToFront, 3);
    scheduler.runUntilIdle();
    ASSERT_EQ(posts.count(notifications::openURL), 1u);
    // The line break at the end of the page's item is gone.
    EXPECT_EQ(posts.posts.back().userInfo["url"], "file:///tmp/page.html");
    // The second share file came as a plain path and is posted as a file URL.
    EXPECT_EQ(objectUrl(posts.posts[1]), "file:///tmp/b.ombrelshare");
}

TEST_F(AppDelegateIncoming, OpenDocumentsSkipsUnreadableItemsAndReportsAnEmptyEvent) {
    delegate->handleOpenDocuments({});
    scheduler.runUntilIdle();
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_EQ(fakePlatform.activations, 0) << "an empty event brings nothing forward";
    // The length is given because the text starts with a NUL, at which a plain literal would end.
    delegate->handleOpenDocuments({std::string("\0\n", 2), "file:///tmp/x.html"});
    scheduler.runUntilIdle();
    ASSERT_EQ(posts.count(notifications::openURL), 1u);
    EXPECT_EQ(posts.posts[0].userInfo["url"], "file:///tmp/x.html");
    EXPECT_EQ(fakePlatform.activations, 1) << "only the readable item brings the window forward";
}

TEST_F(AppDelegateIncoming, LinkEventsRouteShareLinksAndPostOpenURLAtOnce) {
    delegate->handleURLEvent(std::string("ombrel://share/abc123"));
    // Nothing has run the scheduler yet, so the post was made within the call itself.
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(posts.posts[0].name, notifications::ombrelOpenShareURL);
    EXPECT_EQ(objectUrl(posts.posts[0]), "https://share.ombrel.app/s/abc123");

    delegate->handleURLEvent(std::string("https://example.com/a"));
    ASSERT_EQ(posts.posts.size(), 2u);
    EXPECT_EQ(posts.posts[1].userInfo["url"], "https://example.com/a");
    EXPECT_EQ(fakePlatform.activations, 2);

    // Neither a missing link nor text that does not parse adds to the two posts and two
    // activations above.
    delegate->handleURLEvent(std::nullopt);
    delegate->handleURLEvent(std::string("not a url"));
    scheduler.runUntilIdle();
    EXPECT_EQ(posts.posts.size(), 2u);
    EXPECT_EQ(fakePlatform.activations, 2) << "an event without a link brings nothing forward";
}

TEST_F(AppDelegateIncoming, OtherSchemesAndUnsafeShareIdsOpenNothing) {
    for (const char* link : {"javascript:alert(document.cookie)", "mailto:a@b.c", "data:text/html,hi",
                             "ombrel://share/", "ombrel://Share/abc", "ombrel://share/..%2Fsecret", "ombrel://share/a/b"})
        delegate->handleURLEvent(std::string(link));
    delegate->handleOpenDocuments({"ftp://example.com/file"});
    scheduler.runUntilIdle();
    EXPECT_TRUE(posts.posts.empty());
    // Seven link events and one document make eight refused items; two are dropped as share links
    // without this line, which leaves six.
    EXPECT_EQ(log.count("Refusing to open a \""), 6u);
    // Two of them are share links with ids that are not plain tokens: taken, and dropped.
    std::size_t dropped = 0;
    // Asks the router directly, because the log count alone does not show that the other two were
    // recognised as share links.
    for (const char* link :
         {"ombrel://share/", "ombrel://Share/abc", "ombrel://share/..%2Fsecret", "ombrel://share/a/b"})
        if (const auto url = Url::parse(link); url && routeIncomingLink(*url).route == IncomingRoute::droppedShareLink)
            ++dropped;
    EXPECT_EQ(dropped, 2u);
}

TEST_F(AppDelegateIncoming, DefaultBrowserStatusFollowsTheHttpsHandler) {
    FakeRegistry registry;
    platform::DefaultBrowserRegistry::setStandardForTesting(&registry);
    // Handling http alone is not enough: https has no handler yet, so the app does not count as
    // the default.
    registry.handlers["http"] = "app.ombrel.Ombrel.desktop";
    EXPECT_FALSE(AppDelegate::isDefaultBrowser());
    EXPECT_TRUE(AppDelegate::shouldShowDefaultBrowserPrompt());

    defaults.set("SuppressDefaultBrowserPrompt", true);
    EXPECT_FALSE(AppDelegate::shouldShowDefaultBrowserPrompt());

    defaults.remove("SuppressDefaultBrowserPrompt");
    registry.handlers.clear();
    // A desktop that turns the change down is reported, never logged as done.
    registry.refuses = true;
    const auto refused = AppDelegate::setAsDefaultBrowser();
    // Both schemes are listed, so a refusal of the first does not stop the second from being
    // tried.
    EXPECT_EQ(refused.refusedSchemes, (std::vector<std::string>{"http", "https"}));
    EXPECT_FALSE(refused.accepted());
    EXPECT_TRUE(registry.handlers.empty());
    EXPECT_TRUE(AppDelegate::shouldShowDefaultBrowserPrompt()) << "still not the default: offered again";

    registry.refuses = false;
    EXPECT_TRUE(AppDelegate::setAsDefaultBrowser().accepted());
    EXPECT_EQ(registry.handlers["http"], "app.ombrel.Ombrel.desktop");
    EXPECT_EQ(registry.handlers["https"], "app.ombrel.Ombrel.desktop");
    // With the suppression off, the prompt can stay away only because the app is now the default.
    defaults.set("SuppressDefaultBrowserPrompt", false);
    EXPECT_TRUE(AppDelegate::isDefaultBrowser());
    EXPECT_FALSE(AppDelegate::shouldShowDefaultBrowserPrompt());
    // The registry is a local of this test, so the standard one must not go on pointing at it.
    platform::DefaultBrowserRegistry::setStandardForTesting(nullptr);
}

// Log lines about links from outside name the origin and path, never the query or
// fragment (which can carry tokens and searches); the page still gets the whole link.
TEST_F(AppDelegateIncoming, IncomingLinkLogLinesLeaveOutQueriesAndFragments) {
    // One link goes through each entrance, as an event and as a document, since both write log
    // lines.
    delegate->handleURLEvent(std::string("https://example.com/a?token=s3cret#frag"));
    delegate->handleOpenDocuments({"https://example.com/b?q=private+search"});
    scheduler.runUntilIdle();
    ASSERT_EQ(posts.count(notifications::openURL), 2u);
    EXPECT_EQ(posts.posts[0].userInfo["url"], "https://example.com/a?token=s3cret#frag");
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("private"), std::string::npos) << line;
    }
    EXPECT_TRUE(log.contains("🔗 Received URL to open: https://example.com/a"));
}

TEST_F(AppDelegateIncoming, OverlongLinksFromOutsideOpenNothing) {
    // The prefix is 20 bytes long, so the link is 20 bytes over the limit.
    const std::string huge = "https://example.com/" + std::string(kMaxIncomingLinkBytes, 'a');
    delegate->handleURLEvent(huge);
    delegate->handleOpenDocuments({huge});
    scheduler.runUntilIdle();
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_TRUE(log.contains("longer than 32768 bytes"));
    // A refused link must not fill the log either: each line stays under 1000 bytes, and a failure
    // prints just its first 200.
    for (const auto& line : log.lines()) EXPECT_LT(line.size(), 1000u) << line.substr(0, 200);
}
