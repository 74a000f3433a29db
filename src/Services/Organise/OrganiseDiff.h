#pragma once

// What a simulated proposal changes, in the terms the user reviews and the commit needs:
// for every topic of the map as the proposal leaves it whether it is untouched, renamed,
// rebuilt or new; the topics that disappear; the sites and pages that end up under
// another topic; and one summary line. Items of the two plans are matched by id only.

#include "Models/ImportPlan.h"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrel {

struct OrganiseSimulation;

struct OrganiseDiff {
    struct Unchanged {
        Uuid sourceBranchId;
        bool operator==(const Unchanged&) const = default;
    };
    struct RenamedOnly {
        Uuid sourceBranchId;
        std::string oldName;
        std::string newName;
        bool operator==(const RenamedOnly&) const;
    };
    struct Rebuilt {
        std::string afterName;
        /// The one topic all of its known content came from, if there is one.
        std::optional<Uuid> whollyFrom;
        bool operator==(const Rebuilt&) const;
    };
    struct Created {
        std::string name;
        std::optional<Uuid> whollyFrom;
        bool operator==(const Created&) const;
    };
    using TopicChange = std::variant<Unchanged, RenamedOnly, Rebuilt, Created>;

    struct MoveRow {
        /// A whole site ("example.com (3 pages)") or one page ("page “Title”").
        std::string what;
        std::string domain;
        std::string fromTopic;
        /// The top-level topic that holds it now.
        std::string toTopic;
        bool operator==(const MoveRow&) const;
    };

    struct TopicAnnotation {
        std::int64_t siteCount = 0;
        /// Sorted names of the topics its content came from.
        std::vector<std::string> sourceNames;
        bool operator==(const TopicAnnotation&) const;
    };

    /// One entry per topic of the after plan, at the same position.
    std::vector<TopicChange> topicChanges;
    std::vector<Uuid> dissolvedSourceBranchIds;
    std::vector<std::string> dissolvedNames;
    std::vector<MoveRow> moves;
    /// One per rebuilt or created topic, by its name after (a later one of the same name wins).
    std::map<std::string, TopicAnnotation> topicAnnotations;

    bool operator==(const OrganiseDiff&) const = default;

    static OrganiseDiff compute(const ImportPlan& before, const ImportPlan& after);
    /// `compute` of the simulation's plans, comparing only the topics the moves reached:
    /// the others are unchanged and nothing of them moved.
    static OrganiseDiff of(const OrganiseSimulation& simulation);
    /// "A new · B renamed · C reorganized · D dissolved · N moves".
    std::string summary() const;
};

namespace organise_diff {

/// A topic's content as text, without its own name: which sites and pages sit where and
/// the names of its subtopics. Two topics with the same content print alike.
std::string contentPrint(const PlanTopic& topic);
/// The number of site nodes in the topic and all its subtopics.
std::int64_t siteCount(const PlanTopic& topic);

}  // namespace organise_diff

}  // namespace ombrel
