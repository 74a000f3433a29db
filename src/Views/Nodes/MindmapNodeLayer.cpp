/*
 * Draws the map's topic trees and cards into the canvas's snapshot and turns clicks on them into
 * actions, menus and follow-up questions. Each draw rebuilds the card and box rectangles from the
 * frame, and the close button's place and hit test read the card ones, so they answer for the last
 * frame drawn. Clicks go to NodeTreeActions, whose state callback passes merge and move requests
 * to the canvas state or puts a removal or prune question in the one shared popover. Work that
 * must wait for the current handler to return goes through `later`, whose idle connections the
 * destructor cuts.
 */
#include "Views/Nodes/MindmapNodeLayer.h"

#include "Views/AccessibleName.h"
#include "Views/ContextMenuPlacement.h"

#include <gdkmm/surface.h>
#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <giomm/themedicon.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <nlohmann/json.hpp>

#include <utility>

#include "App/AppNotifications.h"
#include "App/Nodes/NodeDrawSettings.h"
#include "App/Nodes/NodeTreeRecords.h"
#include "App/SiteNodeSound.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Scheduler.h"
#include "Views/Nodes/NodeRaster.h"
#include "Views/Nodes/NodeSymbols.h"

namespace ombrel::views {

// The state and the host are kept by reference, and the destructor still calls the host, so the
// host has to outlive the layer. The callbacks wired here capture `this`, so the layer must stay
// at one address.
MindmapNodeLayer::MindmapNodeLayer(MindmapGraph& graph, MindmapCanvasState& state, Gtk::Widget& host,
                                   SettingsManager* settings)
    : state_(state),
      host_(host),
      settings_(settings),
      ripples_(platform::Scheduler::main()) {
    actions_ = std::make_unique<NodeTreeActions>(graph, platform::Scheduler::main());
    renderer_ = std::make_unique<NodeTreeRenderer>(NodeTreeRecords::contentsOf(graph), host.get_pango_context());
    images_ = std::make_unique<TileImageLoader>(PagePictures::ofSharedStore());
    images_->onReady = [this] {
        renderer_->noteContentChanged();
        host_.queue_draw();
    };
    // Every change notice of the map, whether or not it moved the map's revision.
    graphChanges_ = NodeTreeRecords::observe(graph, [this] { renderer_->noteContentChanged(); });
    actions_->onTopicTap = [this](const Uuid& id) { state_.topicTapped(id); };
    actions_->onTopicFocus = [this](const Uuid& id) { state_.scrollToBranch(id); };
    actions_->onBeginHere = [](const Uuid& branchId, std::optional<Uuid> subtopicId) {
        nlohmann::json info{{"branchId", branchId.toString()}};
        // With no subtopic the key is absent rather than null, so an observer has to test for it.
        if (subtopicId) info["subtopicId"] = subtopicId->toString();
        platform::NotificationCenter::defaultCenter().post(notifications::triggerBeginHere, info);
    };
    actions_->onOrganise = [](const Uuid& branchId) {
        platform::NotificationCenter::defaultCenter().post(notifications::ombrelOrganiseTopic,
                                                           nlohmann::json{{"branchId", branchId.toString()}});
    };
    // Merge and move requests are taken out with std::exchange before they are passed on, so if
    // this callback runs again meanwhile it finds them empty and does not ask twice. The removal
    // and prune targets stay set until they are answered, which is why they need the asking flags.
    actions_->onStateChanged = [this] {
        host_.queue_draw();
        // Merges and moves are chosen on the canvas's picker cards.
        if (const auto id = std::exchange(actions_->mergingBranchId, std::nullopt)) state_.requestMergeTopic(*id);
        if (const auto merging = std::exchange(actions_->mergingSubtopic, std::nullopt))
            state_.requestMergeSubtopic(merging->subtopicId, merging->branchId);
        if (const auto id = std::exchange(actions_->moveToSubtopicPageId, std::nullopt)) state_.requestMoveToSubtopic(*id);
        // A removal that would take more than the box asks how far it should reach.
        if (actions_->removingSubtopic && !askingRemoval_) {
            // Raised before the menu is scheduled, so further state changes while the question
            // waits or shows do not open it again.
            askingRemoval_ = true;
            auto items = subtopicRemoveOptionsMenu(
                true, [this] { actions_->removeSubtopicTarget(false); }, [this] { actions_->removeSubtopicTarget(true); },
                [this] { actions_->removingSubtopic.reset(); });
            // The job takes its own copy of the items, as the local list is gone when it runs.
            // Waiting a turn also keeps `showMenu` from replacing the popover's actions while one
            // of them may still be running.
            later([this, items] { showMenu(items, lastMenuPoint_); });
        }
        if (actions_->pruneTargetPageId && !askingPrune_) {
            askingPrune_ = true;
            auto items = actions_->pruneQuestion();
            later([this, items] { showMenu(items, lastMenuPoint_); });
        }
        // Once a target is gone, whether carried out or cancelled, its flag drops and the next
        // request can ask again.
        if (!actions_->pruneTargetPageId) askingPrune_ = false;
        if (!actions_->removingSubtopic) askingRemoval_ = false;
    };
    menu_.signal_closed().connect([this] {
        // Dismissing the question answers it with "Cancel".
        if ((askingRemoval_ && actions_->removingSubtopic) || (askingPrune_ && actions_->pruneTargetPageId))
            later([this] {
                // By this turn an answer that was chosen has had the chance to clear its target.
                // If a menu is on screen again the question stays pending; otherwise target and
                // flag are cleared together.
                if (menu_.get_visible()) return;
                if (askingRemoval_) actions_->removingSubtopic.reset(), askingRemoval_ = false;
                if (askingPrune_) actions_->pruneTargetPageId.reset(), askingPrune_ = false;
            });
    });
    // A card starts or stops playing sound: its rings and badge come or go.
    audioChanges_ = app::site_node_sound::observe([this] { host_.queue_draw(); });
    menuActions_ = Gio::SimpleActionGroup::create();
    // The prefix has to match the "nodes." that `showMenu` puts before each action name.
    host_.insert_action_group("nodes", menuActions_);
    menu_.set_has_arrow(false);
    menu_.set_parent(host_);
}

// Runs `job` once from the main loop's idle queue: returning false removes the source. The
// connection is kept so the destructor can cancel a job that has not run yet.
void MindmapNodeLayer::later(std::function<void()> job) {
    idles_.push_back(Glib::signal_idle().connect([this, job = std::move(job)] {
        job();
        return false;
    }));
    // Finished connections are swept out only once the list passes 16 entries, and those still
    // waiting are kept however many there are.
    if (idles_.size() > 16)
        idles_.erase(std::remove_if(idles_.begin(), idles_.end(), [](const sigc::connection& c) { return !c.connected(); }),
                     idles_.end());
}

// Cuts what could still call back into the layer, then takes the popover apart. Waiting jobs and
// the tick callback use `this`, so they go before the members they touch.
MindmapNodeLayer::~MindmapNodeLayer() {
    graphChanges_.disconnect();
    if (rippleTick_) gtk_widget_remove_tick_callback(host_.gobj(), rippleTick_);
    for (auto& c : idles_) c.disconnect();
    // The popover lets go of the swatch rows before `clear` destroys them.
    for (auto& [id, widget] : customChildren_) menu_.remove_child(*widget);
    customChildren_.clear();
    // A popover attached with `set_parent` has to be detached by hand before its parent widget
    // goes.
    menu_.unparent();
    host_.insert_action_group("nodes", nullptr);
}

void MindmapNodeLayer::draw(GtkSnapshot* snapshot, const CanvasFrame& frame) {
    NodeDrawOptions options;
    options.viewingDate = state_.viewingDate();
    options.selectedSubtopicId = actions_->selectedSubtopicId;
    // The actions object works from its own copy of this flag, so it is refreshed here and again
    // before each click or menu is handled.
    actions_->isViewingPresent = state_.isViewingPresent();
    options.drawsTrunk = NodeDrawSettings::drawsTrunks(state_.settings());
    options.settings = NodeDrawSettings::of(settings_, state_.settings());
    options.images = images_.get();
    if (auto* surface = host_.get_native() ? host_.get_native()->get_surface().get() : nullptr) {
        images_->setTargetSize(TileImageSizing::targetPixelSize(surface->get_scale_factor()));
        renderer_->painter().setPixelScale(surface->get_scale_factor());
        // The Cairo renderer keeps nothing between frames: the pieces are drawn into
        // pictures once and copied.
        if (node_raster::drawnByCairo(host_.gobj())) options.rasterScale = surface->get_scale_factor();
    }
    // The order of these calls is the stacking order: the ripples lie under the trees, while the
    // speaker badges, the Begin badge and the close button come on top.
    drawRipples(snapshot, frame);
    renderer_->draw(snapshot, frame, options);
    // Cards off screen left for later frames get theirs (after this frame).
    if (renderer_->wantsAnotherFrame()) later([this] { host_.queue_draw(); });
    drawSpeakerBadges(snapshot, frame);
    cards_.clear();
    boxes_.clear();
    for (const CanvasNodeItem& item : frame.items) {
        // Items carry a centre and a size, the rectangles a top-left corner: a 40 by 20 item
        // centred at (100, 50) becomes (80, 40, 40, 20).
        const CanvasRect rect{item.center.x - item.size.width / 2, item.center.y - item.size.height / 2, item.size.width,
                              item.size.height};
        switch (item.kind) {
            case CanvasNodeItem::Kind::siteNode: cards_[item.id] = rect; break;
            case CanvasNodeItem::Kind::topicBox:
                // The plate is asked for after the renderer has drawn; without one the item's own
                // rectangle stands in.
                boxes_.push_back({item.id, item.branchId, false, renderer_->topicPlate(item.id).value_or(rect), item.color,
                                  item.size.width / SiteNodeCard::kWidth});
                break;
            case CanvasNodeItem::Kind::subtopic:
                boxes_.push_back({item.id, item.branchId, true, rect, item.color, frame.renderScale});
                break;
        }
    }
    drawBeginBadge(snapshot);
    // This must follow the loop above, since `closeButtonRect` looks the hovered card up in
    // `cards_`.
    if (const auto button = closeButtonRect()) {
        // The close button: a white disc with a grey cross over the card's top-trailing corner.
        const double d = button->width;
        // The drawing area is three diameters wide so the shadow is not clipped. With d = 18 the
        // area is 54 wide, the disc's radius is 9, and the shadow has radius 10 and sits 1 lower,
        // reaching 11 below the centre.
        graphene_rect_t area;
        graphene_rect_init(&area, static_cast<float>(button->x - d), static_cast<float>(button->y - d),
                           static_cast<float>(3 * d), static_cast<float>(3 * d));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &area);
        const double cx = button->x + d / 2, cy = button->y + d / 2;
        cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
        cairo_arc(cr, cx, cy + d / 18, d / 2 + d / 18, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, cx, cy, d / 2, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_set_line_width(cr, d / 9);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        const double k = d / 6;
        cairo_move_to(cr, cx - k, cy - k);
        cairo_line_to(cr, cx + k, cy + k);
        cairo_move_to(cr, cx + k, cy - k);
        cairo_line_to(cr, cx - k, cy + k);
        cairo_stroke(cr);
        cairo_destroy(cr);
    }
}

void MindmapNodeLayer::setHover(std::optional<Uuid> siteNodeId) {
    if (siteNodeId == hovered_) return;
    hovered_ = siteNodeId;
    host_.queue_draw();
}

// Nothing is returned without a hovered card, with a past date on view, or when the last frame did
// not draw that card.
std::optional<CanvasRect> MindmapNodeLayer::closeButtonRect() const {
    if (!hovered_ || !state_.isViewingPresent()) return std::nullopt;
    auto it = cards_.find(*hovered_);
    if (it == cards_.end()) return std::nullopt;
    const CanvasRect& card = it->second;
    // The button scales with the card. At full width s = 1 and d = 18: it runs from 12 inside the
    // right edge to 6 beyond it, and from 6 above the top to 12 below. At half width it is 9
    // across and overhangs by 3.
    const double s = card.width / SiteNodeCard::kWidth, d = 18 * s;
    const double right = card.x + card.width, top = card.y;
    return CanvasRect{right - d + 6 * s, top - 6 * s, d, d};
}

bool MindmapNodeLayer::isOnCloseButton(Point nodePoint) const {
    const auto button = closeButtonRect();
    if (!button) return false;
    const double cx = button->x + button->width / 2, cy = button->y + button->height / 2;
    // The hit area is the disc, not its square: with a radius of 9, a point 8 across and 8 down
    // from the centre is about 11.3 away and misses.
    return std::hypot(nodePoint.x - cx, nodePoint.y - cy) <= button->width / 2;
}

// `nodePoint` is tested against the drawn button, while `widgetPoint` is where a question's menu
// opens. It is stored before `requestPrune`, because the state callback schedules that menu from
// `lastMenuPoint_`. A hit also means `hovered_` holds a value.
bool MindmapNodeLayer::clickCloseButton(Point nodePoint, Point widgetPoint) {
    if (!isOnCloseButton(nodePoint)) return false;
    lastMenuPoint_ = widgetPoint;
    actions_->isViewingPresent = state_.isViewingPresent();
    actions_->requestPrune(*hovered_);
    return true;
}

// Returns whether the click was taken here. A site node's click is left to the caller, and a
// subtopic's answer comes from the actions object.
bool MindmapNodeLayer::click(CanvasNodeItem::Kind kind, const Uuid& id) {
    actions_->isViewingPresent = state_.isViewingPresent();
    switch (kind) {
        case CanvasNodeItem::Kind::topicBox: actions_->topicClicked(id); return true;
        case CanvasNodeItem::Kind::subtopic: return actions_->subtopicClicked(id);
        case CanvasNodeItem::Kind::siteNode: return false;
    }
    return false;
}

bool MindmapNodeLayer::openMenu(CanvasNodeItem::Kind kind, const Uuid& id, Point at) {
    actions_->isViewingPresent = state_.isViewingPresent();
    std::vector<NodeMenuItem> items;
    if (kind == CanvasNodeItem::Kind::topicBox) items = actions_->topicMenu(id);
    else if (kind == CanvasNodeItem::Kind::siteNode) items = actions_->cardMenu(id);
    else items = actions_->subtopicMenu(id);
    // Kept so that a question raised by one of this menu's items opens at the same place.
    lastMenuPoint_ = at;
    if (items.empty()) return false;
    showMenu(items, at);
    return true;
}

// Looks through the current menu's entries in the order they were added, so of two with the same
// title the first is activated. Swatches are found too, because `showMenu` registers them as well.
bool MindmapNodeLayer::activateMenuItem(const std::string& title) {
    for (const auto& [itemTitle, name] : actionByTitle_)
        if (itemTitle == title && menuActions_->lookup_action(name)) {
            menuActions_->activate_action(name);
            menu_.popdown();
            return true;
        }
    return false;
}

std::unique_ptr<Gtk::Widget> MindmapNodeLayer::swatchRow(const std::vector<NodeMenuItem>& swatches) {
    auto row = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row->set_halign(Gtk::Align::CENTER);
    row->set_margin(4);
    for (const NodeMenuItem& swatch : swatches) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->add_css_class("flat");
        button->add_css_class("circular");
        button->set_tooltip_text(swatch.title);
        accessible::setName(*button, swatch.title);
        auto* dot = Gtk::make_managed<Gtk::DrawingArea>();
        dot->set_content_width(18);
        dot->set_content_height(18);
        const RgbaColor colour = swatch.tint.value_or(RgbaColor::gray());
        const bool on = swatch.checked;
        dot->set_draw_func([colour, on](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            // In an 18 point dot a plain swatch has radius 8. A checked one shrinks to 6 and gets
            // a ring at radius 8, whose 1.5 line starts at 7.25 and so leaves a gap of 1.25.
            cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0 - (on ? 3 : 1), 0, 2 * M_PI);
            cr->set_source_rgba(colour.red, colour.green, colour.blue, colour.alpha);
            cr->fill();
            if (on) {
                cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0 - 1, 0, 2 * M_PI);
                cr->set_line_width(1.5);
                cr->set_source_rgba(0.2, 0.2, 0.2, 0.8);
                cr->stroke();
            }
        });
        button->set_child(*dot);
        // The button calls its own copy of the action directly, without the "nodes" action group.
        button->signal_clicked().connect([this, action = swatch.action] {
            menu_.popdown();
            if (action) action();
        });
        row->append(*button);
    }
    return row;
}

void MindmapNodeLayer::showMenu(const std::vector<NodeMenuItem>& items, Point at) {
    menuItems_ = items;
    actionByTitle_.clear();
    // The old swatch rows stay alive in this local until the popover has released them further
    // down.
    auto oldChildren = std::move(customChildren_);
    customChildren_.clear();
    lastMenuTitles_ = menuTitles(items);
    // Names start again from "item-0" for each menu, so the last menu's actions are removed before
    // new ones take the same names.
    for (const auto& name : menuActions_->list_actions()) menuActions_->remove_action(name);
    int next = 0;
    auto addAction = [this, &next](const NodeMenuItem& item) {
        const std::string name = "item-" + std::to_string(next++);
        actionByTitle_.emplace_back(item.title, name);
        auto action = item.action;
        if (item.kind == NodeMenuItem::Kind::button && item.checked) {
            // A boolean action whose state is true makes the menu show the entry as checked;
            // activating it only runs the item's action and leaves that state alone.
            menuActions_->add_action_bool(name, [action] {
                if (action) action();
            }, true);
        } else {
            auto simple = menuActions_->add_action(name, [action] {
                if (action) action();
            });
            simple->set_enabled(item.enabled);
        }
        return "nodes." + name;
    };
    auto entry = [&](const NodeMenuItem& item, bool iconOnly) {
        auto menuItem = Gio::MenuItem::create(iconOnly ? "" : item.title, addAction(item));
        if (!item.icon.empty()) {
            auto icon = Gio::ThemedIcon::create(symbolIconName(item.icon));
            menuItem->set_icon(icon);
            menuItem->set_attribute_value("verb-icon", Glib::Variant<Glib::ustring>::create(symbolIconName(item.icon)));
        }
        if (iconOnly) menuItem->set_attribute_value("label", Glib::Variant<Glib::ustring>::create(item.title));
        return menuItem;
    };
    auto model = Gio::Menu::create();
    auto section = Gio::Menu::create();
    // Closes the section being filled and starts another. An empty one is dropped, so a leading
    // divider or two in a row add no blank section.
    auto flush = [&] {
        if (section->get_n_items() > 0) model->append_section(section);
        section = Gio::Menu::create();
    };
    for (const NodeMenuItem& item : items) {
        switch (item.kind) {
            case NodeMenuItem::Kind::divider: flush(); break;
            case NodeMenuItem::Kind::button: section->append_item(entry(item, false)); break;
            case NodeMenuItem::Kind::submenu: {
                auto sub = Gio::Menu::create();
                // Submenus go one level deep: each child becomes a plain entry, whatever its kind.
                for (const NodeMenuItem& child : item.children) sub->append_item(entry(child, false));
                section->append_submenu(item.title, sub);
                break;
            }
            case NodeMenuItem::Kind::palette: {
                flush();
                // The first child's tint decides for the whole palette: with one it becomes a
                // swatch row, without one a row of icon buttons.
                if (!item.children.empty() && item.children.front().tint) {
                    // A row of colour swatches: real buttons painted in the colours.
                    const std::string id = "swatches-" + std::to_string(customChildren_.size());
                    auto holder = Gio::MenuItem::create("", Glib::ustring());
                    holder->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create(id));
                    auto row = Gio::Menu::create();
                    row->append_item(holder);
                    model->append_section(row);
                    customChildren_.push_back({id, swatchRow(item.children)});
                    // The swatches' actions are registered only for `activateMenuItem`; the
                    // returned names are not needed, as the buttons act by themselves.
                    for (const NodeMenuItem& swatch : item.children) addAction(swatch);
                    break;
                }
                auto row = Gio::Menu::create();
                for (const NodeMenuItem& child : item.children) row->append_item(entry(child, true));
                auto holder = Gio::MenuItem::create(item.title, Glib::ustring());
                holder->set_section(row);
                holder->set_attribute_value("display-hint", Glib::Variant<Glib::ustring>::create("horizontal-buttons"));
                model->append_item(holder);
                break;
            }
        }
    }
    flush();
    // Old rows leave before the model changes, and new ones join after it: `add_child` finds its
    // place by an item in the current model whose "custom" attribute equals the id.
    for (auto& [id, widget] : oldChildren) menu_.remove_child(*widget);
    menu_.set_menu_model(model);
    for (auto& [id, widget] : customChildren_) menu_.add_child(*widget, id);
    ContextMenuPlacement::pointAt(menu_, at.x, at.y);
    // The menu puts its section separators in from an idle callback: shown at once it
    // would size itself without them and cut its last rows off.
    later([this] {
        // The job reads the popover as it stands when it runs, so if two menus are asked for
        // before then, the later one is shown.
        ContextMenuPlacement::fitToScreen(menu_);
        menu_.popup();
    });
}

}  // namespace ombrel::views
