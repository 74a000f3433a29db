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
#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

class NotificationHandlerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    SitePermissionStore store{defaults};
    SitePermissionQueue queue{store};
    test::RecordingDesktopNotifications* desktop = nullptr;
    std::unique_ptr<WebNotificationService> service;
    std::unique_ptr<WebNotificationMessageHandler> handler;
    platform::WebViewPtr foreground;
    std::map<const platform::WebView*, Uuid> ids;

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
        handler = std::make_unique<WebNotificationMessageHandler>(std::move(host), store, queue, *service);
    }
    std::shared_ptr<test::FakeWebView> page(const std::string& address) {
        auto view = std::make_shared<test::FakeWebView>();
        view->setUrl(Url::parse(address));
        ids[view.get()] = Uuid::random();
        return view;
    }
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
    for (const auto& c : cases) {
        auto view = page(c.address);
        foreground = c.inForeground ? view : nullptr;
        send(*view, {{"action", c.action}, {"requestId", "r-1"}});
        if (c.reply) {
            ASSERT_EQ(view->evaluatedScripts.size(), 1u) << c.name;
            EXPECT_NE(view->evaluatedScripts[0].find(std::string("resolve(\"r-1\", ") + c.reply), std::string::npos)
                << c.name;
        } else {
            EXPECT_TRUE(view->evaluatedScripts.empty()) << c.name;
        }
        EXPECT_EQ(queue.pending().has_value(), c.banner) << c.name;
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
    send(*other, {{"action", "show"}, {"id", "n-1"}, {"title", "Sneaky"}});
    ASSERT_EQ(desktop->shown.size(), 1u) << "a site without a grant shows nothing";
    EXPECT_EQ(desktop->shown[0].title, "Goal");

    send(*other, {{"action", "close"}, {"id", "n-1"}});
    EXPECT_TRUE(desktop->withdrawn.empty());
    send(*news, {{"action", "close"}, {"id", "n-1"}});
    EXPECT_EQ(desktop->withdrawn, std::vector<std::string>{"webnotif|news.example|i|n-1"});
    send(*news, {{"action", "show"}});  // malformed: ignored
    EXPECT_EQ(desktop->shown.size(), 1u);
}
