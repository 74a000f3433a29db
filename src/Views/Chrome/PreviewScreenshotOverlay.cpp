/*
 * Paints a saved screenshot over the page and takes the page's clicks until the preview is
 * withdrawn. setPreview and setHotRestoring store the state, queue a redraw and let updateChip
 * decide on the chip from both flags. Fades are CSS transitions switched by style classes, while
 * scheduler timers handle what must happen later: dropping the image after the fade and fading in
 * the chip after its delay. Each timer callback holds a token of the lifetime guard and does
 * nothing once the overlay is gone.
 */
#include "Views/Chrome/PreviewScreenshotOverlay.h"

#include "Platform/Scheduler.h"
#include "Views/ViewStyle.h"

#include <gdkmm/general.h>
#include <gdkmm/pixbufloader.h>
#include <gtkmm/eventcontrollerscroll.h>

#include <algorithm>
#include <numbers>

namespace ombrel {

namespace {

constexpr const char* kPreviewScreenshotCss = R"CSS(
.ombrel-preview-canvas { opacity: 0; transition: opacity 300ms ease-in-out; }
.ombrel-preview-canvas.shown { opacity: 1; }
.ombrel-restore-chip { padding: 6px 10px; margin: 16px; border-radius: 999px;
    background-color: alpha(@theme_bg_color, 0.85); border: 0.5px solid alpha(@theme_fg_color, 0.12);
    box-shadow: 0 2px 6px rgba(0, 0, 0, 0.18); opacity: 0; transition: opacity 150ms ease-in; }
.ombrel-restore-chip.faded-in { opacity: 1; }
.ombrel-restore-chip label { font-size: 11px; font-weight: 500; color: alpha(@theme_fg_color, 0.85); }
)CSS";

// Gives a null pixbuf for bytes that do not decode. The loader is closed before the pixbuf is read
// because closing ends the parse and reports truncated data.
Glib::RefPtr<Gdk::Pixbuf> decodePng(const std::string& png) {
    try {
        auto loader = Gdk::PixbufLoader::create();
        loader->write(reinterpret_cast<const guint8*>(png.data()), png.size());
        loader->close();
        return loader->get_pixbuf();
    } catch (const Glib::Error&) {
        return {};
    }
}

}  // namespace

PreviewScreenshotOverlay::PreviewScreenshotOverlay() {
    views::installStyleSheet(kPreviewScreenshotCss);
    add_css_class("ombrel-preview-overlay");
    canvas_.add_css_class("ombrel-preview-canvas");
    canvas_.set_hexpand(true);
    canvas_.set_vexpand(true);
    canvas_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { draw(cr, w, h); });
    set_child(canvas_);
    spinner_.set_size_request(12, 12);
    views::pinToCorner(chip_, "ombrel-restore-chip", Gtk::Align::END, Gtk::Align::END);
    chip_.append(spinner_);
    chip_.append(chipLabel_);
    chip_.set_visible(false);
    add_overlay(chip_);
    // Clicks, scrolls and keys meant for the covered page stop here.
    swallow_ = Gtk::GestureClick::create();
    // Zero listens to every mouse button, so middle and secondary clicks are held back as well.
    swallow_->set_button(0);
    swallow_->signal_pressed().connect([this](int, double, double) {
        swallow_->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    add_controller(swallow_);
    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    // Returning true ends the scroll event's propagation.
    scroll->signal_scroll().connect([](double, double) { return true; }, false);
    add_controller(scroll);
    set_can_target(false);
    set_visible(false);
}

// The guard is reset first, so a callback that still runs finds its token expired. The scheduler
// may already be gone at shutdown, hence the check before cancelling.
PreviewScreenshotOverlay::~PreviewScreenshotOverlay() {
    alive_.reset();
    cancelClear();
    if (chipTimer_ && platform::Scheduler::hasMain()) platform::Scheduler::main().cancel(*chipTimer_);
}

void PreviewScreenshotOverlay::cancelClear() {
    if (clearTimer_ && platform::Scheduler::hasMain()) platform::Scheduler::main().cancel(*clearTimer_);
    clearTimer_.reset();
}

void PreviewScreenshotOverlay::setPreview(const std::optional<std::string>& png) {
    // A preview that arrives during the fade-out must stop the pending clear, or the old timer
    // would drop the new image.
    cancelClear();
    hasPreview_ = png.has_value();
    set_can_target(hasPreview_);
    if (png) {
        displayed_ = decodePng(*png);
        set_visible(true);
        canvas_.add_css_class("shown");
    } else if (displayed_) {
        // Removing the class starts the 300 ms CSS fade. It has to match kFadeSeconds (0.3), since
        // a shorter timer would cut the image off while it is still visible.
        canvas_.remove_css_class("shown");
        // The image stays for the fade, then goes.
        clearTimer_ = platform::Scheduler::main().postDelayed(kFadeSeconds, [this, alive = alive_.token()] {
            if (alive.expired()) return;
            clearTimer_.reset();
            displayed_.reset();
            set_visible(false);
        });
    } else {
        // No image is held, either because none was set or because its bytes did not decode, so
        // there is nothing to fade.
        set_visible(false);
    }
    canvas_.queue_draw();
    updateChip();
}

void PreviewScreenshotOverlay::setHotRestoring(bool restoring) {
    isHotRestoring_ = restoring;
    canvas_.queue_draw();
    updateChip();
}

void PreviewScreenshotOverlay::updateChip() {
    const bool wanted = hasPreview_ && isHotRestoring_;
    // An unchanged outcome leaves a running delay alone: a second setHotRestoring(true) 0.1 s
    // after the first still fades the chip in at 0.2 s, not 0.3 s.
    if (wanted == chip_.get_visible()) return;
    if (chipTimer_) platform::Scheduler::main().cancel(*chipTimer_);
    chipTimer_.reset();
    chipFadedIn_ = false;
    chip_.remove_css_class("faded-in");
    // The chip is laid out at once but stays transparent until the timer adds "faded-in", so
    // get_visible() alone does not mean it can be seen.
    chip_.set_visible(wanted);
    spinner_.set_spinning(wanted);
    if (!wanted) return;
    // A restore that ends sooner never shows the chip.
    chipTimer_ = platform::Scheduler::main().postDelayed(kChipDelay, [this, alive = alive_.token()] {
        if (alive.expired()) return;
        chipTimer_.reset();
        chipFadedIn_ = true;
        chip_.add_css_class("faded-in");
    });
}

void PreviewScreenshotOverlay::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    if (!displayed_) return;
    // Backdrop: a quiet dotted tile.
    cr->set_source_rgb(0.93, 0.93, 0.93);
    cr->paint();
    cr->set_source_rgba(0, 0, 0, 0.04);
    // Dots sit 8 pixels apart and odd rows shift by 4: row y = 0 starts at x = 0, row y = 8 at x =
    // 4, row y = 16 at x = 0 again.
    for (int y = 0; y < height; y += 8)
        for (int x = (y / 8) % 2 ? 4 : 0; x < width; x += 8) {
            cr->arc(x, y, 1.5, 0, 2 * std::numbers::pi);
            cr->fill();
        }
    // The screenshot at 1:1 from the top-left corner, cut at the area's edges.
    cr->save();
    // The smaller size wins on each axis: in an 800-pixel-wide area a 1200-pixel image is cut at
    // 800, while a 600-pixel one leaves 200 pixels of backdrop. The clip also keeps the
    // desaturation below off the backdrop.
    cr->rectangle(0, 0, std::min(width, displayed_->get_width()), std::min(height, displayed_->get_height()));
    cr->clip();
    Gdk::Cairo::set_source_pixbuf(cr, displayed_, 0, 0);
    cr->paint();
    if (isHotRestoring_) {
        // Slightly desaturated while the page is rebuilt from its saved state.
        cairo_set_operator(cr->cobj(), CAIRO_OPERATOR_HSL_SATURATION);
        // This operator takes only the saturation from the source, and grey has none; the alpha of
        // 0.15 limits the effect to a slight one.
        cr->set_source_rgba(0.5, 0.5, 0.5, 0.15);
        cr->paint();
    }
    // Drops both the clip and the saturation operator, so the scrim darkens the whole area in the
    // normal way.
    cr->restore();
    cr->set_source_rgba(0, 0, 0, isHotRestoring_ ? 0.05 : 0.20);
    cr->paint();
}

}  // namespace ombrel
