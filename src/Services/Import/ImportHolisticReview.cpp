/*
 * Sends a digest of the plan to the backend pass after pass, applying the moves each reply holds
 * to the result of the pass before. A missing reply, one without usable moves, or a pass that
 * changes nothing ends the loop with the plan as it stands.
 */
#include "Services/Import/ImportHolisticReview.h"

#include "Services/BrowserImport/ImportReorganizer.h"
#include "Services/Import/AssistService.h"

#include <algorithm>

namespace ombrel {

// With 3 filed topics the floor is 3; with 9 it is 5.
int holisticReviewFloor(const ImportPlan& plan) {
    const auto filed = std::count_if(plan.topics.begin(), plan.topics.end(), [](const PlanTopic& t) { return !t.isUnfiled; });
    return std::min(static_cast<int>(filed), kHolisticReviewFloorCap);
}

platform::Task<ImportPlan> holisticReorganize(ImportPlan plan, std::shared_ptr<AIBackend> backend,
                                              ImportProgress& progress, platform::CancellationToken cancel) {
    if (!backend || backend->capability() != AIBackendCapability::full) co_return plan;
    {
        auto state = progress.state.get();
        state.stage = ImportProgress::Stage::refining;
        progress.state.set(std::move(state));
    }
    // Taken once from the plan as given, so merges in one pass cannot lower the floor for the
    // next.
    const int floor = holisticReviewFloor(plan);
    for (int pass = 1; pass <= kHolisticReviewPasses; ++pass) {
        if (cancel.isCancelled()) break;
        auto state = progress.state.get();
        state.roundActivity = "Reviewing the whole map (pass " + std::to_string(pass) + ")\u2026";
        progress.state.set(std::move(state));
        auto asking = AssistService::holisticReorganize(import_reorganizer::fullDigest(plan), backend, cancel);
        const auto reply = co_await asking;
        if (!reply) break;
        const auto moves = import_reorganizer::parseMoves(*reply);
        if (!moves || moves->empty()) break;
        auto report = import_reorganizer::applyWithReport(*moves, plan, floor);
        // Must be compared before the next line moves `report.plan` away.
        const bool unchanged = report.plan == plan;
        plan = std::move(report.plan);
        if (unchanged) break;
    }
    co_return plan;
}

}  // namespace ombrel
