#pragma once

// The last step of an import: a finished plan becomes map records, one topic per plan
// topic with its subtopics, site nodes and pages. A merge carries pages of the target
// map over as copies under fresh ids. Pure functions: nothing is read or stored here.

#include "Models/Branch.h"
#include "Models/ImportPlan.h"
#include "Models/Page.h"
#include "Platform/Date.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ombrel {

/// What building a plan gave.
struct ImportBuild {
    /// One topic per plan topic, in plan order.
    std::vector<Branch> branches;

    /// One page of the target map carried over: the old page, its copy and the site
    /// node that holds the copy.
    struct Carried {
        Uuid oldPageId;
        Uuid newPageId;
        Uuid newSiteNodeId;
        bool operator==(const Carried&) const = default;
    };
    /// Every page carried over, in plan order (a page the plan names twice is listed twice).
    std::vector<Carried> carried;

    /// Old page id to the id of its copy; for a page copied twice, the later copy.
    std::unordered_map<Uuid, Uuid> pageIdMapping() const;
};

namespace import_map_builder {

/// Topics, subtopics, site nodes and pages: every topic pinned and collapsed, coloured
/// 0 to 7 in turn and spaced evenly on the circle; every subtopic collapsed; every site
/// node expanded; every new page pinned, the pages of one site node a second apart in
/// plan order. A plan page naming a key of `existingPages` becomes a copy of that page
/// (its pin, visit dates and summary kept; its start-up mark, order stamps and web-view
/// binding dropped). `now` stamps every record made.
ImportBuild build(const ImportPlan& plan, std::int64_t mapId,
                  const std::unordered_map<Uuid, Page>& existingPages = {}, Date now = Date::now());

}  // namespace import_map_builder

}  // namespace ombrel
