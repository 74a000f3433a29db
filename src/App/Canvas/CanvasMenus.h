#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/RgbaColor.h"
#include "Platform/Uuid.h"

namespace ombrel {

/// One command of a canvas menu. The widget turns a menu into a popover menu and calls
/// `action` when the item is chosen; a disabled item is shown greyed out.
struct CanvasMenuItem {
    std::string title;
    /// Symbolic icon name of the toolkit's theme (may be empty).
    std::string icon;
    bool enabled = true;
    /// Present for a check item: whether it is on.
    std::optional<bool> checked;
    bool destructive = false;
    std::function<void()> action;
    /// A stable name for the item's action in the widget (generated when empty).
    std::string name;
};

/// Items between separators.
using CanvasMenuSection = std::vector<CanvasMenuItem>;
using CanvasMenu = std::vector<CanvasMenuSection>;

/// A picker card the canvas shows over a dimmed map (merge a topic or a subtopic into
/// another, move a site node into a subtopic).
struct CanvasPicker {
    enum class Kind { mergeTopic, mergeSubtopic, moveToSubtopic };
    struct Row {
        Uuid id;
        std::string name;
        RgbaColor color;
        /// Live site nodes of a topic (merge-topic rows only).
        std::optional<int> count;
        bool isHidden = false;
        /// One of the merge picker's suggestions: marked with a star on a tint of its colour.
        bool isSuggested = false;
    };
    Kind kind = Kind::mergeTopic;
    std::string title;
    /// The site node being moved (move picker): its page title and host line.
    std::string subjectTitle;
    std::string subjectSubtitle;
    bool searchable = false;
    std::string searchPlaceholder;
    std::vector<Row> rows;
    /// The merge picker's suggested topics, best first, shown under "Suggested" above
    /// the rows (which then come under "All Topics"); empty while a search is typed.
    std::vector<Row> suggestedRows;
    /// The tint of the "Suggested" heading's star.
    RgbaColor suggestedTint;
    /// Shown in place of the rows when there are none.
    std::string emptyText;
    /// False when the request no longer names anything: only the dimmed backdrop shows.
    bool hasCard = true;
};

}  // namespace ombrel
