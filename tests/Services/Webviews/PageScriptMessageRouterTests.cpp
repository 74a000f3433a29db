/*
 * Drives a script-message router with two fake web views and a scheduler run by hand, and compares
 * a text log of what reached the callbacks. A message goes in either straight through route, or
 * through a UserContent in which the router has installed its handlers and where size and rate
 * limits apply. Apart from frame link clicks, the callbacks tested here run from a posted job, so
 * a test must run the scheduler before it reads their entries. Console messages go to the
 * program's own log, which a LogCapture collects.
 */
#include "Platform/ManualScheduler.h"
#include "Services/Webviews/PageScriptMessageRouter.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Platform/DefaultsStore.h"
#include "Services/Webviews/WebViewLog.h"

#include <gtest/gtest.h>

#include <set>

using namespace ombrel;
using namespace ombrel::test;

namespace {

class RouterTest : public ::testing::Test {
protected:
    // Jobs posted to the main scheduler wait in this one until a test runs it, which shows whether
    // a callback ran inside route or after it. TearDown must unset it, because the scheduler dies
    // with the fixture.
    void SetUp() override { platform::Scheduler::setMain(&scheduler); }
    void TearDown() override { platform::Scheduler::setMain(nullptr); }

    // The callbacks hold this and write to log, so the router must not be used after its fixture
    // is gone. Features without a callback here, such as autofill, count as having no owner.
    PageScriptMessageRouter makeRouter() {
        PageScriptMessageRouter::Handlers h;
        h.userClicked = [this](platform::WebView& v) { log.push_back("clicked " + id(v)); };
        h.middleClick = [this](const Url& u, platform::WebView& v) { log.push_back("middle " + u.absoluteString() + " " + id(v)); };
        h.downloadAction = [this](const std::string& a, const std::string& page, platform::WebView& v) {
            log.push_back("action " + a + (page.empty() ? "" : " " + page) + " " + id(v));
        };
        h.cookieConsent = [this](const std::string& t, const nlohmann::json&, platform::WebView& v) { log.push_back("cookie " + t + " " + id(v)); };
        h.appFullscreen = [this](const std::string& a, const nlohmann::json&, platform::WebView&) { log.push_back("fullscreen " + a); };
        h.webauthnHealth = [this](double ms) { log.push_back("webauthn " + std::to_string(static_cast<int>(ms))); };
        return PageScriptMessageRouter(std::move(h));
    }
    // Views are told apart by address. Once b is reset its pointer is null, so a callback for the
    // dead view would show up as a question mark.
    std::string id(platform::WebView& v) const { return &v == a.get() ? "A" : &v == b.get() ? "B" : "?"; }

    /// A message body as a trace line: its fields, each text cut to 40 bytes (a dump of
    /// the oversized blob's whole text took longer than everything else in the suite).
    static std::string traceOf(const nlohmann::json& body) {
        if (body.is_string()) return body.get_ref<const std::string&>().substr(0, 40);
        if (!body.is_object()) return body.dump();
        std::string line;
        for (const auto& [key, value] : body.items())
            line += key + "=" + (value.is_string() ? value.get_ref<const std::string&>().substr(0, 40) : value.dump()) + " ";
        return line;
    }

    platform::ManualScheduler scheduler;
    std::shared_ptr<FakeWebView> a = std::make_shared<FakeWebView>(), b = std::make_shared<FakeWebView>();
    std::vector<std::string> log;
};

}  // namespace

// A link clicked in a frame is told at once, inside the router: the engine's question
// about the navigation it starts comes right after it.
TEST_F(RouterTest, AFrameLinkClickIsToldAtOnceAndOnlyWithAnAddress) {
    PageScriptMessageRouter::Handlers h;
    h.frameLinkClicked = [this](const Url& u, platform::WebView& v) {
        log.push_back("frame " + u.absoluteString() + " " + id(v));
    };
    PageScriptMessageRouter router(std::move(h));
    // The log is read with no scheduler run in between, so a callback that was merely posted would
    // fail the check.
    router.route("frameLinkClicked", *a, "https://frame.example/next");
    EXPECT_EQ(log, std::vector<std::string>{"frame https://frame.example/next A"});
    log.clear();
    router.route("frameLinkClicked", *a, 42);
    router.route("frameLinkClicked", *a, "not an address");
    // Running the scheduler makes sure that the two bad bodies did not leave a job for later
    // either.
    scheduler.runUntilIdle();
    EXPECT_TRUE(log.empty());
}

TEST_F(RouterTest, EachHandlerTakesOnlyTheShapeItExpectsAndRunsAfterTheRouterReturned) {
    auto router = makeRouter();
    struct Case {
        const char* name;
        nlohmann::json body;
        platform::WebView* sender;
        const char* expected;  // nullptr: dropped
    };
    // A wrong shape drops the whole message instead of being repaired: downloadAction takes a
    // string action and an optional string page, and a single extra key is enough to refuse it.
    // middleClick refuses file: and javascript: addresses as well as text that is no address.
    const std::vector<Case> cases = {
        {"userClicked", nullptr, b.get(), "clicked B"},
        {"middleClick", "https://example.org/x", a.get(), "middle https://example.org/x A"},
        {"middleClick", 42, a.get(), nullptr},
        {"middleClick", "not a url", a.get(), nullptr},
        {"middleClick", "file:///etc/passwd", a.get(), nullptr},
        {"middleClick", "javascript:alert(1)", a.get(), nullptr},
        {"downloadAction", {{"action", "openFile"}}, a.get(), "action openFile A"},
        {"downloadAction", {{"action", "openFile"}, {"page", "ombrel-doc://download/x"}}, a.get(),
         "action openFile ombrel-doc://download/x A"},
        {"downloadAction", {{"action", "openFile"}, {"page", 3}}, a.get(), nullptr},
        {"downloadAction", {{"action", "openFile"}, {"extra", 1}}, a.get(), nullptr},
        {"downloadAction", "openFile", a.get(), nullptr},
        {"cookieConsent", {{"type", "success"}}, b.get(), "cookie success B"},
        {"cookieConsent", {{"kind", "success"}}, b.get(), nullptr},
        {"appFullscreen", {{"action", "exit"}}, a.get(), "fullscreen exit"},
        {"appFullscreen", {{"action", 3}}, a.get(), nullptr},
        {"webauthnHealth", {{"elapsedMs", 12.5}}, a.get(), "webauthn 12"},
        {"webauthnHealth", {{"elapsedMs", "12"}}, a.get(), nullptr},
        {"autofillDebug", {{"anything", true}}, a.get(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + traceOf(c.body));
        log.clear();
        router.route(c.name, *c.sender, c.body);
        // The log must still be empty here even for a message that is going to be delivered.
        EXPECT_TRUE(log.empty()) << "ran inside the router";
        scheduler.runUntilIdle();
        const std::vector<std::string> expected = c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{};
        EXPECT_EQ(log, expected);
    }
}

TEST_F(RouterTest, AJobForAViewThatIsGoneDoesNothing) {
    auto router = makeRouter();
    router.route("userClicked", *b, nullptr);
    // Drops the fixture's reference with the job still queued. The job must not keep the view
    // alive and call back: if it did, the log would hold "clicked ?", since b is now null.
    b.reset();
    scheduler.runUntilIdle();
    EXPECT_TRUE(log.empty());
}

TEST_F(RouterTest, ConsoleLinesCarryPageTextOnlyInTheOptInWebViewLog) {
    auto router = makeRouter();
    TempDir dir;
    platform::DefaultsStore defaults(dir.path() / "defaults.json");
    // The test swaps in a store in its own directory, where the logging setting starts out unset,
    // and resets WebViewLog after each change so that the new state takes effect.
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
        // An empty object still gives a line, with LOG and iframe in place of the missing fields
        // and no text, hence the two spaces.
        router.route("jsConsole", *a, nlohmann::json::object());
        EXPECT_TRUE(capture.contains("🟨[js:LOG:iframe]  (?)"));
        // Even there a page's text is escaped and cut, and the address is the view's own.
        capture.clear();
        router.route("jsConsole", *a,
                     {{"msg", "line\n❌ DatabaseManager: forged" + std::string(1000, 'z')},
                      {"frame", "main"},
                      {"url", "https://elsewhere.test/?PAGEURL"}});
        // Stops the test before lines()[0] is read if there is no line. More than one would mean
        // that the page's newline had split the entry.
        ASSERT_EQ(capture.lines().size(), 1u);
        const auto line = capture.lines()[0];
        // The newline arrives as the four characters \x0a, so the forged text stays inside the
        // entry and cannot pass for a log line of its own.
        EXPECT_TRUE(line.starts_with("🟨[js:LOG:main] line\\x0a❌ DatabaseManager")) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find("PAGEURL"), std::string::npos);
        EXPECT_LT(line.size(), 600u);
    }
    // defaults is a local, so the global pointer to it must be taken back before it goes out of
    // scope.
    platform::DefaultsStore::setStandardForTesting(nullptr);
    WebViewLog::resetForTesting();
}

// A page cannot post to any handler: each is heard only from the program's own world.
TEST_F(RouterTest, EveryHandlerIsHeardOnlyFromTheIsolatedWorld) {
    auto router = makeRouter();
    platform::UserContent content;
    router.install(content);
    // Without this check an empty list would let the loop below pass without testing anything.
    EXPECT_FALSE(content.scriptMessageHandlers().empty());
    for (const auto& h : content.scriptMessageHandlers())
        EXPECT_EQ(h.worldName, std::optional<std::string>(PageScriptMessageRouter::kIsolatedWorld)) << h.name;
}

// The messages of features owned elsewhere reach their owners only in the shape each
// expects, with the site taken from the sending view and autofill prompts only for
// the view on screen.
TEST_F(RouterTest, FeatureMessagesReachTheirOwnersOnlyInTheirOwnShape) {
    PageScriptMessageRouter::Handlers h;
    // The callbacks below capture this helper by copy, because they are moved into the router;
    // each copy still writes to the fixture's log through this.
    auto note = [this](std::string text) { log.push_back(std::move(text)); };
    h.topicSummaryAction = [=, this](const nlohmann::json& body, platform::WebView& v) { note("summary " + body.dump() + " " + id(v)); };
    h.agentPageAction = [=, this](const nlohmann::json&, platform::WebView& v) { note("agent " + id(v)); };
    h.webNotification = [=, this](const nlohmann::json&, const std::string& host, platform::WebView& v) {
        note("notify " + host + " " + id(v));
    };
    h.webGeolocation = [=](const nlohmann::json&, const std::string& host, platform::WebView&) { note("geo " + host); };
    h.audioState = [=, this](bool playing, const std::string& frame, platform::WebView& v) {
        note(std::string("audio ") + (playing ? "on " : "off ") + frame + " " + id(v));
    };
    // Only A counts as on screen, which decides the fate of the focused and blurred messages in
    // the table.
    h.isDisplayed = [this](platform::WebView& v) { return &v == a.get(); };
    h.autofillFieldFocused = [=, this](const nlohmann::json&, platform::WebView& v) { note("focused " + id(v)); };
    h.autofillFieldBlurred = [=, this](platform::WebView& v) { note("blurred " + id(v)); };
    h.autofillFormSubmitted = [=, this](const nlohmann::json&, platform::WebView& v) { note("form " + id(v)); };
    h.autofillAddressSubmitted = [=](const nlohmann::json&, platform::WebView&) { note("address"); };
    h.autofillCardSubmitted = [=](const nlohmann::json&, platform::WebView&) { note("card"); };
    h.autofillPasswordTyped = [=, this](const PageScriptMessageRouter::TypedCredential& c, platform::WebView& v) {
        note("typed " + c.domain + "|" + c.username + "|" + c.password + " " + id(v));
    };
    PageScriptMessageRouter router(std::move(h));
    // The host passed to the notification and location callbacks comes from these addresses, not
    // from the message.
    a->setUrl(Url::parse("https://shop.example.org/cart"));
    b->setUrl(Url::parse("https://other.example.net/"));

    struct Case {
        const char* name;
        nlohmann::json body;
        platform::WebView* sender;
        const char* expected;  // nullptr: dropped
    };
    // B claims bank.example.com in its body, yet other.example.net is reported. An audio message
    // without a frame is reported as sub. Focused and blurred need the view on screen, whereas
    // submitted forms are taken from B too. A typed password must be a string that is not empty; a
    // missing user name or domain becomes an empty string, giving "typed ||pw B".
    const std::vector<Case> cases = {
        {"topicSummaryAction", {{"x", 1}}, a.get(), "summary {\"x\":1} A"},
        {"agentPageAction", "anything", b.get(), "agent B"},
        {"webNotification", {{"host", "bank.example.com"}}, b.get(), "notify other.example.net B"},
        {"webGeolocation", nullptr, a.get(), "geo shop.example.org"},
        {"audioState", {{"playing", true}, {"frame", "f1"}}, b.get(), "audio on f1 B"},
        {"audioState", {{"playing", false}}, a.get(), "audio off sub A"},
        {"audioState", {{"playing", "true"}}, a.get(), nullptr},
        {"autofillFieldFocused", {{"field", "email"}}, a.get(), "focused A"},
        {"autofillFieldFocused", {{"field", "email"}}, b.get(), nullptr},
        {"autofillFieldFocused", "email", a.get(), nullptr},
        {"autofillFieldBlurred", nullptr, a.get(), "blurred A"},
        {"autofillFieldBlurred", nullptr, b.get(), nullptr},
        {"autofillFormSubmitted", {{"fields", 2}}, b.get(), "form B"},
        {"autofillFormSubmitted", 2, b.get(), nullptr},
        {"autofillAddressSubmitted", nlohmann::json::object(), a.get(), "address"},
        {"autofillCardSubmitted", nlohmann::json::array(), a.get(), nullptr},
        {"autofillPasswordTyped", {{"password", "pw"}, {"username", "ann"}, {"domain", "shop"}}, a.get(), "typed shop|ann|pw A"},
        {"autofillPasswordTyped", {{"password", "pw"}}, b.get(), "typed ||pw B"},
        {"autofillPasswordTyped", {{"password", ""}, {"username", "ann"}}, a.get(), nullptr},
        {"autofillPasswordTyped", {{"password", 7}}, a.get(), nullptr},
        {"autofillPaymentDetected", {{"paymentProvider", "stripe"}}, a.get(), nullptr},
        {"autofillDebug", nullptr, a.get(), nullptr},
        {"noSuchHandler", {{"type", "success"}}, a.get(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.body.dump());
        log.clear();
        router.route(c.name, *c.sender, c.body);
        EXPECT_TRUE(log.empty()) << "ran inside the router";
        scheduler.runUntilIdle();
        const std::vector<std::string> expected = c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{};
        EXPECT_EQ(log, expected);
    }
}

// A handler is registered, once, only where its messages have an owner: a page cannot
// post to a subsystem that is not built, and one that is built later (autofill here)
// is reached by setting its owner.
TEST_F(RouterTest, OnlyHandlersWithAnOwnerAreRegisteredEachOnce) {
    // The names go into a multiset so that a handler registered twice appears twice and the
    // comparison fails.
    const auto registered = [](PageScriptMessageRouter router) {
        platform::UserContent content;
        router.install(content);
        std::multiset<std::string> names;
        for (const auto& handler : content.scriptMessageHandlers()) names.insert(handler.name);
        return names;
    };
    // jsConsole is listed though makeRouter sets no callback for it, as its messages go to the log
    // instead.
    const std::multiset<std::string> built = {"appFullscreen", "cookieConsent", "downloadAction",
                                              "jsConsole",     "middleClick",  "userClicked",   "webauthnHealth"};
    EXPECT_EQ(registered(makeRouter()), built);

    PageScriptMessageRouter::Handlers later;
    later.autofillFieldFocused = [](const nlohmann::json&, platform::WebView&) {};
    later.autofillCardSubmitted = [](const nlohmann::json&, platform::WebView&) {};
    // Two autofill callbacks bring in a third name, autofillPaymentDetected, for which no callback
    // was set; the other autofill handlers stay out.
    const std::multiset<std::string> withAutofill = {"autofillCardSubmitted", "autofillFieldFocused",
                                                     "autofillPaymentDetected", "jsConsole"};
    EXPECT_EQ(registered(PageScriptMessageRouter(std::move(later))), withAutofill);

    // Installing again leaves no handler whose owner has gone.
    platform::UserContent content;
    // A leftover registration is planted by hand. The router made next has no webNotification
    // callback, so its install has to remove this entry, not merely add its own.
    content.addScriptMessageHandler("webNotification", std::nullopt, [](platform::WebView&, const nlohmann::json&) {});
    makeRouter().install(content);
    for (const auto& handler : content.scriptMessageHandlers()) EXPECT_TRUE(built.count(handler.name)) << handler.name;
}

// Any page can post to the handlers of its own world: what it sends is read only
// within each handler's size and rate, per view, and no text of it reaches the log.
TEST_F(RouterTest, APageFloodingItsHandlersIsCutToTheirSizeAndRateAndNeverLogged) {
    auto router = makeRouter();
    platform::UserContent content;
    router.install(content);
    LogCapture capture;
    // The text imitates a log entry and an address with a query, each with a marker word that the
    // final loop looks for in the captured lines.
    const std::string forged = R"({"type":"log","message":"❌ DatabaseManager: FORGEDLINE","url":"https://x.test/?FORGEDQUERY"})";
    const auto limits = PageScriptMessageRouter::limitsFor("cookieConsent");
    const auto burst = static_cast<std::size_t>(limits.burst);

    // The filler of the long text is maxBytes characters by itself, so with the JSON around it the
    // message exceeds the limit whatever its value.
    const struct {
        const char* name;
        std::string text;
        bool delivered;
    } shapes[] = {
        {"a message of its size", forged, true},
        {"a message too long", R"({"type":"log","message":")" + std::string(limits.maxBytes, 'F') + "\"}", false},
        {"text that is not JSON", "{FORGEDLINE", false},
        {"a handler nobody answers", forged, false},
    };
    for (const auto& s : shapes) {
        const std::string name = std::string(s.name) == "a handler nobody answers" ? "noSuchHandler" : "cookieConsent";
        EXPECT_EQ(content.deliverMessageText(name, *b, s.text), s.delivered) << s.name;
    }

    // A flood: the view's burst goes through, then nothing until time refills it;
    // another view has a bucket of its own.
    std::size_t delivered = 0;
    // The scheduler's clock stands still during the loop, so nothing is refilled and exactly the
    // burst gets through.
    for (int i = 0; i < 10'000; ++i) delivered += content.deliverMessageText("cookieConsent", *a, forged) ? 1 : 0;
    EXPECT_EQ(delivered, burst);
    EXPECT_TRUE(content.deliverMessageText("cookieConsent", *b, forged));
    // One second refills perSecond messages, which the next 100 tries use up; the rest are
    // dropped.
    scheduler.advance(1.0);
    delivered = 0;
    for (int i = 0; i < 100; ++i) delivered += content.deliverMessageText("cookieConsent", *a, forged) ? 1 : 0;
    EXPECT_EQ(delivered, static_cast<std::size_t>(limits.perSecond));
    EXPECT_EQ(capture.count("a page sends too many"), 1u) << "one line in a while, however many drops";
    // The line is written at the first drop, when the count is 1; the thousands that follow fall
    // within the interval and add no line.
    EXPECT_TRUE(capture.contains("⚠️ Dropped 1 script messages to cookieConsent"));
    // After the interval another line is due, but only once a message is dropped again, so the 100
    // tries have to outrun the refilled bucket.
    scheduler.advance(platform::UserContent::kDropLogInterval);
    for (int i = 0; i < 100; ++i) content.deliverMessageText("cookieConsent", *a, forged);
    EXPECT_EQ(capture.count("a page sends too many"), 2u);
    // The accepted messages' callbacks run before the search, so that anything logged on their way
    // is searched as well.
    scheduler.runUntilIdle();

    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.find("FORGED"), std::string::npos) << line;
        EXPECT_EQ(line.find("DatabaseManager"), std::string::npos) << line;
    }
}

// A message the engine holds is looked at only as far as its handler lets it: one over
// the rate is never measured, one too long never written out as JSON, and a flood of
// long ones leaves one log line in a while.
TEST_F(RouterTest, AMessageIsMeasuredOnlyWithinItsRateAndWrittenOnlyWhenItFits) {
    // Stands for a message the engine still holds, counting how often it is measured and written
    // out. The counters are mutable because both methods are const, and the full size is returned
    // whatever limit is passed.
    struct Held : platform::ScriptMessageBody {
        std::size_t size = 0;
        mutable int measured = 0, written = 0;
        std::size_t sizeWithin(std::size_t) const override { return ++measured, size; }
        std::string json() const override { return ++written, "{\"type\":\"x\"}"; }
    };
    auto router = makeRouter();
    platform::UserContent content;
    router.install(content);
    LogCapture capture;
    const auto limits = PageScriptMessageRouter::limitsFor("cookieConsent");
    const auto burst = static_cast<int>(limits.burst);

    Held huge;
    huge.size = 200 * 1024 * 1024;
    for (int i = 0; i < 10'000; ++i) EXPECT_FALSE(content.deliverMessage("cookieConsent", *a, huge));
    // The rate is checked before the size, and a message refused for its size still uses up the
    // rate. So 10,000 tries give as many measurements as the burst allows, and no more.
    EXPECT_EQ(huge.measured, burst) << "a message over the rate is not looked at";
    EXPECT_EQ(huge.written, 0) << "a message too long is never written out";
    EXPECT_EQ(capture.count("⚠️ Dropped a script message to cookieConsent"), 1u);

    Held fits;
    fits.size = 12;
    // Sent from B, since A's allowance is spent and the clock has not moved.
    EXPECT_TRUE(content.deliverMessage("cookieConsent", *b, fits));
    EXPECT_EQ(fits.written, 1);
    scheduler.runUntilIdle();
    // The x comes from the text that Held's json returns, which shows that the written text is
    // what gets parsed and routed.
    EXPECT_EQ(log, std::vector<std::string>{"cookie x B"});
}
