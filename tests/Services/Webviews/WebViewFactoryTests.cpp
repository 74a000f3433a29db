/*
 * Checks how the factory builds a web view: which data store, content, preferences, scheme handler
 * and delegates it receives, and which host it lands in. The fixture hands the factory a fake
 * platform and a parking lot whose host is installed beforehand. Tests set the factory's public
 * fields, call makeWebView with either an optional store or a ready configuration, and read the
 * result back from the view.
 */
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewParkingLot.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Answers a request at once with a 404. The tests compare only which instance is registered and
// look at no response.
class NotFoundPages : public platform::UrlSchemeHandler {
public:
    void handle(const std::string&, std::function<void(platform::UrlSchemeResponse)> respond) override {
        respond({404, "text/html", "not found"});
    }
};

// One object fills both roles, so a single shared pointer can be set as navigation delegate and UI
// delegate.
class Delegate : public platform::WebViewNavigationDelegate, public platform::WebViewUIDelegate {};

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory.setPlatform(platform);
        lot.install(&window, [this] { return &host; });
    }
    static FakeWebView& fake(const platform::WebViewPtr& v) { return static_cast<FakeWebView&>(*v); }

    LogCapture log;
    // Serves only as an address: the host and the install call must name the same window.
    int window = 0;
    FakeWebViewHost host{&window};
    WebViewParkingLot lot;
    std::shared_ptr<FakeWebViewPlatform> platform = std::make_shared<FakeWebViewPlatform>();
    // Declared after lot because it takes its address; members are destroyed in reverse order, so
    // the factory goes before the lot.
    WebViewFactory factory{&lot};
};

}  // namespace

TEST_F(FactoryTest, WithoutASharedConfigurationViewsGetTheDefaultStoreAndScriptedWindows) {
    auto view = factory.makeWebView(nullptr);
    EXPECT_EQ(view->dataStore(), platform->defaultDataStore());
    ASSERT_TRUE(view->configuration().preferences);
    EXPECT_TRUE(view->configuration().preferences->javaScriptEnabled);
    EXPECT_TRUE(view->configuration().preferences->javaScriptCanOpenWindowsAutomatically);
    EXPECT_EQ(view->customUserAgent(),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/26.5 Safari/605.1.15");
    EXPECT_TRUE(fake(view).isInspectable());
}

TEST_F(FactoryTest, ViewsShareTheConfigurationsContentAndFollowItsStore) {
    const Uuid mapA = Uuid::random(), mapB = Uuid::random();
    platform::WebViewConfiguration shared;
    shared.dataStore = platform->dataStore(mapA);
    shared.userContent = std::make_shared<platform::UserContent>();
    shared.preferences = std::make_shared<platform::WebViewPreferences>();
    // The struct is copied, but the pointers inside it still lead to the same content and
    // preferences objects, which is why the checks below can compare by identity.
    factory.sharedConfiguration = shared;

    auto first = factory.makeWebView(nullptr);
    EXPECT_EQ(first->dataStore()->identifier(), mapA);
    EXPECT_EQ(first->configuration().userContent, shared.userContent);
    EXPECT_EQ(first->configuration().preferences, shared.preferences);

    // A store passed as argument wins over the shared one for this view: the shared configuration
    // names mapA, yet the view gets mapB.
    auto pinOfB = factory.makeWebView(platform->dataStore(mapB));
    EXPECT_EQ(pinOfB->dataStore()->identifier(), mapB);
    EXPECT_EQ(factory.sharedConfiguration->dataStore->identifier(), mapA) << "a given store is for that view only";

    // The factory consults the shared configuration each time it makes a view, so the next view
    // made without a store of its own lands in mapB.
    factory.sharedConfiguration->dataStore = platform->dataStore(mapB);  // the map switch
    EXPECT_EQ(factory.makeWebView(nullptr)->dataStore()->identifier(), mapB);
}

TEST_F(FactoryTest, RegistersTheDocSchemeOnceAndGivesTheDelegates) {
    auto docs = std::make_shared<NotFoundPages>();
    auto delegate = std::make_shared<Delegate>();
    factory.ombrelDocHandler = docs;
    factory.navigationDelegate = delegate;
    factory.uiDelegate = delegate;
    int trackerRulesApplied = 0;
    factory.applyTrackerRules = [&](platform::WebViewConfiguration&) { ++trackerRulesApplied; };

    auto view = factory.makeWebView(nullptr);
    EXPECT_EQ(view->configuration().urlSchemeHandlers.at("ombrel-doc"), docs);
    EXPECT_EQ(view->navigationDelegate(), delegate);
    EXPECT_EQ(view->uiDelegate(), delegate);
    EXPECT_EQ(trackerRulesApplied, 1);

    platform::WebViewConfiguration popup;  // as the engine supplies it for a window a page opens
    auto ownDocs = std::make_shared<NotFoundPages>();
    // A handler already present for the scheme must be kept, so the popup ends up with ownDocs and
    // not the factory's docs.
    popup.urlSchemeHandlers["ombrel-doc"] = ownDocs;
    popup.relatedWebView = view;
    auto opened = factory.makeWebView(popup);
    EXPECT_EQ(opened->configuration().urlSchemeHandlers.at("ombrel-doc"), ownDocs);
    // The related view is held weakly, so the lock succeeds only because this test still owns
    // view.
    EXPECT_EQ(opened->configuration().relatedWebView.lock(), view);
}

TEST_F(FactoryTest, ParksEveryViewItMakesAndRelaysMiddleClicks) {
    std::vector<std::string> clicked;
    factory.onMiddleClickLink = [&](const Url& url, platform::WebView& from) {
        clicked.push_back(url.absoluteString());
        // A middle click is relayed while the view is still parked, so its host is the lot's host.
        EXPECT_EQ(from.host(), &host);
    };
    auto view = factory.makeWebView(nullptr);
    EXPECT_EQ(view->host(), &host);
    EXPECT_TRUE(view->isCursorTrackingSuppressed());
    fake(view).middleClickLink(*Url::parse("https://a.example/"));
    EXPECT_EQ(clicked, std::vector<std::string>{"https://a.example/"});

    // No install call is made on this lot, so the view made below has nowhere to be parked.
    WebViewParkingLot detachedLot;
    WebViewFactory early(&detachedLot);
    early.setPlatform(platform);
    auto detached = early.makeWebView(nullptr);
    EXPECT_EQ(detached->host(), nullptr) << "before the host is installed, views are returned detached";
}
