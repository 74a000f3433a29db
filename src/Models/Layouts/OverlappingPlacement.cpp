/*
 * Places one topic's box, subtopics and site nodes by trigonometry around the branch's angle,
 * keeping no state between calls. There are two routes. `branchPositions` picks the roots, then
 * `fan` recurses outwards through `descendants` and fills one result for the whole branch. The
 * single-node functions instead climb the parent chain of one node and add offsets on the way back
 * down, so they need no earlier call. The routes use different radii and angles, so a node's
 * position from one need not match the other.
 */
#include "Models/Layouts/OverlappingPlacement.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ombrel::OverlappingPlacement {

namespace {

constexpr double kFirstFanRadius = 180.0;
constexpr double kFanBoxWidth = 140.0;
constexpr double kFanGap = 10.0;
// Two thirds of pi, or 120 degrees: a fan wider than this is first moved outwards, as far as
// kFanGrowthCap allows.
constexpr double kFanAngleLimit = 2.0943951023931953;
constexpr double kFanGrowthCap = 1.5;
constexpr double kSiteChildDistance = 180.0;

// Gives 1 along the horizontal and vertical axes and 0 at the diagonals: at 45 degrees the larger
// component is about 0.707, just under 0.71, so the clamp is what keeps the result from going
// negative.
double axisBlend(double angle) {
    return std::max(0.0, (std::max(std::abs(std::cos(angle)), std::abs(std::sin(angle))) - 0.71) / 0.29);
}

// Comes to 265 along the axes (225 + 40) and 270 on the diagonals (225 + 45).
double ringDistance(double angle) {
    const double t = axisBlend(angle);
    return 225.0 + 45.0 * (1.0 - t) + 40.0 * t;
}

// `subtopic` is set only when `isSubtopic` is true; otherwise `index` gives the place in the site
// node list. The unused one holds a null or 0 filler.
struct Child {
    bool isSubtopic;
    const Subtopic* subtopic;
    std::size_t index;
};

std::vector<Child> descendants(const Child& c, const std::vector<const SiteNode*>& siteNodes,
                               const std::vector<const Subtopic*>& subtopics) {
    std::vector<Child> out;
    if (!c.isSubtopic) {
        const Uuid id = siteNodes[c.index]->id;
        for (std::size_t i = 0; i < siteNodes.size(); ++i)
            if (siteNodes[i]->parentId == id) out.push_back({false, nullptr, i});
        return out;
    }
    for (const Subtopic* s : subtopics)
        if (s->parentId == c.subtopic->id) out.push_back({true, s, 0});
    // A node with both a parent and a subtopic hangs from its parent alone, so it is not listed
    // under two owners.
    for (std::size_t i = 0; i < siteNodes.size(); ++i)
        if (siteNodes[i]->subtopicId == c.subtopic->id && !siteNodes[i]->parentId) out.push_back({false, nullptr, i});
    return out;
}

// Centres the children on `baseAngle` in the order given, then recurses with each child's own
// direction as the new centre. `baseRadius` is a divisor and must stay above zero: it starts at
// 180 and deeper levels get at least 100.
void fan(const std::vector<Child>& children, Point parent, double baseAngle, double baseRadius,
         const std::vector<const SiteNode*>& siteNodes, const std::vector<const Subtopic*>& subtopics,
         BranchPlacement& out, std::unordered_set<Uuid>& visited) {
    if (children.empty()) return;
    const double share = (kFanBoxWidth / 2 + kFanGap + kFanBoxWidth / 2) / baseRadius;
    const double A = share * static_cast<double>(children.size());
    double R = baseRadius, total = A;
    // Growing the radius narrows the angle while each child keeps its 150 units of arc. At radius
    // 180, three children want 2.5 radians, so R becomes about 215 and the total lands on the
    // limit. Four want 3.33, R stops at the cap of 270, and the total stays at 2.22, over the
    // limit.
    if (A > kFanAngleLimit) {
        R = std::min(kFanGrowthCap * baseRadius, baseRadius * A / kFanAngleLimit);
        total = A * baseRadius / R;
    }
    const double childRadius = std::max(100.0, 0.85 * R);
    double phi = baseAngle - total / 2.0;
    const double k = total / A;
    for (const Child& c : children) {
        const double slice = k * share;
        const double theta = phi + slice / 2.0;
        const Point q{parent.x + R * std::cos(theta), parent.y + R * std::sin(theta)};
        const Uuid id = c.isSubtopic ? c.subtopic->id : siteNodes[c.index]->id;
        // The first visit to an id wins. This also ends the recursion when parents form a loop.
        if (visited.insert(id).second) {
            if (c.isSubtopic)
                out.subtopicPositions[id] = q;
            else
                out.siteNodePositions[c.index] = q;
            fan(descendants(c, siteNodes, subtopics), q, theta, childRadius, siteNodes, subtopics, out, visited);
        }
        // The slice is used up even when the child was already visited, so the later siblings keep
        // their angles.
        phi += slice;
    }
}

// Angle between neighbouring siblings, kept within 0.25 to 0.8 radians. With c = 1 and radius 200
// it is 2 * atan(160 / 400), about 0.76.
double spread(double c, double boxHeight, double radius) {
    return std::clamp(2.0 * std::atan((140.0 * c + boxHeight * (1.0 - c) + 20.0) / (2.0 * radius)), 0.25, 0.8);
}

// Walks up to the topmost ancestor, then steps out by R (80 to 200) per generation. Offsets are
// taken around the branch's angle at every level, not around the parent's direction as in `fan`.
Point subtopicPositionGuarded(const std::vector<const Subtopic*>& subtopics, const Subtopic& x, const Branch& branch,
                              Size canvasSize, int depth) {
    const double theta = branch.angle;
    const double c = std::abs(std::cos(theta));
    const double R = 80.0 + 120.0 * c;
    Point base = topicBoxPosition(branch, canvasSize);
    std::optional<Uuid> siblingParent;
    const Subtopic* parent = nullptr;
    if (x.parentId)
        for (const Subtopic* s : subtopics)
            if (s->id == *x.parentId) {
                parent = s;
                break;
            }
    // A loop of parents is treated as if the parent were missing.
    if (parent && depth < static_cast<int>(subtopics.size())) {
        base = subtopicPositionGuarded(subtopics, *parent, branch, canvasSize, depth + 1);
        siblingParent = x.parentId;
    }
    std::vector<const Subtopic*> siblings;
    for (const Subtopic* s : subtopics)
        if (s->parentId == siblingParent) siblings.push_back(s);
    double delta = 0.0;
    // When the parent was missing or in a loop, x is not among the parentless siblings gathered
    // here, so delta stays 0 and x sits straight out from the topic box.
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const Subtopic* s) { return s->id == x.id; });
    if (siblings.size() > 1 && it != siblings.end()) {
        const double i = static_cast<double>(it - siblings.begin());
        // Offsets are symmetric about the middle: three siblings get -1, 0 and 1 times the spread,
        // two get -0.5 and 0.5.
        delta = spread(c, 38.0, R) * (i - (static_cast<double>(siblings.size()) - 1) / 2.0);
    }
    return {base.x + R * std::cos(theta + delta), base.y + R * std::sin(theta + delta)};
}

// A parent takes precedence over a subtopic, and a node with neither goes on the ring around the
// canvas centre. An index past the end gives the centre itself.
Point siteNodePositionGuarded(const std::vector<const SiteNode*>& siteNodes, const std::vector<const Subtopic*>& subtopics,
                              const Branch& branch, std::size_t k, Size canvasSize, int depth) {
    const Point C{canvasSize.width / 2, canvasSize.height / 2};
    if (k >= siteNodes.size()) return C;
    const double theta = branch.angle;
    const double c = std::abs(std::cos(theta));
    const double D = ringDistance(theta);
    const SiteNode& node = *siteNodes[k];
    auto offsetAmong = [&](const std::vector<std::size_t>& group, double rho) {
        auto it = std::find(group.begin(), group.end(), k);
        if (group.size() < 2 || it == group.end()) return 0.0;
        const double i = static_cast<double>(it - group.begin());
        return spread(c, 110.0, rho) * (i - (static_cast<double>(group.size()) - 1) / 2.0);
    };
    if (node.parentId) {
        std::optional<std::size_t> j;
        for (std::size_t i = 0; i < siteNodes.size(); ++i)
            if (siteNodes[i]->id == *node.parentId) {
                j = i;
                break;
            }
        // A chain without a loop is shorter than the list, so reaching this depth means the
        // parents form a loop; it ends on the ring like a missing parent.
        if (!j || depth >= static_cast<int>(siteNodes.size()))
            return {C.x + D * std::cos(theta), C.y + D * std::sin(theta)};
        const Point base = siteNodePositionGuarded(siteNodes, subtopics, branch, *j, canvasSize, depth + 1);
        std::vector<std::size_t> group;
        for (std::size_t i = 0; i < siteNodes.size(); ++i)
            if (siteNodes[i]->parentId == node.parentId) group.push_back(i);
        const double delta = offsetAmong(group, kSiteChildDistance);
        return {base.x + kSiteChildDistance * std::cos(theta + delta), base.y + kSiteChildDistance * std::sin(theta + delta)};
    }
    if (node.subtopicId) {
        for (const Subtopic* s : subtopics)
            if (s->id == *node.subtopicId) {
                const Point base = subtopicPositionGuarded(subtopics, *s, branch, canvasSize, 0);
                const double R = 80.0 + 120.0 * c;
                std::vector<std::size_t> group;
                for (std::size_t i = 0; i < siteNodes.size(); ++i)
                    if (!siteNodes[i]->parentId && siteNodes[i]->subtopicId == node.subtopicId) group.push_back(i);
                const double delta = offsetAmong(group, R);
                return {base.x + R * std::cos(theta + delta), base.y + R * std::sin(theta + delta)};
            }
    }
    // A node whose subtopic was not found also arrives here. It is not in this group, so
    // `offsetAmong` returns 0 and it lies exactly on the branch's angle.
    std::vector<std::size_t> group;
    for (std::size_t i = 0; i < siteNodes.size(); ++i)
        if (!siteNodes[i]->parentId && !siteNodes[i]->subtopicId) group.push_back(i);
    const double delta = offsetAmong(group, D);
    return {C.x + D * std::cos(theta + delta), C.y + D * std::sin(theta + delta)};
}

}  // namespace

// The box sits at half the ring distance: at angle 0 on a 1000 by 800 canvas that is (632.5, 400).
Point topicBoxPosition(const Branch& branch, Size canvasSize) {
    const double r = ringDistance(branch.angle) / 2.0;
    return {canvasSize.width * 0.5 + std::cos(branch.angle) * r, canvasSize.height * 0.5 + std::sin(branch.angle) * r};
}

BranchPlacement branchPositions(const Branch& branch, const std::vector<const SiteNode*>& siteNodes,
                                const std::vector<const Subtopic*>& subtopics, Size canvasSize) {
    BranchPlacement out;
    std::unordered_set<Uuid> siteIds;
    for (const SiteNode* s : siteNodes) siteIds.insert(s->id);
    std::vector<std::pair<Date, Child>> roots;
    for (const Subtopic* s : subtopics)
        if (!s->parentId) roots.push_back({s->createdAt, {true, s, 0}});
    for (std::size_t i = 0; i < siteNodes.size(); ++i) {
        const SiteNode* s = siteNodes[i];
        // A site node whose parent is not in the list counts as a root, provided it has no
        // subtopic.
        if (!s->subtopicId && (!s->parentId || !siteIds.count(*s->parentId))) roots.push_back({s->timestamp, {false, nullptr, i}});
    }
    // Stability matters for equal dates: subtopics then stay ahead of site nodes, and each kind
    // keeps its list order. Only the roots are sorted; deeper levels follow the lists.
    std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Child> children;
    for (const auto& [date, c] : roots) children.push_back(c);
    std::unordered_set<Uuid> visited;
    fan(children, topicBoxPosition(branch, canvasSize), branch.angle, kFirstFanRadius, siteNodes, subtopics, out, visited);
    return out;
}

Point subtopicPosition(const std::vector<const Subtopic*>& subtopics, const Subtopic& subtopic, const Branch& branch,
                       Size canvasSize) {
    return subtopicPositionGuarded(subtopics, subtopic, branch, canvasSize, 0);
}

Point siteNodePosition(const std::vector<const SiteNode*>& siteNodes, const std::vector<const Subtopic*>& subtopics,
                       const Branch& branch, std::size_t pageIndex, Size canvasSize) {
    return siteNodePositionGuarded(siteNodes, subtopics, branch, pageIndex, canvasSize, 0);
}

// Siblings share the same `parentId`, so all parentless nodes count as one group, whatever their
// subtopic. An index past the end gives the defaults, place 0 of 1.
SiblingInfo siblingInfo(const std::vector<const SiteNode*>& siteNodes, std::size_t index) {
    if (index >= siteNodes.size()) return {};
    SiblingInfo info{0, 0};
    for (std::size_t i = 0; i < siteNodes.size(); ++i) {
        if (siteNodes[i]->parentId != siteNodes[index]->parentId) continue;
        // The count so far is the number of earlier siblings, which is this node's place among
        // them.
        if (i == index) info.siblingIndex = info.siblingCount;
        ++info.siblingCount;
    }
    return info;
}

}  // namespace ombrel::OverlappingPlacement
