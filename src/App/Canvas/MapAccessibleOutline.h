#pragma once

#include "App/Canvas/MindmapCanvasState.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::map_accessible {

/// One node of the map as a screen reader and the keyboard meet it: a topic holding the
/// subtopics and site nodes of it that are on screen, in the order the frame draws them.
struct Entry {
    CanvasNodeItem::Kind kind = CanvasNodeItem::Kind::topicBox;
    Uuid id;
    std::string name;
    /// What kind of node it is, and for a site node the site.
    std::string description;
    /// Where the node is drawn, in the canvas widget's coordinates.
    CanvasRect rect;
    bool selected = false;
    bool collapsed = false;
    std::vector<Entry> children;
    bool operator==(const Entry&) const = default;
};

struct Inputs {
    /// Where an item of the frame is drawn, in the widget's coordinates.
    std::function<CanvasRect(const CanvasNodeItem&)> rectOf;
    /// The part of the widget on screen; nodes outside it are left out.
    CanvasRect visible;
    /// The name of a topic whose box is off screen while nodes of it are on it.
    std::function<std::string(const Uuid& branchId)> topicName;
    /// The site node picked on the map (its page is shown), besides the current one.
    std::optional<Uuid> selectedSiteNode;
    /// At most this many entries, topics and their nodes together.
    std::size_t limit = 400;
};

/// The topics of `frame` on screen, each with its subtopics and site nodes on screen. A
/// topic whose box is off screen stands where its nodes on screen are (the union of
/// their rectangles), under the name `topicName` gives it.
std::vector<Entry> outline(const CanvasFrame& frame, const Inputs& inputs);

}  // namespace ombrel::map_accessible
