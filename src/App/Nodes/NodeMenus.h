#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/RgbaColor.h"

namespace ombrel {

enum class BranchStyle : int;
enum class NodeCharacter : int;

/// One entry of a node's context menu, as data the view turns into a menu. `icon` is
/// a symbol name looked up in the view's icon table. Items of a `palette` are
/// icon-only toggles shown in one row; `checked` is their on state.
struct NodeMenuItem {
    enum class Kind { button, divider, submenu, palette };
    Kind kind = Kind::button;
    std::string title;
    std::string icon;
    bool enabled = true;
    bool checked = false;
    bool destructive = false;
    /// A colour swatch instead of an icon (colour rows).
    std::optional<RgbaColor> tint;
    std::function<void()> action;
    std::vector<NodeMenuItem> children;
};

/// A map a topic can move to.
struct MenuMapTarget {
    std::int64_t id = 0;
    std::string name;
};

/// What the topic box menu reads; every callback is optional.
struct TopicBoxMenuModel {
    bool isDeleted = false;
    bool isHistoricalView = false;
    bool isCollapsed = false;
    bool isPinned = false;
    bool hasSummary = false;
    std::vector<MenuMapTarget> availableTargetMaps;
    std::optional<NodeCharacter> character;
    std::optional<BranchStyle> branchStyle;
    std::vector<RgbaColor> palette;
    RgbaColor color;

    std::function<void()> onRestore, onBeginHere, onToggleCollapse, onShare, onGenerateSummary, onOrganise,
        onTogglePin, onHideOthers, onMerge, onUpgradeToMap, onClose;
    std::function<void(std::int64_t)> onMoveToMap;
    std::function<void(std::optional<NodeCharacter>)> onSetCharacter;
    std::function<void(std::optional<BranchStyle>)> onSetBranchStyle;
    std::function<void(std::int64_t)> onRecolor;
};

/// The topic box's context menu: "Restore" alone for a deleted topic, nothing in a
/// past view, else the topic's commands, the character and branch-style pickers and
/// the colour rows.
std::vector<NodeMenuItem> topicBoxMenu(const TopicBoxMenuModel& model);

/// What the site-node card menu reads; every callback is optional.
struct SiteNodeCardMenuModel {
    bool isHistoricalView = false;
    bool isCollapsed = false;
    bool hasChildren = false;
    bool canMakeSubtopic = false;
    bool canMakeTopic = false;
    bool hasSubtopicsInBranch = false;
    bool canMoveToSubtopic = false;
    bool hasSiblings = false;
    /// The card's effective character (none: drawn plain).
    std::optional<NodeCharacter> effectiveStyle;

    std::function<void()> onToggleCollapse, onMakeSubtopic, onMoveToSubtopic, onMakeTopic, onCloseSiblings,
        onPruneRequest;
    std::function<void(std::optional<NodeCharacter>)> onSetCharacter;
};

/// The site-node card's context menu (empty in a past view).
std::vector<NodeMenuItem> siteNodeCardMenu(const SiteNodeCardMenuModel& model);

/// What the subtopic box menu reads; every callback is optional.
struct SubtopicBoxMenuModel {
    bool isDeleted = false;
    bool isHistoricalView = false;
    bool isCollapsed = false;
    bool hasSiblings = false;
    bool hasChildren = false;
    std::function<void()> onRestore, onBeginHere, onToggleCollapse, onMoveToNewTopic, onMerge, onRemove;
};

/// The subtopic box's context menu: "Restore" alone when deleted, nothing in a past
/// view, else its commands ("Remove" asks first when the subtopic has children; the
/// model's `onRemove` decides).
std::vector<NodeMenuItem> subtopicBoxMenu(const SubtopicBoxMenuModel& model);

/// The question a site-node removal asks ("Remove this domain?"): remove the node
/// alone, or with everything below it; for a root without children, "Remove this
/// topic" runs `onRemoveTopic` (the whole topic closes), else `onWithSubtree`.
std::vector<NodeMenuItem> pruneOptionsMenu(bool hasChildren, bool isRootPage, std::function<void()> onThisOnly,
                                           std::function<void()> onWithSubtree, std::function<void()> onCancel,
                                           std::function<void()> onRemoveTopic = {});
/// The question a subtopic removal asks ("Remove this subtopic?").
std::vector<NodeMenuItem> subtopicRemoveOptionsMenu(bool hasChildren, std::function<void()> onKeepContents,
                                                    std::function<void()> onRemoveWithContents,
                                                    std::function<void()> onCancel);

/// Titles of a menu's entries in order, dividers as "—" and palettes as their title
/// (for tests and logs).
std::vector<std::string> menuTitles(const std::vector<NodeMenuItem>& items);

}  // namespace ombrel
