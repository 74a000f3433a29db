/*
 * Moves the canvas camera, a scale and an offset about the canvas centre, so that a topic,
 * subtopic or page comes into view. The scroll methods turn an id into a world point, and
 * moveCameraToFit turns that point and the extent of the topic's content into values for
 * startCameraMove. World points come from the last rendered positions where these exist and
 * otherwise from OverlappingPlacement. When the rendered positions no longer match the graph,
 * requestScrollToPage stores the id and asks for a redraw instead of moving at once.
 */
#include <algorithm>
#include <cmath>

#include "Models/MindmapGraph.h"
#include "App/Canvas/MindmapCanvasState.h"
#include "App/Canvas/MindmapCanvasStatePositions.h"
#include "Models/Layouts/OverlappingPlacement.h"

namespace ombrel {

namespace {
constexpr double kFitShare = 0.85;
constexpr double kFitMargin = 120.0;
constexpr double kMoveMinScale = 0.8;
constexpr double kMoveMaxScale = 1.5;
}  // namespace

// The pair holds copies of the node and its branch, so it stays usable after the graph changes,
// but edits to it do not reach the graph.
std::optional<std::pair<SiteNode, Branch>> MindmapCanvasState::findSiteNodeAndBranch(const Uuid& siteNodeId) const {
    const auto& branches = graph_.branches();
    const auto at = topic_lookups::findSiteNodeAt(branches, siteNodeId);
    if (!at) return std::nullopt;
    return std::make_pair(branches[at->branch].siteNodes[at->node], branches[at->branch]);
}

std::string MindmapCanvasState::topicName(const Uuid& branchId) const {
    const auto& branches = graph_.branches();
    const auto found = std::find_if(branches.begin(), branches.end(), [&](const Branch& b) { return b.id == branchId; });
    return found == branches.end() ? std::string() : found->name;
}

// The returned pointers, and those put in subtopics, point into storage and subStorage. The caller
// must keep both vectors alive and unchanged for as long as it uses the pointers.
std::vector<const SiteNode*> MindmapCanvasState::contentSiteNodes(const Branch& branch, std::vector<SiteNode>& storage,
                                                                  std::vector<Subtopic>& subStorage,
                                                                  std::vector<const Subtopic*>& subtopics) const {
    if (viewingDate_) {
        storage = branch.siteNodesAt(*viewingDate_);
        subStorage = graph_.subtopicsAt(*viewingDate_, branch);
    } else {
        storage = branch.activeSiteNodes();
        subStorage = branch.activeSubtopics();
    }
    // Pointers are taken only once both vectors are filled, since growing a vector would move its
    // elements.
    std::vector<const SiteNode*> out;
    for (const auto& s : storage) out.push_back(&s);
    subtopics.clear();
    for (const auto& s : subStorage) subtopics.push_back(&s);
    return out;
}

std::optional<GlobalPositions> MindmapCanvasState::scrollPositions() const {
    // No value here sends callers to OverlappingPlacement, which computes a place from the branch
    // and canvas size instead of reading rendered positions.
    if (settings_.layoutType == MindmapLayoutType::overlapping) return std::nullopt;
    const GlobalPositions& last = positions_->render.lastGlobalPositions();
    if (last.empty()) return std::nullopt;
    // The stored positions belong to the canvas size they were rendered for, so after a resize
    // they must be shifted before being compared with the current centre.
    return PositionCache::shiftedForCanvas(last, positions_->render.lastGlobalPositionsCanvasSize(), canvasSize_);
}

Point MindmapCanvasState::topicBoxWorldPoint(const Branch& branch) const {
    if (auto positions = scrollPositions())
        if (auto it = positions->topicBoxPositions.find(branch.id); it != positions->topicBoxPositions.end())
            return it->second;
    return OverlappingPlacement::topicBoxPosition(branch, canvasSize_);
}

// Target decides where the camera points, while the extent of the branch's content decides only
// the scale. Content lying mostly to one side of target can therefore reach past the canvas edge.
void MindmapCanvasState::moveCameraToFit(const Branch& branch, Point target, bool includeCentre, double duration) {
    const Point c{canvasSize_.width / 2, canvasSize_.height / 2};
    const auto positions = scrollPositions();
    std::vector<SiteNode> storage;
    std::vector<Subtopic> subStorage;
    std::vector<const Subtopic*> subtopics;
    const auto siteNodes = contentSiteNodes(branch, storage, subStorage, subtopics);
    const Point T = topicBoxWorldPoint(branch);
    // The bounds start as a 120 by 40 box around the topic, so the extent is never zero even for a
    // topic without content.
    double minX = T.x - 60, maxX = T.x + 60, minY = T.y - 20, maxY = T.y + 20;
    if (includeCentre) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    auto widen = [&](Point p, double hx, double hy) {
        minX = std::min(minX, p.x - hx);
        maxX = std::max(maxX, p.x + hx);
        minY = std::min(minY, p.y - hy);
        maxY = std::max(maxY, p.y + hy);
    };
    for (const Subtopic* s : subtopics) {
        Point p;
        // The lookup is made per item, so one that the last render did not place still widens the
        // bounds through its computed position.
        if (positions && positions->subtopicPositions.count(s->id))
            p = positions->subtopicPositions.at(s->id);
        else
            p = OverlappingPlacement::subtopicPosition(subtopics, *s, branch, canvasSize_);
        widen(p, 50, 15);
    }
    for (std::size_t i = 0; i < siteNodes.size(); ++i) {
        Point p;
        if (positions && positions->pagePositions.count(siteNodes[i]->id))
            p = positions->pagePositions.at(siteNodes[i]->id);
        else
            p = OverlappingPlacement::siteNodePosition(siteNodes, subtopics, branch, i, canvasSize_);
        widen(p, 70, 50);
    }
    // The tighter of the two axes wins. On a 1000 by 800 canvas a lone topic box gives 850 / 240 =
    // 3.54 across and 680 / 160 = 4.25 down, so s is 3.54 before clamping.
    double s = std::min(kFitShare * canvasSize_.width / (maxX - minX + kFitMargin),
                        kFitShare * canvasSize_.height / (maxY - minY + kFitMargin));
    // Clamping turns that 3.54 into 1.5. At the other end, a very large topic stays at 0.8 and is
    // not shown whole.
    s = std::max(std::min(s, kMoveMaxScale), kMoveMinScale);
    // A point p is drawn at c + (p - c) * scale + offset, so this offset cancels the target's
    // distance and puts it at the centre. With s = 1.5 and a target 200 right of centre, the width
    // is -300.
    const Size O{(c.x - target.x) * s, (c.y - target.y) * s};
    // Both differences must be small to skip the move; a matching scale with a distant offset
    // still starts one.
    if (std::abs(s - scale_) < 0.05 && std::hypot(O.width - offset_.width, O.height - offset_.height) < 20) return;
    startCameraMove(s, O, duration);
}

void MindmapCanvasState::scrollToBranch(const Uuid& branchId) {
    if (cameraMoveBlocks()) return;
    for (const Branch& b : graph_.branches())
        if (b.id == branchId) {
            moveCameraToFit(b, topicBoxWorldPoint(b), false, 0.8);
            return;
        }
}

// Searches the content of each topic, site nodes before subtopics, and stops at the first match.
// An id absent from the content for the viewed date leaves the camera where it is.
void MindmapCanvasState::scrollToPage(const Uuid& pageId) {
    if (cameraMoveBlocks()) return;
    const auto positions = scrollPositions();
    for (const Branch& b : graph_.branches()) {
        std::vector<SiteNode> storage;
        std::vector<Subtopic> subStorage;
        std::vector<const Subtopic*> subtopics;
        const auto siteNodes = contentSiteNodes(b, storage, subStorage, subtopics);
        std::optional<Point> target;
        for (std::size_t i = 0; i < siteNodes.size() && !target; ++i) {
            if (siteNodes[i]->id != pageId) continue;
            if (positions && positions->pagePositions.count(pageId))
                target = positions->pagePositions.at(pageId);
            else
                target = OverlappingPlacement::siteNodePosition(siteNodes, subtopics, b, i, canvasSize_);
        }
        for (std::size_t i = 0; i < subtopics.size() && !target; ++i) {
            if (subtopics[i]->id != pageId) continue;
            if (positions && positions->subtopicPositions.count(pageId))
                target = positions->subtopicPositions.at(pageId);
            else
                target = OverlappingPlacement::subtopicPosition(subtopics, *subtopics[i], b, canvasSize_);
        }
        if (target) {
            moveCameraToFit(b, *target, true, 0.4);
            return;
        }
    }
}

void MindmapCanvasState::scrollToFocus(const Uuid& id) {
    Uuid target = id;
    // A site node may sit inside something packed up, so the camera aims at its lowest visible
    // ancestor. That can be a topic, hence the check against branch ids below.
    if (auto found = findSiteNodeAndBranch(id)) target = graph_.lowestVisibleAncestorId(found->first);
    const auto& branches = graph_.branches();
    if (std::any_of(branches.begin(), branches.end(), [&](const Branch& b) { return b.id == target; }))
        scrollToBranch(target);
    else
        scrollToPage(target);
}

void MindmapCanvasState::resetOrRefocusView() {
    // The selected node takes precedence over the current page, and the view is reset only when
    // neither is set.
    if (auto id = selectedSiteNodeId_ ? selectedSiteNodeId_ : currentPageId_)
        scrollToFocus(*id);
    else
        resetView(1.0, 1.0);
}

void MindmapCanvasState::scrollToLatestBranch() {
    if (isAnimating_) return;
    // The newest live topic of the map on show (not merely the last topic of any map).
    const std::vector<TopicTuple>& topics = visibleTopics();
    const TopicTuple* latest = nullptr;
    // With equal creation times the later entry in the list wins, because the test replaces latest
    // unless the new one is strictly older.
    for (const TopicTuple& t : topics)
        if (!latest || !(t.branch->createdAt < latest->branch->createdAt)) latest = &t;
    if (!latest || latest->siteNodes.empty()) return;
    const SiteNode* node = latest->siteNodes.back();
    Point p;
    const auto positions = scrollPositions();
    if (positions && positions->pagePositions.count(node->id)) {
        p = positions->pagePositions.at(node->id);
    } else if (positions && positions->topicBoxPositions.count(latest->branch->id)) {
        p = positions->topicBoxPositions.at(latest->branch->id);
    } else {
        // The search needs no bounds check, since node was taken from this same vector and the
        // vector is known not to be empty.
        std::size_t index = 0;
        while (latest->siteNodes[index]->id != node->id) ++index;
        p = OverlappingPlacement::siteNodePosition(latest->siteNodes, latest->subtopics, *latest->branch, index,
                                                   canvasSize_);
    }
    const double W = canvasSize_.width, H = canvasSize_.height;
    const Point c{W / 2, H / 2};
    // Where the node is drawn now, using the render values of scale and offset. If that is within
    // 0.4 of the canvas width from the centre, the view is left alone.
    const Point q{c.x + (p.x - c.x) * renderScale() + renderOffset().width,
                  c.y + (p.y - c.y) * renderScale() + renderOffset().height};
    if (std::hypot(q.x - c.x, q.y - c.y) <= 0.4 * W) return;
    // Only 60 percent of the distance is covered, so at scale 1.0 a node 1000 right of centre ends
    // up 400 right of it.
    startCameraMove(1.0, {(c.x - p.x) * 0.6, (c.y - p.y) * 0.6}, 0.5, /*yields=*/true);
}

void MindmapCanvasState::requestScrollToPage(const Uuid& id) {
    if (suppressScrollDuringProbe_) return;  // dropped while a probe runs
    const std::int64_t h = structureHash();
    // Scrolling at once requires that structure and layout type both match those of the last
    // render, and that it placed at least one page.
    if (!moveRunsToItsEnd() && h == positions_->render.lastGlobalPositionsHash() &&
        settings_.layoutType == positions_->render.lastGlobalPositionsLayoutType() &&
        !positions_->render.lastGlobalPositions().pagePositions.empty()) {
        scrollToFocus(id);
        return;
    }
    // The layout is about to change, or the camera is framing something else: scroll
    // in the first frame that has the layout with the camera free, so that the request is
    // neither lost nor aimed at a place the new layout does not keep.
    pendingScrollTarget_ = id;
    redraw();
}

}  // namespace ombrel
