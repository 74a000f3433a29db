// The window's side of the web views' delegate: the cookie shield reads the shown
// page's flags (each in its own place), hears of every change, and its switch turns
// rejection off and on for the shown page's site, reloading it.

#include "App/WindowWebViews.h"

#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::app;

namespace {

// Joins a real delegate and registry to a fake page. Setting up may itself announce changes, so
// tests that compare the whole list of heard flags clear it first.
class WindowWebViewsTest : public test::MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        registry = WebViewRegistry::createForTesting();
        BrowserWebViewDelegate::Environment environment;
        environment.registry = registry.get();
        // The page is looked up at each call through the fixture, so the delegate holds no copy of
        // its own.
        environment.displayedWebView = [this] { return platform::WebViewPtr(shown); };
        delegate = std::make_shared<BrowserWebViewDelegate>(std::move(environment));
        webViews = std::make_unique<WindowWebViews>(delegate);
        // The flags are read inside the callback, so each entry shows the state at that very
        // change and not only the final one.
        webViews->onCookieShieldChange([this] { seen.push_back(webViews->cookieShieldFlags()); });
        // The page is registered before it is made the active one.
        registry->registerWebView(shown);
        registry->setWebViewActive(*shown, WebViewRegistry::DisplacedWebViewDisposition::keep);
    }
    // Taken down in the reverse order of building: the window's side holds the delegate, and the
    // delegate has only a plain pointer to the registry, which therefore has to go last.
    void TearDown() override {
        webViews.reset();
        delegate.reset();
        registry.reset();
        MainSchedulerTest::TearDown();
    }

    // Puts the three flags into one short text, so that a failed comparison can be read at a
    // glance. A site switched off with a rejection still recorded reads "off-for-site rejected".
    static std::string text(const chrome::CookieShieldFlags& flags) {
        return std::string(flags.cookieRejectionDisabledForSite ? "off-for-site" : "on") +
               (flags.cookiesAutoRejected ? " rejected" : "") + (flags.cookiesPreviouslyHandled ? " handled" : "");
    }
    std::vector<std::string> seenTexts() const {
        std::vector<std::string> texts;
        for (const auto& flags : seen) texts.push_back(text(flags));
        return texts;
    }

    std::unique_ptr<WebViewRegistry> registry;
    std::shared_ptr<test::FakeWebView> shown = std::make_shared<test::FakeWebView>();
    std::shared_ptr<BrowserWebViewDelegate> delegate;
    std::unique_ptr<WindowWebViews> webViews;
    /// The flags read at each change the shield heard of.
    std::vector<chrome::CookieShieldFlags> seen;
};

}  // namespace

TEST_F(WindowWebViewsTest, EachCookieFlagShowsInItsOwnPlaceAndEveryChangeIsHeard) {
    // Each case points at one of the delegate's flags, so the same steps run for all three.
    struct Case {
        platform::Observable<bool> BrowserWebViewDelegate::*flag;
        const char* shows;
    };
    const Case cases[] = {
        {&BrowserWebViewDelegate::cookieRejectionDisabledForSite, "off-for-site"},
        {&BrowserWebViewDelegate::cookiesAutoRejected, "on rejected"},
        {&BrowserWebViewDelegate::cookiesPreviouslyHandled, "on handled"},
    };
    // One flag is raised while the other two are down, so a flag wired to the wrong place gives
    // the wrong text. Raising and lowering it must be heard once each, which is why exactly two
    // entries are expected.
    for (const auto& c : cases) {
        seen.clear();
        (delegate.get()->*c.flag).set(true);
        EXPECT_EQ(text(webViews->cookieShieldFlags()), c.shows);
        (delegate.get()->*c.flag).set(false);
        EXPECT_EQ(seenTexts(), (std::vector<std::string>{c.shows, "on"})) << c.shows;
    }
}

TEST_F(WindowWebViewsTest, TheShieldFollowsTheShownPageAndItsSwitchReloadsIt) {
    // Plays the page's own report that a consent banner was dealt with. The flag is read after the
    // scheduler has run dry.
    delegate->router().route("cookieConsent", *shown, {{"type", "success"}, {"method", "selector"}});
    scheduler.runUntilIdle();
    EXPECT_EQ(text(webViews->cookieShieldFlags()), "on rejected");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(text(seen.back()), "on rejected");

    seen.clear();
    webViews->toggleCookieRejection();
    scheduler.runUntilIdle();
    EXPECT_EQ(text(webViews->cookieShieldFlags()), "off-for-site");
    // Two changes are heard in a fixed order: the site is switched off first, while the rejection
    // is still recorded, and then the rejection is cleared.
    EXPECT_EQ(seenTexts(), (std::vector<std::string>{"off-for-site rejected", "off-for-site"}))
        << "the switch, then the rejection it undoes";
    EXPECT_EQ(shown->reloadCount, 1);

    // Switching back on reloads the page again but does not bring back the earlier rejection: the
    // text is plain "on" until the page reports a new one.
    webViews->toggleCookieRejection();
    scheduler.runUntilIdle();
    EXPECT_EQ(text(webViews->cookieShieldFlags()), "on");
    EXPECT_EQ(shown->reloadCount, 2);
}
