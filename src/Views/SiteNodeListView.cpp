/*
 * Shows a mind map's sidebar as a scrolling list of recycled row widgets and turns clicks, drops
 * and menu choices into calls on the graph or on the owner's callbacks. Graph signals queue one
 * idle refresh, which rebuilds the model and splices just the changed runs into the widget list.
 * Rows are addressed by position or id and are looked up in the current model at each use, since
 * positions shift. Menu commands travel as one string joined with '|', built while the menu is
 * made and run by `runCommand`. The selection, live title and drop mark live here, and changing
 * them redraws the bound rows.
 */
#include "Views/SiteNodeListView.h"

#include "Views/AfterClick.h"
#include "Views/AccessibleName.h"
#include "App/Sidebar/SidebarGraph.h"
#include "App/Sidebar/SidebarMenuCommands.h"
#include "App/Sidebar/SidebarDrops.h"
#include "Views/SidebarRowWidget.h"

#include "Views/ViewStyle.h"

#include <giomm/menuitem.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/grid.h>
#include <gtkmm/popover.h>
#include <glibmm/main.h>

#include <algorithm>

namespace ombrel::views {

namespace {

using sidebar::SidebarRow;

constexpr const char* kSidebarListCss = R"(
.ombrel-sidebar-list { background: @theme_bg_color; }
)";

// The zero minimum sizes and small padding override what a theme gives buttons, so that twelve
// swatches fit side by side in a menu.
constexpr const char* kColourSwatchCss = R"(
.ombrel-topic-swatches { margin: 4px 6px; }
.ombrel-topic-swatch { padding: 2px; min-width: 0; min-height: 0; border-radius: 6px; }
)";

/// The custom item of a topic's menu that holds its colour swatches.
constexpr const char* kColourSwatchesId = "topic-colours";

// Joins the fields with '|', keeping a place for an empty one: {"pin", "T", "", "0"} gives
// "pin|T||0". The first field must not be empty, because a separator is written only once there is
// text before it, and the later fields would move up a place.
std::string commandTarget(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '|';
        out += p;
    }
    return out;
}

}  // namespace

// The row callbacks are set before the first refresh, because its splice can already ask for
// widgets. `watchList` is connected before that refresh too, so a change arriving while the list
// is still being built queues another pass.
SiteNodeListView::SiteNodeListView(MindmapGraph& graph)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), graph_(graph), rows_(sidebar::kSidebarRowHeight) {
    installStyleSheet(kSidebarListCss);
    add_css_class("ombrel-sidebar-list");
    rows_.createRow = [this]() -> Gtk::Widget* { return Gtk::make_managed<SidebarRowWidget>(*this); };
    // The static cast holds because `createRow` above makes nothing but SidebarRowWidget.
    rows_.bindRow = [](Gtk::Widget& widget, std::size_t position) {
        static_cast<SidebarRowWidget&>(widget).bind(position);
    };
    rows_.unbindRow = [](Gtk::Widget& widget) { static_cast<SidebarRowWidget&>(widget).unbind(); };
    scroller_.set_child(rows_);
    scroller_.set_vexpand(true);
    // No sideways scrolling: the rows take the width of the sidebar, and a vertical bar appears
    // when they overflow it.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    append(scroller_);
    installMenuActions();

    connections_ = sidebar::watchList(graph_, [this] { scheduleRefresh(); });
    refresh();
}

SiteNodeListView::~SiteNodeListView() {
    // Disconnected first, so that no graph signal can schedule a refresh on a view that is being
    // torn down.
    for (auto& c : connections_) c.disconnect();
    // The rows go (and are unbound) while the list's own state still stands.
    rows_.clear();
}

// Merges any number of graph changes within one main loop turn into a single refresh.
void SiteNodeListView::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // The idle callback may run after the view is gone, so the token is checked before any member
    // is touched.
    Glib::signal_idle().connect_once([alive = alive_.token(), this] {
        if (alive.expired()) return;
        // Cleared before the refresh, not after: `refresh` may schedule the next slice itself, and
        // with the flag still set that request would be lost and the build would stall.
        refreshQueued_ = false;
        refresh();
    });
}

void SiteNodeListView::refresh() {
    // A whole list (the first, or another map's) is built a slice per idle turn, so a
    // large map never holds a frame back; one more pass afterwards takes in whatever
    // changed in the sections built early.
    const bool wasBuilding = model_.isBuilding();
    // `wasBuilding` is read before this call because the call can finish the build. Building
    // before and done after still schedules one last pass; not building on either side schedules
    // none.
    const auto runs = sidebar::rebuildRows(model_, graph_, kRowSliceBudget);
    if (model_.isBuilding() || wasBuilding) scheduleRefresh();
    // Each run of rows that changed is replaced on its own: the rows between keep their
    // widgets, bound as they are.
    for (const auto& change : runs) rows_.splice(change.position, change.removed, change.added);
}

// Neither value is part of the model, so no rebuild is needed. Equal values return early, which
// makes repeated calls with the same state cheap.
void SiteNodeListView::setCurrent(const std::optional<Uuid>& siteNodeId, const std::optional<std::string>& liveTitle) {
    if (siteNodeId == currentSiteNodeId_ && liveTitle == liveTitle_) return;
    currentSiteNodeId_ = siteNodeId;
    liveTitle_ = liveTitle;
    redrawRows();
}

// Only widgets bound at the moment are visited. A row scrolled in later reads the current state
// when it is bound.
void SiteNodeListView::redrawRows() {
    for (auto* row : rows_.boundRows()) static_cast<SidebarRowWidget*>(row)->redraw();
}

void SiteNodeListView::scrollToTop() { rows_.scrollTo(0.0); }

// Null when the position is past the end, when no widget stands there, or when the widget still
// carries another row's id, as can happen between a model rebuild and the splices that follow it.
Gtk::Widget* SiteNodeListView::boundRow(std::size_t position) const {
    if (position >= model_.rows().size()) return nullptr;
    auto* row = dynamic_cast<SidebarRowWidget*>(rows_.rowAt(position));
    return row && row->rowId() == model_.rows()[position].id ? row : nullptr;
}

// Tries the hint first and scans the whole list only when the row is not there; a hint past the
// end, such as SIZE_MAX, simply leads to the scan. `position` is written only on success. The
// pointer leads into the model's rows, so use it before the next refresh and don't keep it.
const SidebarRow* SiteNodeListView::rowById(const std::string& rowId, std::size_t* position, std::size_t hint) const {
    if (rowId.empty()) return nullptr;
    const auto& rows = model_.rows();
    if (hint < rows.size() && rows[hint].id == rowId) {
        if (position) *position = hint;
        return &rows[hint];
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == rowId) {
            if (position) *position = i;
            return &rows[i];
        }
    return nullptr;
}

void SiteNodeListView::openRow(const SidebarRow& row) const {
    if (onPageClick) sidebar::withRowSiteNode(graph_, row, onPageClick);
}

// Does nothing when the row yields no site node or when no handler is set.
void SiteNodeListView::pruneRow(const SidebarRow& row) const {
    if (const auto id = sidebar::rowSiteNodeId(graph_, row); id && onPruneSiteNode) onPruneSiteNode(*id, false);
}

// Pointer motion reports the same place many times over; comparing first means the rows are
// redrawn only when the mark moves.
void SiteNodeListView::setFeedback(const std::optional<DropFeedback>& feedback) {
    if (feedback == feedback_) return;
    feedback_ = feedback;
    redrawRows();
}

// Gives one of two marks: the row as a whole, with `rowId` set, or a landing place among the
// section's top-level entries, with `topLevel` set. No value means that nothing is to be marked
// here.
std::optional<SiteNodeListView::DropFeedback> SiteNodeListView::hoverFeedback(const std::string& rowId,
                                                                              const std::string& mime, double y) const {
    std::size_t position = 0;
    const auto* row = rowById(rowId, &position);
    if (!row) return std::nullopt;
    DropFeedback fb{row->branchId, std::nullopt, {}};
    if (row->kind == SidebarRow::Kind::topicHeader || row->kind == SidebarRow::Kind::newTopic || row->handlesDrops) {
        fb.rowId = rowId;
        return fb;
    }
    (void)mime;
    // `y` is measured in the hovered row, while landing places are worked out over the whole
    // section, so it is converted first.
    const auto sectionY = model_.topLevelY(position, y);
    if (!sectionY) return std::nullopt;
    fb.topLevel = sidebar::topLevelLandingPlace(model_.topLevelEntries(row->branchId), *sectionY);
    if (!fb.topLevel) return std::nullopt;
    return fb;
}

// The row is found again by id at the moment of the drop, since the list may have changed during
// the drag. If the row has gone, the drop does nothing.
void SiteNodeListView::dropBranch(const std::string& rowId, const drag::Ids& payload) {
    std::size_t position = 0;
    if (rowById(rowId, &position)) sidebar::dropBranch(graph_, model_, position, payload);
}

void SiteNodeListView::dropSiteNode(const std::string& rowId, double y, const drag::Ids& payload) {
    std::size_t position = 0;
    if (rowById(rowId, &position)) handOn(sidebar::dropSiteNode(graph_, model_, position, y, payload));
}

void SiteNodeListView::dropSubtopic(const std::string& rowId, double y, const drag::Ids& payload) {
    std::size_t position = 0;
    if (rowById(rowId, &position)) handOn(sidebar::dropSubtopic(graph_, model_, position, y, payload));
}

// Passes the request to the one callback that matches its type. A request of another type, or one
// whose callback is unset, has no effect.
void SiteNodeListView::handOn(const sidebar::DropRequest& request) {
    if (const auto* move = std::get_if<sidebar::SiteNodeMoveRequest>(&request)) {
        if (onMoveSiteNode) onMoveSiteNode(*move);
    } else if (const auto* append = std::get_if<sidebar::AppendSiteNodeRequest>(&request)) {
        if (onAppendSiteNodeToTopLevel) onAppendSiteNodeToTopLevel(*append);
    } else if (const auto* subtopic = std::get_if<sidebar::SubtopicMoveRequest>(&request)) {
        if (onMoveSubtopic) onMoveSubtopic(*subtopic);
    }
}

}  // namespace ombrel::views

namespace ombrel::views {

namespace {

// These words are the first field of a command string, so they must agree with what
// `sidebar::runMenuCommand` accepts. The switch has no default, which lets the compiler warn when
// an action is added without a name.
const char* topicActionName(sidebar::TopicMenuAction action) {
    using A = sidebar::TopicMenuAction;
    switch (action) {
        case A::exploreFromHere: return "explore";
        case A::toggleCollapsed: return "collapse";
        case A::share: return "share";
        case A::generateSummary: return "summary";
        case A::organise: return "organise";
        case A::togglePinned: return "pin";
        case A::hideOthers: return "hide-others";
        case A::showOthers: return "show-others";
        case A::mergeInto: return "merge-topic";
        case A::moveToMap: return "move-to-map";
        case A::upgradeToMap: return "upgrade";
        case A::close: return "close-topic";
        case A::recolor: return "recolor";
    }
    return "";
}

// The target must be a string variant, the parameter type `installMenuActions` registers for the
// action; GTK disables an item whose target type differs.
Glib::RefPtr<Gio::MenuItem> menuItem(const std::string& label, const std::string& target) {
    auto item = Gio::MenuItem::create(label, "");
    item->set_action_and_target("sidebar.command", Glib::Variant<Glib::ustring>::create(target));
    return item;
}

}  // namespace

void SiteNodeListView::installMenuActions() {
    actions_ = Gio::SimpleActionGroup::create();
    actions_->add_action_with_parameter("command", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& value) {
        runCommand(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
    });
    // The prefix given here and the action's name together make "sidebar.command". GTK looks for
    // it from the menu's widget upwards, so a menu must be parented to this view or to something
    // inside it.
    insert_action_group("sidebar", actions_);
}

// Takes the same path as a choice in the menu, so `target` must have the form `commandTarget`
// builds.
void SiteNodeListView::activateMenuCommand(const std::string& target) { runCommand(target); }

// Returns an empty menu, never null, for a position past the end, a row whose branch holds no
// topic, or a new-topic row. Items carry ids rather than the position, so they still name the
// right thing if rows move while the menu is open.
Glib::RefPtr<Gio::Menu> SiteNodeListView::contextMenu(std::size_t position) const {
    auto menu = Gio::Menu::create();
    if (position >= model_.rows().size()) return menu;
    const auto& row = model_.rows()[position];
    if (!sidebar::holdsTopic(graph_, row.branchId)) return menu;
    const std::string topic = row.branchId.toString();
    auto section = Gio::Menu::create();
    // Closes the current group and starts another. Empty groups are skipped, so two dividers in a
    // row add no blank section. A new menu object is needed each time because the old one now
    // belongs to `menu`.
    const auto flush = [&] {
        if (section->get_n_items() > 0) menu->append_section(section);
        section = Gio::Menu::create();
    };
    switch (row.kind) {
        case SidebarRow::Kind::topicHeader: {
            bool hasColours = false;
            for (const auto& entry : sidebar::topicMenu(graph_, row.branchId)) {
                using K = sidebar::TopicMenuEntry::Kind;
                if (entry.kind == K::divider) {
                    flush();
                } else if (entry.kind == K::submenu) {
                    auto sub = Gio::Menu::create();
                    // The third field names the child's target branch and stays empty when it has
                    // none, which keeps the number in the fourth place.
                    for (const auto& child : entry.children)
                        sub->append_item(menuItem(child.label,
                                                  commandTarget({topicActionName(child.action), topic,
                                                                 child.targetBranchId ? child.targetBranchId->toString() : "",
                                                                 std::to_string(child.number)})));
                    section->append_submenu(entry.label, sub);
                } else if (entry.swatch) {
                    hasColours = true;
                } else {
                    section->append_item(menuItem(entry.label, commandTarget({topicActionName(entry.action), topic, "",
                                                                              std::to_string(entry.number)})));
                }
            }
            // The colours are one row of swatches (`colourSwatches`), each drawn in its
            // colour: twelve rows of text more would take the menu past the bottom of
            // the screen.
            if (hasColours) {
                auto item = Gio::MenuItem::create("Colour", "");
                // GtkPopoverMenu leaves a gap for an item with the "custom" attribute and fills it
                // with the child added under the same id.
                item->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create(kColourSwatchesId));
                section->append_item(item);
            }
            break;
        }
        case SidebarRow::Kind::subtopicHeader: {
            // Without an id there is nothing to act on; the final flush then finds an empty
            // section and the menu stays empty.
            if (!row.subtopicId) break;
            const std::string sub = row.subtopicId->toString();
            section->append_item(menuItem("Explore From Here", commandTarget({"explore-sub", topic, sub, ""})));
            section->append_item(menuItem("Move To New Topic", commandTarget({"sub-to-topic", topic, sub, ""})));
            auto merge = Gio::Menu::create();
            // The sibling goes in a fifth field, after an empty fourth: merging S into X within
            // topic T gives "merge-sub|T|S||X".
            for (const auto& [siblingId, siblingName] : sidebar::mergeTargets(graph_, *row.subtopicId, row.branchId))
                merge->append_item(menuItem(siblingName, commandTarget({"merge-sub", topic, sub, ""}) + "|" +
                                                             siblingId.toString()));
            if (merge->get_n_items() > 0) section->append_submenu("Merge Into\u2026", merge);
            flush();
            section->append_item(menuItem("Remove Subtopic (Keep Sites)", commandTarget({"remove-sub", topic, sub, ""})));
            section->append_item(menuItem("Remove Subtopic & Sites", commandTarget({"remove-sub-all", topic, sub, ""})));
            break;
        }
        case SidebarRow::Kind::siteNode: {
            if (!row.siteNodeId) break;
            const std::string node = row.siteNodeId->toString();
            const std::string sub = row.subtopicId ? row.subtopicId->toString() : "";
            section->append_item(menuItem("Explore From Here", commandTarget({"explore-node", topic, sub, ""})));
            if (row.hasSiblings)
                section->append_item(menuItem("Insert Subtopic", commandTarget({"insert-sub", topic, node, ""})));
            if (row.canSplitTopic)
                section->append_item(menuItem("Start As New Topic", commandTarget({"node-to-topic", topic, node, ""})));
            flush();
            if (row.hasSiblings)
                section->append_item(menuItem("Close Siblings", commandTarget({"close-siblings", topic, node, ""})));
            section->append_item(menuItem("Close", commandTarget({"close-node", topic, node, ""})));
            break;
        }
        case SidebarRow::Kind::newTopic: break;
    }
    // The last group is attached only here. Without this call a site node's "Close" would be
    // missing from its menu.
    flush();
    return menu;
}

// Builds the widget for the gap that `contextMenu` leaves under `kColourSwatchesId`. Null when the
// row is not a topic's header or its topic menu has no swatches, the same case in which no gap is
// made.
Gtk::Widget* SiteNodeListView::colourSwatches(std::size_t position, Gtk::Popover& menu) {
    if (position >= model_.rows().size()) return nullptr;
    const auto& row = model_.rows()[position];
    if (row.kind != SidebarRow::Kind::topicHeader || !sidebar::holdsTopic(graph_, row.branchId)) return nullptr;
    installStyleSheet(kColourSwatchCss);
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->add_css_class("ombrel-topic-swatches");
    grid->set_row_spacing(4);
    grid->set_column_spacing(2);
    grid->set_halign(Gtk::Align::CENTER);
    grid->set_size_request(-1, 24);
    int index = 0;
    for (const auto& entry : sidebar::topicMenu(graph_, row.branchId)) {
        if (!entry.swatch) continue;
        // Copied because the draw function runs long after this loop has ended.
        const RgbaColor colour = *entry.swatch;
        auto* square = Gtk::make_managed<Gtk::DrawingArea>();
        square->set_content_width(14);
        square->set_content_height(14);
        square->set_draw_func([colour](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
            // The shorter side sets the radius, so the dot stays round in any allocation: 14 by 14
            // gives radius 7 at (7, 7), and 20 by 14 gives radius 7 at (10, 7).
            cr->arc(width / 2.0, height / 2.0, std::min(width, height) / 2.0, 0.0, 2.0 * G_PI);
            cr->set_source_rgba(colour.red, colour.green, colour.blue, colour.alpha);
            cr->fill();
        });
        auto* swatch = Gtk::make_managed<Gtk::Button>();
        swatch->set_child(*square);
        swatch->set_has_frame(false);
        swatch->add_css_class("ombrel-topic-swatch");
        swatch->set_name(colour.toHex());
        // Leading spaces are dropped for the tooltip and the accessible name; a label made only of
        // spaces is kept as it is.
        const auto start = entry.label.find_first_not_of(' ');
        swatch->set_tooltip_text(start == std::string::npos ? entry.label : entry.label.substr(start));
        views::accessible::setName(*swatch, swatch->get_tooltip_text());
        const std::string target =
            commandTarget({topicActionName(entry.action), row.branchId.toString(), "", std::to_string(entry.number)});
        // The menu is held by reference, so it must live as long as its swatches. The target is
        // copied, and the guard ties the delayed call to this view's lifetime.
        swatch->signal_clicked().connect([this, &menu, target] {
            menu.popdown();
            // After the click: the recolour redraws the row that holds this menu.
            afterClick(alive_.guard([this, target] { runCommand(target); }));
        });
        // Twelve to a row: swatch 0 is at column 0, row 0, and swatch 13 at column 1, row 1. The
        // index counts swatches only, so other menu entries leave no holes.
        grid->attach(*swatch, index % 12, index / 12);
        ++index;
    }
    return index > 0 ? grid : nullptr;
}

// Menu items, swatches and `activateMenuCommand` all end here. The callbacks are gathered at each
// call, so those the owner sets or replaces after construction are the ones used.
void SiteNodeListView::runCommand(const std::string& target) {
    sidebar::MenuCommandHandlers handlers;
    handlers.beginHere = onBeginHere;
    handlers.share = onShareBranch;
    handlers.generateSummary = onGenerateTopicSummary;
    handlers.organise = onOrganiseBranch;
    handlers.moveBranchToMap = onMoveBranchToMap;
    handlers.upgradeToMap = onUpgradeToMap;
    handlers.mergeBranch = onMergeBranch;
    handlers.topicCreated = onTopicCreated;
    handlers.subtopicMerged = onSubtopicMerged;
    handlers.subtopicCreated = onSubtopicCreated;
    handlers.makeTopicFromSiteNode = onMakeTopicFromSiteNode;
    handlers.closeSiblings = onCloseSiblings;
    handlers.pruneSiteNode = onPruneSiteNode;
    sidebar::runMenuCommand(graph_, target, handlers);
}

}  // namespace ombrel::views
