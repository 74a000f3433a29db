#pragma once

#include "Services/Import/ImportedItem.h"

#include <string>
#include <vector>

namespace ombrel {

/// A prepared import: the map to make (or to merge into) and its topics, each with its
/// subtopics (to any depth) and site nodes, each node with the pages it will hold.
struct PlanPage {
    ImportedItem item;
};
struct PlanSiteNode {
    std::vector<PlanPage> pages;
};
struct PlanSubtopic {
    std::string name;
    std::vector<PlanSubtopic> subtopics;
    std::vector<PlanSiteNode> siteNodes;
};
struct PlanTopic {
    std::string name;
    std::vector<PlanSubtopic> subtopics;
    std::vector<PlanSiteNode> siteNodes;
};
struct ImportPlan {
    std::string mapName;
    std::vector<PlanTopic> topics;
};

}  // namespace ombrel
