/*
 * Follows a probe record from its start on a view, through redirects and settling, to being
 * consumed, cancelled or disposed. The redirect chain links the tests: settling decides whether to
 * extend it, and the last real URL and the early promotion scan read it back. Two scans, for early
 * promotion and for new searches that time out, depend on age. The tests move the fixture's clock
 * or a probe's start time to reach each limit, so nothing waits in real time.
 */
#include "RegistryFixture.h"

#include <algorithm>

using namespace ombrel;
using namespace ombrel::test;
using ProbeState = ProbeNavigationInfo::ProbeState;

namespace {

class WebViewRegistryProbes : public RegistryTest {
protected:
    // The view is pooled under the probe key of its first address, so a second call with the same
    // address while the first view is pooled would meet that view again. Tests that need several
    // probes at once use different addresses.
    platform::WebViewPtr probeView(ProbeNavigationInfo info) {
        auto view = registry->getOrCreateWebView(info.initialClickURL, std::nullopt).webView;
        // A start time equal to a default Date counts as not given and becomes the fixture's
        // current time. A time set by the test, such as 20 seconds ago, is kept.
        if (info.startTime == Date()) info.startTime = now;
        registry->startProbe(*view, info);
        return view;
    }
    std::vector<std::string> chainOf(const platform::WebView& view) {
        std::vector<std::string> chain;
        // The record is dereferenced without a test, so this may be called only while the view has
        // one: not after consuming, cancelling or disposing.
        const auto probe = registry->getProbe(view);
        for (const auto& u : probe->redirectChain) chain.push_back(u.absoluteString());
        return chain;
    }
};

}  // namespace

// A late about page must not hide the site that was reached. Once the chain holds an http or https
// address, such a page is ignored and the last real one stands; on an empty chain, or after a file
// URL, the blank page is accepted as the result.
TEST_F(WebViewRegistryProbes, SettlingFollowsTheBlankPageRule) {
    struct Case {
        const char* name;
        std::vector<const char*> chain;
        const char* finalURL;
        // The redirect count in the log is the length of this chain after settling: a.example
        // followed by a settle at c.example gives 2, while settling at the address that already
        // ends the chain adds nothing and gives 1.
        std::vector<std::string> chainAfter;
        const char* settledURL;
        const char* logged;
    } cases[] = {
        {"blank after a real URL", {"https://a.example/", "https://b.example/"}, "about:blank",
         {"https://a.example/", "https://b.example/"}, "https://b.example/",
         "🔬 Probe ignoring about:blank settle (chain has real URL: https://b.example/)"},
        {"other about page after a real URL", {"http://a.example/"}, "about:srcdoc", {"http://a.example/"},
         "http://a.example/", "🔬 Probe ignoring about:blank settle"},
        {"blank on an empty chain", {}, "about:blank", {"about:blank"}, "about:blank",
         "🔬 Probe settled: about:blank (redirects: 1)"},
        {"blank after a file URL", {"file:///tmp/x"}, "about:blank", {"file:///tmp/x", "about:blank"}, "about:blank",
         "🔬 Probe settled: about:blank (redirects: 2)"},
        {"the URL that ends the chain", {"https://a.example/"}, "https://a.example/", {"https://a.example/"},
         "https://a.example/", "🔬 Probe settled: https://a.example/ (redirects: 1)"},
        {"a new URL", {"https://a.example/"}, "https://c.example/", {"https://a.example/", "https://c.example/"},
         "https://c.example/", "🔬 Probe settled: https://c.example/ (redirects: 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto view = probeView({.initialClickURL = url("https://start.example/")});
        // The address the probe started with is not part of the chain; with no updates the chain
        // is empty, which is what the third row relies on.
        for (const char* u : c.chain) registry->updateProbeURL(*view, url(u));
        EXPECT_FALSE(registry->getSettledProbeURL(*view)) << "still probing";

        registry->settleProbe(*view, url(c.finalURL));

        EXPECT_EQ(registry->getProbe(*view)->state, ProbeState::settled);
        EXPECT_EQ(chainOf(*view), c.chainAfter);
        EXPECT_EQ(registry->getSettledProbeURL(*view), url(c.settledURL));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(registry->hasActiveProbe(*view)) << "settled but not consumed";
        // The rows share a start address and so a key. Disposing here lets the next row begin with
        // a view and chain of its own.
        registry->disposeProbeWebView(*view);
    }
}

// An update appends without looking, whereas settling skips an address that already ends the
// chain. The length thus goes from 2 to 2, 3 and 4 over the last three calls.
TEST_F(WebViewRegistryProbes, RedirectsAreAppendedAlwaysAlsoAfterSettling) {
    auto view = probeView({.initialClickURL = url("https://a.example/")});
    registry->updateProbeURL(*view, url("https://a.example/x"));
    registry->updateProbeURL(*view, url("https://a.example/x"));
    EXPECT_EQ(chainOf(*view), (std::vector<std::string>{"https://a.example/x", "https://a.example/x"}))
        << "a repeated address is a redirect too";
    registry->settleProbe(*view, url("https://a.example/x"));
    registry->settleProbe(*view, url("https://a.example/y"));
    registry->updateProbeURL(*view, url("https://a.example/z"));
    EXPECT_EQ(chainOf(*view), (std::vector<std::string>{"https://a.example/x", "https://a.example/x",
                                                         "https://a.example/y", "https://a.example/z"}));
}

// A caller may try to consume at any moment: a probe still under way yields nothing and stays as
// it was. Once settled, the record is handed out with its flags and removed, so it can be acted on
// only once.
TEST_F(WebViewRegistryProbes, ConsumingTakesOnlySettledProbes) {
    auto view = probeView({.initialClickURL = url("https://a.example/"), .isNewSearch = true});
    EXPECT_FALSE(registry->consumeSettledProbe(*view));
    EXPECT_TRUE(registry->hasActiveProbe(*view));
    registry->settleProbe(*view, url("https://a.example/"));
    const auto taken = registry->consumeSettledProbe(*view);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->isNewSearch);
    EXPECT_FALSE(registry->hasActiveProbe(*view));
    EXPECT_FALSE(registry->getProbe(*view));
}

// The search runs from the newest address to the oldest, then tries the address of the click. In
// the last row about, data and file are all passed over, so the answer is empty and the caller
// must cope with that.
TEST_F(WebViewRegistryProbes, LastRealUrlWalksTheChainBackwards) {
    struct Case {
        const char* initial;
        std::vector<const char*> chain;
        std::optional<const char*> expected;
    } cases[] = {
        {"https://start.example/", {"https://a.example/", "about:blank"}, "https://a.example/"},
        {"https://start.example/", {"http://a.example/", "https://b.example/"}, "https://b.example/"},
        {"https://start.example/", {"about:blank"}, "https://start.example/"},
        {"file:///tmp/x", {"about:blank", "data:text/plain,x"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto view = probeView({.initialClickURL = url(c.initial)});
        for (const char* u : c.chain) registry->updateProbeURL(*view, url(u));
        const auto found = registry->getProbeLastRealURL(*view);
        if (c.expected) {
            EXPECT_EQ(found, url(*c.expected));
        } else {
            EXPECT_FALSE(found);
        }
        registry->disposeProbeWebView(*view);
    }
}

// Cancelling drops only the probe record, while disposing removes the entry, its key and the view.
TEST_F(WebViewRegistryProbes, CancellingKeepsTheViewAndDisposingTearsItDown) {
    auto view = probeView({.initialClickURL = url("https://a.example/")});
    const Uuid id = *registry->getWebViewId(*view);
    registry->cancelProbe(*view);
    EXPECT_FALSE(registry->hasActiveProbe(*view));
    // The state is still probe although no record is left, so the state alone does not tell
    // whether a probe is running.
    EXPECT_EQ(registry->entry(id)->state, WebViewState::probe);

    // A view whose probe was cancelled can be given a new one.
    registry->startProbe(*view, {.initialClickURL = url("https://b.example/")});
    registry->disposeProbeWebView(*view);
    EXPECT_FALSE(registry->entry(id));
    EXPECT_EQ(registry->cacheKeyCount(), 0u);

    auto unkeyed = std::make_shared<FakeWebView>();
    registry->registerWebView(unkeyed);
    const Uuid unkeyedId = *registry->getWebViewId(*unkeyed);
    // Disposing needs neither a probe record nor a key; being registered is enough.
    registry->disposeProbeWebView(*unkeyed);
    EXPECT_FALSE(registry->entry(unkeyedId));
    log.clear();
    registry->disposeProbeWebView(*unkeyed);
    EXPECT_TRUE(log.lines().empty()) << "an unregistered view: nothing happens";
}

TEST_F(WebViewRegistryProbes, EarlyPromotionScanTakesCrossDomainProbesOnceTheyAreTwoSecondsOld) {
    struct Case {
        const char* name;
        ProbeNavigationInfo info;
        std::vector<const char*> chain;
        // The limit itself counts as old enough: 2.0 is taken and 1.9 is not.
        double age;
        bool taken;
    } cases[] = {
        {"cross domain, 2.0 s", {.clickedFromHost = "news.example.com", .initialClickURL = url("https://other.org/")},
         {"https://other.org/"}, 2.0, true},
        {"cross domain, 1.9 s", {.clickedFromHost = "news.example.com", .initialClickURL = url("https://other.org/")},
         {"https://other.org/"}, 1.9, false},
        {"no current URL at all", {.clickedFromHost = "news.example.com", .initialClickURL = url("https://other.org/")},
         {}, 60, false},
        {"same base domain after redirect",
         {.clickedFromHost = "www.example.com", .initialClickURL = url("https://other.org/")},
         {"https://login.example.com/"}, 60, false},
        {"two sites under one public suffix",
         {.clickedFromHost = "www.bbc.co.uk", .initialClickURL = url("https://www.amazon.co.uk/")},
         {"https://www.amazon.co.uk/"}, 3, true},
        {"one site under a public suffix",
         {.clickedFromHost = "www.bbc.co.uk", .initialClickURL = url("https://news.bbc.co.uk/")},
         {"https://news.bbc.co.uk/"}, 60, false},
        {"two hosted sites under one shared domain",
         {.clickedFromHost = "alice.github.io", .initialClickURL = url("https://bob.github.io/")},
         {"https://bob.github.io/"}, 3, true},
        {"cross domain through redirect",
         {.clickedFromHost = "www.example.com", .initialClickURL = url("https://www.example.com/out")},
         {"https://tracker.net/"}, 3, true},
        {"empty clicked-from host", {.clickedFromHost = "", .initialClickURL = url("https://other.org/")}, {}, 60, false},
        {"no clicked-from host", {.initialClickURL = url("https://other.org/")}, {}, 60, false},
        {"new search",
         {.clickedFromHost = "a.com", .initialClickURL = url("https://other.org/"), .isNewSearch = true}, {}, 60, false},
        {"external URL",
         {.clickedFromHost = "a.com", .initialClickURL = url("https://other.org/"), .isExternalURLProbe = true}, {}, 60,
         false},
        {"settled", {.clickedFromHost = "a.com", .initialClickURL = url("https://other.org/"), .state = ProbeState::settled},
         {}, 60, false},
        {"already promoted",
         {.clickedFromHost = "a.com", .initialClickURL = url("https://other.org/"), .earlyPromoted = true}, {}, 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = c.info;
        // The start is moved back instead of the clock forward, so the probe has exactly the
        // wanted age when the scan runs.
        info.startTime = now.addingSeconds(-c.age);
        auto view = probeView(info);
        for (const char* u : c.chain) registry->updateProbeURL(*view, url(u));
        const auto found = registry->getProbesNeedingEarlyPromotion();
        EXPECT_EQ(found.size(), c.taken ? 1u : 0u);
        if (c.taken && !found.empty()) {
            EXPECT_EQ(found[0].first, view);
            const Url expected = c.chain.empty() ? info.initialClickURL : url(c.chain.back());
            // The fake has loaded nothing and reports no URL, so the scan falls back on the chain.
            // As soon as the view has an address of its own, as set next, that one wins.
            EXPECT_EQ(found[0].second, expected) << "no current URL: the chain's last element";
            fake(view).setUrl(url("https://shown.example/"));
            EXPECT_EQ(registry->getProbesNeedingEarlyPromotion()[0].second, url("https://shown.example/"));
            // The scan itself marks nothing, as the repeated calls above show by returning the
            // probe again. Its caller has to set this mark, or the same probe would be promoted on
            // the next scan too.
            registry->markProbeEarlyPromoted(*view);
            EXPECT_TRUE(registry->getProbesNeedingEarlyPromotion().empty()) << "never returned twice";
        }
        registry->disposeProbeWebView(*view);
    }
}

// A new search times out 15 s after the engine began its load, whenever the click was:
// a machine slow to start a web process is not a site that does not answer. A load
// the engine never begins is given up two minutes after the click.
TEST_F(WebViewRegistryProbes, NewSearchTimeOutCountsFromTheStartOfTheLoad) {
    const Date start = now;
    // This probe and the next were both clicked 20 seconds ago, so only the start of their loads
    // can tell them apart.
    auto due = probeView({.initialClickURL = url("https://a.example/"), .isNewSearch = true,
                          .startTime = start.addingSeconds(-20)});
    auto young = probeView({.initialClickURL = url("https://b.example/"), .isNewSearch = true,
                            .startTime = start.addingSeconds(-20)});
    auto neverStarted = probeView({.initialClickURL = url("https://e.example/"), .isNewSearch = true,
                                   .startTime = start.addingSeconds(-105)});
    auto settled = probeView({.initialClickURL = url("https://c.example/"), .isNewSearch = true,
                              .startTime = start.addingSeconds(-30)});
    auto click = probeView({.initialClickURL = url("https://d.example/"), .startTime = start.addingSeconds(-30)});
    // The call that notes a load start takes the time from the clock, so the clock is first set
    // back and then moved forward step by step to the moment of the scan.
    now = start.addingSeconds(-15);
    registry->noteProbeLoadStarted(*due);
    registry->noteProbeLoadStarted(*settled);
    registry->noteProbeLoadStarted(*click);
    now = start.addingSeconds(-14.9);
    registry->noteProbeLoadStarted(*young);
    now = start.addingSeconds(-1);
    // If this second call replaced the first start, the load would be 1 second old at the scan
    // instead of 15, and the probe would be missed.
    registry->noteProbeLoadStarted(*due);  // a later start of the same load counts from the first
    now = start;
    registry->settleProbe(*settled, url("https://c.example/"));
    // At this moment the loads are 15 and 14.9 seconds old, and the one that never started was
    // clicked 105 seconds ago, short of 120. The settled probe and the ordinary click are left out
    // whatever their age.
    EXPECT_EQ(registry->getTimedOutNewSearchProbes(), std::vector<platform::WebViewPtr>{due});

    // Now the younger load is 29.9 seconds old, and the click without a load reaches exactly 120
    // seconds, which already counts.
    now = start.addingSeconds(15);
    const std::vector<platform::WebViewPtr> all = {due, young, neverStarted};
    auto timedOut = registry->getTimedOutNewSearchProbes();
    // The scan promises no order, so both lists are sorted by pointer before they are compared.
    std::sort(timedOut.begin(), timedOut.end());
    auto expected = all;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(timedOut, expected);
}

TEST(WebViewProbeBaseDomain, IsTheRegistrableDomain) {
    EXPECT_EQ(WebViewRegistry::probeBaseDomain("WWW.Example.COM"), "example.com");
    EXPECT_EQ(WebViewRegistry::probeBaseDomain("news.bbc.co.uk"), "bbc.co.uk");
    EXPECT_EQ(WebViewRegistry::probeBaseDomain("localhost"), "localhost");
    EXPECT_EQ(WebViewRegistry::probeBaseDomain("alice.github.io"), "alice.github.io");
}
