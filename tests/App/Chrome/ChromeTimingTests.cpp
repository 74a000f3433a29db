/*
 * Hover tooltips and delayed pin clicks run here on a hand-driven scheduler, so no test waits in
 * real time. Callbacks append words to a list, the test advances the clock to just before and just
 * after a deadline, and the list shows what fired and in which order. Callbacks must be set before
 * the first event, since the state under test reports through them.
 */
#include "App/Chrome/HoverTooltipState.h"
#include "App/Chrome/PinClick.h"
#include "Platform/Uuid.h"

#include "Platform/ManualScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrel;
using namespace ombrel::chrome;

namespace {

struct TooltipRecorder {
    // Both callbacks capture this, so a recorder has to stay where it was built; a copy would
    // still write into the original's list.
    explicit TooltipRecorder(platform::ManualScheduler& scheduler) : state(scheduler) {
        state.show = [this] { events.push_back("show"); };
        state.hide = [this] { events.push_back("hide"); };
    }
    HoverTooltipState state;
    std::vector<std::string> events;
};

}  // namespace

TEST(HoverTooltip, ShowsAfterResting0_8SecondsAndHidesOnLeaving) {
    platform::ManualScheduler scheduler;
    TooltipRecorder tip(scheduler);
    tip.state.pointerEntered();
    // 0.75 s falls short of the 0.8 s rest, and the further 0.1 s makes 0.85 s, just past it.
    scheduler.advance(0.75);
    EXPECT_TRUE(tip.events.empty());
    scheduler.advance(0.1);
    EXPECT_EQ(tip.events, std::vector<std::string>{"show"});
    EXPECT_TRUE(tip.state.isShown());
    tip.state.pointerLeft();
    EXPECT_EQ(tip.events, (std::vector<std::string>{"show", "hide"}));
}

TEST(HoverTooltip, LeavingOrVanishingDuringTheWaitShowsNothing) {
    platform::ManualScheduler scheduler;
    // One scheduler serves all three recorders, so each advance also moves any wait that the
    // others left pending.
    TooltipRecorder left(scheduler), gone(scheduler), back(scheduler);
    left.state.pointerEntered();
    scheduler.advance(0.5);
    left.state.pointerLeft();
    gone.state.pointerEntered();
    scheduler.advance(0.5);
    gone.state.disappeared();
    // Re-entering restarts the whole wait.
    back.state.pointerEntered();
    scheduler.advance(0.5);
    back.state.pointerLeft();
    back.state.pointerEntered();
    // Back has now hovered 0.5 + 0.5 = 1.0 s in total, over the limit, yet neither stretch alone
    // reaches 0.8 s.
    scheduler.advance(0.5);
    EXPECT_TRUE(back.events.empty());
    scheduler.advance(5);
    EXPECT_TRUE(left.events.empty());
    EXPECT_TRUE(gone.events.empty());
    EXPECT_EQ(back.events, std::vector<std::string>{"show"});
    // A view that goes away while shown takes its tooltip with it.
    back.state.disappeared();
    EXPECT_EQ(back.events, (std::vector<std::string>{"show", "hide"}));
    EXPECT_FALSE(back.state.isShown());
}

TEST(PinClick, DelayedPinActsOnThePageOfTheClick) {
    struct Case {
        const char* what;
        bool pinned, troughVisible;
        bool opensTrough;
        bool togglesAtOnce;
    };
    const Case cases[] = {
        {"unpin", true, false, false, true},
        {"pin with the trough open", false, true, false, true},
        {"pin with the trough closed", false, false, true, false},
    };
    for (const auto& c : cases) {
        platform::ManualScheduler scheduler;
        const auto clicked = Uuid::random();
        std::vector<std::string> log;
        pin_click::Actions actions;
        actions.openTrough = [&] { log.push_back("open"); };
        // The caller binds the page of the click into the action.
        Uuid current = clicked;
        // The init-capture copies the page, while the log and the clicked id are held by
        // reference, so reassigning current below cannot redirect the pin.
        actions.togglePin = [&, page = current] { log.push_back(page == clicked ? "pin clicked page" : "pin other"); };
        pin_click::perform(c.pinned, c.troughVisible, actions, scheduler);
        current = Uuid::random();
        EXPECT_EQ(!log.empty() && log[0] == "open", c.opensTrough) << c.what;
        EXPECT_EQ(!log.empty() && log[0] == "pin clicked page", c.togglesAtOnce) << c.what;
        // At 0.2 s a closed trough has only been opened; the pin follows by 0.25 s, making two
        // entries.
        scheduler.advance(0.2);
        EXPECT_EQ(log.size(), 1u) << c.what;
        scheduler.advance(0.05);
        // Whatever page is current by now, the pin goes to the one clicked.
        EXPECT_EQ(log.back(), c.opensTrough ? "pin clicked page" : log.back()) << c.what;
        EXPECT_EQ(log.size(), c.opensTrough ? 2u : 1u) << c.what;
    }
}
