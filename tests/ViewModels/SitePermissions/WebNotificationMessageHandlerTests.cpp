// The browser's answers to a page's `Notification`: its permission from the site's
// decision or the banner (raised only by the page on show), and which notifications
// it may show and take down.

#include "ViewModels/SitePermissions/WebNotificationMessageHandler.h"

#include "Platform/DefaultsStore.h"
#include "Services/SitePermissionStore.h"
#include "Services/WebNotificationService.h"
#include "Support/FakeWebView.h"
#include "Support/RecordingDesktopNotifications.h"
#include "Support/TempDir.h"
#include "ViewModels/SitePermissions/SitePermissionQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

// Runs the real store, queue, service and handler against a recording desktop and fake web views.
// There is no scheduler: replies are expected as soon as send() returns. Tests steer it through
// foreground, for who may raise a banner, and clock, for the rate cap.
class NotificationHandlerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    SitePermissionStore store{defaults};
    SitePermissionQueue queue{store};
    // Owned by the service after SetUp; the tests only read from it what was shown, withdrawn or
    // asked for.
    test::RecordingDesktopNotifications* desktop = nullptr;
    std::unique_ptr<WebNotificationService> service;
    // Declared after the service, the queue and the store it refers to, so it is destroyed before
    // them and no teardown is needed.
    std::unique_ptr<WebNotificationMessageHandler> handler;
    platform::WebViewPtr foreground;
    // Keyed by the view's address in memory without keeping the view alive. A view that page() did
    // not make has no id, and the host then answers with none.
    std::map<const platform::WebView*, Uuid> ids;
    // Moved by hand and read afresh on each call of the host's now. The tests depend on
    // differences in seconds, not on the starting value.
    double clock = 1000;

    void SetUp() override {
        auto recording = std::make_unique<test::RecordingDesktopNotifications>();
        desktop = recording.get();
        service = std::make_unique<WebNotificationService>(std::move(recording));
        WebNotificationMessageHandler::Host host;
        host.foregroundWebView = [this] { return foreground; };
        host.webViewId = [this](const platform::WebView& view) -> std::optional<Uuid> {
            const auto it = ids.find(&view);
            return it == ids.end() ? std::nullopt : std::optional<Uuid>(it->second);
        };
        host.now = [this] { return clock; };
        handler = std::make_unique<WebNotificationMessageHandler>(std::move(host), store, queue, *service);
    }
    // Registers a new id for each view, so two pages of one site count as different views.
    std::shared_ptr<test::FakeWebView> page(const std::string& address) {
        auto view = std::make_shared<test::FakeWebView>();
        view->setUrl(Url::parse(address));
        ids[view.get()] = Uuid::random();
        return view;
    }
    // The address is dereferenced unchecked, so the view must have been given one that parses.
    void send(test::FakeWebView& view, nlohmann::json body) {
        handler->handle(body, view.url()->host().value_or(""), view);
    }
};

}  // namespace

TEST_F(NotificationHandlerTest, APagesPermissionComesFromItsSitesDecisionOrTheBanner) {
    store.set(SitePermissionDecision::denied, "blocked.example", SitePermissionCapability::notifications());
    const struct {
        const char* name;
        const char* address;
        bool inForeground;
        const char* action;
        const char* reply;  // none: no answer yet
        bool banner;
    } cases[] = {
        {"status, no decision", "https://news.example/", false, "status", "\"default\"", false},
        {"status, denied", "https://WWW.Blocked.example/", false, "status", "\"denied\"", false},
        {"request, denied", "https://blocked.example/", false, "requestPermission", "\"denied\"", false},
        {"request, behind", "https://news.example/", false, "requestPermission", nullptr, false},
        {"request, on show", "https://news.example/", true, "requestPermission", nullptr, true},
    };
    // The order of the rows matters. The last one grants news.example, and that decision would
    // change the earlier rows that expect none for the same site.
    for (const auto& c : cases) {
        auto view = page(c.address);
        foreground = c.inForeground ? view : nullptr;
        send(*view, {{"action", c.action}, {"requestId", "r-1"}});
        if (c.reply) {
            ASSERT_EQ(view->evaluatedScripts.size(), 1u) << c.name;
            // The expected reply carries its own quotes, because it is compared with the script's
            // text: resolve("r-1", "denied").
            EXPECT_NE(view->evaluatedScripts[0].find(std::string("resolve(\"r-1\", ") + c.reply), std::string::npos)
                << c.name;
        } else {
            EXPECT_TRUE(view->evaluatedScripts.empty()) << c.name;
        }
        EXPECT_EQ(queue.pending().has_value(), c.banner) << c.name;
        // Only the row on show gets here. The request from behind ends with neither a reply nor a
        // banner, so there is nothing to resolve for it.
        if (queue.pending()) {
            queue.resolve(SitePermissionDecision::granted);
            EXPECT_EQ(view->scriptsContaining("resolve(\"r-1\", \"granted\")"), 1u) << c.name;
        }
    }
    EXPECT_EQ(desktop->authorizationRequests, 0) << "the queue's owner asks the desktop, not the handler";
}

TEST_F(NotificationHandlerTest, OnlyAGrantedSiteShowsAndAPageTakesDownOnlyItsSitesNotifications) {
    store.set(SitePermissionDecision::granted, "news.example", SitePermissionCapability::notifications());
    auto news = page("https://news.example/");
    auto other = page("https://other.example/");
    send(*news, {{"action", "show"}, {"id", "n-1"}, {"title", "Goal"}, {"body", "1-0"}});
    // Uses the same id as the granted site's notification, so the close calls below can show whose
    // notification an id refers to.
    send(*other, {{"action", "show"}, {"id", "n-1"}, {"title", "Sneaky"}});
    ASSERT_EQ(desktop->shown.size(), 1u) << "a site without a grant shows nothing";
    EXPECT_EQ(desktop->shown[0].title, "Goal");

    send(*other, {{"action", "close"}, {"id", "n-1"}});
    EXPECT_TRUE(desktop->withdrawn.empty());
    send(*news, {{"action", "close"}, {"id", "n-1"}});
    // The desktop identifier contains the site as well as the page's own id. That is why the other
    // site's close with "n-1" matched nothing.
    EXPECT_EQ(desktop->withdrawn, std::vector<std::string>{"webnotif|news.example|i|n-1"});
    send(*news, {{"action", "show"}});  // malformed: ignored
    EXPECT_EQ(desktop->shown.size(), 1u);
}

// A site allowed to notify shows a few a minute, from all its pages together, on show or
// not; one that posts more is told "denied" and shows nothing more, a minute later too,
// until the user opens it again. Other sites are not held back by it.
TEST_F(NotificationHandlerTest, ASiteOverItsCapIsDeniedUntilTheUserOpensItAgain) {
    for (const char* site : {"flood.example", "calm.example"})
        store.set(SitePermissionDecision::granted, site, SitePermissionCapability::notifications());
    auto flood = page("https://flood.example/");
    auto floodToo = page("https://flood.example/other");
    auto calm = page("https://calm.example/");
    // Each number gives a distinct id and title, so no post can pass for a replacement of an
    // earlier one.
    const auto showFrom = [&](test::FakeWebView& view, int n) {
        send(view, {{"action", "show"}, {"id", "n-" + std::to_string(n)}, {"title", "Hey " + std::to_string(n)}});
    };
    // Looks for the site between two bars, the form it has in the identifier, so a longer name
    // that merely contains it does not count.
    const auto shownOf = [&](const std::string& site) {
        return std::count_if(desktop->shown.begin(), desktop->shown.end(),
                             [&](const auto& n) { return n.identifier.find("|" + site + "|") != std::string::npos; });
    };
    // Five a second, from two pages of the site, for two seconds.
    for (int n = 0; n < 10; ++n) {
        // Odd numbers come from the second page and even ones from the first. If each page had a
        // cap of its own, up to six posts would be shown instead of three.
        showFrom(n % 2 ? *floodToo : *flood, n);
        clock += 0.2;
    }
    EXPECT_EQ(shownOf("flood.example"), 3);
    // Adds up both pages: the seven posts that are not shown lead to one "denied" between them,
    // not one each.
    EXPECT_EQ(flood->scriptsContaining("\"denied\")") + floodToo->scriptsContaining("\"denied\")"), 1u);
    EXPECT_TRUE(handler->isOverCap("flood.example"));
    showFrom(*calm, 1);
    EXPECT_EQ(shownOf("calm.example"), 1) << "another site is not held back";

    // Long after, it is still denied: a new page of it hears so, and its posts show nothing.
    clock += 3600;
    // A page made after the cap was passed has posted nothing itself, so its reply shows that the
    // block belongs to the site.
    auto later = page("https://flood.example/later");
    send(*later, {{"action", "status"}, {"requestId", "r-1"}});
    EXPECT_EQ(later->scriptsContaining("resolve(\"r-1\", \"denied\")"), 1u);
    showFrom(*later, 20);
    EXPECT_EQ(shownOf("flood.example"), 3);
    // The block is kept apart from the stored decision, so lifting it needs no new question to the
    // user.
    EXPECT_EQ(store.decision("flood.example", SitePermissionCapability::notifications()),
              SitePermissionDecision::granted) << "what the user chose is kept";

    // Lifts the block without touching the store. The same page then hears "granted" again, and
    // its next post raises the total from 3 to 4.
    handler->siteOpened("flood.example");
    send(*later, {{"action", "status"}, {"requestId", "r-2"}});
    EXPECT_EQ(later->scriptsContaining("resolve(\"r-2\", \"granted\")"), 1u);
    showFrom(*later, 21);
    EXPECT_EQ(shownOf("flood.example"), 4);
}
