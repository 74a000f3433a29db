#include "Views/SiteNodeListView.h"

#include "Views/SidebarDragPreview.h"

#include "Platform/Log.h"
#include "Models/ColorPalette.h"
#include "Views/DropPayload.h"
#include "Views/ViewStyle.h"

#include <giomm/menuitem.h>

#include <algorithm>

#include <giomm/inputstream.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/button.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/droptargetasync.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/snapshot.h>
#include <gdkmm/contentprovider.h>
#include <gdkmm/drop.h>
#include <gdkmm/contentformatsbuilder.h>

#include <cmath>

namespace ombrel::views {

namespace {

using sidebar::SidebarRow;

constexpr const char* kSidebarListCss = R"(
.ombrel-sidebar-list { background: @theme_bg_color; }
.ombrel-sidebar-list listview, .ombrel-sidebar-list row { background: transparent; padding: 0; }
.ombrel-sidebar-title { font-size: 12px; }
.ombrel-sidebar-topic-title { font-size: 11px; font-weight: 600; color: white; }
.ombrel-sidebar-badge { font-size: 10px; font-weight: 500; opacity: 0.7; }
.ombrel-sidebar-row button { min-height: 16px; min-width: 16px; padding: 0; }
)";

void roundedRightRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
    r = std::min({r, h / 2.0, w});
    cr->move_to(x, y);
    cr->line_to(x + w - r, y);
    cr->arc(x + w - r, y + r, r, -M_PI / 2.0, 0.0);
    cr->line_to(x + w, y + h - r);
    cr->arc(x + w - r, y + h - r, r, 0.0, M_PI / 2.0);
    cr->line_to(x, y + h);
    cr->close_path();
}

void setColor(const Cairo::RefPtr<Cairo::Context>& cr, const RgbaColor& c, double alpha) {
    cr->set_source_rgba(c.red, c.green, c.blue, c.alpha * alpha);
}

std::string commandTarget(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '|';
        out += p;
    }
    return out;
}

}  // namespace

/// One recycled row of the list: draws the row bound to it and carries its drag
/// source, its drop target, its clicks and its context menu. It keeps the bound row's
/// identity only; every action looks the row up in the list's current model.
class SidebarRowWidget : public Gtk::Overlay {
public:
    explicit SidebarRowWidget(SiteNodeListView& list) : list_(list) {
        add_css_class("ombrel-sidebar-row");
        set_size_request(-1, sidebar::kSidebarRowHeight);
        content_.set_spacing(6);
        content_.set_margin_end(6);
        content_.set_valign(Gtk::Align::CENTER);
        chevron_.add_css_class("flat");
        chevron_.set_focusable(false);
        chevron_.signal_clicked().connect([this] { toggleCollapsed(); });
        title_.set_ellipsize(Pango::EllipsizeMode::END);
        title_.set_hexpand(true);
        title_.set_xalign(0.0);
        badge_.add_css_class("ombrel-sidebar-badge");
        trailing_.add_css_class("flat");
        trailing_.set_focusable(false);
        trailing_.signal_clicked().connect([this] { trailingClicked(); });
        pin_.add_css_class("flat");
        pin_.set_focusable(false);
        pin_.set_icon_name("view-pin-symbolic");
        pin_.signal_clicked().connect([this] { pinClicked(); });
        content_.append(chevron_);
        content_.append(title_);
        content_.append(badge_);
        content_.append(pin_);
        content_.append(trailing_);
        add_overlay(content_);

        auto motion = Gtk::EventControllerMotion::create();
        motion->signal_enter().connect([this](double, double) { setHovered(true); });
        motion->signal_leave().connect([this] { setHovered(false); });
        add_controller(motion);

        auto click = Gtk::GestureClick::create();
        click->set_button(0);
        click->signal_released().connect([this, c = click.get()](int presses, double x, double y) {
            clicked(c->get_current_button(), presses, x, y);
        });
        add_controller(click);

        auto drag = Gtk::DragSource::create();
        drag->set_actions(Gdk::DragAction::MOVE);
        drag->signal_prepare().connect([this](double, double) { return dragContent(); }, false);
        drag->signal_drag_begin().connect([this, source = drag.get()](const Glib::RefPtr<Gdk::Drag>&) {
            setDragPreview(*source);
        });
        add_controller(drag);

        drop_ = Gtk::DropTargetAsync::create(Gdk::ContentFormats::create(), Gdk::DragAction::MOVE);
        drop_->signal_drag_enter().connect([this](const Glib::RefPtr<Gdk::Drop>& d, double, double y) {
            return hover(d, y);
        }, false);
        drop_->signal_drag_motion().connect([this](const Glib::RefPtr<Gdk::Drop>& d, double, double y) {
            return hover(d, y);
        }, false);
        drop_->signal_drag_leave().connect([this](const Glib::RefPtr<Gdk::Drop>&) { list_.setFeedback(std::nullopt); });
        drop_->signal_drop().connect([this](const Glib::RefPtr<Gdk::Drop>& d, double, double y) { return dropped(d, y); },
                                     false);
        add_controller(drop_);
    }

    void bind(std::size_t position) {
        const auto& rows = list_.model_.rows();
        if (position >= rows.size()) return;
        rowId_ = rows[position].id;
        position_ = position;
        const auto& row = rows[position];
        // Where drop marks go: the first row of a top-level item, the last of a section.
        firstOfItem_ = row.topLevelItem >= 0 &&
                       (position == 0 || rows[position - 1].topLevelItem != row.topLevelItem ||
                        rows[position - 1].branchId != row.branchId);
        lastOfSection_ = row.topLevelItem >= 0 &&
                         (position + 1 >= rows.size() || rows[position + 1].branchId != row.branchId ||
                          rows[position + 1].kind == SidebarRow::Kind::topicHeader);
        itemIndex_ = row.topLevelItem;
        std::vector<std::string> formats;
        switch (row.kind) {
            case SidebarRow::Kind::topicHeader:
                formats = {drag_types::kBranchId, drag_types::kSiteNodeId, drag_types::kSubtopicId};
                break;
            case SidebarRow::Kind::newTopic: formats = {drag_types::kBranchId}; break;
            case SidebarRow::Kind::subtopicHeader:
                formats = {drag_types::kSubtopicId, drag_types::kSiteNodeId};
                break;
            case SidebarRow::Kind::siteNode:
                formats = row.handlesDrops ? std::vector<std::string>{drag_types::kSiteNodeId}
                                           : std::vector<std::string>{drag_types::kSubtopicId, drag_types::kSiteNodeId};
                break;
        }
        show(shown_.dropFormats, formats, [&](const std::vector<std::string>& types) {
            auto builder = Gdk::ContentFormatsBuilder::create();
            for (const auto& m : types) builder->add_mime_type(Glib::ustring(m));
            drop_->set_formats(builder->to_formats());
        });
        refreshContent(row);
        queue_draw();
    }

    void unbind() { rowId_.clear(); }
    const std::string& rowId() const { return rowId_; }
    void redraw() {
        if (const auto* row = this->row()) refreshContent(*row);
        queue_draw();
    }

protected:
    /// The row's background, then its widgets over it. Drawn here rather than by a
    /// drawing area under the widgets: one widget fewer in each row to restyle, measure,
    /// lay out and draw when the list recycles it.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const int width = get_width();
        const int height = get_height();
        if (width > 0 && height > 0) draw(snapshot->append_cairo(Gdk::Rectangle(0, 0, width, height)), width, height);
        Gtk::Overlay::snapshot_vfunc(snapshot);
    }

private:
    const SidebarRow* row() const { return list_.rowById(rowId_, &position_, position_); }

    void refreshContent(const SidebarRow& row) {
        const bool header = row.kind == SidebarRow::Kind::topicHeader;
        const bool subHeader = row.kind == SidebarRow::Kind::subtopicHeader;
        const bool node = row.kind == SidebarRow::Kind::siteNode;
        const bool button = row.kind == SidebarRow::Kind::newTopic;
        const int indentPx = row.indent * sidebar::kSidebarIndentStep;
        show(shown_.marginStart, button ? 0 : indentPx + (header ? 6 : 9), [&](int m) { content_.set_margin_start(m); });
        show(shown_.chevron, header || subHeader || (node && row.hasChildren), [&](bool v) { chevron_.set_visible(v); });
        show(shown_.chevronIcon, std::string(row.isCollapsed ? "pan-end-symbolic" : "pan-down-symbolic"),
             [&](const std::string& icon) { chevron_.set_icon_name(icon); });
        show(shown_.title, !button, [&](bool v) { title_.set_visible(v); });
        std::string titleClass;
        Title title;
        if (header) {
            titleClass = "ombrel-sidebar-topic-title";
            title = {row.title, false};
        } else if (subHeader) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02X%02X%02X", static_cast<int>(row.color.red * 255),
                          static_cast<int>(row.color.green * 255), static_cast<int>(row.color.blue * 255));
            title = {"<span size='small' weight='bold' foreground='" + std::string(hex) + "'>" +
                         Glib::Markup::escape_text(row.title) + "</span>",
                     true};
        } else if (node) {
            titleClass = "ombrel-sidebar-title";
            const bool selected = row.siteNodeId && row.siteNodeId == list_.currentSiteNodeId_;
            title = {selected && list_.liveTitle_ && !list_.liveTitle_->empty() ? *list_.liveTitle_ : row.title, false};
        }
        show(shown_.titleClass, titleClass, [&](const std::string& c) {
            title_.remove_css_class("ombrel-sidebar-topic-title");
            title_.remove_css_class("ombrel-sidebar-title");
            if (!c.empty()) title_.add_css_class(c);
        });
        if (!button)  // the button's row keeps the text it had, hidden
            show(shown_.titleText, title, [&](const Title& t) {
                if (t.markup)
                    title_.set_markup(t.text);
                else
                    title_.set_text(t.text);
            });
        const bool showBadge = row.count > 0 && !hovered_ && (node || (subHeader && row.isCollapsed));
        show(shown_.badge, showBadge, [&](bool v) { badge_.set_visible(v); });
        if (showBadge)
            show(shown_.badgeText, (node ? "\xF0\x9F\x93\x8C" : "") + std::to_string(row.count),
                 [&](const std::string& t) { badge_.set_text(t); });
        show(shown_.pin, header && (hovered_ || row.isPinned), [&](bool v) { pin_.set_visible(v); });
        show(shown_.pinOpacity, row.isPinned ? 1.0 : 0.4, [&](double o) { pin_.set_opacity(o); });
        show(shown_.pinTooltip, std::string(row.isPinned ? "Unpin topic" : "Pin topic"),
             [&](const std::string& t) { pin_.set_tooltip_text(t); });
        show(shown_.trailing, (node && hovered_) || ((header || subHeader) && hovered_) || button,
             [&](bool v) { trailing_.set_visible(v); });
        show(shown_.trailingIcon, std::string(node ? "window-close-symbolic" : "list-add-symbolic"),
             [&](const std::string& icon) { trailing_.set_icon_name(icon); });
        show(shown_.trailingTooltip,
             std::string(node ? "Close site" : button ? "Begin New Topic (Ctrl+T)" : "Explore From Here"),
             [&](const std::string& t) { trailing_.set_tooltip_text(t); });
        show(shown_.trailingExpands, button, [&](bool v) { trailing_.set_hexpand(v); });
    }

    /// Applies `wanted` when it differs from what the widgets show. A label given its own
    /// text again, a button its own icon or a label its own class is still measured,
    /// restyled and laid out afresh (with the whole window after it); a fling rebinds a
    /// row to another every few frames.
    template <typename T, typename Apply>
    static void show(std::optional<T>& shown, const T& wanted, Apply&& apply) {
        if (shown == wanted) return;
        shown = wanted;
        apply(wanted);
    }

    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        const auto* r = row();
        if (!r) return;
        const double w = width;
        const double h = height;
        const double indent = r->indent * sidebar::kSidebarIndentStep;
        const auto& fb = list_.feedback();
        switch (r->kind) {
            case SidebarRow::Kind::topicHeader:
                roundedRightRect(cr, 0, 0, w, h, 6);
                setColor(cr, r->color, 1.0);
                cr->fill();
                if (fb && fb->rowId == rowId_) {
                    roundedRightRect(cr, 0, 0, w, h, 6);
                    cr->set_source_rgba(1, 1, 1, 0.25);
                    cr->fill();
                }
                break;
            case SidebarRow::Kind::newTopic:
                roundedRightRect(cr, 0, 2, w, h - 4, 6);
                cr->set_source_rgba(0.5, 0.5, 0.5, hovered_ ? 0.18 : 0.1);
                cr->fill();
                break;
            case SidebarRow::Kind::subtopicHeader:
            case SidebarRow::Kind::siteNode: {
                setColor(cr, r->color, 0.18);  // the topic's tint behind its rows
                cr->rectangle(0, 0, w, h);
                cr->fill();
                const bool sub = r->kind == SidebarRow::Kind::subtopicHeader;
                roundedRightRect(cr, indent, 0, w - indent, h, 6);
                if (sub)
                    cr->set_source_rgba(0.92, 0.92, 0.92, 1.0);
                else
                    cr->set_source_rgba(0.98, 0.98, 0.98, 1.0);
                cr->fill();
                if (hovered_) {
                    roundedRightRect(cr, indent, 0, w - indent, h, 6);
                    cr->set_source_rgba(0, 0, 0, 0.05);
                    cr->fill();
                }
                setColor(cr, r->color, 1.0);
                cr->rectangle(indent, 0, 3, h);
                cr->fill();
                if (!sub && r->siteNodeId && r->siteNodeId == list_.currentSiteNodeId_) {
                    // The selected row stands out: a shadow along its top edge past the
                    // strip, a shade along its bottom past the strip's gap.
                    auto top = Cairo::LinearGradient::create(0, 0, 0, 2.5);
                    top->add_color_stop_rgba(0, 0, 0, 0, 0.3);
                    top->add_color_stop_rgba(1, 0, 0, 0, 0.0);
                    cr->set_source(top);
                    cr->rectangle(indent + 3, 0, w - indent - 3, 2.5);
                    cr->fill();
                    auto bottom = Cairo::LinearGradient::create(0, h - 4, 0, h);
                    bottom->add_color_stop_rgba(0, 0, 0, 0, 0.0);
                    bottom->add_color_stop_rgba(1, 0, 0, 0, 0.14);
                    cr->set_source(bottom);
                    cr->rectangle(indent + 6, h - 4, w - indent - 6, 4);
                    cr->fill();
                    setColor(cr, r->color, 1.0);  // the selection arrow
                    cr->move_to(indent, (h - 22.5) / 2.0);
                    cr->line_to(indent + 8.5, h / 2.0);
                    cr->line_to(indent, (h + 22.5) / 2.0);
                    cr->close_path();
                    cr->fill();
                }
                if (sub && fb && fb->topLevel && fb->branchId == r->branchId &&
                    fb->topLevel->kind == sidebar::TopLevelDropState::Kind::nest && fb->topLevel->subtopicId == r->subtopicId) {
                    roundedRightRect(cr, indent, 0, w - indent, h, 4);
                    setColor(cr, r->color, 0.22);
                    cr->fill();
                }
                break;
            }
        }
        if (fb && fb->rowId == rowId_ && r->kind != SidebarRow::Kind::topicHeader) {
            // The row (or the button's gap) that takes the drop itself: a dashed outline.
            cr->set_line_width(1.5);
            std::vector<double> dashes{4.0, 3.0};
            cr->set_dash(dashes, 0.0);
            setColor(cr, r->kind == SidebarRow::Kind::newTopic ? RgbaColor::rgb(0.2, 0.45, 0.85) : r->color, 0.7);
            cr->rectangle(indent + 0.75, 0.75, w - indent - 1.5, h - 1.5);
            cr->stroke();
            cr->unset_dash();
        }
        if (fb && fb->topLevel && fb->branchId == r->branchId &&
            fb->topLevel->kind == sidebar::TopLevelDropState::Kind::insert) {
            // The insertion gap: a band at the top of the item it lands before, or at
            // the bottom of the section's last row for a drop past the end.
            const bool before = firstOfItem_ && fb->topLevel->index == itemIndex_;
            const bool after = lastOfSection_ && fb->topLevel->index == itemIndex_ + 1;
            if (before || after) {
                const double y = before ? 0.0 : h - 6.0;
                setColor(cr, r->color, 0.28);
                cr->rectangle(0, y, w, 6.0);
                cr->fill_preserve();
                setColor(cr, r->color, 0.7);
                cr->set_line_width(1.5);
                std::vector<double> dashes{4.0, 3.0};
                cr->set_dash(dashes, 0.0);
                cr->stroke();
                cr->unset_dash();
            }
        }
    }

    void setHovered(bool hovered) {
        if (hovered_ == hovered) return;
        hovered_ = hovered;
        redraw();
    }

    void toggleCollapsed() {
        const auto* r = row();
        if (!r) return;
        const auto kind = r->kind;
        const auto branchId = r->branchId;
        const auto subtopicId = r->subtopicId;
        const auto siteNodeId = r->siteNodeId;
        // Chevrons act on a later turn, never inside the click itself.
        Glib::signal_idle().connect_once([alive = list_.alive_.token(), list = &list_, kind, branchId, subtopicId,
                                          siteNodeId] {
            if (alive.expired()) return;
            if (kind == SidebarRow::Kind::topicHeader)
                list->graph_.toggleCollapsed(branchId);
            else if (kind == SidebarRow::Kind::subtopicHeader && subtopicId)
                list->graph_.toggleSubtopicCollapsed(*subtopicId, branchId);
            else if (siteNodeId)
                list->graph_.toggleSiteNodeCollapsed(*siteNodeId, branchId);
        });
    }

    void trailingClicked() {
        const auto* r = row();
        if (!r) return;
        if (r->kind == SidebarRow::Kind::newTopic) {
            if (list_.onBegin) list_.onBegin();
        } else if (r->kind == SidebarRow::Kind::siteNode) {
            if (const auto node = list_.siteNode(*r); node && list_.onPruneSiteNode) list_.onPruneSiteNode(*node, false);
        } else if (list_.onBeginHere) {
            list_.onBeginHere(r->branchId,
                              r->kind == SidebarRow::Kind::subtopicHeader ? r->subtopicId : std::optional<Uuid>{});
        }
    }

    void pinClicked() {
        if (const auto* r = row()) list_.graph_.togglePinned(r->branchId);
    }

    void clicked(unsigned button, int presses, double x, double y) {
        const auto* r = row();
        if (!r) return;
        if (button == GDK_BUTTON_SECONDARY) {
            std::size_t position = 0;
            list_.rowById(rowId_, &position);
            const auto menu = list_.contextMenu(position);
            if (!menu || menu->get_n_items() == 0) return;
            auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(menu);
            popover->set_parent(*this);
            popover->set_has_arrow(false);
            popover->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
            popover->signal_closed().connect([popover] {
                Glib::signal_idle().connect_once([popover] { popover->unparent(); });
            });
            popover->popup();
            return;
        }
        if (button != GDK_BUTTON_PRIMARY) return;
        switch (r->kind) {
            case SidebarRow::Kind::siteNode:
                if (const auto node = list_.siteNode(*r); node && list_.onPageClick) list_.onPageClick(*node);
                break;
            case SidebarRow::Kind::topicHeader:
            case SidebarRow::Kind::subtopicHeader:
                // A collapsed header opens with one click; an open one closes on a double click.
                if ((r->isCollapsed && presses == 1) || (!r->isCollapsed && presses == 2)) toggleCollapsed();
                break;
            case SidebarRow::Kind::newTopic:
                if (list_.onBegin) list_.onBegin();
                break;
        }
    }

    /// The picture under the pointer while the row is dragged, held where it was grabbed.
    void setDragPreview(Gtk::DragSource& source) {
        const auto* r = row();
        if (!r) return;
        Glib::RefPtr<Gdk::Texture> preview;
        if (r->kind == SidebarRow::Kind::siteNode)
            preview = SidebarDragPreview::siteNode(*this, r->title, r->color);
        else if (r->kind == SidebarRow::Kind::subtopicHeader)
            preview = SidebarDragPreview::subtopic(*this, r->title, r->color);
        if (!preview) return;
        source.set_icon(preview, 12, preview->get_height() / 2);
    }

    Glib::RefPtr<Gdk::ContentProvider> dragContent() {
        const auto* r = row();
        if (!r) return {};
        std::string mime;
        std::string payload;
        switch (r->kind) {
            case SidebarRow::Kind::topicHeader:
                mime = drag_types::kBranchId;
                payload = DraggedBranchID{r->branchId}.encode();
                platform::logDetailLine("\xF0\x9F\xAA\x82 Drag initiated [topic " + r->title + "]");
                break;
            case SidebarRow::Kind::subtopicHeader:
                if (!r->subtopicId) return {};
                mime = drag_types::kSubtopicId;
                payload = DraggedSubtopicID{*r->subtopicId, r->branchId}.encode();
                break;
            case SidebarRow::Kind::siteNode:
                if (!r->siteNodeId) return {};
                mime = drag_types::kSiteNodeId;
                payload = DraggedSiteNodeID{*r->siteNodeId, r->branchId}.encode();
                platform::logDetailLine("\xF0\x9F\xAA\x82 Drag initiated [sitenode " + r->title + "]");
                break;
            case SidebarRow::Kind::newTopic: return {};
        }
        return Gdk::ContentProvider::create(mime, Glib::Bytes::create(payload.data(), payload.size()));
    }

    /// The first of this row's formats the drag offers, or nothing.
    std::string offeredType(const Glib::RefPtr<Gdk::Drop>& drop) const {
        const auto offered = drop->get_formats();
        const auto wanted = drop_->get_formats();
        if (!offered || !wanted) return {};
        for (const auto& type : wanted->get_mime_types())
            if (offered->contain_mime_type(type)) return type;
        return {};
    }

    Gdk::DragAction hover(const Glib::RefPtr<Gdk::Drop>& drop, double y) {
        const auto type = offeredType(drop);
        if (type.empty()) return Gdk::DragAction(0);
        list_.setFeedback(list_.hoverFeedback(rowId_, type, y));
        return Gdk::DragAction::MOVE;
    }

    bool dropped(const Glib::RefPtr<Gdk::Drop>& drop, double y) {
        const auto type = offeredType(drop);
        if (type.empty()) {
            list_.setFeedback(std::nullopt);
            return false;
        }
        // The decision is made when the payload has arrived, against the row that then
        // bears this identity and the map as it then is.
        readDropPayload(drop, type, [alive = list_.alive_.token(), list = &list_, drop, type, rowId = rowId_,
                                     y](std::optional<std::string> text) {
            if (alive.expired()) return;
            bool taken = false;
            if (text) {
                if (type == drag_types::kBranchId) {
                    if (const auto p = DraggedBranchID::decode(*text)) {
                        list->dropBranch(rowId, *p);
                        taken = true;
                    }
                } else if (type == drag_types::kSiteNodeId) {
                    if (const auto p = DraggedSiteNodeID::decode(*text)) {
                        list->dropSiteNode(rowId, y, *p);
                        taken = true;
                    }
                } else if (type == drag_types::kSubtopicId) {
                    if (const auto p = DraggedSubtopicID::decode(*text)) {
                        list->dropSubtopic(rowId, y, *p);
                        taken = true;
                    }
                }
            }
            list->setFeedback(std::nullopt);  // a failed read clears its mark too
            drop->finish(taken ? Gdk::DragAction::MOVE : Gdk::DragAction(0));
        });
        return true;
    }

    SiteNodeListView& list_;
    Gtk::Box content_{Gtk::Orientation::HORIZONTAL};
    Gtk::Button chevron_;
    Gtk::Label title_;
    Gtk::Label badge_;
    Gtk::Button pin_;
    Gtk::Button trailing_;
    Glib::RefPtr<Gtk::DropTargetAsync> drop_;
    std::string rowId_;
    /// Where the bound row was last found in the model (a hint: rows move).
    mutable std::size_t position_ = SIZE_MAX;
    struct Title {
        std::string text;
        bool markup = false;
        bool operator==(const Title&) const = default;
    };
    /// What the row's widgets show now (nothing yet: the first bind sets everything).
    struct Shown {
        std::optional<int> marginStart;
        std::optional<bool> chevron;
        std::optional<std::string> chevronIcon;
        std::optional<bool> title;
        std::optional<std::string> titleClass;
        std::optional<Title> titleText;
        std::optional<bool> badge;
        std::optional<std::string> badgeText;
        std::optional<bool> pin;
        std::optional<double> pinOpacity;
        std::optional<std::string> pinTooltip;
        std::optional<bool> trailing;
        std::optional<std::string> trailingIcon;
        std::optional<std::string> trailingTooltip;
        std::optional<bool> trailingExpands;
        std::optional<std::vector<std::string>> dropFormats;
    } shown_;
    bool hovered_ = false;
    bool firstOfItem_ = false;
    bool lastOfSection_ = false;
    int itemIndex_ = -1;
};

SiteNodeListView::SiteNodeListView(MindmapGraph& graph)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), graph_(graph), items_(Gtk::StringList::create({})) {
    installStyleSheet(kSidebarListCss);
    add_css_class("ombrel-sidebar-list");
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_activatable(false);
        item->set_selectable(false);
        item->set_child(*Gtk::make_managed<SidebarRowWidget>(*this));
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* row = dynamic_cast<SidebarRowWidget*>(item->get_child());
        if (!row) return;
        row->bind(item->get_position());
        bound_.insert(row);
    });
    factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* row = dynamic_cast<SidebarRowWidget*>(item->get_child());
        if (!row) return;
        row->unbind();
        bound_.erase(row);
    });
    list_.set_model(Gtk::NoSelection::create(items_));
    list_.set_factory(factory);
    list_.set_single_click_activate(false);
    scroller_.set_child(list_);
    scroller_.set_vexpand(true);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    append(scroller_);
    installMenuActions();

    connections_.push_back(graph_.changed().connect([this] { scheduleRefresh(); }));
    connections_.push_back(graph_.currentMapId.changed().connect([this](const auto&) { scheduleRefresh(); }));
    connections_.push_back(graph_.maps.changed().connect([this](const auto&) { scheduleRefresh(); }));
    refresh();
}

SiteNodeListView::~SiteNodeListView() {
    for (auto& c : connections_) c.disconnect();
    // The rows go (and are unbound) while the list's own state still stands.
    list_.set_model(Glib::RefPtr<Gtk::SelectionModel>());
    bound_.clear();
}

void SiteNodeListView::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    Glib::signal_idle().connect_once([alive = alive_.token(), this] {
        if (alive.expired()) return;
        refreshQueued_ = false;
        refresh();
    });
}

void SiteNodeListView::refresh() {
    const auto map = graph_.currentMap();
    const auto palette = graph_.paletteColors(graph_.currentMapId.get());
    // A whole list (the first, or another map's) is built a slice per idle turn, so a
    // large map never holds a frame back; one more pass afterwards takes in whatever
    // changed in the sections built early.
    const bool wasBuilding = model_.isBuilding();
    const auto runs = model_.rebuildRuns(graph_.branches(), graph_.currentMapId.get(), palette, kRowSliceBudget);
    if (model_.isBuilding() || wasBuilding) scheduleRefresh();
    // Each run of rows that changed is replaced on its own: the rows between keep their
    // widgets, bound as they are.
    for (const auto& change : runs) {
        std::vector<Glib::ustring> added(change.added, Glib::ustring());
        items_->splice(static_cast<guint>(change.position), static_cast<guint>(change.removed), added);
    }
}

void SiteNodeListView::setCurrent(const std::optional<Uuid>& siteNodeId, const std::optional<std::string>& liveTitle) {
    if (siteNodeId == currentSiteNodeId_ && liveTitle == liveTitle_) return;
    currentSiteNodeId_ = siteNodeId;
    liveTitle_ = liveTitle;
    for (auto* row : bound_) row->redraw();
}

void SiteNodeListView::scrollToTop() { scroller_.get_vadjustment()->set_value(0.0); }

Gtk::Widget* SiteNodeListView::boundRow(std::size_t position) const {
    if (position >= model_.rows().size()) return nullptr;
    const auto& id = model_.rows()[position].id;
    for (auto* row : bound_)
        if (row->rowId() == id) return row;
    return nullptr;
}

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

const Branch* SiteNodeListView::branch(const Uuid& branchId) const {
    for (const auto& b : graph_.branches())
        if (b.id == branchId) return &b;
    return nullptr;
}

std::optional<SiteNode> SiteNodeListView::siteNode(const SidebarRow& row) const {
    const auto* b = branch(row.branchId);
    if (!b || !row.siteNodeId) return std::nullopt;
    return b->findSiteNode(*row.siteNodeId, false);
}

void SiteNodeListView::setFeedback(const std::optional<DropFeedback>& feedback) {
    if (feedback == feedback_) return;
    feedback_ = feedback;
    for (auto* row : bound_) row->redraw();
}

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
    const auto sectionY = model_.topLevelY(position, y);
    if (!sectionY) return std::nullopt;
    fb.topLevel = sidebar::topLevelLandingPlace(model_.topLevelEntries(row->branchId), *sectionY);
    if (!fb.topLevel) return std::nullopt;
    return fb;
}

void SiteNodeListView::dropBranch(const std::string& rowId, const DraggedBranchID& payload) {
    const auto* row = rowById(rowId);
    if (!row) return;
    const auto mapId = graph_.currentMapId.get();
    if (!sidebar::isListedBranchOfMap(graph_.branches(), mapId, payload.id)) return;
    if (row->kind == SidebarRow::Kind::newTopic) {
        platform::logLine("\xF0\x9F\xAA\x82 Gap drop received: " + payload.id.toString());
        graph_.moveBranch(payload.id, std::nullopt);
    } else if (row->kind == SidebarRow::Kind::topicHeader) {
        platform::logLine("\xF0\x9F\xAA\x82 Gap drop received: " + payload.id.toString());
        graph_.moveBranch(payload.id, row->branchId);
    }
}

void SiteNodeListView::dropSiteNode(const std::string& rowId, double y, const DraggedSiteNodeID& payload) {
    std::size_t position = 0;
    const auto* row = rowById(rowId, &position);
    if (!row) return;
    const auto* b = branch(row->branchId);
    if (!b) return;
    switch (row->kind) {
        case SidebarRow::Kind::topicHeader: handOn(sidebar::headerSiteNodeMove(payload, b->id)); return;
        case SidebarRow::Kind::newTopic: return;
        case SidebarRow::Kind::subtopicHeader:
            if (row->handlesDrops) {
                for (const auto& s : b->subtopics)
                    if (s.id == row->subtopicId) handOn(sidebar::subtopicHeaderSiteNodeDrop(payload, y, *b, s));
                return;
            }
            break;
        case SidebarRow::Kind::siteNode:
            if (row->handlesDrops) {
                if (const auto node = b->findSiteNode(*row->siteNodeId, false))
                    if (const auto request = sidebar::siteNodeRowDrop(payload, y, b->id, row->subtopicId, *node))
                        handOn(*request);
                return;
            }
            break;
    }
    const auto sectionY = model_.topLevelY(position, y);
    if (!sectionY) return;
    const auto state = sidebar::topLevelLandingPlace(model_.topLevelEntries(b->id), *sectionY);
    const auto landing = sidebar::landSiteNode(payload, state, *b, sidebar::mergedRootItems(*b, std::nullopt));
    if (const auto* move = std::get_if<sidebar::SiteNodeMoveRequest>(&landing)) handOn(*move);
    if (const auto* append = std::get_if<sidebar::AppendSiteNodeRequest>(&landing)) handOn(*append);
}

void SiteNodeListView::dropSubtopic(const std::string& rowId, double y, const DraggedSubtopicID& payload) {
    std::size_t position = 0;
    const auto* row = rowById(rowId, &position);
    if (!row) return;
    const auto* b = branch(row->branchId);
    if (!b) return;
    if (row->kind == SidebarRow::Kind::topicHeader) {
        handOn(sidebar::headerSubtopicMove(payload, b->id));
        return;
    }
    if (row->kind == SidebarRow::Kind::subtopicHeader && row->handlesDrops) {
        for (const auto& s : b->subtopics)
            if (s.id == row->subtopicId)
                if (const auto request = sidebar::subtopicHeaderSubtopicDrop(payload, y, *b, s)) handOn(*request);
        return;
    }
    const auto sectionY = model_.topLevelY(position, y);
    if (!sectionY) return;
    const auto state = sidebar::topLevelLandingPlace(model_.topLevelEntries(b->id), *sectionY);
    if (const auto request = sidebar::landSubtopic(payload, state, *b, sidebar::mergedRootItems(*b, std::nullopt)))
        handOn(*request);
}

void SiteNodeListView::handOn(const sidebar::SiteNodeMoveRequest& request) {
    if (const auto checked = sidebar::checkedMove(graph_.branches(), graph_.currentMapId.get(), request);
        checked && onMoveSiteNode)
        onMoveSiteNode(*checked);
}

void SiteNodeListView::handOn(const sidebar::AppendSiteNodeRequest& request) {
    if (const auto checked = sidebar::checkedMove(graph_.branches(), graph_.currentMapId.get(), request);
        checked && onAppendSiteNodeToTopLevel)
        onAppendSiteNodeToTopLevel(*checked);
}

void SiteNodeListView::handOn(const sidebar::SubtopicMoveRequest& request) {
    if (const auto checked = sidebar::checkedMove(graph_.branches(), graph_.currentMapId.get(), request);
        checked && onMoveSubtopic)
        onMoveSubtopic(*checked);
}

}  // namespace ombrel::views

namespace ombrel::views {

namespace {

/// The command behind a menu entry: "<what>|<topic>|<record>|<number>".
struct MenuCommand {
    std::string what;
    std::optional<Uuid> branchId;
    std::optional<Uuid> recordId;
    std::int64_t number = 0;
};

std::optional<MenuCommand> parseMenuCommand(const std::string& target) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto bar = target.find('|', start);
        parts.push_back(target.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (parts.size() != 4) return std::nullopt;
    MenuCommand command;
    command.what = parts[0];
    command.branchId = Uuid::parse(parts[1]);
    command.recordId = Uuid::parse(parts[2]);
    try {
        command.number = parts[3].empty() ? 0 : std::stoll(parts[3]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return command;
}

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
    insert_action_group("sidebar", actions_);
}

void SiteNodeListView::activateMenuCommand(const std::string& target) { runCommand(target); }

Glib::RefPtr<Gio::Menu> SiteNodeListView::contextMenu(std::size_t position) const {
    auto menu = Gio::Menu::create();
    if (position >= model_.rows().size()) return menu;
    const auto& row = model_.rows()[position];
    const auto* b = branch(row.branchId);
    if (!b) return menu;
    const std::string topic = b->id.toString();
    auto section = Gio::Menu::create();
    const auto flush = [&] {
        if (section->get_n_items() > 0) menu->append_section(section);
        section = Gio::Menu::create();
    };
    switch (row.kind) {
        case SidebarRow::Kind::topicHeader: {
            auto palette = graph_.currentMap() ? colors(graph_.currentMap()->colorPalette)
                                               : colors(ColorPalette::defaultPalette);
            for (const auto& entry :
                 sidebar::topicHeaderMenu(*b, graph_.branches(), graph_.maps.get(), graph_.currentMapId.get(), palette)) {
                using K = sidebar::TopicMenuEntry::Kind;
                if (entry.kind == K::divider) {
                    flush();
                } else if (entry.kind == K::submenu) {
                    auto sub = Gio::Menu::create();
                    for (const auto& child : entry.children)
                        sub->append_item(menuItem(child.label,
                                                  commandTarget({topicActionName(child.action), topic,
                                                                 child.targetBranchId ? child.targetBranchId->toString() : "",
                                                                 std::to_string(child.number)})));
                    section->append_submenu(entry.label, sub);
                } else {
                    const std::string label = entry.swatch ? "\u25A0" + entry.label : entry.label;
                    section->append_item(menuItem(label, commandTarget({topicActionName(entry.action), topic, "",
                                                                        std::to_string(entry.number)})));
                }
            }
            break;
        }
        case SidebarRow::Kind::subtopicHeader: {
            if (!row.subtopicId) break;
            const std::string sub = row.subtopicId->toString();
            section->append_item(menuItem("Explore From Here", commandTarget({"explore-sub", topic, sub, ""})));
            section->append_item(menuItem("Move To New Topic", commandTarget({"sub-to-topic", topic, sub, ""})));
            auto merge = Gio::Menu::create();
            for (const auto& sibling : graph_.siblingSubtopics(*row.subtopicId, b->id))
                merge->append_item(menuItem(sibling.name, commandTarget({"merge-sub", topic, sub, ""}) + "|" +
                                                              sibling.id.toString()));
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
    flush();
    return menu;
}

void SiteNodeListView::runCommand(const std::string& target) {
    // A subtopic merge carries its target after the four usual parts.
    std::string head = target;
    std::optional<Uuid> extra;
    if (std::count(target.begin(), target.end(), '|') == 4) {
        const auto bar = target.rfind('|');
        head = target.substr(0, bar);
        extra = Uuid::parse(target.substr(bar + 1));
    }
    const auto command = parseMenuCommand(head);
    if (!command || !command->branchId) return;
    const Uuid branchId = *command->branchId;
    const auto* b = branch(branchId);
    if (!b) return;  // the topic has gone since the menu opened
    const auto& what = command->what;
    const auto record = command->recordId;
    if (what == "explore") {
        if (onBeginHere) onBeginHere(branchId, std::nullopt);
    } else if (what == "collapse") {
        graph_.toggleCollapsed(branchId);
    } else if (what == "share") {
        if (onShareBranch) onShareBranch(branchId);
    } else if (what == "summary") {
        if (onGenerateTopicSummary) onGenerateTopicSummary(branchId);
    } else if (what == "organise") {
        if (onOrganiseBranch) onOrganiseBranch(branchId);
    } else if (what == "pin") {
        graph_.togglePinned(branchId);
    } else if (what == "hide-others") {
        graph_.hideOtherBranches(branchId);
    } else if (what == "show-others") {
        graph_.showRecentBranches();
    } else if (what == "merge-topic") {
        if (!record || !sidebar::isListedBranchOfMap(graph_.branches(), graph_.currentMapId.get(), *record)) return;
        const auto result = graph_.mergeBranch(branchId, *record);
        if (result.success && onMergeBranch) onMergeBranch(result);
    } else if (what == "move-to-map") {
        if (onMoveBranchToMap) onMoveBranchToMap(branchId, command->number);
    } else if (what == "upgrade") {
        if (onUpgradeToMap) onUpgradeToMap(branchId);
    } else if (what == "close-topic") {
        graph_.closeBranch(branchId);
    } else if (what == "recolor") {
        graph_.recolorBranch(branchId, command->number);
    } else if (what == "explore-sub" || what == "explore-node") {
        if (onBeginHere) onBeginHere(branchId, record);
    } else if (what == "sub-to-topic" && record) {
        const auto made = graph_.moveSubtopicToNewTopic(*record, branchId);
        if (made && !made->siteNodes.empty() && onTopicCreated) onTopicCreated(made->id, made->siteNodes.front().id);
    } else if (what == "merge-sub" && record && extra) {
        if (const auto merged = graph_.mergeSubtopic(*record, *extra, branchId); merged && onSubtopicMerged)
            onSubtopicMerged(*merged, *extra, branchId);
    } else if (what == "remove-sub" && record) {
        graph_.removeSubtopic(*record, branchId);
    } else if (what == "remove-sub-all" && record) {
        graph_.removeSubtopicWithSubtree(*record, branchId);
    } else if (what == "insert-sub" && record) {
        if (const auto made = graph_.makeSubtopic(*record, branchId, "New Subtopic"); made && onSubtopicCreated)
            onSubtopicCreated(made->id, branchId, *record);
    } else if (what == "node-to-topic" && record) {
        const auto made = graph_.makeTopicFromSiteNode(*record, branchId, "New Topic");
        if (!made.branch) return;
        if (!made.branch->siteNodes.empty() && onTopicCreated)
            onTopicCreated(made.branch->id, made.branch->siteNodes.front().id);
        if (onMakeTopicFromSiteNode) onMakeTopicFromSiteNode(made);
    } else if (what == "close-siblings" && record) {
        if (const auto node = b->findSiteNode(*record, false); node && onCloseSiblings) onCloseSiblings(*node);
    } else if (what == "close-node" && record) {
        if (const auto node = b->findSiteNode(*record, false); node && onPruneSiteNode) onPruneSiteNode(*node, false);
    }
}

}  // namespace ombrel::views
