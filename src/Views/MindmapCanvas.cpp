/*
 * Shows the mind map as a GTK overlay: a surface paints the frames, with corner buttons, the
 * accessible tree and a picker above it. Pointer handlers hit-test against the last drawn frame
 * and pass the result to the state or the node layer. The state signals when a redraw is needed,
 * and the surface's snapshot then runs the geometry pass, stores its frame and paints from it.
 * While the state reports an animation, one tick callback keeps queueing draws. Idle callbacks,
 * signal connections, the tick and the controllers all hold the canvas, so its destructor detaches
 * them first.
 */
#include "Views/MindmapCanvas.h"
#include "Views/ContextMenuPlacement.h"

#include <gdkmm/frameclock.h>
#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturezoom.h>
#include <gtkmm/snapshot.h>

#include <cmath>
#include <ctime>
#include <span>

#include "App/Canvas/MindmapCanvasModel.h"
#include "App/Canvas/MiniClock.h"
#include "Views/MindmapAccessibleLayer.h"
#include "Views/Nodes/MindmapNodeLayer.h"

namespace ombrel {

namespace {

// A press that moves less than this stays a click; from here on it pans the map.
constexpr double kDragThreshold = 10.0;
constexpr double kDiscreteWheelDelta = 4.0;

GdkRGBA rgba(double r, double g, double b, double a) {
    return GdkRGBA{static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)};
}

graphene_rect_t grect(double x, double y, double w, double h) {
    graphene_rect_t r;
    graphene_rect_init(&r, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
    return r;
}

/// HSB (0…1 each, hue wrapping) to RGB.
RgbaColor hsb(double h, double s, double v) {
    // Keeps the fraction only, so 1.15 becomes 0.15; the rings below rely on this when they add to
    // a hue. For h 0.5, s 0.7, v 0.9 the sector is 3 with f 0, giving p 0.27 and q 0.9, and so the
    // colour (0.27, 0.9, 0.9).
    h = h - std::floor(h);
    const double i = std::floor(h * 6), f = h * 6 - i;
    const double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch (static_cast<int>(i) % 6) {
        case 0: return RgbaColor::rgb(v, t, p);
        case 1: return RgbaColor::rgb(q, v, p);
        case 2: return RgbaColor::rgb(p, v, t);
        case 3: return RgbaColor::rgb(p, q, v);
        case 4: return RgbaColor::rgb(t, p, v);
        default: return RgbaColor::rgb(v, p, q);
    }
}

}  // namespace

/// The drawing surface: draws the frame the state computes.
class MindmapCanvas::Surface : public Gtk::Widget {
public:
    explicit Surface(MindmapCanvas& owner) : owner_(owner) {
        set_hexpand(true);
        set_vexpand(true);
        set_focusable(true);
    }
    // Both are plain C references held by this surface, and both stay null if nothing was ever
    // drawn.
    ~Surface() override {
        if (texture_) gsk_render_node_unref(texture_);
        if (paperTile_) g_object_unref(paperTile_);
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minBaseline,
                       int& natBaseline) const override {
        // A zero minimum lets the window shrink freely; the natural size is only a starting wish,
        // the same in both directions.
        minimum = 0;
        natural = 400;
        minBaseline = natBaseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        // GTK allocates before it takes a snapshot, so the state knows the new size by the time
        // the geometry pass needs it.
        owner_.state_->setCanvasSize({static_cast<double>(width), static_cast<double>(height)});
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    /// The paper's dotted background, for the whole canvas.
    GskRenderNode* textureNode(int width, int height);
    // Returns the cached tile, which the surface goes on owning: the caller must not release it.
    GdkTexture* paperTile(int scale);
    void drawCentreCluster(GtkSnapshot* s, const CanvasFrame& frame);
    void drawMiniClock(GtkSnapshot* s, Point centre, double size, const Date& date);

    MindmapCanvas& owner_;
    GskRenderNode* texture_ = nullptr;
    // What the cached node was built for. The starting values match no real size or scale.
    int textureWidth_ = -1, textureHeight_ = -1, textureScale_ = 0;
    static constexpr int kPaperPeriodX = 8, kPaperPeriodY = 16;
    GdkTexture* paperTile_ = nullptr;
    int paperTileScale_ = 0;
    Glib::RefPtr<Pango::Layout> beginLabel_;
    double beginLabelPx_ = 0;
};

// Both ranges include their last index. Odd rows shift by half a cell, so row 1, column 2 has its
// dot centred on (20, 8).
void MindmapCanvas::drawPaperDots(cairo_t* cr, int firstRow, int lastRow, int firstColumn, int lastColumn) {
    auto dot = [cr](double x, double y, double r, double g, double b, double a) {
        cairo_set_source_rgba(cr, r, g, b, a);
        cairo_arc(cr, x + 1.2, y + 1.2, 1.2, 0, 2 * M_PI);
        cairo_fill(cr);
    };
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = firstColumn; c <= lastColumn; ++c) {
            // Taking off 1.2 cancels the radius that the helper adds, which puts the centre on the
            // grid point. For row -1 the remainder is -1, which is not zero and so still counts as
            // odd.
            const double x = c * 8 + ((r % 2) ? 4 : 0) - 1.2, y = r * 8 - 1.2;
            // A faint dark disc up and left, a light one down and right, then a grey one over
            // both; the order gives the dot its relief.
            dot(x - 0.6, y - 0.6, 0, 0, 0, 0.03);
            dot(x + 0.5, y + 0.5, 1, 1, 1, 0.08);
            dot(x, y, 0.5, 0.5, 0.5, 0.04);
        }
}

GdkTexture* MindmapCanvas::Surface::paperTile(int scale) {
    if (paperTile_ && paperTileScale_ == scale) return paperTile_;
    // The scale changed, for example on a move to another monitor. A render node that still uses
    // the old texture holds its own reference.
    if (paperTile_) g_object_unref(paperTile_);
    // One period of the dots: a cell is 8 points, odd rows are offset by half a cell.
    const int width = kPaperPeriodX * scale, height = kPaperPeriodY * scale;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // Drawing goes on in points while the image is in device pixels: at scale 2 the 8 by 16 point
    // tile is 16 by 32 pixels. The call below covers rows -1 to 2 and columns -1 to 1, one step
    // beyond the tile on each side.
    cairo_scale(cr, scale, scale);
    // The tile holds the parts of its neighbours' dots that fall inside it, so the
    // tiles meet seamlessly.
    drawPaperDots(cr, -1, kPaperPeriodY / 8, -1, kPaperPeriodX / 8);
    cairo_destroy(cr);
    // Cairo must finish pending drawing before its pixels are read directly.
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // This copies the pixels, so the Cairo surface can go straight away. The stride is passed
    // along with them because Cairo may pad its rows.
    GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(surface), static_cast<gsize>(stride) * height);
    cairo_surface_destroy(surface);
    paperTile_ = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes, static_cast<gsize>(stride));
    g_bytes_unref(bytes);
    paperTileScale_ = scale;
    return paperTile_;
}

// Rebuilds the background only when the size or the scale changes, so panning and zooming reuse
// one node. The cache keeps the reference, and appending the node to a snapshot takes another.
GskRenderNode* MindmapCanvas::Surface::textureNode(int width, int height) {
    const int scale = std::max(1, get_scale_factor());
    if (texture_ && width == textureWidth_ && height == textureHeight_ && scale == textureScale_) return texture_;
    if (texture_) gsk_render_node_unref(texture_);
    textureWidth_ = width;
    textureHeight_ = height;
    textureScale_ = scale;
    // One small tile repeated: both renderers fill the canvas from it without drawing a dot,
    // and no node is larger than the tile, however large the window.
    GtkSnapshot* s = gtk_snapshot_new();
    const graphene_rect_t all = grect(0, 0, width, height), tile = grect(0, 0, kPaperPeriodX, kPaperPeriodY);
    // What is appended before the matching pop is drawn once as the tile and repeated over the
    // whole area.
    gtk_snapshot_push_repeat(s, &all, &tile);
    gtk_snapshot_append_texture(s, paperTile(scale), &tile);
    gtk_snapshot_pop(s);
    texture_ = gtk_snapshot_free_to_node(s);
    if (!texture_) texture_ = gsk_container_node_new(nullptr, 0);  // an empty window
    return texture_;
}

// Paints in node space, under the transform that snapshot_vfunc has set, so the positions come
// from the frame and the lengths are multiplied by its render scale.
void MindmapCanvas::Surface::drawCentreCluster(GtkSnapshot* s, const CanvasFrame& frame) {
    const MindmapCanvasState& state = *owner_.state_;
    const double sc = frame.renderScale;
    const Point c = frame.beginCenter;
    // Six ripple rings, then the button.
    const auto out = state.ripple(), in = state.reverseRipple();
    struct Ring {
        double hue, sat, bright, width, scale, opacity;
    };
    // Three rings follow the outward ripple and three the reverse one, each set stepping down in
    // size and width. With an outward scale of 2 the radii are 80, 60 and 40 times the render
    // scale.
    const Ring rings[6] = {
        {out.hue, 0.7, 0.9, 4, out.scale, out.opacity},
        {out.hue + 0.15, 0.6, 0.85, 3, out.scale * 0.75, out.opacity * 1.1},
        {out.hue + 0.3, 0.5, 0.8, 2, out.scale * 0.5, out.opacity * 1.2},
        {in.hue, 0.7, 0.9, 4, in.scale, in.opacity},
        {in.hue + 0.15, 0.6, 0.85, 3, in.scale * 0.75, in.opacity * 1.1},
        {in.hue + 0.3, 0.5, 0.8, 2, in.scale * 0.5, in.opacity * 1.2},
    };
    // The Cairo area below spans the whole canvas, so it is created only if at least one ring
    // would show.
    bool anyRing = false;
    for (const Ring& r : rings) anyRing = anyRing || (r.opacity > 0.001 && r.scale > 0);
    owner_.drewInwardRings_ = in.opacity > 0.001 && in.scale > 0;
    if (anyRing) {
        // The area has to be given in node space, so the canvas corners are mapped back through
        // the current frame, which snapshot_vfunc stored before calling here. Minimum and absolute
        // value give a proper rectangle whichever corner comes first.
        const Point a = owner_.toNodeSpace({0, 0}), b = owner_.toNodeSpace({frame.canvasSize.width, frame.canvasSize.height});
        const graphene_rect_t all = grect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
        cairo_t* cr = gtk_snapshot_append_cairo(s, &all);
        for (const Ring& r : rings) {
            if (r.opacity <= 0.001 || r.scale <= 0) continue;
            const RgbaColor col = hsb(r.hue, r.sat, r.bright);
            // The factors above can push the opacity past 1: 0.9 times 1.2 is 1.08.
            cairo_set_source_rgba(cr, col.red, col.green, col.blue, std::min(1.0, r.opacity));
            cairo_set_line_width(cr, r.width * sc * r.scale);
            cairo_arc(cr, c.x, c.y, 40 * sc * r.scale, 0, 2 * M_PI);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
    }
    const bool pressed = state.isBeginPressed();
    // A pressed button shrinks from 80 to 76 units and sinks by 2, and its shadow tightens with
    // it. Face, clock and label are all placed by the lowered centre, so they move together.
    const double d = 80 * sc * (pressed ? 0.95 : 1.0);
    const double cy = c.y + (pressed ? 2 * sc : 0);
    const graphene_rect_t shadowRect = grect(c.x - d / 2, cy - d / 2, d, d);
    GskRoundedRect disc;
    // A corner radius of half the side turns the square into a circle.
    gsk_rounded_rect_init_from_rect(&disc, &shadowRect, static_cast<float>(d / 2));
    const GdkRGBA shadow = rgba(0, 0, 0, pressed ? 0.1 : 0.2);
    gtk_snapshot_append_outset_shadow(s, &disc, &shadow, 0, static_cast<float>((pressed ? 1 : 2) * sc), 0,
                                      static_cast<float>((pressed ? 4 : 10) * sc));
    gtk_snapshot_push_rounded_clip(s, &disc);
    const GdkRGBA face = rgba(0.98, 0.98, 0.97, 1);
    gtk_snapshot_append_color(s, &face, &shadowRect);
    gtk_snapshot_pop(s);
    // The clock takes the place of the word only while a past or other chosen date is viewed and
    // no new topic is being probed. The recorded label is cleared then, since no word is on the
    // button.
    if (!state.isNewTopicProbing() && !state.isViewingPresent() && state.viewingDate()) {
        drawMiniClock(s, {c.x, cy}, 36 * sc, *state.viewingDate());
        owner_.shownBeginLabel_.clear();
        return;
    }
    const std::string text = state.beginLabel();
    owner_.shownBeginLabel_ = text;
    // A longer word is set smaller to keep within the button.
    const double fontPx = (text.size() > 6 ? 12 : 16) * sc;
    // Laying out text is costly, so the layout is kept until the word or its size changes. The
    // size includes the render scale, so a zoom that changes the scale rebuilds it.
    if (!beginLabel_ || beginLabelPx_ != fontPx || beginLabel_->get_text() != Glib::ustring(text)) {
        beginLabel_ = create_pango_layout(text);
        Pango::FontDescription font;
        font.set_family("Sans");
        font.set_weight(Pango::Weight::SEMIBOLD);
        // The lower bound keeps the font size positive at extreme zoom. Pango takes absolute sizes
        // in units of 1/PANGO_SCALE.
        font.set_absolute_size(std::max(1.0, fontPx) * PANGO_SCALE);
        beginLabel_->set_font_description(font);
        beginLabelPx_ = fontPx;
    }
    int lw = 0, lh = 0;
    beginLabel_->get_pixel_size(lw, lh);
    gtk_snapshot_save(s);
    graphene_point_t at;
    graphene_point_init(&at, static_cast<float>(c.x - lw / 2.0), static_cast<float>(cy - lh / 2.0));
    gtk_snapshot_translate(s, &at);
    const GdkRGBA ink = rgba(0.1, 0.1, 0.12, 1);
    gtk_snapshot_append_layout(s, beginLabel_->gobj(), &ink);
    gtk_snapshot_restore(s);
}

// Every length is a fraction of the size, and the origin moves to the clock's centre so that the
// hands can simply be rotated about it.
void MindmapCanvas::Surface::drawMiniClock(GtkSnapshot* s, Point centre, double size, const Date& date) {
    const graphene_rect_t area = grect(centre.x - size / 2, centre.y - size / 2, size, size);
    cairo_t* cr = gtk_snapshot_append_cairo(s, &area);
    cairo_translate(cr, centre.x, centre.y);
    const double ink = 0.1;
    cairo_set_source_rgba(cr, ink, ink, ink, 0.3);
    cairo_set_line_width(cr, 0.04 * size);
    // The radius gives up half the line width, so the rim stays inside the area: at size 36 it is
    // 17.28 with a line of 1.44.
    cairo_arc(cr, 0, 0, size / 2 - 0.02 * size, 0, 2 * M_PI);
    cairo_stroke(cr);
    // Draws an upright bar whose middle lies `lift` above the centre, then turned clockwise, so 90
    // degrees points at three o'clock. At size 36 the hour hand reaches 9.36 above the centre and
    // 0.72 below it. Saving and restoring keeps one bar's rotation out of the next.
    auto bar = [&](double degrees, double width, double length, double lift, double alpha) {
        cairo_save(cr);
        cairo_rotate(cr, degrees * M_PI / 180.0);
        cairo_set_source_rgba(cr, ink, ink, ink, alpha);
        cairo_rectangle(cr, -width / 2, -lift - length / 2, width, length);
        cairo_fill(cr);
        cairo_restore(cr);
    };
    for (double tick : {0.0, 90.0, 180.0, 270.0}) bar(tick, 0.04 * size, 0.08 * size, 0.42 * size, 0.4);
    bar(MiniClock::hourAngle(date), 0.06 * size, 0.28 * size, 0.12 * size, 1.0);
    bar(MiniClock::minuteAngle(date), 0.04 * size, 0.38 * size, 0.17 * size, 1.0);
    cairo_set_source_rgba(cr, ink, ink, ink, 1.0);
    cairo_arc(cr, 0, 0, 0.05 * size, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
}

namespace {

// Counts only the time this thread spent running, so waiting or being scheduled out does not add
// to it, unlike the steady clock used beside it.
std::chrono::nanoseconds threadCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

void MindmapCanvas::Surface::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const auto started = std::chrono::steady_clock::now();
    const auto cpuStarted = threadCpuTime();
    GtkSnapshot* s = snapshot->gobj();
    const int width = get_width(), height = get_height();
    const graphene_rect_t bounds = grect(0, 0, width, height);
    const GdkRGBA background = rgba(0.957, 0.945, 0.918, 1);
    gtk_snapshot_append_color(s, &background, &bounds);
    // Appended before the map's transform is set, so the paper stays still while the map pans and
    // zooms over it.
    gtk_snapshot_append_node(s, textureNode(width, height));

    const auto passStarted = std::chrono::steady_clock::now();
    // Kept on the owner because hit tests, node-space conversion and the accessible items all read
    // it until the next draw. Input is thereby judged against what is on screen.
    owner_.lastFrame_ = owner_.state_->geometryPass();
    const auto passEnded = std::chrono::steady_clock::now();
    const CanvasFrame& frame = owner_.lastFrame_;
    gtk_snapshot_push_clip(s, &bounds);
    gtk_snapshot_save(s);
    // The container transform (a frozen render scaled about the centre), then the pan.
    const double cx = frame.canvasSize.width / 2, cy = frame.canvasSize.height / 2;
    graphene_point_t p;
    if (frame.containerScaleRatio == 1.0) {
        // Unscaled, the map moves in whole device pixels: pictures of its pieces are then
        // copied pixel for pixel.
        const double pixels = std::max(1, get_scale_factor());
        const double dx = frame.containerOffset.width + frame.renderOffset.width;
        const double dy = frame.containerOffset.height + frame.renderOffset.height;
        // Rounds to the device grid: at a scale factor of 2, an offset of 10.3 becomes 20.6
        // pixels, rounds to 21 and is applied as 10.5.
        graphene_point_init(&p, static_cast<float>(std::round(dx * pixels) / pixels),
                            static_cast<float>(std::round(dy * pixels) / pixels));
        gtk_snapshot_translate(s, &p);
    } else {
        // The transforms apply to a point in reverse order: shift by the render offset and minus
        // the centre, scale, then move back to the centre plus the container offset. With ratio 2,
        // centre 400 and no offsets, x 450 lands on 500, while the centre stays put.
        graphene_point_init(&p, static_cast<float>(cx + frame.containerOffset.width),
                            static_cast<float>(cy + frame.containerOffset.height));
        gtk_snapshot_translate(s, &p);
        gtk_snapshot_scale(s, static_cast<float>(frame.containerScaleRatio),
                           static_cast<float>(frame.containerScaleRatio));
        graphene_point_init(&p, static_cast<float>(-cx + frame.renderOffset.width),
                            static_cast<float>(-cy + frame.renderOffset.height));
        gtk_snapshot_translate(s, &p);
    }

    owner_.nodes_->draw(s, frame);
    // Painted after the nodes, so the Begin button and its rings lie on top of them.
    drawCentreCluster(s, frame);
    gtk_snapshot_restore(s);
    gtk_snapshot_pop(s);
    // An animation that is running by now gets its tick callback here, even if no redraw signal
    // announced it.
    owner_.ensureTicking();
    // The layer is built late in the canvas's constructor, hence the check. It only restarts its
    // timer here, since widgets must not be changed during a snapshot.
    if (owner_.accessible_) owner_.accessible_->frameDrawn();
    FrameStatistics& statistics = owner_.frameStatistics_;
    ++statistics.framesDrawn;
    statistics.lastNodesDrawn = frame.items.size();
    statistics.lastGeometryPass = passEnded - passStarted;
    statistics.lastSnapshot = std::chrono::steady_clock::now() - started;
    statistics.lastSnapshotCpu = threadCpuTime() - cpuStarted;
}

// The order matters: the state lives inside the model, the node layer needs the surface and the
// state, and the accessible layer names the corner buttons and calls into the canvas. Overlays
// added later lie higher, so the picker covers both the buttons and the accessible tree.
MindmapCanvas::MindmapCanvas(MindmapGraph& graph, SettingsManager* settings, PersistentPositionStore* store)
    : model_(std::make_unique<MindmapCanvasModel>(graph, settings, store)), state_(&model_->state()) {
    surface_ = std::make_unique<Surface>(*this);
    set_child(*surface_);
    nodes_ = std::make_unique<views::MindmapNodeLayer>(graph, *state_, *surface_, settings);
    add_css_class("ombrel-canvas");

    auto setup = [](Gtk::Button& b, const char* icon) {
        b.set_icon_name(icon);
        b.set_size_request(36, 36);
        b.add_css_class("circular");
        // Clicking a corner button leaves the keyboard focus where it was.
        b.set_focus_on_click(false);
    };
    setup(reset_, "view-refresh-symbolic");
    setup(zoomIn_, "zoom-in-symbolic");
    setup(zoomOut_, "zoom-out-symbolic");
    reset_.set_tooltip_text("Return to the current item (or recentre the map)");
    reset_.signal_clicked().connect([this] { state_->resetOrRefocusView(); });
    zoomIn_.signal_clicked().connect([this] { state_->zoomIn(); });
    zoomOut_.signal_clicked().connect([this] { state_->zoomOut(); });
    controls_.set_spacing(8);
    controls_.set_margin(16);
    controls_.set_halign(Gtk::Align::END);
    controls_.set_valign(Gtk::Align::END);
    controls_.append(reset_);
    controls_.append(zoomIn_);
    controls_.append(zoomOut_);
    add_overlay(controls_);
    accessible_ = std::make_unique<views::MindmapAccessibleLayer>(*this);

    connections_.push_back(state_->needsRedraw().connect([this] { onRedrawNeeded(); }));
    installGestures();
    installMenu();

    picker_.set_visible(false);
    add_overlay(picker_);
    picker_.onChoose = [this](const Uuid& id) { state_->choosePickerRow(id); };
    picker_.onDismiss = [this] { state_->dismissPicker(); };
    picker_.onSearchChanged = [this] { refreshPicker(); };
    connections_.push_back(model_->pickerChanged().connect([this] { refreshPicker(); }));
}

int MindmapCanvas::layoutEngineRuns() const { return model_->layoutEngineRuns(); }

bool MindmapCanvas::isLayingOut() const { return model_->isLayingOut(); }

// Runs when the search text changes and when the model says the picker changed. The state decides
// from the text whether there is a picker at all; no value hides it.
void MindmapCanvas::refreshPicker() {
    const auto picker = state_->picker(picker_.searchText());
    picker_.set_visible(picker.has_value());
    if (picker) picker_.show(*picker);
}

// Detaches what could still call into the canvas before any member is destroyed. The surface must
// still be alive for this, as the tick callback and the controllers are removed from it.
MindmapCanvas::~MindmapCanvas() {
    menuPopup_.disconnect();
    dragSettled_.disconnect();
    for (auto& c : connections_) c.disconnect();
    if (tickId_) surface_->remove_tick_callback(tickId_);
    // The surface's event handlers call into this canvas; the toolkit may still deliver
    // an event (the pointer leaving as the window is unmapped) after it has gone.
    for (auto& controller : controllers_) surface_->remove_controller(controller);
    // The popover was attached by hand with set_parent, so it has to be detached by hand before
    // the surface goes.
    menu_.unparent();
}

void MindmapCanvas::onRedrawNeeded() {
    surface_->queue_draw();
    ensureTicking();
}

// A nonzero id means a callback is already installed, so repeated calls do not stack up.
void MindmapCanvas::ensureTicking() {
    if (tickId_ || !state_->isAnimatingAnything()) return;
    tickId_ = surface_->add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        // Queued before the check, so one more frame is drawn after the animation ends and shows
        // its final state.
        surface_->queue_draw();
        if (state_->isAnimatingAnything()) return true;
        // Returning false removes the callback. Without this reset the guard above would stop any
        // later animation from ticking.
        tickId_ = 0;
        return false;
    });
}

Point MindmapCanvas::toNodeSpace(Point w) const { return lastFrame_.toNodeSpace(w); }

// Looks through the last frame's items and gives the rectangle in widget coordinates, or nothing
// for a node that frame does not hold.
std::optional<CanvasRect> MindmapCanvas::drawnRect(const Uuid& id) const {
    for (const auto& item : lastFrame_.items)
        if (item.id == id) return lastFrame_.widgetRect(item);
    return std::nullopt;
}

CanvasRect MindmapCanvas::drawnRect(const CanvasNodeItem& item) const { return lastFrame_.widgetRect(item); }

CanvasRect MindmapCanvas::beginRect() const { return lastFrame_.beginWidgetRect(); }

// Each controller goes on the surface and also into controllers_, which the destructor uses to
// take it off again.
void MindmapCanvas::installGestures() {
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    // Acts on release, when it is known whether the press became a drag.
    click->signal_released().connect([this](int presses, double x, double y) {
        if (dragging_) return;
        const auto [hit, id] = lastFrame_.hitTest({x, y});
        // The close button and the badge get the first chance at a single click, ahead of whatever
        // the hit test found. On later presses of a multiple click only topics and subtopics go
        // on, so a double click on Begin or a site node acts once.
        if (presses == 1) {
            if (nodes_->clickCloseButton(toNodeSpace({x, y}), {x, y})) return;
            if (nodes_->clickBeginBadge(toNodeSpace({x, y}))) return;
        } else if (hit != Hit::topic && hit != Hit::subtopic) {
            return;  // boxes tell a double click from a single one themselves: they see every click
        }
        switch (hit) {
            case Hit::begin: state_->beginAction(); break;
            case Hit::topic: nodes_->click(CanvasNodeItem::Kind::topicBox, id); break;
            case Hit::siteNode: state_->siteNodeTapped(id); break;
            case Hit::subtopic: nodes_->click(CanvasNodeItem::Kind::subtopic, id); break;
            case Hit::none: break;
        }
    });
    surface_->add_controller(click);
    controllers_.push_back(click);

    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(GDK_BUTTON_SECONDARY);
    secondary->signal_pressed().connect([this](int, double x, double y) {
        const auto [hit, id] = lastFrame_.hitTest({x, y});
        // The map menu belongs to the Begin button and the empty canvas, at the present only.
        if ((hit == Hit::begin || hit == Hit::none) && state_->isViewingPresent()) openMenuAt({x, y});
        // The click position is passed on unchanged, in the surface's own coordinates, to which
        // the menu popover is attached.
        if (hit == Hit::topic || hit == Hit::siteNode || hit == Hit::subtopic)
            nodes_->openMenu(hit == Hit::topic      ? CanvasNodeItem::Kind::topicBox
                             : hit == Hit::siteNode ? CanvasNodeItem::Kind::siteNode
                                                    : CanvasNodeItem::Kind::subtopic,
                             id, {x, y});
    });
    surface_->add_controller(secondary);
    controllers_.push_back(secondary);

    auto drag = Gtk::GestureDrag::create();
    drag->signal_drag_begin().connect([this](double, double) { dragging_ = false; });
    drag->signal_drag_update().connect([this](double dx, double dy) {
        // The straight-line distance counts: (6, 8) is exactly 10 and starts a drag. Once started
        // it stays a drag, even if the pointer comes back close to where it began.
        if (!dragging_ && std::hypot(dx, dy) < kDragThreshold) return;
        dragging_ = true;
        state_->dragChanged({dx, dy});
    });
    drag->signal_drag_end().connect([this](double, double) {
        if (dragging_) state_->dragEnded();
        // The click that ends a drag is not a tap.
        dragSettled_.disconnect();
        // Clearing the flag waits for the main loop to go idle, so the click's release handler
        // still sees it if it runs after this one. An earlier pending reset is dropped first, so
        // only one is outstanding.
        dragSettled_ = Glib::signal_idle().connect([this] {
            dragging_ = false;
            return false;
        });
    });
    surface_->add_controller(drag);
    controllers_.push_back(drag);

    auto zoom = Gtk::GestureZoom::create();
    // GTK reports the scale relative to the start of the pinch, not to the previous event.
    zoom->signal_scale_changed().connect([this](double scale) { state_->pinchChanged(scale); });
    zoom->signal_end().connect([this](Gdk::EventSequence*) { state_->pinchEnded(); });
    surface_->add_controller(zoom);
    controllers_.push_back(zoom);

    // Wheel events reach this controller only over the canvas itself: web views and
    // other scrolled views keep their own scrolling.
    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
    scroll->signal_scroll().connect(
        [this, weak = Glib::RefPtr<Gtk::EventControllerScroll>(scroll)](double, double dy) {
            const bool discrete = weak && weak->get_unit() == Gdk::ScrollUnit::WHEEL;
            // GTK counts downward scrolling as positive, so the sign is turned round. One wheel
            // notch down arrives as 1 and becomes -4, while a touchpad's finer steps go through at
            // their own size.
            state_->handleScrollWheelZoom({-dy * (discrete ? kDiscreteWheelDelta : 1.0), !discrete, false});
            return true;
        },
        false);
    // Carries no movement; the last flag tells the state that the scroll is over.
    scroll->signal_scroll_end().connect([this] { state_->handleScrollWheelZoom({0.0, true, true}); });
    surface_->add_controller(scroll);
    controllers_.push_back(scroll);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_motion().connect([this](double x, double y) {
        state_->setPointer(Point{x, y});
        const auto [hit, id] = lastFrame_.hitTest({x, y});
        // Off the node but on its close button the hover stays, because dropping it there would
        // take it away just as the pointer reaches the button. The box hover and the Begin badge
        // below work the same way.
        if (hit == Hit::siteNode) nodes_->setHover(id);
        else if (!nodes_->isOnCloseButton(toNodeSpace({x, y}))) nodes_->setHover(std::nullopt);
        const Point at = toNodeSpace({x, y});
        if (hit == Hit::topic || hit == Hit::subtopic) nodes_->setBoxHover(id, at);
        else if (!nodes_->isOnBeginBadge(at)) nodes_->setBoxHover(std::nullopt, at);
    });
    // No motion event follows once the pointer is outside, so everything that depends on it is
    // cleared here.
    motion->signal_leave().connect([this] {
        state_->setPointer(std::nullopt);
        nodes_->setHover(std::nullopt);
        nodes_->setBoxHover(std::nullopt);
    });
    surface_->add_controller(motion);
    controllers_.push_back(motion);
}

void MindmapCanvas::installMenu() {
    actions_ = Gio::SimpleActionGroup::create();
    // The popover looks actions up through its parents. It hangs on the surface, which is the
    // canvas's child, so names starting with "canvas." are found in this group.
    insert_action_group("canvas", actions_);
    menu_.set_has_arrow(false);
    menu_.set_parent(*surface_);
}

// Rebuilds actions and model for each opening: the previous menu's actions go first, so none of
// them stays reachable. An empty menu returns before that and leaves the earlier one in place.
void MindmapCanvas::openMenu(const CanvasMenu& menu, Point at) {
    if (menu.empty()) return;
    for (const auto& name : menuActions_) actions_->remove_action(name);
    menuActions_.clear();
    openMenu_ = menu;  // the actions call into this copy
    auto model = Gio::Menu::create();
    for (std::size_t s = 0; s < openMenu_.size(); ++s) {
        auto section = Gio::Menu::create();
        for (std::size_t i = 0; i < openMenu_[s].size(); ++i) {
            const CanvasMenuItem& item = openMenu_[s][i];
            // An unnamed item is named by its place, so the third item of the second section
            // becomes "item-1-2".
            const std::string name =
                item.name.empty() ? "item-" + std::to_string(s) + "-" + std::to_string(i) : item.name;
            Glib::RefPtr<Gio::SimpleAction> action;
            // Captures the indices, not a reference to the item, and looks the item up in
            // openMenu_ when it is chosen.
            auto run = [this, s, i] {
                // Copied out first: the action may open another menu or picker.
                auto act = openMenu_[s][i].action;
                if (act) act();
            };
            // A boolean action has a state, which the menu shows as a check mark; an item without
            // a checked value gets a plain action.
            if (item.checked)
                action = actions_->add_action_bool(name, run, *item.checked);
            else
                action = actions_->add_action(name, run);
            action->set_enabled(item.enabled);
            menuActions_.push_back(name);
            auto entry = Gio::MenuItem::create(item.title, "canvas." + name);
            // Popover menus show icons only in icon rows; the name stays in the data.
            section->append_item(entry);
        }
        model->append_section(section);
    }
    menu_.set_menu_model(model);
    views::ContextMenuPlacement::pointAt(menu_, at.x, at.y);
    // The menu puts its section separators in from an idle callback: shown at once it
    // would size itself without them and scroll its last item out of sight.
    menuPopup_.disconnect();
    menuPopup_ = Glib::signal_idle().connect([this] {
        views::ContextMenuPlacement::fitToScreen(menu_);
        menu_.popup();
        return false;
    });
}

void MindmapCanvas::openMenuAt(Point at) { openMenu(state_->mapMenu(), at); }

}  // namespace ombrel
