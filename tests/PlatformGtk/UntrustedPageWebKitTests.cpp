// Real WebKitGTK views on hostile local pages: a page floods a script-message handler
// of its world and cannot post to one of the program's world; titles of megabytes
// reach the program cut; a consent banner the overlay hider hides is refused first.

#include "PlatformGtk/WebViewGuiFixture.h"
#include "Platform/PageTitle.h"
#include "Platform/UnicodeText.h"
#include "Platform/UserContent.h"
#include "Services/Webviews/UserScriptCatalogue.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace ombrel::test {
namespace {

class UntrustedPages : public WebViewGuiTest {};

TEST_F(UntrustedPages, APageFloodingAHandlerIsCutToItsSizeAndRateAndCannotReachOurWorld) {
    LocalHttpServer server([](const LocalHttpServer::Request&) {
        LocalHttpServer::Response response;
        response.body =
            "<!doctype html><title>Flood</title><script>"
            "var h = window.webkit.messageHandlers;"
            "var isolatedReachable = !!h.ours;"
            "h.flood.postMessage({n: 'x'.repeat(3000000)});"  // too long: dropped before it is read
            "for (var i = 0; i < 5000; i++) h.flood.postMessage({n: i});"
            "h.done.postMessage({isolatedReachable: isolatedReachable});"
            "</script>";
        return response;
    });
    platform::WebViewConfiguration shared;
    shared.userContent = std::make_shared<platform::UserContent>();
    std::vector<nlohmann::json> flood;
    std::optional<nlohmann::json> done;
    bool oursReached = false;
    platform::ScriptMessageLimits limits;
    limits.maxBytes = 1024;
    limits.perSecond = 1e-6;  // no refill within the test: only the burst passes
    limits.burst = 10;
    shared.userContent->addScriptMessageHandler(
        "flood", std::nullopt, [&](platform::WebView&, const nlohmann::json& body) { flood.push_back(body); }, limits);
    shared.userContent->addScriptMessageHandler("done", std::nullopt,
                                                [&](platform::WebView&, const nlohmann::json& body) { done = body; });
    shared.userContent->addScriptMessageHandler("ours", std::string("ombrel"),
                                                [&](platform::WebView&, const nlohmann::json&) { oursReached = true; });
    factory.sharedConfiguration = shared;
    LogCapture log;
    auto view = makeView();
    view->load(*Url::parse(server.url("/")));
    ASSERT_TRUE(runUntil([&] { return done.has_value(); }));
    // The message too long took the first of the ten the view may send, then nine of the flood.
    ASSERT_EQ(flood.size(), 9u);
    for (std::size_t i = 0; i < flood.size(); ++i) EXPECT_EQ(flood[i].value("n", nlohmann::json()), i);
    EXPECT_EQ(done->value("isolatedReachable", true), false) << "a page cannot see the handlers of our world";
    EXPECT_FALSE(oursReached);
    EXPECT_EQ(log.count("a page sends too many"), 1u);
    EXPECT_TRUE(log.contains("⚠️ Dropped a script message to flood of "));
}

TEST_F(UntrustedPages, TitlesOfMegabytesReachTheProgramCutOnACharacterBoundary) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        // A title of two megabytes of accented letters, then one rewritten in a tight loop.
        if (request.target == "/huge")
            response.body = "<!doctype html><script>document.title = 'HUGE' + 'e\\u0301'.repeat(1000000);</script>";
        else
            response.body = "<!doctype html><script>var n = 0; (function flood() { for (var i = 0; i < 200; i++) "
                            "document.title = 'LOOP ' + (n++) + ' ' + 'x'.repeat(5000); setTimeout(flood, 0); })();"
                            "</script>";
        return response;
    });
    auto view = makeView();
    std::atomic<int> changes = 0;
    auto connection = view->propertyChanged().connect([&](platform::WebViewProperty property) {
        if (property == platform::WebViewProperty::title) ++changes;
    });
    view->load(*Url::parse(server.url("/huge")));
    ASSERT_TRUE(runUntil([&] { return view->title().starts_with("HUGE"); }));
    const auto huge = view->title();
    EXPECT_LE(huge.size(), platform::PageTitle::kMaxBytes);
    EXPECT_LE(unicode::characterCount(huge), platform::PageTitle::kMaxCharacters);
    EXPECT_TRUE(huge.ends_with("e\u0301")) << "never half a character";

    view->load(*Url::parse(server.url("/loop")));
    ASSERT_TRUE(runUntil([&] { return view->title().starts_with("LOOP") && changes > 20; }));
    // The main loop answers while the page goes on.
    bool answered = false;
    scheduler.post([&] { answered = true; });
    EXPECT_TRUE(runUntil([&] { return answered; }));
    const auto looping = view->title();
    EXPECT_LE(looping.size(), platform::PageTitle::kMaxBytes);
    EXPECT_LE(unicode::characterCount(looping), platform::PageTitle::kMaxCharacters);
    connection.disconnect();
    view->load(*Url::parse("about:blank"));
}

// The overlay hider hides a known banner from the first paint; the consent engine
// still finds it and presses its reject control, and only then is it gone for good.
TEST_F(UntrustedPages, AHiddenConsentBannerIsRefusedFirst) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target == "/rejected") {
            response.body = "ok";
            return response;
        }
        response.body =
            "<!doctype html><title>News</title><p>Today's news.</p>"
            "<div id=onetrust-banner-sdk style='position:fixed;bottom:0;left:0;right:0;height:120px;background:#eee'>"
            "We use cookies. <button id=onetrust-accept-btn-handler>Accept all</button>"
            "<button id=onetrust-reject-all-handler>Reject all</button></div><script>"
            "document.getElementById('onetrust-reject-all-handler').addEventListener('click', function () {"
            "  fetch('/rejected'); document.getElementById('onetrust-banner-sdk').remove(); });"
            "document.getElementById('onetrust-accept-btn-handler').addEventListener('click', function () {"
            "  fetch('/accepted'); });"
            "</script>";
        return response;
    });
    platform::WebViewConfiguration shared;
    shared.userContent = std::make_shared<platform::UserContent>();
    UserScriptCatalogue::Settings settings;
    settings.autoCookieRejection = true;
    settings.removeBanners = true;
    for (auto& script : UserScriptCatalogue::scripts(settings)) shared.userContent->addUserScript(std::move(script));
    factory.sharedConfiguration = shared;
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, server.url("/news.html")));
    // Hidden from the start: the banner is never drawn (or already refused and gone).
    const auto shown = evaluate(*view, "(function () { var b = document.getElementById('onetrust-banner-sdk');"
                                       " return b ? getComputedStyle(b).display : 'gone'; })()");
    EXPECT_TRUE(shown == "none" || shown == "gone") << shown;
    const auto saw = [&](const std::string& target) {
        for (const auto& request : server.requests())
            if (request.target == target) return true;
        return false;
    };
    ASSERT_TRUE(runUntil([&] { return saw("/rejected"); })) << "the engine pressed the reject control";
    EXPECT_FALSE(saw("/accepted"));
    EXPECT_TRUE(runUntil([&] {
        return evaluate(*view, "document.documentElement.hasAttribute('data-ombrel-consent-settled')") == true;
    }));
    EXPECT_EQ(evaluate(*view, "document.getElementById('onetrust-banner-sdk') === null"), true);
}

}  // namespace
}  // namespace ombrel::test
