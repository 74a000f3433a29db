#pragma once

// What an approved reorganisation does to the map: the topics that stay and take a new
// name, the topics built anew (one level of subtopics, site nodes naming the records
// they were planned from and the pages they hold), and the topics they replace.

#include "Models/BranchStyle.h"
#include "Models/NodeCharacter.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {

/// A topic's looks and state as a snapshot of the map found them, for a topic rebuilt
/// from it alone to inherit.
struct OrganiseBranchMeta {
    std::string name;
    bool isPinned = false;
    bool isCollapsed = false;
    std::int64_t colorIndex = 0;
    double angle = 0.0;
    std::optional<NodeCharacter> character;
    std::optional<BranchStyle> branchStyle;

    bool operator==(const OrganiseBranchMeta&) const = default;
};

struct OrganiseCommitPlan {
    struct Rename {
        Uuid branchId;
        std::string newName;
        bool operator==(const Rename&) const = default;
    };
    struct CommitSiteNode {
        std::optional<Uuid> sourceSiteNodeId;
        std::string domain;
        std::vector<Uuid> pageIds;
        bool operator==(const CommitSiteNode&) const = default;
    };
    struct CommitSubtopic {
        std::string name;
        std::vector<CommitSiteNode> nodes;
        bool operator==(const CommitSubtopic&) const = default;
    };
    struct CommitTopic {
        std::string name;
        std::optional<OrganiseBranchMeta> inheritMeta;
        std::vector<CommitSiteNode> directNodes;
        std::vector<CommitSubtopic> subtopics;
        bool operator==(const CommitTopic&) const = default;
    };

    std::vector<Rename> renames;
    std::vector<CommitTopic> rebuilt;
    std::vector<Uuid> sourceBranchIdsToClose;

    bool operator==(const OrganiseCommitPlan&) const = default;
};

/// What a commit did: old page and site-node ids to their copies, and the topics it
/// renamed or built by their stored names.
struct OrganiseCommitOutcome {
    std::unordered_map<Uuid, Uuid> pageMapping;
    std::unordered_map<Uuid, Uuid> siteNodeMapping;
    std::unordered_map<std::string, Uuid> topicIds;
};

}  // namespace ombrel
