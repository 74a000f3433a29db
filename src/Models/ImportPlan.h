#pragma once

// The proposed organisation of a map as a tree of values: topics holding subtopics
// (nested to any depth) and site nodes, site nodes holding pages. An import builds one
// from the links it read; Organise builds one from the map on show and tries an agent's
// moves on it. Nodes taken from a map carry the ids of the records they stand for.
// Order matters everywhere: it is the order shown and the order records are made in.

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

struct PlanPage {
    Url url;
    std::string title;
    std::optional<std::string> description;
    std::optional<Uuid> existingPageId;

    bool operator==(const PlanPage& other) const;
};

struct PlanSiteNode {
    /// The site's key: the lower-cased host without a leading "www." (or the lower-cased
    /// address text for an address without a host).
    std::string domain;
    std::vector<PlanPage> pages;
    std::optional<Uuid> sourceSiteNodeId;

    bool operator==(const PlanSiteNode& other) const;
};

struct PlanSubtopic {
    std::string name;
    std::vector<PlanSubtopic> subtopics;
    std::vector<PlanSiteNode> siteNodes;
    std::optional<Uuid> sourceSubtopicId;

    bool operator==(const PlanSubtopic& other) const;
};

struct PlanTopic {
    std::string name;
    std::vector<PlanSubtopic> subtopics;
    std::vector<PlanSiteNode> siteNodes;
    /// A holding topic rather than a subject ("Open Tabs / Unfiled", "Miscellaneous").
    bool isUnfiled = false;
    std::optional<Uuid> sourceBranchId;

    bool operator==(const PlanTopic& other) const;
};

struct ImportPlan {
    std::string mapName;
    std::vector<PlanTopic> topics;

    bool operator==(const ImportPlan& other) const;
};

namespace import_plan {

/// The pages below a box: those of its own site nodes, then those below each of its
/// subtopics, recursively.
std::vector<PlanPage> allPages(const PlanTopic& topic);
std::vector<PlanPage> allPages(const PlanSubtopic& subtopic);
/// The number of pages below the box.
std::size_t pageCount(const PlanTopic& topic);
std::size_t pageCount(const PlanSubtopic& subtopic);
/// True when at least one page is below the box.
bool holdsAnyPage(const PlanTopic& topic);
bool holdsAnyPage(const PlanSubtopic& subtopic);

}  // namespace import_plan

}  // namespace ombrel
