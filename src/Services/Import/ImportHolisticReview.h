#pragma once

// The AI review of a whole imported plan: the backend reads the plan's digest and answers
// with reorganisation moves, which are applied; the review is asked again on the result,
// at most four times, until a pass changes nothing. Only with a backend of full
// capability. Whatever goes wrong, the plan reached so far is returned.

#include "Models/ImportPlan.h"
#include "Platform/Task.h"
#include "Services/AI/AIBackend.h"
#include "Models/ImportProgress.h"

#include <memory>

namespace ombrel {

inline constexpr int kHolisticReviewPasses = 4;
/// The most filed topics the review's merges and nestings must leave.
inline constexpr int kHolisticReviewFloorCap = 5;

/// The floor of filed topics (not holding topics) the review keeps: their number in
/// `plan`, at most `kHolisticReviewFloorCap`.
int holisticReviewFloor(const ImportPlan& plan);

/// Reviews the plan (see above). The progress shows the stage "refining" and the pass.
/// Cancelling stops before the next request. Main thread; never fails.
platform::Task<ImportPlan> holisticReorganize(ImportPlan plan, std::shared_ptr<AIBackend> backend,
                                              ImportProgress& progress, platform::CancellationToken cancel = {});

}  // namespace ombrel
