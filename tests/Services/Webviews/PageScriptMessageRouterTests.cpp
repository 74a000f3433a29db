#include "Platform/ManualScheduler.h"
#include "Services/Webviews/PageScriptMessageRouter.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Platform/DefaultsStore.h"
#include "Services/Webviews/WebViewLog.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override { platform::Scheduler::setMain(&scheduler); }
    void TearDown() override { platform::Scheduler::setMain(nullptr); }

    PageScriptMessageRouter makeRouter() {
        PageScriptMessageRouter::Handlers h;
        h.userClicked = [this](platform::WebView& v) { log.push_back("clicked " + id(v)); };
        h.middleClick = [this](const Url& u, platform::WebView& v) { log.push_back("middle " + u.absoluteString() + " " + id(v)); };
        h.downloadAction = [this](const std::string& a, platform::WebView& v) { log.push_back("action " + a + " " + id(v)); };
        h.blobDownload = [this](const PageScriptMessageRouter::BlobDownload& b, platform::WebView&) {
            log.push_back("blob " + b.filename);
        };
        h.cookieConsent = [this](const std::string& t, const nlohmann::json&, platform::WebView& v) { log.push_back("cookie " + t + " " + id(v)); };
        h.appFullscreen = [this](const std::string& a, const nlohmann::json&, platform::WebView&) { log.push_back("fullscreen " + a); };
        h.webauthnHealth = [this](double ms) { log.push_back("webauthn " + std::to_string(static_cast<int>(ms))); };
        h.hasUserClicked = [this](platform::WebView& v) { return &v == clicked; };
        return PageScriptMessageRouter(std::move(h));
    }
    std::string id(platform::WebView& v) const { return &v == a.get() ? "A" : &v == b.get() ? "B" : "?"; }

    platform::ManualScheduler scheduler;
    std::shared_ptr<FakeWebView> a = std::make_shared<FakeWebView>(), b = std::make_shared<FakeWebView>();
    platform::WebView* clicked = nullptr;
    std::vector<std::string> log;
};

}  // namespace

TEST_F(RouterTest, EachHandlerTakesOnlyTheShapeItExpectsAndRunsAfterTheRouterReturned) {
    auto router = makeRouter();
    clicked = a.get();
    const std::string big(PageScriptMessageRouter::kMaxBlobBase64 + 4, 'A');
    struct Case {
        const char* name;
        nlohmann::json body;
        platform::WebView* sender;
        const char* expected;  // nullptr: dropped
    };
    const std::vector<Case> cases = {
        {"userClicked", nullptr, b.get(), "clicked B"},
        {"middleClick", "https://example.org/x", a.get(), "middle https://example.org/x A"},
        {"middleClick", 42, a.get(), nullptr},
        {"middleClick", "not a url", a.get(), nullptr},
        {"middleClick", "file:///etc/passwd", a.get(), nullptr},
        {"middleClick", "javascript:alert(1)", a.get(), nullptr},
        {"downloadAction", {{"action", "openFile"}}, a.get(), "action openFile A"},
        {"downloadAction", {{"action", "openFile"}, {"extra", 1}}, a.get(), nullptr},
        {"downloadAction", "openFile", a.get(), nullptr},
        {"blobDownload", {{"filename", "a.txt"}, {"mimeType", "text/plain"}, {"base64Data", "aGk="}}, a.get(), "blob a.txt"},
        {"blobDownload", {{"filename", "a.txt"}, {"mimeType", "text/plain"}, {"base64Data", "aGk="}}, b.get(), nullptr},
        {"blobDownload", {{"filename", "a.txt"}, {"mimeType", "text/plain"}, {"base64Data", big}}, a.get(), nullptr},
        {"blobDownload", {{"filename", "a.txt"}, {"mimeType", "text/plain"}, {"base64Data", "<html>"}}, a.get(), nullptr},
        {"blobDownload", {{"filename", 1}, {"mimeType", "text/plain"}, {"base64Data", "aGk="}}, a.get(), nullptr},
        {"cookieConsent", {{"type", "success"}}, b.get(), "cookie success B"},
        {"cookieConsent", {{"kind", "success"}}, b.get(), nullptr},
        {"appFullscreen", {{"action", "exit"}}, a.get(), "fullscreen exit"},
        {"appFullscreen", {{"action", 3}}, a.get(), nullptr},
        {"webauthnHealth", {{"elapsedMs", 12.5}}, a.get(), "webauthn 12"},
        {"webauthnHealth", {{"elapsedMs", "12"}}, a.get(), nullptr},
        {"autofillDebug", {{"anything", true}}, a.get(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.body.dump().substr(0, 80));
        log.clear();
        router.route(c.name, *c.sender, c.body);
        EXPECT_TRUE(log.empty()) << "ran inside the router";
        scheduler.runUntilIdle();
        const std::vector<std::string> expected = c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{};
        EXPECT_EQ(log, expected);
    }
}

TEST_F(RouterTest, AJobForAViewThatIsGoneDoesNothing) {
    auto router = makeRouter();
    router.route("userClicked", *b, nullptr);
    b.reset();
    scheduler.runUntilIdle();
    EXPECT_TRUE(log.empty());
}

TEST_F(RouterTest, ConsoleLinesCarryPageTextOnlyInTheOptInWebViewLog) {
    auto router = makeRouter();
    TempDir dir;
    platform::DefaultsStore defaults(dir.path() / "defaults.json");
    platform::DefaultsStore::setStandardForTesting(&defaults);
    WebViewLog::resetForTesting();
    {
        LogCapture capture;
        router.route("jsConsole", *a, {{"msg", "secret page text"}});
        EXPECT_FALSE(capture.contains("secret page text"));
    }
    defaults.set("WebViewLoggingEnabled", true);
    WebViewLog::resetForTesting();
    {
        LogCapture capture;
        router.route("jsConsole", *a, nlohmann::json::object());
        EXPECT_TRUE(capture.contains("🟨[js:LOG:?]  (?)"));
    }
    platform::DefaultsStore::setStandardForTesting(nullptr);
    WebViewLog::resetForTesting();
}

TEST_F(RouterTest, ClickMessagesAreOnlyHeardFromTheIsolatedWorld) {
    auto router = makeRouter();
    platform::UserContent content;
    router.install(content);
    for (const auto& h : content.scriptMessageHandlers()) {
        const bool isolated = h.name == "userClicked" || h.name == "middleClick";
        EXPECT_EQ(h.worldName.has_value(), isolated) << h.name;
    }
}
