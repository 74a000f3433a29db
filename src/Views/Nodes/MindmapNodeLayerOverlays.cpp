// What the node layer draws over and under the cached trees on every frame: the
// rings and speaker badges of cards that play sound, and the "+" badge of the
// hovered topic or subtopic box.

#include "Views/Nodes/MindmapNodeLayer.h"

#include "App/SiteNodeSound.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ombrel::views {

namespace {

// Negative sizes become zero, so a degenerate box gives an empty rectangle instead of one reaching
// back from its origin.
graphene_rect_t grectOf(const CanvasRect& r) {
    graphene_rect_t g;
    graphene_rect_init(&g, static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(std::max(r.width, 0.0)),
                       static_cast<float>(std::max(r.height, 0.0)));
    return g;
}

/// The card scale of a site-node item (zoom × topic scale).
double cardScale(const CanvasNodeItem& item) { return item.size.width / SiteNodeCard::kWidth; }

}  // namespace

// Finds the playing cards among the frame's own items, so a card that is not in the frame does not
// keep the animation going. The set goes to the ripple clock, which drawSpeakerBadges reads later
// in the same frame, so this has to run first.
void MindmapNodeLayer::drawRipples(GtkSnapshot* snapshot, const CanvasFrame& frame) {
    std::set<Uuid> playing;
    for (const CanvasNodeItem& item : frame.items)
        if (item.kind == CanvasNodeItem::Kind::siteNode && app::site_node_sound::isPlaying(item.id))
            playing.insert(item.id);
    // The clock and the tick callback are updated before the early return: an empty set is how
    // they learn that the last sound has stopped.
    ripples_.setPlaying(playing);
    updateRippleTicking();
    if (playing.empty()) return;
    SoundRippleSpec ripple;
    const double phase = ripples_.phase(ripple.cycleDuration);
    for (const CanvasNodeItem& item : frame.items) {
        if (item.kind != CanvasNodeItem::Kind::siteNode || !playing.count(item.id)) continue;
        ripple.scale = cardScale(item);
        for (const RippleRing& ring : SoundRipple::rings(ripple, phase, item.center)) {
            // A border drawn inside the ring's rectangle grown by half the line: the
            // stroke is centred on the ring.
            const CanvasRect r = ring.rect.grown(ring.lineWidth / 2);
            const graphene_rect_t bounds = grectOf(r);
            GskRoundedRect rr;
            // The radius grows with the rectangle. With radius 10 and line width 2 the border's
            // outer edge has radius 11 and its inner edge 9, which leaves the ring itself at 10.
            gsk_rounded_rect_init_from_rect(
                &rr, &bounds,
                static_cast<float>(std::min({ring.cornerRadius + ring.lineWidth / 2, r.width / 2, r.height / 2})));
            const float w = static_cast<float>(ring.lineWidth);
            const float widths[4] = {w, w, w, w};
            const GdkRGBA c{static_cast<float>(item.color.red), static_cast<float>(item.color.green),
                            static_cast<float>(item.color.blue), static_cast<float>(item.color.alpha * ring.opacity)};
            const GdkRGBA colours[4] = {c, c, c, c};
            gtk_snapshot_append_border(snapshot, &rr, widths, colours);
        }
    }
}

void MindmapNodeLayer::drawSpeakerBadges(GtkSnapshot* snapshot, const CanvasFrame& frame) {
    if (!ripples_.isRunning()) return;
    const double zoom = frame.renderScale;
    for (const CanvasNodeItem& item : frame.items) {
        if (item.kind != CanvasNodeItem::Kind::siteNode || !ripples_.isPlaying(item.id)) continue;
        const double s = cardScale(item);
        const double pulse = ripples_.pulse(item.id);
        // A speaker on a disc in the topic colour, at the card's bottom-leading corner.
        const double glyph = 12 * zoom, diameter = glyph + 8 * s;
        // The glyph follows the zoom and its padding the card scale. With both at 1 the disc is 20
        // across and its centre lies 16 in from the card's left and bottom edges.
        const double cx = item.center.x - item.size.width / 2 + 6 * s + diameter / 2;
        const double cy = item.center.y + item.size.height / 2 - 6 * s - diameter / 2;
        const double k = ripples_.badgeScale(item.id);
        const double glow = 2 + 4 * pulse;
        // The outermost glow has radius (diameter / 2 + glow) * k, so this area holds it for any k
        // up to 2. Drawing outside the area is cut off.
        const double reach = diameter * k / 2 + glow * 2;
        const graphene_rect_t area = grectOf({cx - reach, cy - reach, 2 * reach, 2 * reach});
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &area);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, k, k);
        const RgbaColor& c = item.color;
        // The glow: fading rings of the disc's colour.
        for (int i = 3; i >= 1; --i) {
            // Filled discs from the largest to the smallest, with strengths of about 0.06, 0.08
            // and 0.17. They overlap, so the glow grows denser towards the badge.
            cairo_set_source_rgba(cr, c.red, c.green, c.blue, 0.5 * c.alpha / (3 * i));
            cairo_arc(cr, 0, 0, diameter / 2 + glow * i / 3, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_arc(cr, 0, 0, diameter / 2, 0, 2 * M_PI);
        cairo_fill(cr);
        // The speaker and two sound waves, in white.
        const double u = glyph / 12;
        // The speaker is laid out on a grid 12 units wide around the origin, and u turns one unit
        // into node space.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, -5 * u, -2 * u);
        cairo_line_to(cr, -3 * u, -2 * u);
        cairo_line_to(cr, 0 * u, -4.5 * u);
        cairo_line_to(cr, 0 * u, 4.5 * u);
        cairo_line_to(cr, -3 * u, 2 * u);
        cairo_line_to(cr, -5 * u, 2 * u);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.2 * u);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (const double r : {2.5, 4.8}) {
            // Stroking after each arc empties the path. With the first arc still in it, cairo_arc
            // would join the two with a line.
            cairo_arc(cr, 0.5 * u, 0, r * u, -M_PI / 4, M_PI / 4);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
    }
}

bool MindmapNodeLayer::needsFrames() const { return ripples_.isRunning() || (beginBadgeRect() && badgeOpacity() < 1); }

// Smoothstep over the fade time: 0.03 s after the badge appears the opacity is about 0.16, after
// 0.06 s it is 0.5, and from 0.12 s on it stays 1.
double MindmapNodeLayer::badgeOpacity() const {
    const double t = std::clamp((platform::Scheduler::main().monotonicNow() - badgeShownAt_) / kBadgeFadeSeconds, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Brings the tick callback in line with needsFrames. A non-zero rippleTick_ means one is
// installed, so repeated calls never add a second.
void MindmapNodeLayer::updateRippleTicking() {
    if (needsFrames() && !rippleTick_) {
        rippleTick_ = gtk_widget_add_tick_callback(
            host_.gobj(),
            [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
                // The callback holds a bare pointer to the layer, so it must be removed before the
                // layer goes away.
                auto* self = static_cast<MindmapNodeLayer*>(data);
                // The redraw is queued before the check, so the last tick still paints the badge
                // at full opacity.
                self->host_.queue_draw();
                if (self->needsFrames()) return G_SOURCE_CONTINUE;
                // Returning G_SOURCE_REMOVE makes GTK drop the callback, so the id is cleared here
                // and must not be passed to gtk_widget_remove_tick_callback afterwards.
                self->rippleTick_ = 0;
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    } else if (!needsFrames() && rippleTick_) {
        gtk_widget_remove_tick_callback(host_.gobj(), rippleTick_);
        rippleTick_ = 0;
    }
}

// Looks the hovered id up among the boxes of the last drawn frame, so a box that has left the map
// has no badge even while its id is still set. Past views have none either.
std::optional<MindmapNodeLayer::HoverBox> MindmapNodeLayer::hoverBox() const {
    if (!hoveredBox_ || !state_.isViewingPresent()) return std::nullopt;
    for (const HoverBox& box : boxes_)
        if (box.id == *hoveredBox_) return box;
    return std::nullopt;
}

// Only a change of box restarts the fade; moves within one box just update the tooltip. The badge
// test comes after the new id is stored, so it is made against the new box.
void MindmapNodeLayer::setBoxHover(std::optional<Uuid> boxId, Point nodePoint) {
    if (boxId != hoveredBox_) {
        hoveredBox_ = boxId;
        badgeShownAt_ = platform::Scheduler::main().monotonicNow();
        host_.queue_draw();
    }
    // The badge names what it does while the pointer rests on it.
    const bool onBadge = isOnBeginBadge(nodePoint);
    if (onBadge == showsBadgeTip_) return;
    showsBadgeTip_ = onBadge;
    if (onBadge) host_.set_tooltip_text("Explore From Here");
    else host_.set_has_tooltip(false);
}

std::optional<CanvasRect> MindmapNodeLayer::beginBadgeRect() const {
    const auto box = hoverBox();
    if (!box) return std::nullopt;
    actions_->isViewingPresent = state_.isViewingPresent();
    if (!actions_->beginHereBadgeAction(box->branchId, box->isSubtopic ? std::optional(box->id) : std::nullopt))
        return std::nullopt;
    // Over the box's top-trailing corner, pushed out by a third of its size.
    const double d = (box->isSubtopic ? 14 : 16) * box->scale, push = 6 * box->scale;
    // For a topic box 100 wide at the origin with scale 1, the badge is 16 across and spans x from
    // 90 to 106 and y from -6 to 10.
    return CanvasRect{box->rect.x + box->rect.width - d + push, box->rect.y - push, d, d};
}

bool MindmapNodeLayer::isOnBeginBadge(Point p) const {
    const auto badge = beginBadgeRect();
    if (!badge) return false;
    const double r = badge->width / 2;
    // The hit area is the round disc, rim included, not its square.
    return std::hypot(p.x - (badge->x + r), p.y - (badge->y + r)) <= r;
}

bool MindmapNodeLayer::clickBeginBadge(Point nodePoint) {
    if (!isOnBeginBadge(nodePoint)) return false;
    // The hit test succeeds only when hoverBox found a box, so the box can be used below without
    // another check.
    const auto box = hoverBox();
    actions_->isViewingPresent = state_.isViewingPresent();
    if (auto act = actions_->beginHereBadgeAction(box->branchId, box->isSubtopic ? std::optional(box->id) : std::nullopt))
        act();
    return true;
}

void MindmapNodeLayer::drawBeginBadge(GtkSnapshot* snapshot) {
    const auto badge = beginBadgeRect();
    if (!badge) return;
    updateRippleTicking();  // the badge fades in on frames of its own
    const auto box = hoverBox();
    const double d = badge->width, r = d / 2, k = box->scale;
    const double cx = badge->x + r, cy = badge->y + r;
    // The shadow reaches 2 * k below the disc at most, which the margin of 3 * k covers.
    const graphene_rect_t area = grectOf(badge->grown(3 * k));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &area);
    // Everything is drawn at full strength into a group that is painted once with the fade's
    // alpha. Fading each shape by itself would let the shadow show through the disc.
    cairo_push_group(cr);
    // A soft shadow, the white disc, and the plus in the box's colour.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
    cairo_arc(cr, cx, cy + 0.5 * k, r + 1.5 * k, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.13);
    cairo_arc(cr, cx, cy + 0.5 * k, r + 0.5 * k, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    const RgbaColor& c = box->color;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, 1);
    cairo_set_line_width(cr, 0.16 * d);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Each arm is a quarter of the disc long, so the plus spans half of it, plus the round caps.
    const double arm = 0.25 * d;
    cairo_move_to(cr, cx - arm, cy);
    cairo_line_to(cr, cx + arm, cy);
    cairo_move_to(cr, cx, cy - arm);
    cairo_line_to(cr, cx, cy + arm);
    cairo_stroke(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, badgeOpacity());
    cairo_destroy(cr);
}

}  // namespace ombrel::views
