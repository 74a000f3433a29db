/*
 * Draws a whole sidebar row straight into the snapshot, with no child widgets for title, icons or
 * badge, and handles the pointer, menus, drags and drops on it. bind() ties the widget to a row
 * and keeps its id; later calls look the row up again through row(), since the model may have
 * changed meanwhile. parts() yields the rectangles that both drawing and hit testing use, so what
 * is seen and what can be clicked agree. During a drag the widget reports to the list's shared
 * feedback, and drawBackground() lets each row pick out the marks that concern it.
 */
#include "Views/SidebarRowWidget.h"

#include "Views/AfterClick.h"
#include "Platform/ColorContrast.h"
#include "Views/SidebarDragPreview.h"
#include "Views/SiteNodeListView.h"

#include "Views/DropPayload.h"
#include "Views/ContextMenuPlacement.h"

#include <gdkmm/contentformatsbuilder.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtk/gtk.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/tooltip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ombrel::views {

namespace {

using sidebar::SidebarRow;

constexpr int kIconSize = 16;
constexpr int kSpacing = 6;
constexpr int kMarginEnd = 6;

/// Text and icons on the rows' light backgrounds, whatever the theme.
const Gdk::RGBA kRowText(0.18, 0.20, 0.21, 1.0);

// `alpha` scales the colour's own alpha: a colour at 0.5 drawn with 0.18 ends up at 0.09.
Gdk::RGBA rgba(const RgbaColor& c, double alpha) { return Gdk::RGBA(c.red, c.green, c.blue, c.alpha * alpha); }
/// Text and icons on a topic header, which is drawn in the topic's colour.
Gdk::RGBA headerInk(const RgbaColor& topic) { return rgba(color_contrast::labelInk(topic), 1.0); }

void fillRect(const Glib::RefPtr<Gtk::Snapshot>& snapshot, float x, float y, float w, float h, const Gdk::RGBA& color) {
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(x, y, w, h);
    gtk_snapshot_append_color(snapshot->gobj(), color.gobj(), &bounds);
}

/// A rectangle with its right-hand corners rounded by `radius`.
void fillRoundedRight(const Glib::RefPtr<Gtk::Snapshot>& snapshot, float x, float y, float w, float h, float radius,
                      const Gdk::RGBA& color) {
    if (w <= 0 || h <= 0) return;
    // With only the right-hand corners rounded, the radius is limited by half the height but by
    // the full width: a band 10 high with radius 6 gets 5.
    radius = std::min({radius, h / 2.0f, w});
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(x, y, w, h);
    const graphene_size_t square = GRAPHENE_SIZE_INIT(0, 0);
    const graphene_size_t round = GRAPHENE_SIZE_INIT(radius, radius);
    GskRoundedRect shape;
    // The corners go clockwise from the top left, so the two round ones in the middle are top
    // right and bottom right.
    gsk_rounded_rect_init(&shape, &bounds, &square, &round, &round, &square);
    gtk_snapshot_push_rounded_clip(snapshot->gobj(), &shape);
    gtk_snapshot_append_color(snapshot->gobj(), color.gobj(), &bounds);
    gtk_snapshot_pop(snapshot->gobj());
}

/// A band shading from black at `fromAlpha` at its top to `toAlpha` at its bottom.
void verticalShade(const Glib::RefPtr<Gtk::Snapshot>& snapshot, float x, float y, float w, float h, float fromAlpha,
                   float toAlpha) {
    if (w <= 0 || h <= 0) return;
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(x, y, w, h);
    const graphene_point_t start = GRAPHENE_POINT_INIT(x, y);
    const graphene_point_t end = GRAPHENE_POINT_INIT(x, y + h);
    const GskColorStop stops[2] = {{0.0f, {0, 0, 0, fromAlpha}}, {1.0f, {0, 0, 0, toAlpha}}};
    gtk_snapshot_append_linear_gradient(snapshot->gobj(), &bounds, &start, &end, stops, 2);
}

void setColor(const Cairo::RefPtr<Cairo::Context>& cr, const RgbaColor& c, double alpha) {
    cr->set_source_rgba(c.red, c.green, c.blue, c.alpha * alpha);
}

bool shown(const Gdk::Rectangle& box) { return box.get_width() > 0 && box.get_height() > 0; }

// Only the horizontal range of the box counts, apart from y being non-negative, so an icon 16 high
// can be hit over the full height of the row. The right edge is outside: a box at 9 with width 16
// covers 9 up to, but not including, 25. An empty box is never hit.
bool inside(const Gdk::Rectangle& box, double x, double y) {
    return shown(box) && x >= box.get_x() && x < box.get_x() + box.get_width() && y >= 0;
}

void translate(const Glib::RefPtr<Gtk::Snapshot>& snapshot, float x, float y) {
    const graphene_point_t point = GRAPHENE_POINT_INIT(x, y);
    gtk_snapshot_translate(snapshot->gobj(), &point);
}

}  // namespace

// Sets up the two text layouts and the event controllers once. All that depends on the row, the
// accepted drop formats included, comes later from bind(), so a widget can be reused for row after
// row without new controllers.
SidebarRowWidget::SidebarRowWidget(SiteNodeListView& list) : Glib::ObjectBase("OmbrelSidebarRow"), list_(list) {
    add_css_class("ombrel-sidebar-row");
    set_has_tooltip(true);
    signal_query_tooltip().connect(
        [this](int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tip) { return tooltip(x, y, tip); }, false);
    title_ = create_pango_layout("");
    title_->set_ellipsize(Pango::EllipsizeMode::END);
    // Keeps a title that contains line breaks on one line.
    title_->set_single_paragraph_mode(true);
    badge_ = create_pango_layout("");
    {
        auto font = get_pango_context()->get_font_description();
        // An absolute size is in pixels, not points, so the badge does not follow the font
        // resolution.
        font.set_absolute_size(10 * PANGO_SCALE);
        font.set_weight(Pango::Weight::MEDIUM);
        badge_->set_font_description(font);
    }

    auto motion = Gtk::EventControllerMotion::create();
    // The order matters: parts() gives the trailing button a rectangle only while hovered_ is set,
    // so controlAt() called first would miss it.
    motion->signal_enter().connect([this](double x, double y) {
        setHovered(true);
        setHoveredControl(controlAt(x, y));
    });
    motion->signal_motion().connect([this](double x, double y) { setHoveredControl(controlAt(x, y)); });
    motion->signal_leave().connect([this] {
        setHovered(false);
        setHoveredControl(Control::none);
    });
    add_controller(motion);

    auto click = Gtk::GestureClick::create();
    // Zero listens to every mouse button; clicked() sorts them out.
    click->set_button(0);
    // The gesture is captured as a plain pointer, because a counted reference held by its own
    // signal handler would keep it alive for ever. The same goes for the drag source below.
    click->signal_released().connect([this, c = click.get()](int presses, double x, double y) {
        clicked(c->get_current_button(), presses, x, y);
    });
    add_controller(click);

    auto drag = Gtk::DragSource::create();
    drag->set_actions(Gdk::DragAction::MOVE);
    drag->signal_prepare().connect([this](double x, double y) { return dragContent(x, y); }, false);
    drag->signal_drag_begin().connect([this, source = drag.get()](const Glib::RefPtr<Gdk::Drag>&) {
        setDragPreview(*source);
    });
    add_controller(drag);

    // Starts out accepting nothing; bind() fills in the formats that suit its row.
    drop_ = Gtk::DropTargetAsync::create(Gdk::ContentFormats::create(), Gdk::DragAction::MOVE);
    drop_->signal_drag_enter().connect([this](const Glib::RefPtr<Gdk::Drop>& d, double, double y) { return hover(d, y); },
                                       false);
    drop_->signal_drag_motion().connect(
        [this](const Glib::RefPtr<Gdk::Drop>& d, double, double y) { return hover(d, y); }, false);
    drop_->signal_drag_leave().connect([this](const Glib::RefPtr<Gdk::Drop>&) { list_.setFeedback(std::nullopt); });
    drop_->signal_drop().connect([this](const Glib::RefPtr<Gdk::Drop>& d, double, double y) { return dropped(d, y); },
                                 false);
    add_controller(drop_);
}

int SidebarRowWidget::fixedSize(Gtk::Orientation orientation) const {
    // One size whatever the row shows: binding another row never lays the window out.
    return orientation == Gtk::Orientation::VERTICAL ? sidebar::kSidebarRowHeight : 0;
}

// Ties the widget to the row at `position` and redraws only when something visible changed. A
// position past the end leaves the widget as it was. The steps depend on each other: the id and
// the section marks are stored first because lookOf() copies the marks into the look that is
// compared at the end.
void SidebarRowWidget::bind(std::size_t position) {
    const auto& rows = list_.model_.rows();
    if (position >= rows.size()) return;
    const auto& row = rows[position];
    rowId_ = row.id;
    position_ = position;
    // Where drop marks go: the first row of a top-level item, the last of a section.
    firstOfItem_ = row.topLevelItem >= 0 && (position == 0 || rows[position - 1].topLevelItem != row.topLevelItem ||
                                             rows[position - 1].branchId != row.branchId);
    // A section ends where the next row belongs to another branch, is a topic header, or does not
    // exist. Rows with a negative topLevelItem are neither first nor last, so they carry no
    // insertion band.
    lastOfSection_ = row.topLevelItem >= 0 &&
                     (position + 1 >= rows.size() || rows[position + 1].branchId != row.branchId ||
                      rows[position + 1].kind == SidebarRow::Kind::topicHeader);
    itemIndex_ = row.topLevelItem;
    std::vector<std::string> formats;
    // What a row accepts depends on its kind. A type left out here is refused by offeredType()
    // before the list is asked, so a new payload kind has to be added here as well as in
    // dropped().
    switch (row.kind) {
        case SidebarRow::Kind::topicHeader:
            formats = {drag::contentType(drag::Kind::branch), drag::contentType(drag::Kind::siteNode),
                       drag::contentType(drag::Kind::subtopic)};
            break;
        case SidebarRow::Kind::newTopic: formats = {drag::contentType(drag::Kind::branch)}; break;
        case SidebarRow::Kind::subtopicHeader:
            formats = {drag::contentType(drag::Kind::subtopic), drag::contentType(drag::Kind::siteNode)};
            break;
        case SidebarRow::Kind::siteNode:
            formats = row.handlesDrops ? std::vector<std::string>{drag::contentType(drag::Kind::siteNode)}
                                       : std::vector<std::string>{drag::contentType(drag::Kind::subtopic),
                                                                  drag::contentType(drag::Kind::siteNode)};
            break;
    }
    // Rows of one kind mostly share their formats, so rebinding usually keeps the drop target's
    // set as it is.
    if (dropFormats_ != formats) {
        dropFormats_ = formats;
        auto builder = Gdk::ContentFormatsBuilder::create();
        for (const auto& m : formats) builder->add_mime_type(Glib::ustring(m));
        drop_->set_formats(builder->to_formats());
    }
    auto look = lookOf(row);
    if (look_ == look) return;  // the same row, shown as it is: nothing to draw again
    look_ = std::move(look);
    showTitle(*look_);
    queue_draw();
}

// Forgets the look, so the next bind() draws even when it gets the same row again. The cached
// title and badge texts stay, because the layouts still hold them and showTitle() compares against
// what the layouts hold.
void SidebarRowWidget::unbind() {
    rowId_.clear();
    look_.reset();
    hovered_ = false;
    hoveredControl_ = Control::none;
}

// Draws again without comparing looks, for changes outside the row's own data, such as the drop
// feedback. The section marks are still those of the last bind().
void SidebarRowWidget::redraw() {
    if (const auto* r = row()) {
        look_ = lookOf(*r);
        showTitle(*look_);
    }
    queue_draw();
}

// Finds the row by its id, because positions shift when rows are added or removed. position_ goes
// in as the last known place and is updated by the lookup. The result is null once the row is
// gone, so callers check it; it points into the list's rows and must not be kept for a later turn.
const SidebarRow* SidebarRowWidget::row() const { return list_.rowById(rowId_, &position_, position_); }

// Collects what the row's appearance depends on into one comparable value. The title is Pango
// markup for a subtopic and plain text for the other kinds, a difference showTitle() has to
// respect.
SidebarRowWidget::Look SidebarRowWidget::lookOf(const SidebarRow& row) const {
    Look look;
    look.row = row;
    look.firstOfItem = firstOfItem_;
    look.lastOfSection = lastOfSection_;
    // Without the first test, a row that has no site node could match a list that has no current
    // one.
    look.selected = row.siteNodeId && row.siteNodeId == list_.currentSiteNodeId_;
    switch (row.kind) {
        case SidebarRow::Kind::topicHeader: look.title = row.title; break;
        case SidebarRow::Kind::subtopicHeader: {
            // Room for "#RRGGBB" and the closing zero, which holds for components from 0 to 1. The
            // conversion cuts off: 0.5 * 255 = 127.5 becomes 127, written 7F.
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02X%02X%02X", static_cast<int>(row.color.red * 255),
                          static_cast<int>(row.color.green * 255), static_cast<int>(row.color.blue * 255));
            // The name is escaped because it lands inside markup, where a bare "&" or "<" would
            // make the text invalid.
            look.title = "<span size='small' weight='bold' foreground='" + std::string(hex) + "'>" +
                         Glib::Markup::escape_text(row.title) + "</span>";
            break;
        }
        case SidebarRow::Kind::siteNode:
            // The current row prefers the list's live title, and falls back to the stored one
            // while that is absent or empty.
            look.title = look.selected && list_.liveTitle_ && !list_.liveTitle_->empty() ? *list_.liveTitle_ : row.title;
            break;
        case SidebarRow::Kind::newTopic: break;
    }
    return look;
}

// Brings the two layouts up to date, touching only what differs from the font kind, title and
// badge they already hold, since each change makes Pango lay the text out again.
void SidebarRowWidget::showTitle(const Look& look) {
    const auto kind = look.row.kind;
    // Headers and site nodes get pixel sizes of their own. The other two kinds keep the widget's
    // font, to which a subtopic's "small" markup size relates.
    if (titleFontKind_ != kind) {
        titleFontKind_ = kind;
        auto font = get_pango_context()->get_font_description();
        if (kind == SidebarRow::Kind::topicHeader) {
            font.set_absolute_size(11 * PANGO_SCALE);
            font.set_weight(Pango::Weight::SEMIBOLD);
        } else if (kind == SidebarRow::Kind::siteNode) {
            font.set_absolute_size(12 * PANGO_SCALE);
        }
        title_->set_font_description(font);
    }
    if (look.title != titleShown_) {
        titleShown_ = look.title;
        if (kind == SidebarRow::Kind::subtopicHeader) {
            title_->set_markup(look.title);
        } else {
            // Plain text keeps the layout's attributes: a subtopic's markup shown before
            // would style this title too.
            pango_layout_set_attributes(title_->gobj(), nullptr);
            title_->set_text(look.title);
        }
        // Assistive tools get readable words: for a subtopic the plain name, not the markup held
        // in look.title.
        const std::string label = kind == SidebarRow::Kind::newTopic         ? std::string("Begin New Topic")
                                  : kind == SidebarRow::Kind::subtopicHeader ? look.row.title
                                                                             : look.title;
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    }
    const auto badge = badgeText(look.row);
    if (badge != badgeShown_) {
        badgeShown_ = badge;
        badge_->set_text(badge);
    }
}

// A count of 3 reads "3", with a symbol in front for a site node. Zero and negative counts give an
// empty text.
std::string SidebarRowWidget::badgeText(const SidebarRow& row) const {
    if (row.count <= 0) return {};
    return (row.kind == SidebarRow::Kind::siteNode ? "\xF0\x9F\x93\x8C" : "") + std::to_string(row.count);
}

// The badge gives way to the trailing button while the pointer is over the row. A subtopic shows
// its count only when collapsed, and a topic header shows none.
bool SidebarRowWidget::showsBadge(const SidebarRow& row) const {
    return row.count > 0 && !hovered_ &&
           (row.kind == SidebarRow::Kind::siteNode || (row.kind == SidebarRow::Kind::subtopicHeader && row.isCollapsed));
}

// Places the parts from both ends inwards: the chevron from the left, then trailing button, pin
// and badge from the right, and the title gets what is left. A hovered topic header 200 wide with
// indent 0 has its chevron at 6, the trailing button at 178, the pin at 156, and the title from 28
// to 150. Parts that are not shown keep an empty rectangle, which shown() and inside() treat as
// absent.
SidebarRowWidget::Parts SidebarRowWidget::parts(const SidebarRow& row, int width, int height) const {
    Parts p;
    const int iconY = (height - kIconSize) / 2;
    const bool header = row.kind == SidebarRow::Kind::topicHeader;
    const bool sub = row.kind == SidebarRow::Kind::subtopicHeader;
    const bool node = row.kind == SidebarRow::Kind::siteNode;
    if (row.kind == SidebarRow::Kind::newTopic) {
        // The whole row is the button, its icon in the middle.
        p.trailing = Gdk::Rectangle(0, iconY, std::max(0, width - kMarginEnd), kIconSize);
        return p;
    }
    // Rows other than headers start 3 further in, which leaves room for the colour strip that
    // drawBackground() paints at their left edge.
    int x = row.indent * sidebar::kSidebarIndentStep + (header ? 6 : 9);
    int right = width - kMarginEnd;
    if (header || sub || (node && row.hasChildren)) {
        p.chevron = Gdk::Rectangle(x, iconY, kIconSize, kIconSize);
        x += kIconSize + kSpacing;
    }
    if (hovered_) {
        p.trailing = Gdk::Rectangle(right - kIconSize, iconY, kIconSize, kIconSize);
        right -= kIconSize + kSpacing;
    }
    // A pinned topic keeps its pin in view without the pointer; on an unpinned one it appears only
    // on hover.
    if (header && (hovered_ || row.isPinned)) {
        p.pin = Gdk::Rectangle(right - kIconSize, iconY, kIconSize, kIconSize);
        right -= kIconSize + kSpacing;
    }
    if (showsBadge(row)) {
        int w = 0, h = 0;
        badge_->get_pixel_size(w, h);
        p.badge = Gdk::Rectangle(right - w, 0, w, height);
        right -= w + kSpacing;
    }
    // In a very narrow row the width ends at zero instead of going negative, and the title is then
    // not drawn at all.
    p.title = Gdk::Rectangle(x, 0, std::max(0, right - x), height);
    return p;
}

// Uses the same rectangles as the drawing, including their dependence on hover, so a button that
// is not displayed cannot be hit. On the new-topic row the trailing rectangle spans nearly the
// whole width, so almost any point there counts as its button.
SidebarRowWidget::Control SidebarRowWidget::controlAt(double x, double y) const {
    const auto* r = row();
    if (!r) return Control::none;
    const auto p = parts(*r, get_width(), get_height());
    if (inside(p.chevron, x, y)) return Control::chevron;
    if (inside(p.pin, x, y)) return Control::pin;
    if (inside(p.trailing, x, y)) return Control::trailing;
    return Control::none;
}

// Paints back to front: background and marks first, then the parts at the places parts() gives
// them. A row that has left the model draws nothing.
void SidebarRowWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const int width = get_width();
    const int height = get_height();
    const auto* r = row();
    if (!r || width <= 0 || height <= 0) return;
    drawBackground(snapshot, *r, width, height);
    const bool header = r->kind == SidebarRow::Kind::topicHeader;
    const Gdk::RGBA ink = header ? headerInk(r->color) : kRowText;
    const auto p = parts(*r, width, height);
    if (shown(p.chevron))
        drawIcon(snapshot, r->isCollapsed ? "pan-end-symbolic" : "pan-down-symbolic", p.chevron, ink,
                 hoveredControl_ == Control::chevron);
    if (shown(p.title)) {
        // The layout is told its width only when that changes, and before it is measured: the
        // width decides where the title is cut.
        if (titleWidth_ != p.title.get_width()) {
            titleWidth_ = p.title.get_width();
            title_->set_width(titleWidth_ * PANGO_SCALE);
        }
        int w = 0, h = 0;
        title_->get_pixel_size(w, h);
        snapshot->save();
        translate(snapshot, static_cast<float>(p.title.get_x()), static_cast<float>((height - h) / 2));
        snapshot->append_layout(title_, ink);
        snapshot->restore();
    }
    if (shown(p.badge)) {
        int w = 0, h = 0;
        badge_->get_pixel_size(w, h);
        snapshot->save();
        translate(snapshot, static_cast<float>(p.badge.get_x()), static_cast<float>((height - h) / 2));
        snapshot->append_layout(badge_, Gdk::RGBA(ink.get_red(), ink.get_green(), ink.get_blue(), 0.7));
        snapshot->restore();
    }
    if (shown(p.pin)) {
        // An unpinned topic's pin is faint, as an offer; a pinned one has full strength.
        snapshot->push_opacity(r->isPinned ? 1.0 : 0.4);
        drawIcon(snapshot, "view-pin-symbolic", p.pin, ink, hoveredControl_ == Control::pin);
        snapshot->pop();
    }
    if (shown(p.trailing)) {
        // The new-topic button is as wide as the row, so its icon is centred: in a row 200 wide
        // the button has 194, and the icon starts at (194 - 16) / 2 = 89. It gets no hover square,
        // as drawBackground() darkens the whole row instead.
        const bool button = r->kind == SidebarRow::Kind::newTopic;
        const Gdk::Rectangle icon =
            button ? Gdk::Rectangle(p.trailing.get_x() + (p.trailing.get_width() - kIconSize) / 2, p.trailing.get_y(),
                                    kIconSize, kIconSize)
                   : p.trailing;
        drawIcon(snapshot, r->kind == SidebarRow::Kind::siteNode ? "window-close-symbolic" : "list-add-symbolic", icon,
                 ink, !button && hoveredControl_ == Control::trailing);
    }
}

void SidebarRowWidget::drawIcon(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const std::string& name,
                                const Gdk::Rectangle& box, const Gdk::RGBA& color, bool hovered) {
    if (hovered) {
        // The flat button's hover: a soft square behind the icon.
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(box.get_x() - 3),
                                                          static_cast<float>(box.get_y() - 3),
                                                          static_cast<float>(box.get_width() + 6),
                                                          static_cast<float>(box.get_height() + 6));
        GskRoundedRect rounded;
        gsk_rounded_rect_init_from_rect(&rounded, &bounds, 4.0f);
        gtk_snapshot_push_rounded_clip(snapshot->gobj(), &rounded);
        snapshot->append_color(Gdk::RGBA(color.get_red(), color.get_green(), color.get_blue(), 0.15), &bounds);
        snapshot->pop();
    }
    auto theme = Gtk::IconTheme::get_for_display(get_display());
    auto icon = theme->lookup_icon(name, kIconSize, get_scale_factor());
    // An icon that cannot be had is left out, though its hover square stays and the button still
    // works.
    if (!icon) return;
    snapshot->save();
    translate(snapshot, static_cast<float>(box.get_x()), static_cast<float>(box.get_y()));
    // Symbolic icons take four colours in the order foreground, error, warning, success. Only the
    // first follows the row's ink.
    const GdkRGBA colors[4] = {*color.gobj(), {0.8f, 0.1f, 0.1f, 1.0f}, {0.9f, 0.6f, 0.1f, 1.0f},
                               {0.2f, 0.6f, 0.2f, 1.0f}};
    gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon->gobj()), GDK_SNAPSHOT(snapshot->gobj()),
                                             kIconSize, kIconSize, colors, 4);
    snapshot->restore();
}

// Paints in layers: the row's base colours, the hover and selection shades, then the drop marks.
// The feedback belongs to the whole list, so each row compares ids and indices to find out whether
// a mark falls on it.
void SidebarRowWidget::drawBackground(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const SidebarRow& row, int width,
                                      int height) {
    // Plain fills go to the renderer as they are; only the rare marks a path draws (the
    // selection arrow, drop outlines) take a picture of their own.
    const auto* r = &row;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float indent = static_cast<float>(r->indent * sidebar::kSidebarIndentStep);
    const auto& fb = list_.feedback();
    const bool selected = r->kind == SidebarRow::Kind::siteNode && r->siteNodeId && r->siteNodeId == list_.currentSiteNodeId_;
    switch (r->kind) {
        case SidebarRow::Kind::topicHeader:
            fillRoundedRight(snapshot, 0, 0, w, h, 6, rgba(r->color, 1.0));
            // A header that takes the drop is lightened, which is why it is left out of the dashed
            // outline further down.
            if (fb && fb->rowId == rowId_) fillRoundedRight(snapshot, 0, 0, w, h, 6, Gdk::RGBA(1, 1, 1, 0.25));
            break;
        case SidebarRow::Kind::newTopic:
            fillRoundedRight(snapshot, 0, 2, w, h - 4, 6, Gdk::RGBA(0.5, 0.5, 0.5, hovered_ ? 0.18 : 0.1));
            break;
        case SidebarRow::Kind::subtopicHeader:
        case SidebarRow::Kind::siteNode: {
            fillRect(snapshot, 0, 0, w, h, rgba(r->color, 0.18));  // the topic's tint behind its rows
            const bool sub = r->kind == SidebarRow::Kind::subtopicHeader;
            fillRoundedRight(snapshot, indent, 0, w - indent, h, 6,
                             sub ? Gdk::RGBA(0.92, 0.92, 0.92, 1.0) : Gdk::RGBA(0.98, 0.98, 0.98, 1.0));
            if (hovered_) fillRoundedRight(snapshot, indent, 0, w - indent, h, 6, Gdk::RGBA(0, 0, 0, 0.05));
            fillRect(snapshot, indent, 0, 3, h, rgba(r->color, 1.0));
            if (selected) {
                // The selected row stands out: a shadow along its top edge past the
                // strip, a shade along its bottom past the strip's gap.
                verticalShade(snapshot, indent + 3, 0, w - indent - 3, 2.5f, 0.3f, 0.0f);
                verticalShade(snapshot, indent + 6, h - 4, w - indent - 6, 4, 0.0f, 0.14f);
            }
            // The drop would go into this subtopic: its header is tinted in the topic's colour.
            // Both branch and subtopic must match.
            if (sub && fb && fb->topLevel && fb->branchId == r->branchId &&
                fb->topLevel->kind == sidebar::TopLevelDropState::Kind::nest && fb->topLevel->subtopicId == r->subtopicId)
                fillRoundedRight(snapshot, indent, 0, w - indent, h, 4, rgba(r->color, 0.22));
            break;
        }
    }
    const bool outlined = fb && fb->rowId == rowId_ && r->kind != SidebarRow::Kind::topicHeader;
    bool gap = false;
    bool before = false;
    if (fb && fb->topLevel && fb->branchId == r->branchId &&
        fb->topLevel->kind == sidebar::TopLevelDropState::Kind::insert) {
        // The insertion gap: a band at the top of the item it lands before, or at the
        // bottom of the section's last row for a drop past the end.
        before = firstOfItem_ && fb->topLevel->index == itemIndex_;
        // In a section with items 0, 1 and 2, index 1 puts the band at the top of item 1's first
        // row, and index 3 puts it at the bottom of the section's last row, whose item is 2. Where
        // both hold, the top wins.
        gap = before || (lastOfSection_ && fb->topLevel->index == itemIndex_ + 1);
    }
    // Most rows are done here and never pay for a Cairo surface.
    if (!selected && !outlined && !gap) return;
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, width, height));
    std::vector<double> dashes{4.0, 3.0};
    if (selected) {
        setColor(cr, r->color, 1.0);  // the selection arrow
        // A triangle 22.5 high and 8.5 deep, centred on the row: in a row 24 high it runs from
        // 0.75 to 23.25.
        cr->move_to(indent, (h - 22.5) / 2.0);
        cr->line_to(indent + 8.5, h / 2.0);
        cr->line_to(indent, (h + 22.5) / 2.0);
        cr->close_path();
        cr->fill();
    }
    if (outlined) {
        // The row (or the button's gap) that takes the drop itself: a dashed outline.
        cr->set_line_width(1.5);
        cr->set_dash(dashes, 0.0);
        setColor(cr, r->kind == SidebarRow::Kind::newTopic ? RgbaColor::rgb(0.2, 0.45, 0.85) : r->color, 0.7);
        // Inset by half the line width of 1.5, so that the stroke stays inside the row instead of
        // being cut at its edges.
        cr->rectangle(indent + 0.75, 0.75, w - indent - 1.5, h - 1.5);
        cr->stroke();
        cr->unset_dash();
    }
    if (gap) {
        const double y = before ? 0.0 : h - 6.0;
        setColor(cr, r->color, 0.28);
        cr->rectangle(0, y, w, 6.0);
        // Keeps the path, which the dashed stroke below uses again.
        cr->fill_preserve();
        setColor(cr, r->color, 0.7);
        cr->set_line_width(1.5);
        cr->set_dash(dashes, 0.0);
        cr->stroke();
        cr->unset_dash();
    }
}

// A change of hover does more than tint the row: parts() then lays it out anew, with buttons where
// the badge was and a shorter title.
void SidebarRowWidget::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    queue_draw();
}

void SidebarRowWidget::setHoveredControl(Control control) {
    if (hoveredControl_ == control) return;
    hoveredControl_ = control;
    queue_draw();
}

// The deferred work gets a copy of the row and the list's address, not this widget: by the time it
// runs the widget may show another row and the pointer from row() may be stale. The token tells
// whether the list still exists.
void SidebarRowWidget::toggleCollapsed() {
    const auto* r = row();
    if (!r) return;
    // Chevrons act on a later turn, never inside the click itself.
    afterClick([alive = list_.alive_.token(), list = &list_, shown = *r] {
        if (!alive.expired()) sidebar::toggleRowCollapsed(list->graph_, shown);
    });
}

// One button with a meaning per row kind: begin a new topic, prune the site node, or begin under
// this header. After any of these calls the model may have changed, so nothing reads the row
// afterwards.
void SidebarRowWidget::trailingClicked() {
    const auto* r = row();
    if (!r) return;
    if (r->kind == SidebarRow::Kind::newTopic) {
        if (list_.onBegin) list_.onBegin();
    } else if (r->kind == SidebarRow::Kind::siteNode) {
        list_.pruneRow(*r);
    } else if (list_.onBeginHere) {
        // A topic header passes no subtopic, which places the new start directly under the branch.
        list_.onBeginHere(r->branchId, r->kind == SidebarRow::Kind::subtopicHeader ? r->subtopicId : std::optional<Uuid>{});
    }
}

void SidebarRowWidget::pinClicked() {
    if (const auto* r = row()) sidebar::toggleBranchPinned(list_.graph_, r->branchId);
}

// A secondary click opens the context menu wherever it lands. A primary click goes first to the
// control under it, and only when there is none to the row itself. Other buttons do nothing.
void SidebarRowWidget::clicked(unsigned button, int presses, double x, double y) {
    const auto* r = row();
    if (!r) return;
    if (button == GDK_BUTTON_SECONDARY) {
        // The menu is asked for by position, so the lookup is repeated to get the one the row has
        // now.
        std::size_t position = 0;
        list_.rowById(rowId_, &position);
        const auto menu = list_.contextMenu(position);
        if (!menu || menu->get_n_items() == 0) return;
        auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(menu);
        // The swatches are a widget placed inside a menu model. They appear only where the menu
        // has a custom item with this same id.
        if (auto* swatches = list_.colourSwatches(position, *popover)) popover->add_child(*swatches, "topic-colours");
        popover->set_parent(*this);
        ContextMenuPlacement::pointAt(*popover, x, y);
        // A popover attached with set_parent() has to be detached by hand. That waits for an idle
        // turn, so the popover is not destroyed inside its own closed signal.
        popover->signal_closed().connect([popover] {
            Glib::signal_idle().connect_once([popover] { popover->unparent(); });
        });
        // Shown on the next turn, once the swatches have their place in it: shown at
        // once, the menu keeps the height it had without them and hides them.
        Glib::signal_idle().connect_once([popover] {
            ContextMenuPlacement::fitToScreen(*popover);
            popover->popup();
        });
        return;
    }
    if (button != GDK_BUTTON_PRIMARY) return;
    switch (controlAt(x, y)) {
        case Control::chevron: toggleCollapsed(); return;
        case Control::pin: pinClicked(); return;
        case Control::trailing: trailingClicked(); return;
        case Control::none: break;
    }
    // The click landed beside the controls, so it is meant for the row as a whole.
    switch (r->kind) {
        case SidebarRow::Kind::siteNode:
            list_.openRow(*r);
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

// Only the pin and the trailing button explain themselves. Returning false shows no tooltip, which
// is also the answer for a row that no longer exists.
bool SidebarRowWidget::tooltip(int x, int y, const Glib::RefPtr<Gtk::Tooltip>& tip) {
    const auto* r = row();
    if (!r) return false;
    std::string text;
    switch (controlAt(x, y)) {
        case Control::pin: text = r->isPinned ? "Unpin topic" : "Pin topic"; break;
        case Control::trailing:
            text = r->kind == SidebarRow::Kind::siteNode  ? "Close site"
                   : r->kind == SidebarRow::Kind::newTopic ? "Begin New Topic (Ctrl+T)"
                                                           : "Explore From Here";
            break;
        case Control::chevron:
        case Control::none: return false;
    }
    tip->set_text(text);
    return true;
}

void SidebarRowWidget::setDragPreview(Gtk::DragSource& source) {
    const auto* r = row();
    if (!r) return;
    Glib::RefPtr<Gdk::Texture> preview;
    if (r->kind == SidebarRow::Kind::siteNode)
        preview = SidebarDragPreview::siteNode(*this, r->title, r->color);
    else if (r->kind == SidebarRow::Kind::subtopicHeader)
        preview = SidebarDragPreview::subtopic(*this, r->title, r->color);
    // A topic header has no picture here and keeps the toolkit's default drag icon.
    if (!preview) return;
    // The pointer holds the picture 12 from its left edge and halfway down.
    source.set_icon(preview, 12, preview->get_height() / 2);
}

// Supplies what a drag from this row carries, as an encoded pair of ids under the content type of
// its kind. An empty provider stops the drag before it starts: for a control, the new-topic row,
// or a row without the id it would have to name.
Glib::RefPtr<Gdk::ContentProvider> SidebarRowWidget::dragContent(double x, double y) {
    const auto* r = row();
    if (!r || controlAt(x, y) != Control::none) return {};  // a press on a button never drags
    // These starting values are already right for a topic header. The other kinds replace them
    // with their own id first and the branch they come from second.
    drag::Kind kind = drag::Kind::branch;
    drag::Ids ids{r->branchId, Uuid()};
    switch (r->kind) {
        case SidebarRow::Kind::topicHeader: break;
        case SidebarRow::Kind::subtopicHeader:
            if (!r->subtopicId) return {};
            kind = drag::Kind::subtopic;
            ids = {*r->subtopicId, r->branchId};
            break;
        case SidebarRow::Kind::siteNode:
            if (!r->siteNodeId) return {};
            kind = drag::Kind::siteNode;
            ids = {*r->siteNodeId, r->branchId};
            break;
        case SidebarRow::Kind::newTopic: return {};
    }
    const std::string payload = drag::encode(kind, ids);
    return Gdk::ContentProvider::create(drag::contentType(kind), Glib::Bytes::create(payload.data(), payload.size()));
}

// Picks the first of this row's formats that the drag also offers, or an empty text when they
// share none. Hovering and dropping both use it, so they agree on the type.
std::string SidebarRowWidget::offeredType(const Glib::RefPtr<Gdk::Drop>& drop) const {
    const auto offered = drop->get_formats();
    const auto wanted = drop_->get_formats();
    if (!offered || !wanted) return {};
    for (const auto& type : wanted->get_mime_types())
        if (offered->contain_mime_type(type)) return type;
    return {};
}

// Runs on entering and on each movement, because the mark depends on the height within the row.
// With no common type it answers with no action, which refuses the drop here, and leaves the
// feedback untouched.
Gdk::DragAction SidebarRowWidget::hover(const Glib::RefPtr<Gdk::Drop>& drop, double y) {
    const auto type = offeredType(drop);
    if (type.empty()) return Gdk::DragAction(0);
    list_.setFeedback(list_.hoverFeedback(rowId_, type, y));
    return Gdk::DragAction::MOVE;
}

// Accepts the drop at once but acts later, as the payload is read asynchronously. The callback
// therefore holds the row's id, the drop height and the list, and not this widget, which may be
// bound to another row by then.
bool SidebarRowWidget::dropped(const Glib::RefPtr<Gdk::Drop>& drop, double y) {
    const auto type = offeredType(drop);
    if (type.empty()) {
        list_.setFeedback(std::nullopt);
        return false;
    }
    // The decision is made when the payload has arrived, against the row that then
    // bears this identity and the map as it then is.
    readDropPayload(drop, type, [alive = list_.alive_.token(), list = &list_, drop, type, rowId = rowId_,
                                 y](std::optional<std::string> text) {
        // Once the list is gone its pointer must not be used, not even to clear the mark.
        if (alive.expired()) return;
        bool taken = false;
        // From here the drop counts as taken only if the text arrived, the type is a known kind,
        // the ids decode and the kind is not a page. Anything else ends with no action, which
        // tells the source that nothing was moved.
        const auto kind = drag::kindOf(type);
        if (text && kind) {
            if (const auto p = drag::decode(*kind, *text)) {
                switch (*kind) {
                    case drag::Kind::branch: list->dropBranch(rowId, *p); break;
                    case drag::Kind::siteNode: list->dropSiteNode(rowId, y, *p); break;
                    case drag::Kind::subtopic: list->dropSubtopic(rowId, y, *p); break;
                    case drag::Kind::page: break;
                }
                taken = *kind != drag::Kind::page;
            }
        }
        list->setFeedback(std::nullopt);  // a failed read clears its mark too
        drop->finish(taken ? Gdk::DragAction::MOVE : Gdk::DragAction(0));
    });
    // True tells GTK that the drop was accepted and that finish() will be called once the data has
    // been dealt with.
    return true;
}

}  // namespace ombrel::views
