#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/BranchStyle.h"
#include "Models/JsonCoding.h"
#include "Models/NodeCharacter.h"
#include "Models/PendingName.h"
#include "Platform/RgbaColor.h"
#include "Models/SiteNode.h"
#include "Models/Subtopic.h"
#include "Platform/Date.h"
#include "Platform/Uuid.h"

namespace ombrel {

/// A topic: a named group of site nodes in one map, drawn as one branch of the mind
/// map. Holds all its site nodes and subtopics, live and deleted, in flat lists; the
/// trees exist only through their parent links. Closing sets `deletedAt`.
struct Branch {
    Uuid id;
    std::int64_t mapId = 1;
    std::string name;
    std::int64_t colorIndex = 0;
    std::vector<SiteNode> siteNodes;
    std::vector<Subtopic> subtopics;
    Date createdAt;
    Date lastInteractedAt;
    bool isActive = true;
    bool isHidden = false;
    bool isPinned = false;
    bool isCollapsed = false;
    double angle = 0.0;
    std::string contentSummary;
    Date summaryLastUpdated;
    std::string semanticKeywords;
    std::optional<Date> nameLastRefined;
    /// The topic still waits for its first name. Its name meanwhile is the placeholder
    /// (`kPendingNameText`), which is what the map shows and what its row stores, so rows
    /// of every version read back as waiting (the readers set this from the stored name).
    bool pendingNaming = false;
    bool needsRefinement = false;
    std::optional<Date> deletedAt;
    std::optional<Uuid> resurrectedFromBranchId;
    std::optional<NodeCharacter> character;
    std::optional<BranchStyle> branchStyle;
    /// Site nodes that had been pruned before the topic was closed, in topic order.
    /// Closing keeps their own deletion dates (the timeline stays true); this list lets
    /// a restore of the topic still bring them back.
    std::vector<Uuid> prunedSiteNodeIdsAtClose;

    Branch() = default;
    /// A new live topic with a fresh random id, created, touched and summarised now. Made
    /// with the placeholder (`kPendingNameText`) for a name, it waits for its first one.
    Branch(std::string name, std::int64_t mapId, std::int64_t colorIndex, double angle, Date createdAt = Date::now());

    /// Whether the topic still waits for its first name (`pendingNaming`); giving it a
    /// name ends the wait.
    bool awaitsName() const { return pendingNaming; }

    bool operator==(const Branch&) const = default;

    bool isLive() const { return !deletedAt.has_value(); }
    /// The topic stood at `date`: created by then and not yet closed.
    bool existsAt(const Date& date) const { return createdAt <= date && (!deletedAt || *deletedAt > date); }
    /// Live site nodes, in list order.
    std::vector<SiteNode> activeSiteNodes() const;
    /// Live subtopics, in list order.
    std::vector<Subtopic> activeSubtopics() const;
    /// The number of live pages of the live site nodes.
    std::int64_t totalContentCount() const;
    /// Whether a live site node holds a live pinned page (which the pin dock shows).
    bool holdsPinnedPage() const;
    /// The palette colour at `colorIndex`; the first colour when out of range; grey for an empty palette.
    RgbaColor color(const std::vector<RgbaColor>& palette) const;
    /// The first site node with the id; deleted ones are passed over unless `includeDeleted`.
    std::optional<SiteNode> findSiteNode(const Uuid& siteNodeId, bool includeDeleted) const;
    /// A fresh, empty, live topic that brings this one back (its id in `resurrectedFromBranchId`).
    Branch restorationCopy(double angle) const;
    /// The index of the default-palette colour nearest to a hexadecimal colour text.
    static std::int64_t colorIndexFromHex(std::string_view hex);

    // Summary and time queries.
    /// Joins the summaries of the live site nodes outside subtopics and of the live
    /// root subtopics with " | " (at most 2,000 characters); stamps `summaryLastUpdated`.
    void rebuildSummary();
    /// The text `rebuildSummary` would store, computed without changing anything.
    std::string summaryText() const;
    /// The site nodes that existed at `date`, as whole copies (pages not filtered).
    std::vector<SiteNode> siteNodesAt(const Date& date) const;

    /// Closes the topic at `date`: its live site nodes and their live pages are deleted
    /// at that instant; nodes and pages deleted earlier keep their dates, and the nodes
    /// among them are remembered in `prunedSiteNodeIdsAtClose`. Does nothing to a closed topic.
    void close(const Date& date);
    /// The site nodes a restore of this closed topic brings back, made live, each with
    /// the pages it held when it went away: the nodes closed with the topic (or live),
    /// and the nodes pruned before the close. For a live topic: its live site nodes.
    std::vector<SiteNode> siteNodesForRestore() const;

    // Subtopic chains.
    /// The subtopics left without live content, from `subtopicId` upwards.
    std::vector<Uuid> emptySubtopicChain(const std::optional<Uuid>& subtopicId) const;
    /// The nearest live subtopic on the chain of parents (at most 64 steps).
    std::optional<Uuid> resolveLiveSubtopicId(const std::optional<Uuid>& subtopicId) const;
    /// The live site node of `host` that takes an agent's page under `parentId`: the
    /// parent itself or one of its direct children.
    std::optional<Uuid> agentNestFoldTarget(const std::string& host, const Uuid& parentId) const;

    nlohmann::json toJson(const JsonCoding& coding = {}) const;
    /// Names each field `toJson` writes, in turn, to `writer` (a `JsonRecordWriter` or a
    /// `JsonRecordTextWriter`).
    template <typename Writer>
    void visitFields(Writer& writer) const;
    /// Throws `RecordCodingError`.
    static Branch fromJson(const nlohmann::json& json, const JsonCoding& coding = {});
};

// Operations on the one list of topics of every map.

/// Closes every open topic of the map (see `Branch::close`); the ids of the closed topics.
std::vector<Uuid> closeOpenBranches(std::vector<Branch>& branches, std::int64_t mapId);
/// Removes every topic of the map, live or closed; the ids of the removed topics.
std::vector<Uuid> removeBranches(std::vector<Branch>& branches, std::int64_t mapId);
/// The maps whose open topics have a live site node, or a page of one, among `playingIds`.
std::set<std::int64_t> mapIdsWithAudio(const std::vector<Branch>& branches, const std::unordered_set<Uuid>& playingIds);

}  // namespace ombrel
