/*
 * Checks when a window makes its two first-show offers: the AI setup decision and the default
 * browser offer. The decision needs a showing that allows it and, if a gate was given, that gate
 * open, in either order; it is then made once, on a later turn. The default browser offer is made
 * inside the showing, or at once if the window already shows. The later turns queue here in the
 * fixture while the gate runs on the scheduler, so a test may have to drain both.
 */
#include "App/FirstShowOffers.h"

#include "App/FirstPaintGate.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

using namespace ombrel;
using namespace ombrel::app;

namespace {

class FirstShowOffersTest : public test::MainSchedulerTest {
protected:
    int aiSetupDecisions = 0;
    int defaultBrowserOffers = 0;
    bool offerAnswer = false;
    /// The jobs waiting for a later turn of the main loop.
    std::deque<std::function<void()>> laterTurns;
    // The callbacks write to the members above, so this one is declared last and is destroyed
    // first.
    std::unique_ptr<FirstShowOffers> offers = std::make_unique<FirstShowOffers>(FirstShowOffers::Environment{
        [this] { ++aiSetupDecisions; },
        [this](std::function<bool()> shouldOffer) {
            ++defaultBrowserOffers;
            // Asking at once shows that the question handed to offerDefaultBrowser() is the one
            // that arrives here.
            offerAnswer = shouldOffer();
        },
        [this](std::function<void()> job) { laterTurns.push_back(std::move(job)); }});

    void runLaterTurns() {
        while (!laterTurns.empty()) {
            // The job leaves the queue before it runs, so a job that queues another does not
            // disturb it; the loop runs the new one too.
            auto job = std::move(laterTurns.front());
            laterTurns.pop_front();
            job();
        }
    }
    void openGate(FirstPaintGate& gate) {
        gate.firstPagePainted();
        scheduler.runUntilIdle();
        // A fatal failure returns only from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(gate.isOpen());
    }
};

TEST_F(FirstShowOffersTest, TheFirstShowingDecidesTheAISetupOnceOnALaterTurn) {
    offers->windowShown(true);
    EXPECT_EQ(aiSetupDecisions, 0) << "not inside the showing";
    runLaterTurns();
    EXPECT_EQ(aiSetupDecisions, 1);
    offers->windowShown(true);  // shown again, after a hide
    runLaterTurns();
    EXPECT_EQ(aiSetupDecisions, 1);
}

TEST_F(FirstShowOffersTest, AShowingThatDoesNotDecideLeavesTheDecisionToALaterOne) {
    // False marks a showing that may not decide. It does not use up the single decision.
    offers->windowShown(false);
    runLaterTurns();
    EXPECT_EQ(aiSetupDecisions, 0);
    offers->windowShown(true);
    runLaterTurns();
    EXPECT_EQ(aiSetupDecisions, 1);
}

TEST_F(FirstShowOffersTest, AClosedGateHoldsTheDecisionUntilItOpens) {
    FirstPaintGate gate(scheduler);
    offers->holdAISetupUntil(gate);
    offers->windowShown(true);
    // Both queues are drained, so a count of 0 means that the gate holds the decision and not that
    // a turn is still due.
    runLaterTurns();
    scheduler.runUntilIdle();
    EXPECT_EQ(aiSetupDecisions, 0) << "the first page has not painted";
    ASSERT_NO_FATAL_FAILURE(openGate(gate));
    // Only the scheduler ran since the last check, so the decision came from the gate's opening.
    EXPECT_EQ(aiSetupDecisions, 1);
    offers->windowShown(true);
    runLaterTurns();
    EXPECT_EQ(aiSetupDecisions, 1);
}

TEST_F(FirstShowOffersTest, AGateThatOpensBeforeTheShowingLeavesTheDecisionToTheShowing) {
    FirstPaintGate gate(scheduler);
    offers->holdAISetupUntil(gate);
    ASSERT_NO_FATAL_FAILURE(openGate(gate));
    EXPECT_EQ(aiSetupDecisions, 0) << "the window has not shown";
    offers->windowShown(true);
    runLaterTurns();
    EXPECT_EQ(aiSetupDecisions, 1);
}

TEST_F(FirstShowOffersTest, AnOpenGateHoldsNothing) {
    FirstPaintGate gate(scheduler);
    ASSERT_NO_FATAL_FAILURE(openGate(gate));
    // The scheduler is not run after this, so the decision cannot be waiting for a turn of the
    // gate.
    offers->holdAISetupUntil(gate);
    offers->windowShown(true);
    runLaterTurns();
    EXPECT_EQ(aiSetupDecisions, 1);
}

TEST_F(FirstShowOffersTest, TheDefaultBrowserOfferComesOnceAtTheShowingOrAtOnceWhenShown) {
    // False says that the window is not showing yet, so the offer is kept for the next showing.
    offers->offerDefaultBrowser([] { return true; }, false);
    EXPECT_EQ(defaultBrowserOffers, 0) << "the window has not shown";
    offers->windowShown(true);
    EXPECT_EQ(defaultBrowserOffers, 1);
    EXPECT_TRUE(offerAnswer) << "the offer asks the given question";
    offers->windowShown(true);
    offers->offerDefaultBrowser([] { return true; }, true);
    EXPECT_EQ(defaultBrowserOffers, 1) << "one offer a window";

    // The limit of one offer belongs to each object, so a fresh one is needed to see an offer made
    // at once. The counter is not reset and goes on from 1.
    FirstShowOffersTest::offers.reset();
    FirstShowOffers shown({[] {}, [this](std::function<bool()>) { ++defaultBrowserOffers; }, [](std::function<void()>) {}});
    shown.windowShown(true);
    EXPECT_EQ(defaultBrowserOffers, 1) << "no offer was given";
    shown.offerDefaultBrowser([] { return false; }, true);
    EXPECT_EQ(defaultBrowserOffers, 2) << "given while the window shows: at once";
}

TEST_F(FirstShowOffersTest, ADecisionDueOnALaterTurnIsDroppedWhenTheWindowGoes) {
    offers->windowShown(true);
    // The queued job outlives the object that queued it and still runs below; it must then do
    // nothing.
    offers.reset();
    runLaterTurns();
    EXPECT_EQ(aiSetupDecisions, 0);
}

}  // namespace
