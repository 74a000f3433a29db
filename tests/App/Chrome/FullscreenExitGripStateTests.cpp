#include "App/Chrome/FullscreenExitGripState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::test {
namespace {

using chrome::FullscreenExitGripState;
using Step = FullscreenExitGripState::Step;
using TintColor = FullscreenExitGripState::TintColor;

// A press on the grip is a click unless it travels 5 points; once it has, every
// further movement of the same drag asks to leave the full width again, even back
// near the start, and the release is no click.
TEST(FullscreenExitGripState, APressIsAClickUntilItTravelsFivePoints) {
    struct Move {
        double dx, dy;
        Step expected;
    };
    struct Case {
        const char* name;
        std::vector<Move> moves;
        Move release;
    };
    const std::vector<Case> cases = {
        {"still", {}, {0, 0, Step::click}},
        {"a small wobble", {{2, 1, Step::none}, {-3, 2, Step::none}}, {1, 1, Step::click}},
        {"just under the threshold", {{4.9, 0, Step::none}}, {4.9, 0, Step::click}},
        {"a drag sideways", {{3, 0, Step::none}, {5, 0, Step::exitFullscreen}, {9, 0, Step::exitFullscreen}},
         {9, 0, Step::none}},
        {"a drag diagonally (3-4-5)", {{3, 4, Step::exitFullscreen}}, {3, 4, Step::none}},
        {"a drag that comes back to its start", {{6, 0, Step::exitFullscreen}, {0, 0, Step::exitFullscreen}},
         {0, 0, Step::none}},
        {"released far without a movement reported", {}, {8, 0, Step::none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FullscreenExitGripState grip;
        grip.pressed();
        for (const auto& move : c.moves) EXPECT_EQ(grip.moved(move.dx, move.dy), move.expected);
        EXPECT_EQ(grip.released(c.release.dx, c.release.dy), c.release.expected);
        EXPECT_EQ(grip.moved(20, 0), Step::none) << "no press, no drag";
    }
}

TEST(FullscreenExitGripState, ACancelledPressIsNeitherClickNorDrag) {
    FullscreenExitGripState grip;
    grip.pressed();
    EXPECT_EQ(grip.moved(10, 0), Step::exitFullscreen);
    grip.cancelled();
    EXPECT_EQ(grip.moved(12, 0), Step::none);
    EXPECT_EQ(grip.released(0, 0), Step::none);
    grip.pressed();
    EXPECT_EQ(grip.released(0, 0), Step::click) << "the next press starts afresh";
}

// Born with the hint, the grip holds a steady brand tint; the hint turned on later
// makes it breathe between 0.08 and 0.25 every 0.8 s each way; without the hint a
// hover greys it.
TEST(FullscreenExitGripState, TheTintFollowsTheHintAndTheHover) {
    FullscreenExitGripState born(true);
    EXPECT_FALSE(born.isPulsing());
    for (double t : {0.0, 0.4, 0.8, 5.0}) EXPECT_EQ(born.tint(t), (FullscreenExitGripState::Tint{TintColor::brand, 0.08}));

    FullscreenExitGripState grip;
    EXPECT_EQ(grip.tint(0), FullscreenExitGripState::Tint{});
    grip.setHovering(true);
    EXPECT_EQ(grip.tint(0), (FullscreenExitGripState::Tint{TintColor::gray, 0.08}));

    grip.setShowTutorial(true, 10.0);
    EXPECT_TRUE(grip.isPulsing());
    struct Sample {
        double at, opacity;
    };
    for (const auto& sample : std::vector<Sample>{{10.0, 0.08}, {10.4, 0.165}, {10.8, 0.25}, {11.2, 0.165},
                                                  {11.6, 0.08}, {12.4, 0.25}}) {
        SCOPED_TRACE(sample.at);
        const auto tint = grip.tint(sample.at);
        EXPECT_EQ(tint.color, TintColor::brand) << "the hint's tint wins over the hover";
        EXPECT_NEAR(tint.opacity, sample.opacity, 1e-6);
    }
    grip.setShowTutorial(true, 11.0);
    EXPECT_NEAR(grip.tint(10.8).opacity, 0.25, 1e-6) << "the same value again does not restart the breathing";

    grip.setShowTutorial(false, 13.0);
    EXPECT_FALSE(grip.isPulsing());
    EXPECT_EQ(grip.tint(13.0), (FullscreenExitGripState::Tint{TintColor::gray, 0.08}));
    grip.setHovering(false);
    EXPECT_EQ(grip.tint(13.0), FullscreenExitGripState::Tint{});
}

}  // namespace
}  // namespace ombrel::test
