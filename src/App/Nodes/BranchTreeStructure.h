#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Point.h"
#include "Platform/RgbaColor.h"
#include "Platform/Uuid.h"

namespace ombrel {

struct CanvasRect;
struct SiteNode;
enum class BranchStyle : int;

/// A site node as a topic's tree reads it: its links and the record it stands for
/// (the map's own, not a copy; valid while the map is unchanged).
struct TreeSiteNode {
    Uuid id;
    std::optional<Uuid> parentId;
    std::optional<Uuid> subtopicId;
    bool isCollapsed = false;
    const SiteNode* record = nullptr;
};

/// A subtopic as a topic's tree and its box read it.
struct TreeSubtopic {
    Uuid id;
    std::optional<Uuid> parentId;
    std::string name;
    bool isCollapsed = false;
};

/// One site node of a topic: its id and its index in the topic's site-node list.
struct PageIndexWithId {
    Uuid id;
    std::int64_t index = 0;
    bool operator==(const PageIndexWithId&) const = default;
};

/// The parent/child index of one topic's site nodes and subtopics, built once per
/// drawing from exactly the lists given (deletion dates and collapse flags are not
/// read). Links to ids outside the lists stay keys and are otherwise ignored; cycles
/// end at the first node met again.
class BranchTreeStructure {
public:
    BranchTreeStructure(const std::vector<TreeSiteNode>& siteNodes, const std::vector<TreeSubtopic>& subtopics);

    std::vector<TreeSubtopic> rootSubtopics;
    std::vector<PageIndexWithId> rootSiteNodes;
    /// Hash of the counts, ids and links, in list order.
    std::uint64_t structureSignature = 0;
    std::unordered_map<Uuid, std::vector<TreeSubtopic>> subtopicChildren;
    std::unordered_map<Uuid, std::vector<PageIndexWithId>> subtopicSiteNodes;
    std::unordered_map<Uuid, std::vector<PageIndexWithId>> siteNodeChildren;
    /// Per site node: its list index and its descendants' (pre-order).
    std::unordered_map<Uuid, std::vector<std::int64_t>> siteNodeSubtreeIndices;
    /// Per subtopic: the list indices of every site node below it.
    std::unordered_map<Uuid, std::vector<std::int64_t>> subtopicSubtreeIndices;

    const std::vector<PageIndexWithId>& childSiteNodes(const Uuid& id) const;
    const std::vector<TreeSubtopic>& childSubtopics(const Uuid& id) const;
    const std::vector<PageIndexWithId>& directSiteNodes(const Uuid& subtopicId) const;
};

/// A running 64-bit hash of positions and visibility codes.
struct SubtreeDigest {
    static constexpr std::uint64_t kInitial = 0x9E3779B97F4A7C15ull;
    std::uint64_t state = kInitial;

    /// Folds one 64-bit word into a state (SplitMix64's output step over s + (w ^ golden)).
    static std::uint64_t mixWord(std::uint64_t state, std::uint64_t word);
    void mix(std::uint64_t word) { state = mixWord(state, word); }
    void mix(const Uuid& id);
    /// The bit patterns of x and y, then the code.
    void mix(Point position, std::uint8_t code);

    bool operator==(const SubtreeDigest&) const = default;
};

/// The digest of one topic as drawn and of every site-node and subtopic subtree
/// reached from its roots: a subtree whose digest holds has the same positions,
/// visibility and children as before.
struct BranchTreeDigests {
    SubtreeDigest branch;
    std::unordered_map<Uuid, SubtreeDigest> bySiteNode;
    std::unordered_map<Uuid, SubtreeDigest> bySubtopic;

    BranchTreeDigests() = default;
    BranchTreeDigests(const BranchTreeStructure& tree, Point scaledCenter, Point topicBoxPosition,
                      const std::function<Point(const TreeSubtopic&)>& subtopicPosition,
                      const std::function<Point(std::int64_t)>& siteNodePosition,
                      const std::optional<CanvasRect>& cullRect, double scale);
};

/// The few facts of a topic that every node view of its tree depends on.
struct BranchRenderFacts {
    Uuid id;
    RgbaColor color;
    bool hasLiveSubtopics = false;
    bool hasMultipleRootItems = false;
    std::optional<BranchStyle> branchStyle;
    bool operator==(const BranchRenderFacts&) const = default;
};

}  // namespace ombrel
