/*
 * Checks the wedge layout's measures and placement in two ways: against numbers worked out on a
 * 140 by 38 box, and against a second computation in the namespace plain. The plain measures take
 * just the two extents and actsAsContainer from the layout, while plain::place uses WedgeLayout's
 * own measures, so its test speaks for the placement and leaves the measures to the tests before
 * it. Comparisons between the two are exact, so both sides have to do their floating-point sums in
 * the same order. The random trees come from engines with fixed seeds, so a failing round comes
 * back on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "LayoutFixtures.h"
#include "Models/Layouts/WedgeLayout.h"

using namespace ombrel;
using namespace ombrel::testing;
using WedgeLayout::Node;

namespace {
Node box(int n, double w = 140, double h = 38) { return Node{idOf(n), w, h, {}, false}; }
}  // namespace

TEST(WedgeLayout, SupportsAndSlotsMatchTheWorkedNumbers) {
    const Node b = box(1);
    EXPECT_NEAR(WedgeLayout::maxRadialSupport(b, 0.0, 0.0), 70.0, 1e-9);
    EXPECT_NEAR(WedgeLayout::maxRadialSupport(b, kLayoutPi / 2, 0.0), 19.0, 1e-9);
    EXPECT_NEAR(WedgeLayout::maxTangentialSupport(b, 0.0, 0.0), 19.0, 1e-9);

    struct Case {
        double ray;
        double slot;
    };
    // At a right angle the slot starts at (140 + 12) / 200 = 0.76, wide enough to take in the
    // angle where the box turns its diagonal across the ray, so it ends on twice the half
    // diagonal, sqrt(70² + 19²) = sqrt(5261). On ray 0 it starts at (38 + 12) / 200 = 0.25 and
    // widens pass by pass to 0.378177.
    for (const Case c : {Case{kLayoutPi / 2, (2 * std::sqrt(5261.0) + 12) / 200}, Case{0.0, 0.378177}})
        EXPECT_NEAR(WedgeLayout::rowSlots(std::vector<Node>{b}, c.ray, 200)[0], c.slot, 1e-6) << c.ray;

    const std::vector<Node> three{box(1), box(2), box(3)};
    const auto slots = WedgeLayout::rowSlots(three, 0.0, 200);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_NEAR(slots[0], 0.732375, 1e-6);
    EXPECT_NEAR(slots[1], 0.378177, 1e-6);
    EXPECT_NEAR(slots[2], 0.732375, 1e-6);
    const auto m = WedgeLayout::measureLeafBlock(three, 0.0, 200);
    EXPECT_NEAR(m.total, 1.842926, 1e-6);
    EXPECT_NEAR(m.widest, 0.732375, 1e-6);
    // The mean slot 1.842926 / 3, times ceil(sqrt(3)) = 2 slots, times 1.15.
    EXPECT_NEAR(m.packed, 1.412910, 1e-6);
    EXPECT_TRUE(WedgeLayout::rowSlots(std::vector<Node>{}, 0.0, 200).empty());
}

TEST(WedgeLayout, DemandIsNeverBelowTheOwnSlot) {
    Node leaf = box(1);
    const double own = WedgeLayout::rowSlots(std::vector<Node>{leaf}, 0.3, 300)[0];
    EXPECT_DOUBLE_EQ(WedgeLayout::composedDemand(leaf, 300, 0.3), own);
    leaf.isContainer = true;  // a flagged container without children is still its slot
    EXPECT_DOUBLE_EQ(WedgeLayout::composedDemand(leaf, 300, 0.3), own);
    // The small child asks for less angle than the parent takes itself, so the parent's own slot
    // decides.
    Node parent = box(2, 600, 300);
    parent.children = {box(3, 10, 10)};
    EXPECT_DOUBLE_EQ(WedgeLayout::composedDemand(parent, 300, 0.3),
                     WedgeLayout::rowSlots(std::vector<Node>{parent}, 0.3, 300)[0]);
}

TEST(WedgeLayout, PlacesLeavesInOneCentredRowOrInRows) {
    LayoutPositionMap positions;
    const Node parent = box(99, 0, 0);
    WedgeLayout::place({}, parent, 0, 0, 3, {0, 0}, positions);
    EXPECT_TRUE(positions.empty());

    const std::vector<Node> three{box(1), box(2), box(3)};
    WedgeLayout::place(three, parent, 300, 1.0, 3.0, {500, 400}, positions);
    ASSERT_EQ(positions.size(), 3u);
    const Point apex{500, 400};
    const double r = std::hypot(positions[idOf(2)].x - 500, positions[idOf(2)].y - 400);
    for (int n : {1, 2, 3}) EXPECT_NEAR(std::hypot(positions[idOf(n)].x - 500, positions[idOf(n)].y - 400), r, 1e-9);
    EXPECT_LT(angleOf(positions[idOf(1)], apex), angleOf(positions[idOf(2)], apex));
    EXPECT_LT(angleOf(positions[idOf(2)], apex), angleOf(positions[idOf(3)], apex));
    // The outer two angles average the centre plus (first slot - last slot) / 4. Those slots are
    // equal on ray 0 but not on a slanted ray such as 1.0, so the middle is just near the centre.
    EXPECT_NEAR((angleOf(positions[idOf(1)], apex) + angleOf(positions[idOf(3)], apex)) / 2, 1.0, 0.05);

    // A narrow wedge: several rows, each further out.
    std::vector<Node> many;
    for (int n = 1; n <= 9; ++n) many.push_back(box(n));
    positions.clear();
    WedgeLayout::place(many, parent, 0, 0.0, 0.8, {0, 0}, positions);
    ASSERT_EQ(positions.size(), 9u);
    const double first = std::hypot(positions[idOf(1)].x, positions[idOf(1)].y);
    const double last = std::hypot(positions[idOf(9)].x, positions[idOf(9)].y);
    // By the steps in plain::place a second row lies at least 70 + 70 + 10 = 150 points beyond the
    // first: the half widths of two boxes on ray 0 and the gap.
    EXPECT_GT(last, first + 30);
}

TEST(WedgeLayout, ContainersShareTheWedgeAndAreCentred) {
    LayoutPositionMap positions;
    const Node parent = box(99, 0, 0);
    Node container = box(1);
    container.children = {box(2)};
    WedgeLayout::place({container}, parent, 0, 0.5, 3.0, {0, 0}, positions);
    EXPECT_NEAR(angleOf(positions[idOf(1)], {0, 0}), 0.5, 1e-9);
    EXPECT_NEAR(angleOf(positions[idOf(2)], {0, 0}), 0.5, 1e-6);
}

// A leaf wider than the whole wedge used to push the squeeze factor below zero:
// the container got a negative angle and the leaf row slid off the wedge centre.
TEST(WedgeLayout, ALeafWiderThanTheWedgeLeavesContainersNothingButNeverLessThanNothing) {
    LayoutPositionMap positions;
    const Node parent = box(99, 0, 0);
    Node container = box(1);
    container.children = {box(2)};
    const Node wide = box(3, 900, 900);
    // The leaf's slot alone is wider than 0.2, so (W - leafSpan) / ct is negative and clamped to
    // 0. The container's share is then 0 wide and its angle is the start of the leaf span, half a
    // slot below the centre, while the leaf stays centred on 0.
    WedgeLayout::place({container, wide}, parent, 0, 0.0, 0.2, {0, 0}, positions);
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_NEAR(angleOf(positions[idOf(3)], {0, 0}), 0.0, 1e-9);
    for (const auto& [id, p] : positions) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    // The squeezed container sits at the edge of the leaf span, its child on its ray.
    EXPECT_NEAR(angleOf(positions[idOf(2)], {0, 0}), angleOf(positions[idOf(1)], {0, 0}), 1e-9);
    EXPECT_LT(angleOf(positions[idOf(1)], {0, 0}), 0.0);
}

namespace {

/// The measures computed the plain way, every sine and arc tangent afresh: the yardstick
/// of the remembered values the layout reuses between calls.
namespace plain {

double value(double w, double h, double t, bool radial) {
    return radial ? WedgeLayout::radialExtent(w, h, t) : WedgeLayout::tangentialExtent(w, h, t);
}

// The largest extent over the span of halfSpan to each side of center. It can peak inside the span
// as well as at an end: the radial extent where the ray runs along a diagonal, atan2(h, w), the
// tangential one where it runs square to a diagonal, atan2(w, h), and again at each half turn and
// mirrored. The two loops try the peaks that fall inside.
double support(double w, double h, double center, double halfSpan, bool radial) {
    const double lo = center - halfSpan, hi = center + halfSpan;
    double best = std::max({value(w, h, center, radial), value(w, h, lo, radial), value(w, h, hi, radial)});
    const double phi = radial ? std::atan2(h, w) : std::atan2(w, h);
    int count = 0;
    // k starts at the first peak not below lo. The cap of 16 ends the loop for an infinite span,
    // or one so far out that adding 1 no longer changes k.
    for (double k = std::ceil((lo - phi) / kLayoutPi); phi + k * kLayoutPi <= hi && count < 16; k += 1.0, ++count)
        best = std::max(best, value(w, h, phi + k * kLayoutPi, radial));
    count = 0;
    for (double k = std::ceil((lo + phi) / kLayoutPi); k * kLayoutPi - phi <= hi && count < 16; k += 1.0, ++count)
        best = std::max(best, value(w, h, k * kLayoutPi - phi, radial));
    return best;
}

// A slot's width depends on where it lies, and that on the widths of the others, so the widths are
// found by repetition: first from the extent at the row's centre, then in up to eight passes that
// measure each box over the span its slot had in the pass before. A radius under 1 counts as 1,
// which also avoids dividing by zero.
std::vector<double> rowSlots(const std::vector<const Node*>& nodes, double center, double radius) {
    std::vector<double> slots;
    const double r = std::max(radius, 1.0);
    for (const Node* n : nodes) slots.push_back((2.0 * WedgeLayout::tangentialExtent(n->width, n->height, center) + 12.0) / r);
    for (int pass = 0; pass < 8 && !nodes.empty(); ++pass) {
        double total = 0.0;
        for (double s : slots) total += s;
        double start = center - total / 2.0;
        bool converged = true;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const double current = slots[i];
            const double next = (2.0 * support(nodes[i]->width, nodes[i]->height, start + current / 2.0, current / 2.0, false) + 12.0) / r;
            if (std::abs(next - current) > 1e-9) converged = false;
            // Advances by the old width, not the new one, so that a pass reads just the slots of
            // the previous pass. Using next here would give slightly different numbers and break
            // the exact comparison.
            start += current;
            slots[i] = next;
        }
        if (converged) break;
    }
    return slots;
}

// The angle a node needs at a distance for itself and all below it: the larger of its own slot and
// what its children need one ring further out. The recursion ends at nodes without children, whose
// demand is their own slot whether flagged as containers or not.
double composedDemand(const Node& node, double distance, double ray) {
    const double r = std::max(distance, 1.0);
    const double own = plain::rowSlots({&node}, ray, r)[0];
    if (node.children.empty()) return own;
    double maxChild = 0.0;
    for (const Node& c : node.children) maxChild = std::max(maxChild, WedgeLayout::radialExtent(c.width, c.height, ray));
    const double cr = r + WedgeLayout::radialExtent(node.width, node.height, ray) + maxChild + 22.0;
    std::vector<const Node*> leaves;
    double containerSum = 0.0;
    for (const Node& c : node.children) {
        if (c.actsAsContainer())
            containerSum += std::min(plain::composedDemand(c, cr, ray), 1.35);
        else
            leaves.push_back(&c);
    }
    // Containers are placed first, from the low side, and the leaves after them, so the leaves'
    // centre lies half the containers' sum beyond the ray.
    const auto slots = plain::rowSlots(leaves, ray + containerSum / 2.0, cr);
    double total = 0.0, widest = 0.0;
    for (double s : slots) total += s;
    for (double s : slots) widest = std::max(widest, s);
    const double n = static_cast<double>(leaves.size());
    // The width of a block wrapped into rows, with 15% to spare. Nine equal slots s give 3 * 1.15
    // = 3.45 s instead of 9 s in one row. One or two leaves give 1.15 times their total, which the
    // min below brings back to the total.
    const double packed = leaves.empty() ? 0.0 : (total / n) * std::ceil(std::sqrt(n)) * 1.15;
    return std::max(own, containerSum + std::min(std::max(widest, packed), total));
}


/// The wedge placement from the public measures alone, every row and trial row in
/// vectors of its own.
void place(const std::vector<Node>& children, const Node& parent, double parentCenterRadius, double C, double W,
           Point apex, LayoutPositionMap& positions) {
    // Works in a fixed order: measure containers and leaves, squeeze the containers if both do not
    // fit, hand spare angle back to those the cap cut short, then place containers and leaves side
    // by side around C. This return also ends the recursion below a container without children.
    if (children.empty()) return;
    auto sum = [](const std::vector<double>& v) {
        double s = 0.0;
        for (double x : v) s += x;
        return s;
    };
    auto set = [&](const Uuid& id, double radius, double angle) {
        positions[id] = Point{apex.x + radius * std::cos(angle), apex.y + radius * std::sin(angle)};
    };
    std::vector<const Node*> containers, leaves;
    for (const Node& c : children) (c.actsAsContainer() ? containers : leaves).push_back(&c);
    double maxChild = 0.0;
    for (const Node& c : children) maxChild = std::max(maxChild, WedgeLayout::maxRadialSupport(c, C, W / 2.0));
    const double cr = (parentCenterRadius + WedgeLayout::radialExtent(parent.width, parent.height, C)) + maxChild + 22.0;
    std::vector<double> demands, fullDemands;
    for (const Node* c : containers) {
        fullDemands.push_back(WedgeLayout::composedDemand(*c, cr, C));
        demands.push_back(std::min(fullDemands.back(), 1.35));
    }
    double ct = sum(demands);
    const auto m = WedgeLayout::measureLeafBlock(leaves, C + ct / 2.0, cr);
    // Not less than the widest leaf, even when that is wider than the wedge: leaves cannot be
    // narrowed, so the containers have to give way.
    const double avail = std::max(W - ct, m.widest);
    double leafSpan = 0.0;
    bool singleRow = true;
    if (!leaves.empty()) {
        if (m.total <= avail) {
            leafSpan = m.total;
        } else {
            singleRow = false;
            leafSpan = std::min(std::max(m.packed, m.widest), avail);
        }
    }
    if (ct + leafSpan > W) {
        // Shrinks all containers by one factor. With W = 1, a leaf span of 0.4 and containers of
        // 1.2 in all, s = 0.6 / 1.2 = 0.5. The floor of 0.0001 avoids dividing by zero when there
        // are no containers, and the clamp keeps their angles from going negative.
        const double s = std::clamp((W - leafSpan) / (ct <= 0.0001 ? 0.0001 : ct), 0.0, 1.0);
        if (s < 1.0) {
            for (double& d : demands) d *= s;
            ct = sum(demands);
        }
    }
    const double freeAngle = W - ct - leafSpan;
    if (freeAngle > 1e-9 && !containers.empty()) {
        std::vector<double> extra(containers.size());
        double E = 0.0;
        for (std::size_t i = 0; i < containers.size(); ++i) {
            extra[i] = std::max(fullDemands[i] - demands[i], 0.0);
            E += extra[i];
        }
        if (E > 1e-9) {
            // Spare angle is shared in proportion to what each container lost, and not beyond
            // that: losses of 0.3 and 0.1 with 0.2 free get back 0.15 and 0.05.
            const double g = std::min(E, freeAngle);
            for (std::size_t i = 0; i < containers.size(); ++i)
                if (extra[i] > 0) demands[i] += (g * extra[i]) / E;
            ct = sum(demands);
        }
    }
    double start = C - (leafSpan + ct) / 2.0;
    for (std::size_t i = 0; i < containers.size(); ++i) {
        const double alpha = start + demands[i] / 2.0;
        set(containers[i]->id, cr, alpha);
        // The children share the angle their container was given, not the one it asked for, so a
        // squeeze passes down the tree.
        plain::place(containers[i]->children, *containers[i], cr, alpha, demands[i], apex, positions);
        start += demands[i];
    }
    if (leaves.empty()) return;
    if (singleRow) {
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            set(leaves[i]->id, cr, start + m.slots[i] / 2.0);
            start += m.slots[i];
        }
        return;
    }
    const double rowCentre = start + leafSpan / 2.0;
    double rowRadius = cr;
    std::size_t i = 0;
    while (i < leaves.size()) {
        // A row takes its first leaf without testing its width. Otherwise a leaf wider than the
        // span would never be placed and i would not advance.
        std::vector<const Node*> row{leaves[i]};
        std::vector<double> slots = WedgeLayout::rowSlots(row, rowCentre, rowRadius);
        std::size_t j = i + 1;
        while (j < leaves.size()) {
            std::vector<const Node*> trial = row;
            trial.push_back(leaves[j]);
            // The whole row is measured again for each leaf tried, since a longer row shifts the
            // slots already in it and so changes their widths.
            std::vector<double> trialSlots = WedgeLayout::rowSlots(trial, rowCentre, rowRadius);
            if (sum(trialSlots) > leafSpan + 1e-9) break;
            row = trial;
            slots = trialSlots;
            ++j;
        }
        double a = start + (leafSpan - sum(slots)) / 2.0;
        for (std::size_t k = 0; k < row.size(); ++k) {
            set(row[k]->id, rowRadius, a + slots[k] / 2.0);
            a += slots[k];
        }
        i = j;
        if (i < leaves.size()) {
            double widestRow = 0.0;
            for (const Node* n : row) widestRow = std::max(widestRow, WedgeLayout::maxRadialSupport(*n, rowCentre, leafSpan / 2.0));
            // The next row has to clear the deepest leaf of this one. Of its own leaves just the
            // first is known yet, because a row is filled after its radius is set.
            rowRadius += widestRow + WedgeLayout::maxRadialSupport(*leaves[i], rowCentre, leafSpan / 2.0) + 10.0;
        }
    }
}

}  // namespace plain

// A node at depth 3 gets no children, so starting at depth 0 gives up to four levels and a higher
// start a smaller tree. Sixteen scales from 0.25 to 1.0 times two shapes make 32 sizes.
Node randomTree(std::mt19937& random, int depth) {
    // More sizes than the layout remembers at once, so that remembered ones are evicted.
    const double scale = 0.25 + 0.05 * static_cast<double>(random() % 16);
    Node node{Uuid::random(), 140 * scale, (random() % 2 ? 110 : 38) * scale, {}, random() % 5 == 0};
    const int children = depth > 2 ? 0 : static_cast<int>(random() % 5);
    for (int i = 0; i < children; ++i) node.children.push_back(randomTree(random, depth + 1));
    return node;
}

}  // namespace

TEST(WedgeLayout, RememberedMeasuresEqualThePlainComputation) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> angle(-2 * kLayoutPi, 2 * kLayoutPi), span(0.0, 3.5), distance(0.0, 900.0);
    for (int round = 0; round < 400; ++round) {
        const Node tree = randomTree(random, 0);
        // Rays on the axes and their neighbours hit the critical angles exactly.
        const double ray = round % 5 == 0 ? (round % 8) * kLayoutPi / 4 : angle(random);
        // Up to 3.5 to each side is more than a full turn, so one span can hold several peaks.
        const double half = span(random);
        EXPECT_EQ(WedgeLayout::maxRadialSupport(tree, ray, half), plain::support(tree.width, tree.height, ray, half, true));
        EXPECT_EQ(WedgeLayout::maxTangentialSupport(tree, ray, half), plain::support(tree.width, tree.height, ray, half, false));
        const double d = distance(random);
        EXPECT_EQ(WedgeLayout::composedDemand(tree, d, ray), plain::composedDemand(tree, d, ray)) << "round " << round;
        std::vector<const Node*> row;
        for (const Node& c : tree.children) row.push_back(&c);
        EXPECT_EQ(WedgeLayout::rowSlots(row, ray, d), plain::rowSlots(row, ray, d)) << "round " << round;
    }
}

TEST(WedgeLayout, SupportsOfNarrowSpansEqualThePlainComputationNearEveryTurn) {
    // A span's larger end is the support wherever the extent keeps rising or falling
    // across it; spans that sit on, next to or across the points where the extent
    // turns (multiples of a right angle, the box's critical angles) or flattens are
    // where taking the wrong end, or trusting a slope too shallow, would show.
    const double sizes[][2] = {{140, 110}, {140, 38}, {70, 55}, {35, 27.5}, {100, 100}, {1, 1}, {0, 40}, {60, 0}};
    const double nudges[] = {0.0, 1e-12, -1e-12, 1e-9, -1e-9, 1e-6, -1e-6, 0.01, -0.01, 0.2, -0.2, 0.7};
    const double halves[] = {1e-12, 1e-9, 1e-6, 1e-3, 0.02, 0.1, 0.3, 0.9};
    for (const auto& size : sizes) {
        const double w = size[0], h = size[1];
        std::vector<double> turns;
        for (int k = -8; k <= 8; ++k) {
            turns.push_back(k * kLayoutPi / 2.0);
            turns.push_back(k * kLayoutPi + std::atan2(h, w));
            turns.push_back(k * kLayoutPi - std::atan2(h, w));
            turns.push_back(k * kLayoutPi + std::atan2(w, h));
            turns.push_back(k * kLayoutPi - std::atan2(w, h));
        }
        // Nudge and half span together set the case: 0.01 with 0.02 leaves the turn inside the
        // span, 0.2 with 0.1 leaves it 0.1 outside, and equal values put it on an end, up to
        // rounding.
        for (const double turn : turns)
            for (const double nudge : nudges)
                for (const double half : halves) {
                    const double center = turn + nudge;
                    const Node box{Uuid{}, w, h, {}, false};
                    ASSERT_EQ(WedgeLayout::maxRadialSupport(box, center, half), plain::support(w, h, center, half, true))
                        << w << "x" << h << " at " << center << " ±" << half;
                    ASSERT_EQ(WedgeLayout::maxTangentialSupport(box, center, half), plain::support(w, h, center, half, false))
                        << w << "x" << h << " at " << center << " ±" << half;
                }
    }
}

TEST(WedgeLayout, LeafDemandsAreTheDemandsOfEachNode) {
    // Rows of roots as a topic has them: leaves of a few sizes over and over (five
    // sizes, more than the shapes kept), containers with and without children between
    // them; each measured at one distance on one ray, in order.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> angle(-kLayoutPi, kLayoutPi), distance(0.0, 900.0);
    const double sizes[][2] = {{140, 110}, {70, 55}, {140, 38}, {105, 82.5}, {35, 27.5}};
    for (int round = 0; round < 60; ++round) {
        std::vector<Node> roots;
        for (int i = 0; i < 12; ++i) {
            const auto& size = sizes[random() % (round % 3 == 0 ? 5 : 2)];
            Node node{idOf(i + 1), size[0], size[1], {}, random() % 4 == 0};
            if (random() % 5 == 0) node.children.push_back(randomTree(random, 1));
            roots.push_back(node);
        }
        const double ray = angle(random), d = distance(random);
        // One object serves the whole row, so a value kept from an earlier root may answer for a
        // later one. Roots of one size differ in flag and children, which would show a parent
        // being given the demand of a leaf of its size.
        WedgeLayout::LeafDemands leaves;
        for (const Node& root : roots)
            EXPECT_EQ(leaves.demand(root, d, ray), WedgeLayout::composedDemand(root, d, ray)) << "round " << round;
    }
}

// Floors can settle that a radius is too narrow without the full measure, which is right only
// while no floor is above its demand. A floor that is too low merely leaves the question to the
// full measure.
TEST(WedgeLayout, DemandFloorsAreNeverAboveTheDemand) {
    // Random trees on random rays, rays on and next to the axes and the boxes' critical
    // angles (where the refinement's centre, rounded, may fall either side of a turn),
    // far rays, and distances under one, where the slot is widest.
    std::mt19937 random(23);
    std::uniform_real_distribution<double> angle(-2 * kLayoutPi, 2 * kLayoutPi), distance(0.0, 900.0);
    std::vector<double> rays;
    // An angle from atan2 depends on the ratio of the sides alone, so these stay critical at each
    // scale randomTree draws.
    for (int k = -4; k <= 4; ++k)
        for (const double base : {k * kLayoutPi / 2.0, k * kLayoutPi + std::atan2(38.0, 140.0), k * kLayoutPi - std::atan2(140.0, 110.0)})
            for (const double nudge : {0.0, 1e-15, -1e-15, 1e-12, -1e-12})
                rays.push_back(base + nudge);
    for (int round = 0; round < 200; ++round) rays.push_back(round % 7 == 0 ? angle(random) * 1e4 : angle(random));
    const double distances[] = {0.0, 0.5, 1.0, 40.0, 250.0, 430.0, 900.0};
    for (std::size_t i = 0; i < rays.size(); ++i) {
        // A start at depth 2 leaves room for one level of children, at depth 0 for three.
        const Node tree = randomTree(random, i % 3 == 0 ? 2 : 0);
        for (const double d : {distances[i % 7], distance(random)}) {
            const double floor = WedgeLayout::demandFloor(tree, d, rays[i]);
            EXPECT_TRUE(std::isfinite(floor));
            EXPECT_LE(floor, WedgeLayout::composedDemand(tree, d, rays[i])) << "ray " << rays[i] << " at " << d;
        }
    }
    // Close to the demand where the box is small beside its distance: the slot then hardly
    // grows over its passes, which is what lets a probe be decided by floors alone.
    const Node leaf = box(1, 140, 38);
    for (const double ray : {0.3, 1.2, 2.9})
        EXPECT_GT(WedgeLayout::demandFloor(leaf, 600, ray), 0.8 * WedgeLayout::composedDemand(leaf, 600, ray));
    // No floor where there is nothing sound to measure.
    const double nan = std::nan("");
    // Minus infinity is below any finite demand, and in a sum of floors it keeps the sum from
    // passing the width, so a root that cannot be measured soundly never rules out a radius. The
    // cases are sizes that are NaN, negative, infinite or huge, an infinite distance, and rays
    // that are NaN or very far round.
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [w, h, d, ray] : {std::array{nan, 38.0, 300.0, 0.2}, std::array{140.0, -1.0, 300.0, 0.2},
                                       std::array{140.0, 38.0, inf, 0.2}, std::array{140.0, 38.0, 300.0, nan},
                                       std::array{inf, 38.0, 300.0, 0.2}, std::array{2e6, 38.0, 300.0, 0.2},
                                       std::array{140.0, 38.0, 300.0, -2e6}})
        EXPECT_EQ(WedgeLayout::demandFloor(Node{Uuid{}, w, h, {}, false}, d, ray), -inf);
}

TEST(WedgeLayout, PlacesAsThePlainPlacement) {
    // Random trees in wedges from a sliver to a full turn: single rows, rows of leaves
    // that wrap (a trial row too wide and one that fits), squeezed containers and spare
    // angle shared out; more than sixteen leaves under one parent now and then.
    std::mt19937 random(31);
    std::uniform_real_distribution<double> angle(-kLayoutPi, kLayoutPi), width(0.05, 2 * kLayoutPi), radius(0.0, 600.0);
    int wrapped = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<Node> children;
        const int count = round % 10 == 0 ? 20 : 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < count; ++i) children.push_back(randomTree(random, 1 + static_cast<int>(random() % 2)));
        const Node parent{Uuid::random(), 140, 38, {}, false};
        const double center = angle(random), wedge = width(random), r = radius(random);
        const Point apex{angle(random) * 100, angle(random) * 100};
        LayoutPositionMap got, expected;
        WedgeLayout::place(children, parent, r, center, wedge, apex, got);
        plain::place(children, parent, r, center, wedge, apex, expected);
        // Equal sizes, with each expected id found below, mean that both maps hold the same ids.
        // The lookup is asserted first because at() throws on a missing id.
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        for (const auto& [id, p] : expected) {
            ASSERT_TRUE(got.count(id)) << "round " << round;
            EXPECT_EQ(got.at(id).x, p.x) << "round " << round;
            EXPECT_EQ(got.at(id).y, p.y) << "round " << round;
        }
        // Leaves of one parent at different distances from the apex: rows that wrapped.
        std::vector<double> distances;
        for (const Node& c : children)
            if (!c.actsAsContainer()) distances.push_back(std::hypot(got.at(c.id).x - apex.x, got.at(c.id).y - apex.y));
        if (std::adjacent_find(distances.begin(), distances.end(), std::not_equal_to<>()) != distances.end()) ++wrapped;
    }
    EXPECT_GT(wrapped, 20);
}
