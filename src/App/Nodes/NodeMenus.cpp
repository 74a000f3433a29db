/*
 * Builds the menus of topic boxes, site-node cards and subtopic boxes, and the two removal
 * prompts, as plain lists of NodeMenuItem values. Each builder reads flags from its model or
 * arguments to decide which entries appear, and wraps the matching callback with bind(). Nothing
 * is run while a menu is built; callbacks fire only when an item's action is invoked. Order in the
 * list is the order of the entries, with dividers and palettes as items of their own kind.
 */
#include "App/Nodes/NodeMenus.h"

#include <algorithm>

#include "Models/BranchStyle.h"
#include "Models/NodeCharacter.h"

namespace ombrel {

namespace {

NodeMenuItem button(std::string title, std::string icon, std::function<void()> action) {
    NodeMenuItem item;
    item.title = std::move(title);
    item.icon = std::move(icon);
    item.action = std::move(action);
    return item;
}

NodeMenuItem divider() {
    NodeMenuItem item;
    item.kind = NodeMenuItem::Kind::divider;
    return item;
}

NodeMenuItem palette(std::string title) {
    NodeMenuItem item;
    item.kind = NodeMenuItem::Kind::palette;
    item.title = std::move(title);
    return item;
}

/// Calls `f` if set, else nothing.
template <typename F, typename... A>
std::function<void()> bind(const F& f, A... args) {
    // The callback and its arguments are captured by value, so the action does not refer back to
    // the model it was built from. The test for an empty callback happens when the action runs,
    // which means an entry without a handler still appears and simply does nothing.
    return [f, args...] {
        if (f) f(args...);
    };
}

NodeMenuItem toggle(std::string title, std::string icon, bool on, std::function<void()> action) {
    NodeMenuItem item = button(std::move(title), std::move(icon), std::move(action));
    item.checked = on;
    return item;
}

/// The character picker: "No Character" (which sets `none`), then each drawn character,
/// the one in `current` ticked.
NodeMenuItem characterPalette(const std::optional<NodeCharacter>& current,
                              const std::function<void(std::optional<NodeCharacter>)>& onSet,
                              std::optional<NodeCharacter> none) {
    NodeMenuItem characters = palette("Character");
    // This entry is ticked when `current` is empty. What choosing it sends is up to the caller:
    // the topic menu passes an empty optional, the card menu an explicit `plain`.
    characters.children.push_back(toggle("No Character", "rectangle", !current, bind(onSet, none)));
    const std::pair<NodeCharacter, const char*> characterIcons[] = {{NodeCharacter::spiky, "seal"},
                                                                    {NodeCharacter::wavy, "water.waves"},
                                                                    {NodeCharacter::cloud, "cloud"},
                                                                    {NodeCharacter::sketchy, "scribble"}};
    // An empty optional never equals a character, so none of these is ticked while "No Character"
    // is.
    for (const auto& [c, icon] : characterIcons)
        characters.children.push_back(
            toggle(std::string(rawValue(c)), icon, current == c, bind(onSet, std::optional<NodeCharacter>(c))));
    return characters;
}

/// How a topic or subtopic box's menu opens: only "Restore" for a deleted box, nothing in
/// a past view, else "Explore From Here". False when the menu ends there.
bool openBoxMenu(std::vector<NodeMenuItem>& out, bool isDeleted, bool isHistoricalView,
                 std::function<void()> restore, std::function<void()> beginHere) {
    // Deletion is tested before the past view, so a deleted box offers "Restore" even when a past
    // view is shown.
    if (isDeleted) {
        out.push_back(button("Restore", "arrow.uturn.backward", std::move(restore)));
        return false;
    }
    if (isHistoricalView) return false;
    out.push_back(button("Explore From Here", "magnifyingglass", std::move(beginHere)));
    return true;
}

}  // namespace

// Callers see one of three shapes: a lone "Restore", an empty list, or the full menu. The early
// return relies on openBoxMenu() having already added whatever belongs in the short forms.
std::vector<NodeMenuItem> topicBoxMenu(const TopicBoxMenuModel& m) {
    std::vector<NodeMenuItem> out;
    if (!openBoxMenu(out, m.isDeleted, m.isHistoricalView, bind(m.onRestore), bind(m.onBeginHere))) return out;
    out.push_back(button(m.isCollapsed ? "Unpack" : "Pack Up", m.isCollapsed ? "shippingbox" : "shippingbox.fill",
                         bind(m.onToggleCollapse)));
    out.push_back(divider());
    out.push_back(button("Share Topic...", "square.and.arrow.up", bind(m.onShare)));
    out.push_back(button(m.hasSummary ? "Regenerate Topic Summary" : "Generate Topic Summary",
                         "doc.text.magnifyingglass", bind(m.onGenerateSummary)));
    // Here the callback itself decides whether the entry exists, unlike its neighbours, which are
    // listed even when their callback is empty.
    if (m.onOrganise) out.push_back(button("Organize This Topic", "sparkles", bind(m.onOrganise)));
    out.push_back(divider());
    out.push_back(button(m.isPinned ? "Unpin" : "Pin", m.isPinned ? "pin.slash" : "pin", bind(m.onTogglePin)));
    out.push_back(button("Hide Other Topics", "eye.slash", bind(m.onHideOthers)));
    out.push_back(button("Merge Into...", "arrow.triangle.merge", bind(m.onMerge)));
    // With no other map to move to, the submenu is left out rather than shown empty. The parent
    // item has no action of its own; each child carries a copy of its map's id.
    if (!m.availableTargetMaps.empty()) {
        NodeMenuItem move = button("Move To...", "arrow.right.square", {});
        move.kind = NodeMenuItem::Kind::submenu;
        for (const MenuMapTarget& map : m.availableTargetMaps)
            move.children.push_back(button(map.name, "", bind(m.onMoveToMap, map.id)));
        out.push_back(std::move(move));
    }
    out.push_back(button("Upgrade To Map", "map", bind(m.onUpgradeToMap)));
    out.push_back(button("Close Topic", "xmark.circle", bind(m.onClose)));

    out.push_back(characterPalette(m.character, m.onSetCharacter, std::nullopt));

    NodeMenuItem styles = palette("Branch Style");
    // The empty optional is what clears the style, and this entry is ticked while the topic has
    // none.
    styles.children.push_back(
        toggle("No Style", "minus", !m.branchStyle, bind(m.onSetBranchStyle, std::optional<BranchStyle>())));
    const std::pair<BranchStyle, const char*> styleIcons[] = {{BranchStyle::stripy, "branchstyle.stripy"},
                                                              {BranchStyle::furry, "branchstyle.furry"},
                                                              {BranchStyle::crinkle, "waveform.path.ecg"},
                                                              {BranchStyle::dotty, "circles.hexagongrid.fill"}};
    for (const auto& [s, icon] : styleIcons)
        styles.children.push_back(toggle(std::string(rawValue(s)), icon, m.branchStyle == s,
                                         bind(m.onSetBranchStyle, std::optional<BranchStyle>(s))));
    out.push_back(std::move(styles));
    out.push_back(divider());

    // The colours are split into palettes of four, the last one holding the remainder: ten colours
    // give rows of 4, 4 and 2.
    for (std::size_t row = 0; row < m.palette.size(); row += 4) {
        NodeMenuItem colours = palette("Colour");
        for (std::size_t i = row; i < std::min(row + 4, m.palette.size()); ++i) {
            // Titles count from 1 but the callback gets the index from 0 across all rows, so
            // "Colour 6" is the second swatch of the second row and calls onRecolor with 5. The
            // tick compares colour values, so equal palette entries are ticked together.
            NodeMenuItem swatch = toggle("Colour " + std::to_string(i + 1), "circle.fill", m.palette[i] == m.color,
                                         bind(m.onRecolor, static_cast<std::int64_t>(i)));
            swatch.tint = m.palette[i];
            colours.children.push_back(std::move(swatch));
        }
        out.push_back(std::move(colours));
    }
    return out;
}

// A past view gives an empty list, since every entry here would change the map. Otherwise "Close"
// always ends the menu, whatever the flags say.
std::vector<NodeMenuItem> siteNodeCardMenu(const SiteNodeCardMenuModel& m) {
    std::vector<NodeMenuItem> out;
    if (m.isHistoricalView) return out;
    if (m.hasChildren) {
        out.push_back(button(m.isCollapsed ? "Unpack" : "Pack Up", m.isCollapsed ? "shippingbox" : "shippingbox.fill",
                             bind(m.onToggleCollapse)));
        out.push_back(divider());
    }
    if (m.canMakeSubtopic) out.push_back(button("Insert Subtopic", "folder.badge.plus", bind(m.onMakeSubtopic)));
    // Both conditions are needed: the branch must have subtopics, and this card must be allowed to
    // move into one.
    if (m.hasSubtopicsInBranch && m.canMoveToSubtopic)
        out.push_back(button("Move to Subtopic...", "arrow.right.circle", bind(m.onMoveToSubtopic)));
    if (m.canMakeTopic) {
        out.push_back(divider());
        out.push_back(button("Start As New Topic", "plus.rectangle.on.rectangle", bind(m.onMakeTopic)));
    }
    if (m.canMakeTopic || m.canMakeSubtopic || m.hasSubtopicsInBranch) out.push_back(divider());
    // Passing `plain` makes "No Character" store a definite choice through the callback instead of
    // sending an empty value.
    out.push_back(characterPalette(m.effectiveStyle, m.onSetCharacter, NodeCharacter::plain));
    out.push_back(divider());
    if (m.hasSiblings) {
        NodeMenuItem siblings = button("Close Siblings", "xmark.circle.fill", bind(m.onCloseSiblings));
        siblings.destructive = true;
        out.push_back(std::move(siblings));
    }
    NodeMenuItem close = button("Close", "xmark.circle", bind(m.onPruneRequest));
    close.destructive = true;
    out.push_back(std::move(close));
    return out;
}

std::vector<NodeMenuItem> subtopicBoxMenu(const SubtopicBoxMenuModel& m) {
    std::vector<NodeMenuItem> out;
    if (!openBoxMenu(out, m.isDeleted, m.isHistoricalView, bind(m.onRestore), bind(m.onBeginHere))) return out;
    // Packing up is offered only for a subtopic with children, whereas the topic menu offers it
    // unconditionally.
    if (m.hasChildren)
        out.push_back(button(m.isCollapsed ? "Unpack" : "Pack Up", m.isCollapsed ? "shippingbox" : "shippingbox.fill",
                             bind(m.onToggleCollapse)));
    out.push_back(divider());
    out.push_back(button("Move To New Topic", "arrow.up.forward.square", bind(m.onMoveToNewTopic)));
    if (m.hasSiblings) out.push_back(button("Merge Into...", "arrow.triangle.merge", bind(m.onMerge)));
    out.push_back(divider());
    NodeMenuItem remove = button("Remove", "xmark.circle", bind(m.onRemove));
    remove.destructive = true;
    out.push_back(std::move(remove));
    return out;
}

namespace {
// A heading is a button with no action that is also disabled, so it serves as a title line within
// the list.
NodeMenuItem heading(std::string title) {
    NodeMenuItem item = button(std::move(title), "", {});
    item.enabled = false;
    return item;
}
}  // namespace

// The second removal entry depends on the page. One with children offers to remove them too, even
// if it is also a root page; a childless root page offers to remove the topic; any other page gets
// "Remove this only" alone.
std::vector<NodeMenuItem> pruneOptionsMenu(bool hasChildren, bool isRootPage, std::function<void()> onThisOnly,
                                           std::function<void()> onWithSubtree, std::function<void()> onCancel,
                                           std::function<void()> onRemoveTopic) {
    std::vector<NodeMenuItem> out;
    out.push_back(heading("Remove this domain?"));
    out.push_back(divider());
    out.push_back(button("Remove this only", "minus.circle", bind(onThisOnly)));
    if (hasChildren) out.push_back(button("Remove with all children", "trash", bind(onWithSubtree)));
    else if (isRootPage)
        out.push_back(button("Remove this topic", "trash", bind(onRemoveTopic ? onRemoveTopic : onWithSubtree)));
    out.push_back(divider());
    out.push_back(button("Cancel", "", bind(onCancel)));
    return out;
}

std::vector<NodeMenuItem> subtopicRemoveOptionsMenu(bool hasChildren, std::function<void()> onKeepContents,
                                                    std::function<void()> onRemoveWithContents,
                                                    std::function<void()> onCancel) {
    std::vector<NodeMenuItem> out;
    out.push_back(heading("Remove this subtopic?"));
    out.push_back(divider());
    out.push_back(button("Keep contents", "minus.circle", bind(onKeepContents)));
    // Without children there are no contents to remove, so "Keep contents" is then the sole way to
    // go ahead.
    if (hasChildren) out.push_back(button("Remove with contents", "trash", bind(onRemoveWithContents)));
    out.push_back(divider());
    out.push_back(button("Cancel", "", bind(onCancel)));
    return out;
}

// Lists the top level only: a palette or submenu contributes its own title, and its children are
// not visited. Dividers become a dash, so the result has exactly one string per item and keeps the
// positions.
std::vector<std::string> menuTitles(const std::vector<NodeMenuItem>& items) {
    std::vector<std::string> out;
    for (const NodeMenuItem& item : items) out.push_back(item.kind == NodeMenuItem::Kind::divider ? "—" : item.title);
    return out;
}

}  // namespace ombrel
