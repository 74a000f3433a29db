#pragma once

#include "Models/Branch.h"
#include "Models/Page.h"
#include "Platform/Date.h"
#include "Platform/Uuid.h"

#include <optional>
#include <unordered_map>
#include <vector>

/// Folding one site node (the source) into another of the same topic (the target):
/// every live source page ends up in the target exactly once, as the target's own
/// page of the same identity (its twin) or as a copy under a fresh id. Pure: plans
/// and applies to a topic value, nothing else.
namespace ombrel::site_node_merge {

struct Plan {
    /// Copies of the live source pages without a twin, in source order, ready to be
    /// appended to the target. A copy keeps the page's fields and web view but counts
    /// from the merge on: its first-visit date is the merge time, so the target as it
    /// stood earlier does not change.
    std::vector<Page> copiedPages;
    /// Twin page id → the pin date it takes when it has none.
    std::unordered_map<Uuid, Date> twinPinDates;
    /// Twin page id → the web view to bind to it.
    std::unordered_map<Uuid, Uuid> twinWebViewIds;
    /// Every live source page id → the id of its twin or of its copy.
    std::unordered_map<Uuid, Uuid> pageIdMapping;

    bool operator==(const Plan&) const = default;
};

/// Plans the merge of `sourcePages` into `targetPages` (both lists whole, deleted
/// pages included; those are skipped). `anchorPageId` names the source page that must
/// end up pinned (pinned at `now` when neither it nor its twin is).
Plan plan(const std::vector<Page>& sourcePages, const std::vector<Page>& targetPages,
          const std::optional<Uuid>& anchorPageId, const Date& now);

/// The source page that stands for what the user last saw there: its live last viewed
/// page, else its live page visited last (the earlier one on equal dates), else none.
std::optional<Uuid> anchorPageId(const SiteNode& source);

/// Folds the live site node `sourceId` of `branch` into its live site node
/// `intoTargetId`: the plan's copies are appended to the target, twins take their pin
/// dates (never replacing one) and web views, and the source loses its web views and
/// is marked deleted. No plan (and no change) when the ids are equal or either node is
/// missing or deleted.
std::optional<Plan> applySiteNodeMerge(Branch& branch, const Uuid& sourceId, const Uuid& intoTargetId,
                                       bool pinStoredAnchor);

}  // namespace ombrel::site_node_merge
