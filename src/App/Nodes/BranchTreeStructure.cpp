/*
 * Turns flat lists of site nodes and subtopics into parent-to-child maps, collects the page
 * indices below each entry, and hashes the structure and the positions. BranchTreeStructure comes
 * first; BranchTreeDigests walks it from the roots and mixes each child's finished digest into its
 * parent's, so a move deep in the tree shows in the digests above it. Equal hashes mean an
 * unchanged tree only up to collisions. Both constructors do all the work, and the accessors just
 * read.
 */
#include "App/Nodes/BranchTreeStructure.h"

#include <bit>
#include <unordered_set>

#include "Models/Layouts/LayoutTypes.h"
#include "Models/Layouts/ViewportCulling.h"

namespace ombrel {

namespace {

constexpr std::uint64_t kAbsent = 0xFFFFFFFFFFFFFFFFull;

std::uint64_t littleEndianWord(const std::array<std::uint8_t, 16>& bytes, std::size_t from) {
    std::uint64_t w = 0;
    // Built by shifts, so the word and the hashes made from it do not depend on the machine's byte
    // order.
    for (std::size_t i = 0; i < 8; ++i) w |= static_cast<std::uint64_t>(bytes[from + i]) << (8 * i);
    return w;
}

void mixOptional(SubtreeDigest& d, const std::optional<Uuid>& id) {
    if (id) d.mix(*id);
    else d.mix(kAbsent);
}

template <typename T>
const std::vector<T>& entryOrEmpty(const std::unordered_map<Uuid, std::vector<T>>& map, const Uuid& id) {
    // One shared empty vector for each T lets a missing id return a reference without adding a key
    // to the map.
    static const std::vector<T> empty;
    auto it = map.find(id);
    return it == map.end() ? empty : it->second;
}

}  // namespace

std::uint64_t SubtreeDigest::mixWord(std::uint64_t s, std::uint64_t w) {
    // The word is combined with the previous state before the bits are scrambled, so the order of
    // the mixed words counts.
    std::uint64_t z = s + (w ^ kInitial);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void SubtreeDigest::mix(const Uuid& id) {
    const auto bytes = id.bytes();
    mix(littleEndianWord(bytes, 0));
    mix(littleEndianWord(bytes, 8));
}

void SubtreeDigest::mix(Point p, std::uint8_t code) {
    // The exact bits are hashed: the smallest change of a coordinate counts, and 0.0 differs from
    // -0.0.
    mix(std::bit_cast<std::uint64_t>(p.x));
    mix(std::bit_cast<std::uint64_t>(p.y));
    mix(static_cast<std::uint64_t>(code));
}

BranchTreeStructure::BranchTreeStructure(const std::vector<TreeSiteNode>& siteNodes,
                                         const std::vector<TreeSubtopic>& subtopics) {
    for (const TreeSubtopic& t : subtopics) {
        if (t.parentId) subtopicChildren[*t.parentId].push_back(t);
        else rootSubtopics.push_back(t);
    }
    std::unordered_map<Uuid, std::int64_t> indexOf;
    indexOf.reserve(siteNodes.size());
    // If an id occurs twice, the later index replaces the earlier one.
    for (std::size_t i = 0; i < siteNodes.size(); ++i) indexOf[siteNodes[i].id] = static_cast<std::int64_t>(i);

    for (std::size_t i = 0; i < siteNodes.size(); ++i) {
        const TreeSiteNode& node = siteNodes[i];
        const PageIndexWithId item{node.id, static_cast<std::int64_t>(i)};
        const TreeSiteNode* parent = nullptr;
        if (node.parentId) {
            auto it = indexOf.find(*node.parentId);
            if (it != indexOf.end()) parent = &siteNodes[static_cast<std::size_t>(it->second)];
            // The node is filed under its parent's id even when that parent is not in the list;
            // `parent` is then null, and the tests below treat the node as having none.
            siteNodeChildren[*node.parentId].push_back(item);
        }
        if (node.subtopicId) {
            // A page whose parent is in the same subtopic is left out here, since the parent's
            // subtree already brings it in and it would be counted twice. With page B in subtopic
            // S and page C below B, also in S, the list of S holds B alone.
            if (!(parent && parent->subtopicId == node.subtopicId)) subtopicSiteNodes[*node.subtopicId].push_back(item);
        } else if (!parent) {
            rootSiteNodes.push_back(item);
        }
    }

    SubtreeDigest sig;
    // Ids are hashed in list order, so reordering the same nodes changes the signature. That fits
    // the maps, whose stored indices point into this order.
    sig.mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(siteNodes.size())));
    sig.mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(subtopics.size())));
    for (const TreeSiteNode& node : siteNodes) {
        sig.mix(node.id);
        mixOptional(sig, node.parentId);
        mixOptional(sig, node.subtopicId);
    }
    for (const TreeSubtopic& t : subtopics) {
        sig.mix(t.id);
        mixOptional(sig, t.parentId);
    }
    structureSignature = sig.state;

    // Holds the ids on the current recursion path. An id met again there returns an empty list,
    // which ends a cycle of parents that would otherwise recurse without end.
    std::unordered_set<Uuid> visiting;
    std::function<std::vector<std::int64_t>(const PageIndexWithId&)> siteSubtree =
        [&](const PageIndexWithId& item) -> std::vector<std::int64_t> {
        if (auto it = siteNodeSubtreeIndices.find(item.id); it != siteNodeSubtreeIndices.end()) return it->second;
        if (!visiting.insert(item.id).second) return {};
        // The node's own index comes first, then each child's subtree in list order.
        std::vector<std::int64_t> result{item.index};
        for (const PageIndexWithId& child : entryOrEmpty(siteNodeChildren, item.id)) {
            const auto sub = siteSubtree(child);
            result.insert(result.end(), sub.begin(), sub.end());
        }
        siteNodeSubtreeIndices[item.id] = result;
        visiting.erase(item.id);
        return result;
    };
    std::function<std::vector<std::int64_t>(const TreeSubtopic&)> subtopicSubtree =
        [&](const TreeSubtopic& t) -> std::vector<std::int64_t> {
        if (auto it = subtopicSubtreeIndices.find(t.id); it != subtopicSubtreeIndices.end()) return it->second;
        if (!visiting.insert(t.id).second) return {};
        std::vector<std::int64_t> result;
        // The result holds page indices alone: those of the child subtopics first, then those of
        // the pages filed directly here.
        for (const TreeSubtopic& child : entryOrEmpty(subtopicChildren, t.id)) {
            const auto sub = subtopicSubtree(child);
            result.insert(result.end(), sub.begin(), sub.end());
        }
        for (const PageIndexWithId& item : entryOrEmpty(subtopicSiteNodes, t.id)) {
            const auto sub = siteSubtree(item);
            result.insert(result.end(), sub.begin(), sub.end());
        }
        subtopicSubtreeIndices[t.id] = result;
        visiting.erase(t.id);
        return result;
    };
    // Starts from each node, not just from the roots, so nodes with an absent parent get an entry
    // too. Finished subtrees are looked up, not walked again.
    for (const TreeSiteNode& node : siteNodes) {
        auto it = indexOf.find(node.id);
        siteSubtree({node.id, it == indexOf.end() ? 0 : it->second});
    }
    for (const TreeSubtopic& t : subtopics) subtopicSubtree(t);
}

const std::vector<PageIndexWithId>& BranchTreeStructure::childSiteNodes(const Uuid& id) const {
    return entryOrEmpty(siteNodeChildren, id);
}
const std::vector<TreeSubtopic>& BranchTreeStructure::childSubtopics(const Uuid& id) const {
    return entryOrEmpty(subtopicChildren, id);
}
const std::vector<PageIndexWithId>& BranchTreeStructure::directSiteNodes(const Uuid& subtopicId) const {
    return entryOrEmpty(subtopicSiteNodes, subtopicId);
}

BranchTreeDigests::BranchTreeDigests(const BranchTreeStructure& tree, Point scaledCenter, Point topicBoxPosition,
                                     const std::function<Point(const TreeSubtopic&)>& subtopicPosition,
                                     const std::function<Point(std::int64_t)>& siteNodePosition,
                                     const std::optional<CanvasRect>& cullRect, double scale) {
    // The cull code is mixed in beside the position, so a change of cullRect or scale that alters
    // the code changes the digest even if nothing moved.
    auto code = [&](Point p) { return ViewportCulling::cullCode(p, cullRect, scale); };
    std::unordered_set<Uuid> visiting;
    std::function<SubtreeDigest(const PageIndexWithId&)> siteDigest = [&](const PageIndexWithId& item) {
        if (auto it = bySiteNode.find(item.id); it != bySiteNode.end()) return it->second;
        // A node already on the path contributes a fresh digest, which stops a cycle.
        if (!visiting.insert(item.id).second) return SubtreeDigest{};
        SubtreeDigest d;
        const Point p = siteNodePosition(item.index);
        d.mix(p, code(p));
        for (const PageIndexWithId& child : tree.childSiteNodes(item.id)) d.mix(siteDigest(child).state);
        bySiteNode[item.id] = d;
        visiting.erase(item.id);
        return d;
    };
    std::function<SubtreeDigest(const TreeSubtopic&)> subtopicDigest = [&](const TreeSubtopic& t) {
        if (auto it = bySubtopic.find(t.id); it != bySubtopic.end()) return it->second;
        if (!visiting.insert(t.id).second) return SubtreeDigest{};
        SubtreeDigest d;
        const Point p = subtopicPosition(t);
        d.mix(p, code(p));
        for (const TreeSubtopic& child : tree.childSubtopics(t.id)) d.mix(subtopicDigest(child).state);
        for (const PageIndexWithId& item : tree.directSiteNodes(t.id)) d.mix(siteDigest(item).state);
        bySubtopic[t.id] = d;
        visiting.erase(t.id);
        return d;
    };
    // The fixed order of centre, topic box, subtopics and pages is part of the result. Entries the
    // roots do not lead to get no digest in bySiteNode or bySubtopic, so a lookup there has to
    // allow for a missing id.
    branch.mix(scaledCenter, code(scaledCenter));
    branch.mix(topicBoxPosition, code(topicBoxPosition));
    for (const TreeSubtopic& t : tree.rootSubtopics) branch.mix(subtopicDigest(t).state);
    for (const PageIndexWithId& item : tree.rootSiteNodes) branch.mix(siteDigest(item).state);
}

}  // namespace ombrel
