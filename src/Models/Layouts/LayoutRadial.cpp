/*
 * Works in polar coordinates in two stages. Run first walks the visible tree of each topic and
 * records an angular interval and a level for every node it reaches, sized by the number of nodes
 * below. Only then are radii chosen, because a ring's radius depends on how many nodes all topics
 * together put on that level. The last loop turns the middle of each interval and its radius into
 * a canvas point.
 */
#include "Models/Layouts/LayoutRadial.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

namespace ombrel::LayoutRadial {

namespace {

enum class Kind { topicBox, subtopic, page };

// The kind is part of the identity, so a subtopic and a site node with equal ids stay separate
// keys in the size cache and the path sets.
struct NodeId {
    Kind kind;
    Uuid id;
    bool operator==(const NodeId&) const = default;
};

// Tripling the id hash leaves room for the three kinds, so one id under different kinds gives
// different hashes.
struct NodeIdHash {
    std::size_t operator()(const NodeId& n) const noexcept {
        return std::hash<Uuid>()(n.id) * 3u + static_cast<std::size_t>(n.kind);
    }
};

// An interval in radians from the canvas centre; the node is drawn at its middle. Level 0 is the
// topic box, and the level later selects the ring.
struct Placement {
    NodeId node;
    Uuid branchId;
    double start;
    double end;
    int level;
};

// `children` leaves `size` at 0 and placeNode fills it in before dividing the fan. `createdAt`
// serves only to order siblings.
struct Child {
    NodeId node;
    int size;
    Date createdAt;
};

constexpr double kTopicRadius = 200.0;
constexpr double kTopicStep = 40.0;
constexpr int kTopicTries = 9;
constexpr double kRingStep = 180.0;
constexpr double kArcPerNode = 100.0;
constexpr double kMaxFan = 2.6;

class Run {
public:
    // Keeps pointers into `branches`, which must stay alive and unchanged while the Run is used.
    // The per-topic maps give lookup by id for the collapse test and for checking that a parent is
    // present.
    Run(const std::vector<TopicTuple>& branches) {
        for (const TopicTuple& t : branches) {
            byTopic_[t.branch->id] = &t;
            for (const SiteNode* s : t.siteNodes) siteById_[t.branch->id].emplace(s->id, s);
            for (const Subtopic* s : t.subtopics) subById_[t.branch->id].emplace(s->id, s);
        }
    }

    bool isCollapsed(const NodeId& n, const Uuid& topic) const {
        switch (n.kind) {
            case Kind::topicBox: return byTopic_.at(topic)->branch->isCollapsed;
            case Kind::subtopic: {
                // A subtopic id comes from this topic's own list, so the constructor has already
                // made the map entry and `at` finds it.
                const auto& m = subById_.at(topic);
                auto it = m.find(n.id);
                return it != m.end() && it->second->isCollapsed;
            }
            case Kind::page: {
                const auto& m = siteById_.at(topic);
                auto it = m.find(n.id);
                return it != m.end() && it->second->isCollapsed;
            }
        }
        return false;
    }

    // A collapsed node reports no children, and both the counting and the placing go through here,
    // so hidden nodes take up no angle and get no position.
    std::vector<Child> children(const NodeId& n, const Uuid& topic) {
        std::vector<Child> out;
        if (isCollapsed(n, topic)) return out;
        const TopicTuple& t = *byTopic_.at(topic);
        const auto& sites = siteById_[topic];
        auto addSub = [&](const Subtopic* s) {
            NodeId c{Kind::subtopic, s->id};
            out.push_back({c, 0, s->createdAt});
        };
        auto addSite = [&](const SiteNode* s) {
            NodeId c{Kind::page, s->id};
            out.push_back({c, 0, s->timestamp});
        };
        switch (n.kind) {
            case Kind::topicBox:
                for (const Subtopic* s : t.subtopics)
                    if (!s->parentId) addSub(s);
                // A site node whose parent is not in this topic's list is treated as a root when
                // it has no subtopic; otherwise it would be reached from nowhere.
                for (const SiteNode* s : t.siteNodes)
                    if (!s->subtopicId && (!s->parentId || !sites.count(*s->parentId))) addSite(s);
                break;
            case Kind::subtopic:
                for (const Subtopic* s : t.subtopics)
                    if (s->parentId == n.id) addSub(s);
                // A site node with a parent is left to that parent even when it also names this
                // subtopic, so it is not placed twice.
                for (const SiteNode* s : t.siteNodes)
                    if (s->subtopicId == n.id && !s->parentId) addSite(s);
                break;
            case Kind::page:
                for (const SiteNode* s : t.siteNodes)
                    if (s->parentId == n.id) addSite(s);
                break;
        }
        return out;
    }

    // The size includes the node itself, so a leaf weighs 1 and still gets an angle. A topic with
    // two subtopics, one of them holding three pages, counts 1 + 1 + (1 + 3) = 6. Results are
    // cached, so later calls for sorting out the angles cost one lookup.
    int countDescendants(const NodeId& n, const Uuid& topic) {
        if (auto it = sizes_.find(n); it != sizes_.end()) return it->second;
        // A node on the current path (a loop of parent links) counts as itself.
        if (!onPath_.insert(n).second) return 1;
        int size = 1;
        for (const Child& c : children(n, topic)) size += countDescendants(c.node, topic);
        onPath_.erase(n);
        sizes_[n] = size;
        return size;
    }

    void placeNode(const NodeId& n, const Uuid& topic, double start, double end, int level) {
        placements_.push_back({n, topic, start, end, level});
        // The node is recorded before this check, so a node met again on its own path gets a
        // placement but the recursion stops there.
        if (!placedOnPath_.insert(n).second) return;
        std::vector<Child> kids = children(n, topic);
        for (Child& c : kids) c.size = countDescendants(c.node, topic);
        if (!kids.empty()) {
            // Oldest first along the fan; siblings of equal age keep list order, with subtopics
            // ahead of site nodes.
            std::stable_sort(kids.begin(), kids.end(), [](const Child& a, const Child& b) { return a.createdAt < b.createdAt; });
            double total = 0.0;
            for (const Child& c : kids) total += c.size;
            const double span = end - start;
            // The cap keeps children on one side of their parent. A lone topic owns the whole
            // circle, a span of about 6.28, yet its children share 2.6 radians around the middle,
            // from about 0.27 to 2.87.
            const double fan = span > kMaxFan ? kMaxFan : span;
            double a = (start + end) / 2.0 - fan / 2.0;
            for (const Child& c : kids) {
                // Each child's share follows its subtree size: with a fan of 2.0 and sizes 1 and
                // 3, the widths are 0.5 and 1.5. `total` is at least 1 here, because every child
                // counts itself.
                const double b = a + fan * c.size / total;
                placeNode(c.node, topic, a, b, level + 1);
                a = b;
            }
        }
        placedOnPath_.erase(n);
    }

    std::vector<Placement>& placements() { return placements_; }

private:
    std::unordered_map<Uuid, const TopicTuple*> byTopic_;
    std::unordered_map<Uuid, std::unordered_map<Uuid, const SiteNode*>> siteById_;
    std::unordered_map<Uuid, std::unordered_map<Uuid, const Subtopic*>> subById_;
    std::unordered_map<NodeId, int, NodeIdHash> sizes_;
    std::unordered_set<NodeId, NodeIdHash> onPath_;
    std::unordered_set<NodeId, NodeIdHash> placedOnPath_;
    std::vector<Placement> placements_;
};

// The comparisons are strict, so rectangles that only share an edge do not intersect.
struct TopicRect {
    double x, y, w, h;
    bool intersects(const TopicRect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// The rectangle is centred on the polar point, hence the offsets of half its width and half its
// height.
TopicRect topicRect(Point centre, double r, double m) {
    const Point p{centre.x + r * std::cos(m), centre.y + r * std::sin(m)};
    return {p.x - 90.0, p.y - 40.0, 180.0, 80.0};
}

}  // namespace

GlobalPositions computeGlobalPositions(const std::vector<TopicTuple>& branches, Size canvasSize) {
    GlobalPositions out;
    if (branches.empty()) return out;
    const Point centre{canvasSize.width * 0.5, canvasSize.height * 0.5};
    Run run(branches);
    for (const TopicTuple& t : branches) run.countDescendants({Kind::topicBox, t.branch->id}, t.branch->id);

    std::vector<const TopicTuple*> sorted;
    for (const TopicTuple& t : branches) sorted.push_back(&t);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TopicTuple* a, const TopicTuple* b) { return topicAngleLess(*a->branch, *b->branch); });
    double total = 0.0;
    for (const TopicTuple* t : sorted) total += run.countDescendants({Kind::topicBox, t->branch->id}, t->branch->id);
    // Straight up is -π/2. With weights 1 and 3 the first topic takes -π/2 to 0 and the second 0
    // to 3π/2, closing the circle.
    double a = -kLayoutPi / 2.0;
    for (const TopicTuple* t : sorted) {
        const double weight = run.countDescendants({Kind::topicBox, t->branch->id}, t->branch->id);
        const double b = a + weight * kLayoutTwoPi / total;
        run.placeNode({Kind::topicBox, t->branch->id}, t->branch->id, a, b, 0);
        a = b;
    }

    // Topic radii: push a topic box out while it meets an earlier one.
    std::vector<const Placement*> topics;
    // These pointers refer to elements of the placement list, so nothing may be placed from here
    // on.
    for (const Placement& p : run.placements())
        if (p.node.kind == Kind::topicBox) topics.push_back(&p);
    std::stable_sort(topics.begin(), topics.end(), [](const Placement* x, const Placement* y) {
        return (x->start + x->end) / 2.0 < (y->start + y->end) / 2.0;
    });
    std::unordered_map<Uuid, double> radii;
    std::vector<std::pair<const Placement*, double>> recorded;
    for (const Placement* p : topics) {
        if (radii.count(p->node.id)) continue;
        const double m = (p->start + p->end) / 2.0;
        double r = kTopicRadius;
        int tries = 0;
        for (bool retry = true; retry;) {
            retry = false;
            const TopicRect mine = topicRect(centre, r, m);
            // Earlier topics keep the radius they settled on; only the current one moves. After a
            // hit the loop breaks and starts over, since the new radius may meet a rectangle that
            // was clear before.
            for (const auto& [other, rOther] : recorded) {
                if (!mine.intersects(topicRect(centre, rOther, (other->start + other->end) / 2.0))) continue;
                // The step is added before the limit is checked, so nine retries and one final
                // step bound the radius at 200 + 10 × 40 = 600.
                r += kTopicStep;
                if (tries < kTopicTries) {
                    ++tries;
                    retry = true;
                }
                break;
            }
        }
        radii[p->node.id] = r;
        recorded.emplace_back(p, r);
    }
    double maxTopicRadius = 0.0;
    for (const auto& [id, r] : radii) maxTopicRadius = std::max(maxTopicRadius, r);

    int maxLevel = 0;
    std::map<int, int> levelCounts;
    for (const Placement& p : run.placements()) {
        maxLevel = std::max(maxLevel, p.level);
        ++levelCounts[p.level];
    }
    std::vector<double> rings(static_cast<std::size_t>(maxLevel) + 1, 0.0);
    // Ring 0 takes the outermost topic radius, so the deeper rings lie outside every topic box
    // centre.
    rings[0] = maxTopicRadius;
    for (int level = 1; level <= maxLevel; ++level) {
        // The circumference must offer 100 points per node of this level, counted over all topics.
        // After a ring of 200, 10 nodes need only about 159, so the step decides and gives 380; 30
        // nodes need about 477, which wins.
        const double minimum = levelCounts[level] * kArcPerNode / kLayoutTwoPi;
        rings[static_cast<std::size_t>(level)] = std::max(rings[static_cast<std::size_t>(level) - 1] + kRingStep, minimum);
    }

    for (const Placement& p : run.placements()) {
        const double m = (p.start + p.end) / 2.0;
        // Topic boxes keep their individual radius, while nodes of one level share a ring
        // whichever topic they belong to.
        const double r = p.node.kind == Kind::topicBox ? radii[p.node.id] : rings[static_cast<std::size_t>(p.level)];
        const Point point{centre.x + r * std::cos(m), centre.y + r * std::sin(m)};
        switch (p.node.kind) {
            case Kind::topicBox: out.topicBoxPositions[p.node.id] = point; break;
            case Kind::subtopic: out.subtopicPositions[p.node.id] = point; break;
            case Kind::page: out.pagePositions[p.node.id] = point; break;
        }
    }
    return out;
}

}  // namespace ombrel::LayoutRadial
