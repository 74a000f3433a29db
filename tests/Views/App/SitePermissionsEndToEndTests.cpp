// Sites that ask, in the window: a page asks for the user's position and the banner
// answers it; a page's notification reaches the desktop's notification server and its
// click comes back to the page. A fake location service stands in for the desktop's,
// a small notification server for the desktop's on the test's own session bus.

#include "Views/App/RootView.h"

#include "Services/AudioPlaybackService.h"
#include "Services/GeolocationService.h"
#include "Services/SitePermissionStore.h"
#include "Services/WebNotificationService.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeLocationSource.h"
#include "Support/LocalHttpServer.h"
#include "Support/NotificationServerStandIn.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/SitePermissions/SitePermissionHub.h"
#include "Views/App/RootViewGuiFixture.h"

#include <giomm/application.h>
#include <giomm/simpleaction.h>
#include <gtkmm/button.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace ombrel;

namespace {

// Drives a browser window against pages from a local server and reads many of the results from the
// page's title, which its scripts set. The fixture puts its own permission store, location service
// and notification service in the shared slots, and empties them after the window's tear-down. A
// test opens the window with the page scripts, loads a page and waits for the title "ready" before
// it runs script in it; where a banner asks, the test answers by clicking the button. Page, banner
// and service answer asynchronously, so a step waits for the effect of the one before.
constexpr const char* kAskingPage = R"HTML(<!doctype html><title>ready</title><script>
function locate() {
  navigator.geolocation.getCurrentPosition(
    function(p) { document.title = 'position ' + p.coords.latitude + ',' + p.coords.longitude; },
    function(e) { document.title = 'error ' + e.code + ' ' + e.message; });
}
function takeOver() {
  try {
    Object.defineProperty(window, '__ombrelGeo', {value: {position: function() { document.title = 'stolen'; }}});
    document.title = 'replaced';
  } catch (e) { document.title = 'kept'; }
}
function askToNotify() {
  Notification.requestPermission().then(function(word) { document.title = 'permission ' + word; });
}
function flood(count) {
  var posted = 0;
  var timer = setInterval(function() {
    new Notification('Flood ' + (++posted));
    if (posted < count) return;
    clearInterval(timer);
    setTimeout(function() { document.title = 'posted ' + posted + ' ' + Notification.permission; }, 200);
  }, 20);
}
function notify() {
  var n = new Notification('Match <update>', {body: 'Goal <b>1-0</b> & more'});
  n.onclick = function() { document.title = 'clicked'; };
  n.onshow = function() { document.title = 'shown'; };
}
</script><p>a site that asks</p>)HTML";

// A second of a quiet tone, as a WAV file (16-bit mono PCM at 8 kHz).
std::string toneWav() {
    // One second of sound: 8000 samples of two bytes each, so 16000 bytes of data.
    const int rate = 8000, samples = rate;
    std::string data;
    for (int i = 0; i < samples; ++i) {
        // The peak of 3000 is about a tenth of the 16-bit range. One second holds exactly 440
        // whole waves, so a looping player meets no jump where the end joins the start. The two
        // pushes store the low byte first, as WAV requires.
        const auto value = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * i / rate));
        data.push_back(static_cast<char>(value & 0xff));
        data.push_back(static_cast<char>((value >> 8) & 0xff));
    }
    // Gives the lowest `bytes` bytes of `v`, low byte first: word(8000, 4) is 40 1F 00 00 in hex.
    auto word = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
        return out;
    };
    // The RIFF size leaves out the first eight bytes of the file: 36 bytes of remaining header
    // plus 16000 of data make 16036. The format fields are, in order, a 16-byte block, PCM, one
    // channel, 8000 samples and 16000 bytes a second, 2 bytes a sample and 16 bits.
    return "RIFF" + word(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVEfmt " + word(16, 4) + word(1, 2) +
           word(1, 2) + word(rate, 4) + word(rate * 2, 4) + word(2, 2) + word(16, 2) + "data" +
           word(static_cast<std::uint32_t>(data.size()), 4) + data;
}

class SitePermissionsEndToEnd : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        SitePermissionStore::setSharedForTesting(&store);
        auto fake = std::make_unique<test::FakeLocationSource>();
        // The pointer is taken before the move, because the service owns the fake from then on.
        // Tests use it to see requests and report positions; it is valid only until `geolocation`
        // is reset.
        source = fake.get();
        geolocation = std::make_unique<GeolocationService>(std::move(fake));
        GeolocationService::setSharedForTesting(geolocation.get());
        WebNotificationService::setSharedForTesting(&notifications);
    }
    void TearDown() override {
        // The order matters. The page delegate goes first, then the window, while the shared slots
        // still lead to live services. Only then are the slots emptied, and the location slot is
        // cleared before its service is destroyed.
        programs.reset();
        RootViewGuiTest::TearDown();
        WebNotificationService::setSharedForTesting(nullptr);
        GeolocationService::setSharedForTesting(nullptr);
        geolocation.reset();
        SitePermissionStore::setSharedForTesting(nullptr);
        // GLib's default application is held without a reference, so it must be cleared before the
        // `application` member lets go of it. Tests that made no application skip this.
        if (application) g_application_set_default(nullptr);
    }

    /// The window with the program's page scripts and their handlers.
    void openWithPageScripts() {
        openWindow();
        // The delegate is installed and connected before a test loads its page, so that a request
        // made by the page finds its way to the permission hub and the banner.
        programs = std::make_unique<ProgramsWebViewDelegate>();
        programs->delegate->install(WebViewFactory::shared());
        viewModel->followUps().connect(*programs->delegate);
        viewModel->sitePermissions().connect(*programs->delegate);
    }
    // Returns without waiting for the script's effect, so callers wait on a title or a service
    // afterwards. The closing `true` gives the script a plain result in place of whatever the call
    // returns, such as a promise.
    void run(const std::string& script) { window->webView().evaluateJavaScript(script + "; true"); }
    bool titled(const std::string& title) { return window->webView().title() == title; }
    bool bannerShown() {
        const auto cards = window->shownCards();
        return std::find(cards.begin(), cards.end(), app::OverlayLayer::sitePermissionBanner) != cards.end();
    }
    /// The banner's button with `label`, once it is on screen.
    Gtk::Button* bannerButton(const std::string& label) {
        Gtk::Button* found = nullptr;
        std::function<void(Gtk::Widget&)> look = [&](Gtk::Widget& w) {
            // Only a mapped button counts, so one with the same label in a hidden part of the
            // window is passed over. The search goes depth first and stops at the first match.
            if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_label().raw() == label && b->get_mapped()) found = b;
            for (auto* c = w.get_first_child(); c && !found; c = c->get_next_sibling()) look(*c);
        };
        runUntil([&] {
            // Each attempt searches afresh, because the widgets may have been rebuilt since the
            // last one. A button that is mapped but has no width yet is not accepted, as a click
            // needs its final place.
            found = nullptr;
            look(*window);
            return found && found->get_width() > 0;
        });
        waitForFrames();
        return found;
    }
    // A failed assertion here leaves only this helper, not the test that called it; the test then
    // goes on to its own next wait.
    void press(const std::string& label) {
        auto* button = bannerButton(label);
        ASSERT_NE(button, nullptr) << label;
        clickOn(*button);
    }

    // Notes whether the factory already had a shared configuration before the delegate is
    // installed. The destructor drops the configuration only if there was none, so one that
    // existed earlier survives the test.
    struct ProgramsWebViewDelegate {
        bool hadConfiguration = WebViewFactory::shared().sharedConfiguration.has_value();
        std::shared_ptr<BrowserWebViewDelegate> delegate =
            std::make_shared<BrowserWebViewDelegate>(BrowserWebViewDelegate::Environment{});
        ~ProgramsWebViewDelegate() {
            delegate.reset();
            if (!hadConfiguration) WebViewFactory::shared().sharedConfiguration.reset();
        }
    };

    SitePermissionStore store{defaults};
    test::FakeLocationSource* source = nullptr;
    std::unique_ptr<GeolocationService> geolocation;
    WebNotificationService notifications{platform::makeApplicationNotifications()};
    std::unique_ptr<ProgramsWebViewDelegate> programs;
    Glib::RefPtr<Gio::Application> application;
};

}  // namespace

TEST_F(SitePermissionsEndToEnd, APageGetsThePositionOnlyWhenTheUserAllowsIt) {
    test::LocalHttpServer server(sitePages({{"/", kAskingPage}}));
    openWithPageScripts();
    open(server, "/");
    ASSERT_TRUE(runUntil([&] { return titled("ready"); }));

    run("locate()");
    ASSERT_TRUE(runUntil([&] { return bannerShown(); }));
    screenshot("site-permission-banner");
    press("Allow");
    // The press only sets the request going, so the position is reported once the fake has seen
    // it.
    ASSERT_TRUE(runUntil([&] { return source->singleRequests > 0; }));
    // Both numbers are exact in binary, so the page prints them as 48.5 and 2.25 with no rounding
    // tail.
    source->report(test::FakeLocationSource::fixAt(48.5, 2.25));
    ASSERT_TRUE(runUntil([&] { return titled("position 48.5,2.25"); })) << window->webView().title();
    EXPECT_FALSE(bannerShown());
    EXPECT_EQ(store.decision("127.0.0.1", SitePermissionCapability::geolocation()), SitePermissionDecision::granted);
    // Kept so that the first site can be asked again once its view is no longer the visible one.
    const auto firstView = viewModel->visibleWebView();

    // Another site, in a view of its own, is refused and cannot take the shim's place to
    // catch positions meant for the first.
    open(server, "/", "localhost");
    ASSERT_TRUE(runUntil([&] { return titled("ready"); }));
    ASSERT_NE(viewModel->visibleWebView(), firstView) << "the second site is shown in another view";
    // The page tries to redefine the shim's object on its window. The title "kept" means
    // defineProperty threw; "replaced" would mean that the page's own object had taken its place.
    run("takeOver()");
    ASSERT_TRUE(runUntil([&] { return titled("kept"); })) << window->webView().title();
    run("locate()");
    ASSERT_TRUE(runUntil([&] { return bannerShown(); }));
    press("Don't Allow");
    ASSERT_TRUE(runUntil([&] { return titled("error 1 User denied Geolocation"); })) << window->webView().title();
    // This position arrives after the refusal, so the second page must not show it.
    source->report(test::FakeLocationSource::fixAt(10, 20));
    firstView->evaluateJavaScript("locate(); true");
    // The first site still has its grant, so the answer is code 2, position unavailable, and not
    // code 1, permission denied. Waiting for it also gives a stray position time to reach the
    // second page before the last check.
    ASSERT_TRUE(runUntil([&] { return firstView->title() == "error 2 Page is not in the foreground"; }))
        << firstView->title();
    EXPECT_EQ(window->webView().title(), "error 1 User denied Geolocation") << "the second site heard nothing more";
}

// The banner goes with the page that asked: once the page navigates, to another page of
// its site (the same view) or to another site (a view of its own), the banner is gone
// and nothing is stored for the site that asked.
TEST_F(SitePermissionsEndToEnd, ALocationBannerGoesWithThePageThatAsked) {
    test::LocalHttpServer server(sitePages({{"/", kAskingPage}, {"/next", "<!doctype html><title>next</title><p>on"}}));
    openWithPageScripts();
    const struct {
        const char* name;
        std::string to;
    } cases[] = {
        {"another page of the site", server.url("/next")},
        {"another site", server.url("/next").replace(7, 9, "localhost")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds start from the asking page. The second gets a banner again because the first
        // left no decision in the store.
        open(server, "/");
        ASSERT_TRUE(runUntil([&] { return titled("ready"); }));
        run("locate()");
        ASSERT_TRUE(runUntil([&] { return bannerShown(); }));
        run("location.href = '" + c.to + "'");
        ASSERT_TRUE(runUntil([&] { return titled("next"); })) << window->webView().title();
        // Filed in the map (nothing of the navigation is left on its way).
        ASSERT_TRUE(runUntil([&] { return !viewModel->probeWebView.get() && !window->webView().isLoading(); }));
        EXPECT_TRUE(runUntil([&] { return !bannerShown(); })) << "the banner stayed over " << c.to;
        // A hidden banner is not enough: the request itself must have left the queue, and the
        // store must hold no value at all, neither granted nor denied.
        EXPECT_FALSE(viewModel->sitePermissions().queue().pending());
        EXPECT_FALSE(store.decision("127.0.0.1", SitePermissionCapability::geolocation()));
    }
}

TEST_F(SitePermissionsEndToEnd, APagesNotificationReachesTheDesktopAndItsClickComesBack) {
    test::NotificationServerStandIn server;
    ASSERT_TRUE(runUntil([&] { return server.ownsName(); }));
    // The application the notifications go out under, with the action their click runs.
    application = Gio::Application::create("app.ombrel.Ombrel", Gio::Application::Flags::NON_UNIQUE);
    // The action's string parameter is the notification's identifier, which the service uses to
    // find the page the click belongs to.
    application->add_action_with_parameter("notification-clicked", Glib::VARIANT_TYPE_STRING,
                                           [](const Glib::VariantBase& parameter) {
                                               const auto identifier =
                                                   Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter)
                                                       .get();
                                               WebNotificationService::shared().routeClick(identifier);
                                           });
    ASSERT_TRUE(application->register_application());
    g_application_set_default(application->gobj());

    test::LocalHttpServer site(sitePages({{"/", kAskingPage}}));
    openWithPageScripts();
    open(site, "/");
    ASSERT_TRUE(runUntil([&] { return titled("ready"); }));
    run("askToNotify()");
    ASSERT_TRUE(runUntil([&] { return bannerShown(); }));
    press("Allow");
    ASSERT_TRUE(runUntil([&] { return titled("permission granted"); })) << window->webView().title();

    run("notify()");
    ASSERT_TRUE(runUntil([&] { return !server.shown().empty(); }));
    const auto shown = server.shown().front();
    // The summary is plain text in the desktop's notification protocol and stays as written, while
    // the body may carry markup, so there the page's angle brackets and ampersand must arrive
    // escaped.
    EXPECT_EQ(shown.summary, "Match <update>");
    EXPECT_NE(shown.body.find("Goal &lt;b&gt;1-0&lt;/b&gt; &amp; more"), std::string::npos)
        << "the page's text is shown as text: " << shown.body;
    EXPECT_NE(shown.body.find("127.0.0.1"), std::string::npos) << "it names the site";

    server.click(shown.id);
    // The page's onshow handler also writes the title, so "shown" may appear before the awaited
    // "clicked".
    ASSERT_TRUE(runUntil([&] { return titled("clicked"); })) << window->webView().title();
    EXPECT_TRUE(notifications.origins.empty()) << "the click consumed its notification";
}

// A site allowed to notify that posts notification after notification shows a few and
// is then told "denied": the desktop's notification server gets three.
TEST_F(SitePermissionsEndToEnd, ASiteThatFloodsTheDesktopIsCappedAndDenied) {
    test::NotificationServerStandIn server;
    ASSERT_TRUE(runUntil([&] { return server.ownsName(); }));
    // With NON_UNIQUE, registering makes no claim to be the single instance, so it does not depend
    // on who else uses this name on the bus.
    application = Gio::Application::create("app.ombrel.Ombrel", Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(application->register_application());
    g_application_set_default(application->gobj());
    // With the grant stored beforehand, the page's request is answered without a banner to press.
    store.set(SitePermissionDecision::granted, "127.0.0.1", SitePermissionCapability::notifications());

    test::LocalHttpServer site(sitePages({{"/", kAskingPage}}));
    openWithPageScripts();
    open(site, "/");
    ASSERT_TRUE(runUntil([&] { return titled("ready"); }));
    run("askToNotify()");
    ASSERT_TRUE(runUntil([&] { return titled("permission granted"); })) << window->webView().title();
    // The page posts every 20 ms, so 30 notifications take about 600 ms. It reads its permission
    // 200 ms after the last, which leaves time for the denial to reach it.
    run("flood(30)");
    // Waits for the start of the title only, so a wrong permission word fails at the comparison
    // below and is shown there, instead of running into a time-out.
    ASSERT_TRUE(runUntil([&] { return window->webView().title().rfind("posted 30", 0) == 0; }))
        << window->webView().title();
    EXPECT_EQ(window->webView().title(), "posted 30 denied");
    ASSERT_TRUE(runUntil([&] { return server.shown().size() >= 3; }));
    // The wait above ends at the third notification; these frames give a fourth the chance to
    // arrive before the exact count is checked.
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(server.shown().size(), 3u);
    // The denial is told to the page only; the user's stored choice stays granted.
    EXPECT_EQ(store.decision("127.0.0.1", SitePermissionCapability::notifications()),
              SitePermissionDecision::granted);
}

// A page that plays sound marks its site node with the speaker, from the page's own
// report of its playing media.
TEST_F(SitePermissionsEndToEnd, APagePlayingAudioMarksItsSiteNodeWithTheSpeaker) {
    AudioPlaybackService audio;
    AudioPlaybackService::setSharedForTesting(&audio);
    // Clears the slot even when an assertion ends the test early. Declared after `audio`, it is
    // destroyed first, so the slot never points at a dead service, and the fixture's window is
    // torn down only later.
    struct Restore {
        ~Restore() { AudioPlaybackService::setSharedForTesting(nullptr); }
    } restore;
    const std::string wav = toneWav();
    test::LocalHttpServer server([wav](const test::LocalHttpServer::Request& request) {
        test::LocalHttpServer::Response response;
        if (request.target == "/tone.wav") {
            response.headers = {{"Content-Type", "audio/wav"}};
            response.body = wav;
        } else {
            // The tone lasts one second, so without `loop` it could end by itself and the later
            // pause would prove nothing.
            response.body = "<!doctype html><title>ready</title><audio src='/tone.wav' loop></audio>";
        }
        return response;
    });
    openWithPageScripts();
    open(server, "/");
    ASSERT_TRUE(runUntil([&] { return titled("ready"); }));
    const auto node = viewModel->currentSiteNode.get();
    ASSERT_TRUE(node);
    EXPECT_FALSE(audio.isPlaying(node->id));
    // play() returns a promise, and a refusal puts its error name in the title, which the next
    // assertion prints if the speaker mark never comes.
    run("document.querySelector('audio').play().then(function() { document.title = 'playing'; },"
        " function(e) { document.title = 'refused ' + e.name; })");
    ASSERT_TRUE(runUntil([&] { return audio.isPlaying(node->id); })) << window->webView().title();
    run("document.querySelector('audio').pause()");
    ASSERT_TRUE(runUntil([&] { return !audio.isPlaying(node->id); }));
}

// The page's own side of the interface: its time-out, its watch ids and its permission
// query, on a site the user already allowed.
TEST_F(SitePermissionsEndToEnd, TheShimAnswersAsThePageExpects) {
    store.set(SitePermissionDecision::granted, "127.0.0.1", SitePermissionCapability::geolocation());
    test::LocalHttpServer server(sitePages({{"/", kAskingPage}}));
    openWithPageScripts();
    open(server, "/");
    ASSERT_TRUE(runUntil([&] { return titled("ready"); }));

    // No position has been reported yet, so a time-out of 0 can only end in the error callback,
    // with code 3, the standard's time-out.
    run("navigator.geolocation.getCurrentPosition(function() { document.title = 'too late'; },"
        " function(e) { document.title = 'timed out ' + e.code; }, {timeout: 0})");
    ASSERT_TRUE(runUntil([&] { return titled("timed out 3"); })) << window->webView().title();
    // The title is first set from the type of the returned watch id, here a string, and is
    // overwritten when a position arrives. That is why the position is reported only after "watch
    // string" has been seen.
    run("document.title = 'watch ' + typeof navigator.geolocation.watchPosition(function(p) {"
        " document.title = 'watched ' + p.coords.latitude; })");
    ASSERT_TRUE(runUntil([&] { return titled("watch string"); })) << window->webView().title();
    ASSERT_TRUE(runUntil([&] { return source->updating; }));
    source->report(test::FakeLocationSource::fixAt(51, 0));
    ASSERT_TRUE(runUntil([&] { return titled("watched 51"); })) << window->webView().title();
    EXPECT_NE(window->webView().title(), "too late") << "the late fix did not reach the timed-out request";
    run("navigator.permissions.query({name: 'geolocation'}).then(function(s) { document.title = 'state ' + s.state; })");
    ASSERT_TRUE(runUntil([&] { return titled("state granted"); })) << window->webView().title();
}
