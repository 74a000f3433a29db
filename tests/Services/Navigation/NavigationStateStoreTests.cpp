/*
 * Tests the per-view navigation state machine from two sides. The table test hands a phase and an
 * event to the static transitionForEvent and compares the phase and effects it returns; the later
 * tests drive a store through registerWebView, subscribe and transition, then read the phase back
 * together with what a recording subscriber received. A view has to be registered before a
 * transition leaves any state for it. A phase that waits on a probe ends only when a result
 * arrives with that same probe id.
 */
#include "Services/Navigation/NavigationStateStore.h"
#include "Support/LogCapture.h"
#include "Support/TestUrl.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ombrel;
using Phase = WebViewNavState::Phase;
using Effect = NavigationSideEffect;

namespace {

using ombrel::test::url;

// Stores the effect before it runs the hook. When the hook re-enters the store, the outer effect
// therefore stands ahead of any that the nested transition produces.
class RecordingSubscriber : public NavigationSubscriber {
public:
    void handle(const NavigationSideEffect& effect) override {
        effects.push_back(effect);
        if (onHandle) onHandle(effect);
    }
    std::vector<NavigationSideEffect> effects;
    std::function<void(const NavigationSideEffect&)> onHandle;
};

// Each call draws a fresh node id, so two calls with the same entry id give different refs. The
// table builds one target and uses it for both the event and the expected phase.
NavigationHistoryEntryRef entryRef(std::int64_t id) {
    return {id, url("https://h.example/"), std::nullopt, Uuid::random()};
}

}  // namespace

// The other tests lean on == for phases and effects. Each unequal pair here differs in one
// respect, so a comparison that skipped that payload would be caught here and not hide errors
// elsewhere.
TEST(NavigationValues, EqualityComparesEveryPayload) {
    const Uuid page = Uuid::random(), node = Uuid::random(), probe = Uuid::random(), origin = Uuid::random();
    const NavigationHistoryEntryRef withPage{7, url("https://a.example/"), page, node};
    NavigationHistoryEntryRef withoutPage = withPage;
    withoutPage.pageId.reset();
    EXPECT_NE(withPage, withoutPage);

    // Both chains hold the same two URLs, so only a comparison that respects order tells them
    // apart.
    const Phase ab{Phase::AutoRedirecting{probe, origin, url("https://o.example/"), {url("https://a/"), url("https://b/")}}};
    const Phase ba{Phase::AutoRedirecting{probe, origin, url("https://o.example/"), {url("https://b/"), url("https://a/")}}};
    EXPECT_NE(ab, ba);

    const Phase form{Phase::UserNavigating{url("https://a/"), std::nullopt, probe, false,
                                           WebViewNavState::FormChainContext::generic}};
    const Phase plain{Phase::UserNavigating{url("https://a/"), std::nullopt, probe, false, std::nullopt}};
    EXPECT_NE(form, plain);

    EXPECT_EQ(ModifierFlags().rawValue, 0);
    EXPECT_EQ(ModifierFlags(), ModifierFlags({}));
    EXPECT_EQ(Effect::probeCancel(probe), Effect::probeCancel(probe));
    // The id is the same on both sides, so the kind of effect alone has to make them unequal.
    EXPECT_NE(Effect::probeCancel(probe), Effect::webViewGoBack(probe));
}

// Each row runs without a store instance. A row with no expected phase means the event is refused
// in that phase, and those rows list no effects either, so a refused event must also ask for
// nothing to be done.
TEST(NavigationStateStore, TransitionTable) {
    const Uuid view = Uuid::random();
    const Uuid oldProbe = Uuid::random(), opener = Uuid::random(), page = Uuid::random(), node = Uuid::random();
    const auto target = entryRef(42);
    // The phases that wait on a probe share oldProbe, so a row can show whether that probe was
    // cancelled, kept or settled.
    const Phase navigating{Phase::UserNavigating{url("https://t.example/"), std::nullopt, oldProbe, false, std::nullopt}};
    const Phase redirecting{Phase::AutoRedirecting{oldProbe, page, url("https://t.example/"), {url("https://r1.example/")}}};
    const Phase popup{Phase::WindowOpenLoading{oldProbe, opener}};
    const Phase history{Phase::BackForwarding{target}};
    const Phase activating{Phase::ActivatingExistingPage{page}};

    // `NEW` in an expected effect stands for the fresh probe id of the new phase.
    const Uuid NEW = Uuid();
    struct Case {
        const char* name;
        Phase from;
        NavigationEvent event;
        std::optional<Phase> to;  // with NEW for fresh ids; none: unchanged
        // Compared by position, so the cancel of an old probe must come before the start of the
        // new one.
        std::vector<Effect> effects;
    };
    const Url link = url("https://l.example/");
    // A click or form that interrupts a probing phase cancels its probe and starts another, while
    // the back and tile rows start from the same navigating phase and cancel nothing. A second
    // redirect keeps probe and original URL and only extends the chain, from r1 to r1 and l.
    // History steps and tile activation carry no probe, so a settle with a random id ends them,
    // whereas the same kind of settle leaves a navigating view as it was.
    const std::vector<Case> cases = {
        {"click from idle", Phase::idle(), NavigationEvent::userClickLink(link, view),
         Phase{Phase::UserNavigating{link, std::nullopt, NEW, false, std::nullopt}}, {Effect::probeStart(NEW, link, view)}},
        {"click while navigating", navigating, NavigationEvent::userClickLink(link, view),
         Phase{Phase::UserNavigating{link, std::nullopt, NEW, false, std::nullopt}},
         {Effect::probeCancel(oldProbe), Effect::probeStart(NEW, link, view)}},
        {"click while destroying", Phase::destroying(), NavigationEvent::userClickLink(link, view), std::nullopt, {}},
        {"reload from history step", history, NavigationEvent::userReload(link),
         Phase{Phase::UserNavigating{link, std::nullopt, NEW, true, std::nullopt}}, {Effect::probeStart(NEW, link, view)}},
        {"form in popup", popup, NavigationEvent::wkFormSubmitted(link),
         Phase{Phase::UserNavigating{link, std::nullopt, NEW, false, WebViewNavState::FormChainContext::generic}},
         {Effect::probeCancel(oldProbe), Effect::probeStart(NEW, link, view)}},
        {"back", navigating, NavigationEvent::userBack(target), history, {Effect::webViewGoBack(view)}},
        {"forward", Phase::idle(), NavigationEvent::userForward(target), history, {Effect::webViewGoForward(view)}},
        {"tile", navigating, NavigationEvent::userClickTile(page, link, node), activating,
         {Effect::tileFocusChanged(page, view), Effect::historyPush(link, page, node)}},
        {"popup", Phase::idle(), NavigationEvent::userOpenPopup(link, opener), Phase{Phase::WindowOpenLoading{NEW, opener}},
         {Effect::probeStart(NEW, link, view)}},
        {"second intercepted redirect", redirecting, NavigationEvent::wkCrossDomainIntercepted(link),
         Phase{Phase::AutoRedirecting{oldProbe, page, url("https://t.example/"), {url("https://r1.example/"), link}}},
         {Effect::webViewNavigate(link, view)}},
        {"intercept while idle", Phase::idle(), NavigationEvent::wkCrossDomainIntercepted(link), std::nullopt, {}},
        {"intercept in popup", popup, NavigationEvent::wkCrossDomainIntercepted(link), std::nullopt, {}},
        {"intercept during history", history, NavigationEvent::wkCrossDomainIntercepted(link), std::nullopt, {}},
        {"settle current probe", navigating, NavigationEvent::probeSettled(oldProbe, link), Phase::idle(), {}},
        {"settle another probe", navigating, NavigationEvent::probeSettled(Uuid::random(), link), std::nullopt, {}},
        {"settle redirect chain", redirecting, NavigationEvent::probeSettled(oldProbe, link), Phase::idle(), {}},
        {"settle popup", popup, NavigationEvent::probeSettled(oldProbe, link), Phase::idle(), {}},
        {"settle history step", history, NavigationEvent::probeSettled(Uuid::random(), url("about:blank")), Phase::idle(), {}},
        {"settle tile", activating, NavigationEvent::probeSettled(Uuid::random(), url("about:blank")), Phase::idle(), {}},
        {"settle idle", Phase::idle(), NavigationEvent::probeSettled(oldProbe, link), std::nullopt, {}},
        {"settle destroying", Phase::destroying(), NavigationEvent::probeSettled(oldProbe, link), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [to, effects] = NavigationStateStore::transitionForEvent(c.event, c.from, view);
        // A failed ASSERT returns from the whole test, so the rows after it do not run. It also
        // guards the dereference of c.to further down.
        ASSERT_EQ(to.has_value(), c.to.has_value());
        // Replace the fresh probe id by NEW so the rows compare.
        std::optional<Uuid> fresh;
        // Only rows that expect the placeholder have their id replaced. The second redirect
        // expects oldProbe, so its id is compared as it stands, which proves that the probe was
        // kept.
        if (to && c.to && c.to->probe() == NEW) {
            fresh = to->probe();
            ASSERT_TRUE(fresh);
            // Settling goes by probe id, so a reused id would let the late result of the old probe
            // end the new phase.
            EXPECT_NE(*fresh, oldProbe);
        }
        // Works on a copy of the effect. A start becomes NEW only if its id equals the one in the
        // new phase; a start with some other id stays unchanged and fails the comparison, which
        // ties effect and phase together.
        auto normalise = [&](Effect e) {
            if (auto* s = std::get_if<Effect::ProbeStart>(&e.value); s && fresh && s->probeId == *fresh) s->probeId = NEW;
            return e;
        };
        if (to) {
            Phase normalised = *to;
            if (auto* p = std::get_if<Phase::UserNavigating>(&normalised.value); p && fresh) p->probeId = NEW;
            if (auto* p = std::get_if<Phase::WindowOpenLoading>(&normalised.value); p && fresh) p->probeId = NEW;
            EXPECT_EQ(normalised, *c.to);
        }
        // Asserted before the loop because the loop runs over the actual effects and uses the same
        // index on the expected ones.
        ASSERT_EQ(effects.size(), c.effects.size());
        for (std::size_t i = 0; i < effects.size(); ++i) EXPECT_EQ(normalise(effects[i]), c.effects[i]) << i;
    }
}

// The click gives one effect. The first redirect gives two, since it cancels the click's probe and
// starts a new one for r1. The second keeps that probe and only navigates to r2, which makes four.
TEST(NavigationStateStore, InterceptedRedirectsChainUnderOneNewProbe) {
    NavigationStateStore store;
    auto subscriber = std::make_shared<RecordingSubscriber>();
    store.subscribe(subscriber);
    const Uuid view = Uuid::random();
    store.registerWebView(view);
    store.transition(view, NavigationEvent::userClickLink(url("https://t.example/"), view));
    // Read now because the first redirect puts another probe id into the phase.
    const Uuid clickProbe = *store.phase(view).probe();
    store.transition(view, NavigationEvent::wkCrossDomainIntercepted(url("https://r1.example/")));
    store.transition(view, NavigationEvent::wkCrossDomainIntercepted(url("https://r2.example/")));

    const Phase current = store.phase(view);
    const auto* redirecting = current.as<Phase::AutoRedirecting>();
    ASSERT_TRUE(redirecting);
    EXPECT_EQ(redirecting->chain, (std::vector<Url>{url("https://r1.example/"), url("https://r2.example/")}));
    EXPECT_EQ(redirecting->originalURL, url("https://t.example/"));
    EXPECT_FALSE(redirecting->originPageId.isNil()) << "a generated origin page stands in";
    const Uuid redirectProbe = redirecting->originalProbeId;
    ASSERT_EQ(subscriber->effects.size(), 4u);
    EXPECT_EQ(subscriber->effects[0], Effect::probeStart(clickProbe, url("https://t.example/"), view));
    EXPECT_EQ(subscriber->effects[1], Effect::probeCancel(clickProbe));
    EXPECT_EQ(subscriber->effects[2], Effect::probeStart(redirectProbe, url("https://r1.example/"), view));
    EXPECT_EQ(subscriber->effects[3], Effect::webViewNavigate(url("https://r2.example/"), view));

    store.registerWebView(view);
    EXPECT_TRUE(store.phase(view).is<Phase::AutoRedirecting>()) << "re-registering keeps the phase";
    // Both settle events carry the same URL, so the probe id alone decides which of them ends the
    // chain.
    store.transition(view, NavigationEvent::probeSettled(clickProbe, url("https://r2.example/")));
    EXPECT_TRUE(store.phase(view).is<Phase::AutoRedirecting>()) << "a superseded probe cannot end it";
    store.transition(view, NavigationEvent::probeSettled(redirectProbe, url("https://r2.example/")));
    EXPECT_TRUE(store.phase(view).is<Phase::Idle>());
}

// For a view that is not registered phase() answers idle while state() answers empty, so only
// state() can tell an unknown view from an idle one.
TEST(NavigationStateStore, RegistrationAndUnknownViews) {
    ombrel::test::LogCapture log;
    NavigationStateStore store;
    auto subscriber = std::make_shared<RecordingSubscriber>();
    store.subscribe(subscriber);
    const Uuid view = Uuid::random();
    EXPECT_TRUE(store.phase(view).is<Phase::Idle>());
    EXPECT_FALSE(store.state(view));

    store.transition(view, NavigationEvent::userReload(url("https://a.example/")));
    EXPECT_FALSE(store.state(view)) << "a transition for a view the store does not know makes no state";
    EXPECT_TRUE(subscriber->effects.empty());

    store.registerWebView(view);
    EXPECT_EQ(store.state(view), (WebViewNavState{Phase::idle(), view}));
    EXPECT_EQ(store.allStates().size(), 1u);
    store.unregisterWebView(view);
    // Unregistering a second time is allowed and finds nothing left to remove.
    store.unregisterWebView(view);
    EXPECT_FALSE(store.state(view));
}

TEST(NavigationStateStore, SubscribersSeeEachEffectInOrderAndGoneOnesAreSkipped) {
    NavigationStateStore store;
    std::vector<std::string> calls;
    auto first = std::make_shared<RecordingSubscriber>();
    auto gone = std::make_shared<RecordingSubscriber>();
    auto last = std::make_shared<RecordingSubscriber>();
    // index() is the position of the effect's type within its variant, so each entry records who
    // was called and with which kind. Reordering the variant's alternatives would change the
    // numbers expected below.
    first->onHandle = [&](const Effect& e) { calls.push_back("first:" + std::to_string(e.value.index())); };
    last->onHandle = [&](const Effect& e) { calls.push_back("last:" + std::to_string(e.value.index())); };
    store.subscribe(first);
    store.subscribe(gone);
    store.subscribe(last);
    // Dropped after subscribing and before the transition, so a store that holds its subscribers
    // weakly meets an expired entry between two live ones.
    gone.reset();

    const Uuid view = Uuid::random(), page = Uuid::random();
    store.registerWebView(view);
    // A tile click yields two effects from one transition, which is needed to see the order of
    // delivery. Going subscriber by subscriber would give first:3, first:0, last:3, last:0
    // instead.
    store.transition(view, NavigationEvent::userClickTile(page, url("https://a.example/"), Uuid::random()));
    // tileFocusChanged (index 3) reaches everyone before historyPush (index 0).
    EXPECT_EQ(calls, (std::vector<std::string>{"first:3", "last:3", "first:0", "last:0"}));
}

// The handler calls back into the store while the outer transition is still delivering. A
// non-recursive lock held during delivery would hang here. A phase written only after delivery
// would fail too: the nested settle would find an idle view and be refused, and the outer call
// would then leave the view navigating.
TEST(NavigationStateStore, SubscriberMayTransitionFromItsHandler) {
    NavigationStateStore store;
    const Uuid view = Uuid::random();
    store.registerWebView(view);
    auto subscriber = std::make_shared<RecordingSubscriber>();
    subscriber->onHandle = [&](const Effect& e) {
        (void)store.phase(view);
        // Answering with the start's own id settles the phase that the reload has just set. That
        // settle produces no effects, so the recursion stops after one level.
        if (const auto* start = std::get_if<Effect::ProbeStart>(&e.value))
            store.transition(view, NavigationEvent::probeSettled(start->probeId, start->url));
    };
    store.subscribe(subscriber);
    store.transition(view, NavigationEvent::userReload(url("https://a.example/")));
    EXPECT_TRUE(store.phase(view).is<Phase::Idle>());
}
