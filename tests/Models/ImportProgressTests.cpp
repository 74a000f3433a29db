/*
 * Checks that changes to the progress state reach a subscriber and that beginning a stage resets
 * what the previous one left.
 */
#include "Models/ImportProgress.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(ImportProgress, EveryAssignmentIsPublishedAndAStageBeginsCleared) {
    ImportProgress progress;
    std::vector<ImportProgress::State> seen;
    auto watching = progress.state.changed().connect([&](const ImportProgress::State& s) { seen.push_back(s); });
    progress.begin(ImportProgress::Stage::fetching, 40);
    progress.report(3, 40, 1, "a.example");
    progress.setRoundActivity("Reviewing the whole map (pass 1)\u2026");
    progress.setStage(ImportProgress::Stage::refining);
    progress.setStage(ImportProgress::Stage::refining);  // the same stage: told again
    // Five calls give five notifications, so the repeated stage is not filtered out as unchanged.
    // setStage keeps the counts, which is why done is still 3, while begin clears them.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1], (ImportProgress::State{ImportProgress::Stage::fetching, 3, 40, 1, "a.example", ""}));
    EXPECT_EQ(seen[4].stage, ImportProgress::Stage::refining);
    EXPECT_EQ(seen[4].done, 3);

    progress.begin(ImportProgress::Stage::building, 0);
    EXPECT_EQ(progress.state.get(), (ImportProgress::State{ImportProgress::Stage::building, 0, 0, 0, "", ""}));
    watching.disconnect();
}

}  // namespace
}  // namespace ombrel
