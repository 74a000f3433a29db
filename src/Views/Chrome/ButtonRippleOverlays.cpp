/*
 * Paints short-lived attention effects over the download and chat buttons, on a widget that takes
 * no clicks and asks for no space. An update turns the inputs into a list of wanted effects and
 * reconciles it with the running ones; the frame clock then stamps their start and removal times
 * and retires them; the snapshot paints from those stamps. An effect is not painted until a tick
 * has stamped it. The clock callback runs only while some effect is unfinished, so any change to
 * the list must be followed by a check of whether it is needed.
 */
#include "Views/Chrome/ButtonRippleOverlays.h"

#include "Platform/PaletteRotation.h"

#include <gdkmm/frameclock.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace ombrel {

using chrome::ChromeRect;
namespace attention = chrome::attention;

namespace {

// Channels run from 0 to 1, as cairo expects.
struct Rgb {
    double r, g, b;
};
constexpr Rgb kBrand{76.0 / 255.0, 140.0 / 255.0, 43.0 / 255.0};
// The desktop's named accent colours: purple, blue, cyan, mint, yellow, orange, pink.
constexpr Rgb kPurple{175 / 255.0, 82 / 255.0, 222 / 255.0};
constexpr Rgb kBlue{0 / 255.0, 122 / 255.0, 255 / 255.0};
constexpr Rgb kCyan{50 / 255.0, 173 / 255.0, 230 / 255.0};
constexpr Rgb kMint{0 / 255.0, 199 / 255.0, 190 / 255.0};
constexpr Rgb kYellow{255 / 255.0, 204 / 255.0, 0 / 255.0};
constexpr Rgb kOrange{255 / 255.0, 149 / 255.0, 0 / 255.0};
constexpr Rgb kPink{255 / 255.0, 45 / 255.0, 85 / 255.0};
// Purple stands at both ends so that the gradient closes into a circle without a seam. Eight stops
// make seven spans.
constexpr std::array<Rgb, 8> kHaloStops{kPurple, kBlue, kCyan, kMint, kYellow, kOrange, kPink, kPurple};

// Blends between the two stops nearest to a position from 0 to 1. For 0.5 the scaled position is
// 3.5, so the result lies halfway between stop 3, mint, and stop 4, yellow.
Rgb haloColour(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0) * (kHaloStops.size() - 1);
    // At exactly 1 the scaled position is 7. Capping the index at 6 keeps the next stop in range,
    // and the blend of 1 then gives the last colour.
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(fraction), kHaloStops.size() - 2);
    const double t = fraction - i;
    const auto& a = kHaloStops[i];
    const auto& b = kHaloStops[i + 1];
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void roundedPath(cairo_t* cr, const ChromeRect& r, double radius) {
    radius = attention::clampedCornerRadius(radius, r.width, r.height);
    const double pi = std::numbers::pi;
    // Starts afresh, so that no line is drawn from an earlier current point. Cairo adds the
    // straight sides itself by joining the end of each arc to the start of the next.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -pi / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, pi / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, pi / 2, pi);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

GskRoundedRect rounded(const ChromeRect& r, double radius) {
    GskRoundedRect out;
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(r.x), static_cast<float>(r.y),
                                                      static_cast<float>(r.width), static_cast<float>(r.height));
    const float corner = static_cast<float>(attention::clampedCornerRadius(radius, r.width, r.height));
    const graphene_size_t c = GRAPHENE_SIZE_INIT(corner, corner);
    gsk_rounded_rect_init(&out, &bounds, &c, &c, &c, &c);
    return out;
}

// A button without a size yet has no place to draw around; update leaves out effects for such a
// frame.
bool isUnmeasured(const ChromeRect& r) { return r.width <= 0 || r.height <= 0; }

/// A conic gradient round (cx, cy), turned by `sweepDegrees`, as a cairo mesh: thin
/// sectors each shading from one stop colour to the next.
cairo_pattern_t* conicGradient(double cx, double cy, double radius, double sweepDegrees) {
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    // Eight sectors for each of the seven colour spans, so every stop falls on a sector edge:
    // sector 8 begins at 8/56, which is exactly stop 1.
    constexpr int kSectors = 56;
    const double turn = sweepDegrees * std::numbers::pi / 180.0;
    for (int i = 0; i < kSectors; ++i) {
        const double f0 = static_cast<double>(i) / kSectors, f1 = static_cast<double>(i + 1) / kSectors;
        const double a0 = turn + f0 * 2 * std::numbers::pi, a1 = turn + f1 * 2 * std::numbers::pi;
        const auto c0 = haloColour(f0), c1 = haloColour(f1);
        cairo_mesh_pattern_begin_patch(mesh);
        // The patch is a triangle whose centre point counts as two corners, 0 and 3. Corners 0 and
        // 1 share one colour and 2 and 3 the next, so the colour stays the same along a radius and
        // changes only with the angle.
        cairo_mesh_pattern_move_to(mesh, cx, cy);
        cairo_mesh_pattern_line_to(mesh, cx + radius * std::cos(a0), cy + radius * std::sin(a0));
        cairo_mesh_pattern_line_to(mesh, cx + radius * std::cos(a1), cy + radius * std::sin(a1));
        cairo_mesh_pattern_line_to(mesh, cx, cy);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 0, c0.r, c0.g, c0.b);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 1, c0.r, c0.g, c0.b);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 2, c1.r, c1.g, c1.b);
        cairo_mesh_pattern_set_corner_color_rgb(mesh, 3, c1.r, c1.g, c1.b);
        cairo_mesh_pattern_end_patch(mesh);
    }
    // The caller owns the pattern and has to destroy it.
    return mesh;
}

/// The colour of a hue (a full turn past 1), saturation and brightness.
Rgb hsv(double hue, double saturation, double brightness) {
    // fmod keeps the sign, so a negative hue needs one more turn: 1.25 becomes 0.25, and -0.25
    // becomes 0.75.
    double h = std::fmod(hue, 1.0);
    if (h < 0) h += 1.0;
    const auto colour = PaletteRotation::hsvToRgb(h, saturation, brightness);
    return {colour.red, colour.green, colour.blue};
}

double randomIn(double lo, double hi) {
    static std::mt19937 generator{std::random_device{}()};
    // The distribution leaves out its upper bound. Moving that bound to the next representable
    // number lets hi itself be drawn.
    return std::uniform_real_distribution<double>(lo, std::nextafter(hi, hi + 1.0))(generator);
}

}  // namespace

ButtonRippleOverlays::ButtonRippleOverlays() {
    set_can_target(false);
    set_can_focus(false);
    set_hexpand(true);
    set_vexpand(true);
    add_css_class("ombrel-button-ripples");
}

ButtonRippleOverlays::~ButtonRippleOverlays() {
    // The callback captures this widget, so it must not outlive it. Zero means that none is
    // registered.
    if (tick_) remove_tick_callback(tick_);
}

// Reconciles the running effects with the inputs. The tick number is an effect's identity: while
// it stays the same the effect keeps its clock, and when it changes, say from 4 to 5, the old
// effect is dropped and a new one starts from the beginning. Calling this repeatedly with the same
// inputs restarts nothing.
void ButtonRippleOverlays::update(const ButtonRippleInputs& in) {
    std::vector<ShownEffect> wanted;
    if (in.showDownloadRipple && !isUnmeasured(in.downloadButtonFrame)) {
        wanted.push_back({EffectKind::rings, false, in.downloadAnimTick, in.downloadButtonFrame});
        // Added after the rings because effects are painted in list order, which puts the splash
        // on top.
        wanted.push_back({EffectKind::landingSplash, false, in.downloadAnimTick, in.downloadButtonFrame});
    }
    if (in.showChatRipple && !isUnmeasured(in.chatButtonFrame)) {
        wanted.push_back({EffectKind::rings, true, in.chatAnimTick, in.chatButtonFrame});
        wanted.push_back({EffectKind::landingSplash, true, in.chatAnimTick, in.chatButtonFrame});
    }
    if (in.showChatHalo && !isUnmeasured(in.chatButtonFrame))
        wanted.push_back({EffectKind::halo, true, in.chatHaloTick, in.chatButtonFrame});

    // A slot is one kind of effect on one button; the identity is compared separately.
    const auto sameSlot = [](const ShownEffect& a, const ShownEffect& b) {
        return a.kind == b.kind && a.onChat == b.onChat;
    };
    std::vector<Effect> next;
    for (auto& effect : effects_) {
        const auto it = std::find_if(wanted.begin(), wanted.end(),
                                     [&](const ShownEffect& w) { return sameSlot(w, effect.shown); });
        // A halo that is already fading is not revived, even with the same identity. It is dropped
        // here and the second loop starts a fresh one.
        if (it != wanted.end() && it->identity == effect.shown.identity && !effect.removing) {
            effect.shown.frame = it->frame;  // the button moved: the effect follows it
            next.push_back(std::move(effect));
        } else if (effect.shown.kind == EffectKind::halo && it == wanted.end()) {
            // Taken away: the halo fades out.
            if (!effect.removing) effect.removing = true;
            next.push_back(std::move(effect));
        }
        // Anything else ends at once (a new identity replaces it).
    }
    for (const auto& w : wanted) {
        const bool present = std::any_of(next.begin(), next.end(), [&](const Effect& e) {
            return !e.removing && sameSlot(e.shown, w) && e.shown.identity == w.identity;
        });
        if (present) continue;
        // A fresh halo replaces one still fading.
        std::erase_if(next, [&](const Effect& e) { return sameSlot(e.shown, w); });
        Effect effect{w};
        // Made once per halo and kept with it, so the flicker follows one random pattern instead
        // of a new one for each frame.
        if (w.kind == EffectKind::halo) effect.flicker = std::make_shared<attention::HaloFlicker>(randomIn);
        next.push_back(std::move(effect));
    }
    effects_ = std::move(next);
    ensureTicking();
    // Needed even when nothing moves any more, so that effects just dropped are wiped from the
    // screen.
    queue_draw();
}

// Includes a halo that is still fading and effects that have not had their first tick; only
// finished splashes are left out.
std::vector<ButtonRippleOverlays::ShownEffect> ButtonRippleOverlays::shownEffects() const {
    std::vector<ShownEffect> out;
    for (const auto& effect : effects_)
        if (!effect.finished) out.push_back(effect.shown);
    return out;
}

void ButtonRippleOverlays::ensureTicking() {
    const bool moving = std::any_of(effects_.begin(), effects_.end(), [](const Effect& e) { return !e.finished; });
    // Checking the id keeps a second callback from being added when update is called during an
    // animation.
    if (moving && !tick_) {
        tick_ = add_tick_callback(
            [this](const Glib::RefPtr<Gdk::FrameClock>& clock) { return onTick(clock->get_frame_time()); });
    } else if (!moving && tick_) {
        remove_tick_callback(tick_);
        tick_ = 0;
    }
}

bool ButtonRippleOverlays::onTick(gint64 now) {
    now_ = now;
    for (auto& effect : effects_) {
        // Stamped at the first tick rather than in update, so the animation begins at zero however
        // long the first frame takes to arrive. Frame times are in microseconds, hence the
        // divisions by 1e6.
        if (!effect.startedAt) effect.startedAt = now;
        if (effect.removing && !effect.removedAt) effect.removedAt = now;
        const double elapsed = (now - *effect.startedAt) / 1e6;
        // A finished splash is marked but stays in the list. Update then still finds its identity
        // there and does not play it again at the next call.
        if (effect.shown.kind == EffectKind::landingSplash && elapsed >= attention::kLandingSplashEnd)
            effect.finished = true;
    }
    std::erase_if(effects_, [now](const Effect& e) {
        return e.removedAt && (now - *e.removedAt) / 1e6 >= attention::kHaloFadeOut;
    });
    // Also asked for on the last tick, so that the effect which has just ended disappears.
    queue_draw();
    const bool moving = std::any_of(effects_.begin(), effects_.end(), [](const Effect& e) { return !e.finished; });
    // Returning false makes GTK drop the callback, so the id is only cleared here. A stale id
    // would stop ensureTicking from ever starting the clock again.
    if (!moving) tick_ = 0;
    return moving;
}

void ButtonRippleOverlays::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                         int& naturalBaseline) const {
    // Asks for no space, so the layer never enlarges its parent; it gets its area by expanding. A
    // baseline of -1 means there is none.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void ButtonRippleOverlays::drawHalo(GtkSnapshot* snapshot, const Effect& effect, double elapsed, double fade) {
    const auto& f = effect.shown.frame;
    // The box is 4 larger than the button on every side: a 32 by 32 button gets a 40 by 40 halo.
    const double w = f.width + 8, h = f.height + 8, cx = f.midX(), cy = f.midY();
    const ChromeRect box{cx - w / 2, cy - h / 2, w, h};
    const double master = attention::haloMaster(elapsed) * fade;
    // Leaves before the first push, since each push below must be matched by a pop.
    if (master <= 0.0) return;
    gtk_snapshot_push_opacity(snapshot, master);

    // The white glow behind the ring, blurred, flickering.
    const double energy = effect.flicker ? effect.flicker->opacity(elapsed) : 0.5;
    gtk_snapshot_push_opacity(snapshot, energy);
    // The clip is pushed inside the blur, so the sharp rounded shape is what gets blurred. The
    // other way round, the clip would cut the soft edge off again. The pops run in reverse order.
    gtk_snapshot_push_blur(snapshot, 9);
    const ChromeRect glowBox{box.x - 2, box.y - 2, w + 4, h + 4};
    const auto glowShape = rounded(glowBox, 12);
    gtk_snapshot_push_rounded_clip(snapshot, &glowShape);
    const GdkRGBA white{1, 1, 1, 1};
    const graphene_rect_t glowBounds = GRAPHENE_RECT_INIT(static_cast<float>(glowBox.x), static_cast<float>(glowBox.y),
                                                          static_cast<float>(glowBox.width),
                                                          static_cast<float>(glowBox.height));
    gtk_snapshot_append_color(snapshot, &white, &glowBounds);
    gtk_snapshot_pop(snapshot);  // clip
    gtk_snapshot_pop(snapshot);  // blur
    gtk_snapshot_pop(snapshot);  // opacity

    // The two coloured shadows, swelling and shrinking: soft bands round the ring,
    // wider and fainter outwards.
    const auto shadows = attention::haloShadows(attention::haloGlow(elapsed));
    // Drawing outside the node's bounds is cut off, so they must hold the widest stroke. A stroke
    // reaches as far beyond the box as its spread, at most the band's radius, which leaves 4 to
    // spare for the cyan one.
    const double reach = shadows.cyanRadius + 4;
    const graphene_rect_t shadowBounds =
        GRAPHENE_RECT_INIT(static_cast<float>(box.x - reach), static_cast<float>(box.y - reach),
                           static_cast<float>(w + 2 * reach), static_cast<float>(h + 2 * reach));
    cairo_t* glow = gtk_snapshot_append_cairo(snapshot, &shadowBounds);
    const auto band = [&](const Rgb& colour, double opacity, double radius) {
        constexpr int kSteps = 8;
        // Draws from the widest and faintest stroke inwards, so that the colour builds up towards
        // the ring. With a radius of 8, the first stroke is 18.5 wide at a falloff of 0.125 and
        // the last is 4.5 wide at a falloff of 1.
        for (int i = kSteps; i >= 1; --i) {
            const double spread = radius * i / kSteps;
            const double falloff = 1.0 - static_cast<double>(i - 1) / kSteps;
            cairo_set_source_rgba(glow, colour.r, colour.g, colour.b, opacity * falloff * falloff / 3);
            cairo_set_line_width(glow, 2.5 + 2 * spread);
            roundedPath(glow, {box.x + 1.25, box.y + 1.25, w - 2.5, h - 2.5}, 12 - 1.25);
            cairo_stroke(glow);
        }
    };
    band(kPurple, shadows.purpleOpacity, shadows.purpleRadius);
    band(kCyan, shadows.cyanOpacity, shadows.cyanRadius);
    cairo_destroy(glow);

    // The ring: the turning gradient seen through a 2.5 band inside the box.
    const graphene_rect_t ringBounds = GRAPHENE_RECT_INIT(static_cast<float>(box.x - 2), static_cast<float>(box.y - 2),
                                                          static_cast<float>(w + 4), static_cast<float>(h + 4));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &ringBounds);
    // The corners lie at half the diagonal from the centre, so 0.85 of it covers the whole ring;
    // nothing is painted beyond the mesh.
    cairo_pattern_t* gradient = conicGradient(cx, cy, std::hypot(w, h) * 0.85, attention::haloSweep(elapsed));
    cairo_set_source(cr, gradient);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // The path runs 1.25 inside the box, half the line width, so the outer edge of the ring meets
    // the box. The corner radius shrinks by the same amount.
    roundedPath(cr, {box.x + 1.25, box.y + 1.25, w - 2.5, h - 2.5}, 12 - 1.25);
    cairo_stroke(cr);
    // The context holds its own reference to the pattern; this gives up the one received from
    // conicGradient.
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    gtk_snapshot_pop(snapshot);  // master opacity
}

void ButtonRippleOverlays::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* snap = snapshot->gobj();
    for (const auto& effect : effects_) {
        if (!effect.startedAt || effect.finished) continue;
        // Uses the time of the last tick, not the current time, so a redraw between two ticks
        // shows the same moment.
        const double elapsed = (now_ - *effect.startedAt) / 1e6;
        const auto& f = effect.shown.frame;
        switch (effect.shown.kind) {
        case EffectKind::halo: {
            // Stays at full strength until a tick has stamped the removal, and falls from there.
            const double fade = effect.removedAt ? attention::haloFadeOut((now_ - *effect.removedAt) / 1e6) : 1.0;
            drawHalo(snap, effect, elapsed, fade);
            break;
        }
        case EffectKind::rings: {
            const attention::SoundRipple ripple{f.width, f.height};
            // The rings run on a steady clock, as if they had always been turning.
            const auto rings = attention::soundRippleRings(ripple, f.midX(), f.midY(), now_ / 1e6);
            // Leaves a margin of 2 beyond the furthest ripple, because anything outside the bounds
            // is cut off.
            const double reach = ripple.maxRippleDistance + 2;
            const graphene_rect_t bounds =
                GRAPHENE_RECT_INIT(static_cast<float>(f.x - reach), static_cast<float>(f.y - reach),
                                   static_cast<float>(f.width + 2 * reach), static_cast<float>(f.height + 2 * reach));
            cairo_t* cr = gtk_snapshot_append_cairo(snap, &bounds);
            for (const auto& ring : rings) {
                cairo_set_source_rgba(cr, kBrand.r, kBrand.g, kBrand.b, ring.opacity);
                cairo_set_line_width(cr, ring.lineWidth);
                roundedPath(cr, ring.rect, ring.cornerRadius);
                cairo_stroke(cr);
            }
            cairo_destroy(cr);
            break;
        }
        case EffectKind::landingSplash: {
            // The size comes from the longer side, so the circles suit a button that is not
            // square: 32 by 28 gives 38.
            const auto rings = attention::downloadLandingRings(std::max(f.width, f.height) + 6, elapsed);
            // Ring 1 lowest, ring 3 on top; a ring not yet (or no longer) seen is not drawn.
            for (const auto& ring : rings) {
                const double radius = ring.diameter / 2;
                if (ring.opacity <= 0 || radius <= 0) continue;
                // Half the line lies outside the radius, and 1 more leaves room for the smoothed
                // edge. A radius of 20 with a line of 4 gives 23, an area 46 wide.
                const double reach = radius + ring.lineWidth / 2 + 1;
                const graphene_rect_t bounds =
                    GRAPHENE_RECT_INIT(static_cast<float>(f.midX() - reach), static_cast<float>(f.midY() - reach),
                                       static_cast<float>(2 * reach), static_cast<float>(2 * reach));
                cairo_t* cr = gtk_snapshot_append_cairo(snap, &bounds);
                const auto colour = hsv(ring.hue, ring.saturation, ring.brightness);
                cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, ring.opacity);
                cairo_set_line_width(cr, ring.lineWidth);
                cairo_set_miter_limit(cr, 10);
                cairo_arc(cr, f.midX(), f.midY(), radius, 0, 2 * std::numbers::pi);
                cairo_stroke(cr);
                cairo_destroy(cr);
            }
            break;
        }
        }
    }
}

}  // namespace ombrel
