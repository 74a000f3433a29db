/*
 * Checks which views the pool lets go when it holds more than liveWebViewLimit. Tests advance now
 * by a second before making each view, since age decides the order of release, then make the
 * newest view active and look at what is left. Views that must stay are passed over in favour of
 * the next oldest, and with no limit set nothing is released.
 */
#include "RegistryFixture.h"

using namespace ombrel;
using namespace ombrel::test;
using Disposition = WebViewRegistry::DisplacedWebViewDisposition;

using WebViewRegistryBound = RegistryTest;

namespace {

std::string hostUrl(int n) { return "https://site" + std::to_string(n) + ".example/"; }

}  // namespace

// Views shown one after another, one second apart, under a bound: the pool keeps the
// bound, the oldest views go first, and the owner saw each view before it went,
// with its page still in it.
TEST_F(WebViewRegistryBound, ShowingViewsPastTheBoundReleasesTheOldestAfterTheOwnerSavedThem) {
    registry->liveWebViewLimit = 2;
    std::vector<std::pair<Uuid, std::optional<Url>>> saved;
    // The hook runs before the view is emptied, so the address read here is still that of its
    // page.
    registry->willReleaseWebView = [&](const Uuid& id, const platform::WebViewPtr& view) {
        saved.emplace_back(id, view->url());
    };
    std::vector<platform::WebViewPtr> views;
    std::vector<Uuid> ids;
    for (int n = 0; n < 4; ++n) {
        // Distinct times make the order certain: with a limit of 2, showing view 2 releases view
        // 0, and showing view 3 releases view 1.
        now = now.addingSeconds(1);
        auto view = readyView(hostUrl(n), Uuid::random());
        registry->setWebViewActive(*view, Disposition::keep);
        views.push_back(view);
        // The id is taken while the view is still pooled, because a released view no longer has
        // one to look up.
        ids.push_back(*registry->getWebViewId(*view));
        EXPECT_LE(registry->entryCount(), 2u) << "after view " << n;
    }
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].first, ids[0]);
    EXPECT_EQ(saved[0].second, url(hostUrl(0))) << "the owner sees the page before the view is emptied";
    EXPECT_EQ(saved[1].first, ids[1]);
    EXPECT_FALSE(registry->getWebView(ids[0]));
    EXPECT_FALSE(registry->getWebView(ids[1]));
    EXPECT_EQ(registry->getWebView(ids[2]), views[2]);
    EXPECT_EQ(registry->getActiveWebView(), views[3]);
    EXPECT_FALSE(registry->hasCachedWebView(url(hostUrl(0)), std::nullopt));
}

// Views that must stay are skipped, and count against the bound: a pinned page's view,
// one playing audio, one typed into, a probe still following its click.
TEST_F(WebViewRegistryBound, ViewsThatMustStaySurviveAndTheNextOldestGoes) {
    struct Case {
        const char* name;
        std::function<void(WebViewRegistry&, const platform::WebViewPtr&, FakeWebView&)> keep;
    };
    const std::vector<Case> cases = {
        {"pinned page", [](WebViewRegistry& r, const platform::WebViewPtr& v, FakeWebView&) {
             // The id is captured by value, so the callback needs neither the view nor another
             // lookup when it is asked later.
             const Uuid id = *r.getWebViewId(*v);
             r.livePinnedWebViewIds = [id] { return std::unordered_set<Uuid>{id}; };
         }},
        {"pin on its way", [](WebViewRegistry& r, const platform::WebViewPtr& v, FakeWebView&) { r.markAsPinIntent(*v); }},
        {"playing audio", [](WebViewRegistry&, const platform::WebViewPtr&, FakeWebView& f) { f.setPlayingAudio(true); }},
        {"typed into", [](WebViewRegistry&, const platform::WebViewPtr&, FakeWebView& f) { f.typedInput = true; }},
        {"probe still probing", [](WebViewRegistry& r, const platform::WebViewPtr& v, FakeWebView&) {
             ProbeNavigationInfo info;
             // This is the address hostUrl(0) gives, so the probe starts from the page the oldest
             // view already shows.
             info.initialClickURL = *Url::parse("https://site0.example/");
             r.startProbe(*v, info);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registry for each case keeps one case's exemption from leaking into the next. The
        // fixture's factory and the limit belonged to the old one, so both are set again.
        registry = WebViewRegistry::createForTesting();
        registry->makeWebView = [] { return std::make_shared<FakeWebView>(); };
        registry->liveWebViewLimit = 2;
        now = now.addingSeconds(1);
        auto oldest = readyView(hostUrl(0), Uuid::random());
        // The exemption is put in place while the pool holds one view, before the limit of 2 can
        // be passed.
        c.keep(*registry, oldest, fake(oldest));
        now = now.addingSeconds(1);
        auto middle = readyView(hostUrl(1), Uuid::random());
        now = now.addingSeconds(1);
        auto newest = readyView(hostUrl(2), Uuid::random());
        // Three views now stand against a limit of 2. The oldest is exempt but still counts, so
        // the middle one has to go.
        registry->setWebViewActive(*newest, Disposition::keep);
        EXPECT_TRUE(registry->getWebViewId(*oldest)) << "kept";
        EXPECT_FALSE(registry->getWebViewId(*middle)) << "the next oldest went";
        EXPECT_TRUE(registry->getWebViewId(*newest));
    }
}

TEST_F(WebViewRegistryBound, ASettledProbeIsReleasedLikeAnyView) {
    registry->liveWebViewLimit = 2;
    now = now.addingSeconds(1);
    auto settled = readyView(hostUrl(0), Uuid::random());
    ProbeNavigationInfo info;
    info.initialClickURL = url(hostUrl(0));
    registry->startProbe(*settled, info);
    // A probe still under way would be exempt; settling it ends that, so as the oldest of three
    // views it is the one released.
    registry->settleProbe(*settled, url(hostUrl(0)));
    now = now.addingSeconds(1);
    readyView(hostUrl(1), Uuid::random());
    now = now.addingSeconds(1);
    registry->setWebViewActive(*readyView(hostUrl(2), Uuid::random()), Disposition::keep);
    EXPECT_FALSE(registry->getWebViewId(*settled));
}

TEST_F(WebViewRegistryBound, WithoutABoundNothingIsReleased) {
    for (int n = 0; n < 5; ++n) {
        now = now.addingSeconds(1);
        registry->setWebViewActive(*readyView(hostUrl(n), Uuid::random()), Disposition::keep);
    }
    EXPECT_EQ(registry->entryCount(), 5u);
    // With no limit set, even a direct request to release must return an empty list.
    EXPECT_TRUE(registry->releaseWebViewsOverLimit().empty());
}
