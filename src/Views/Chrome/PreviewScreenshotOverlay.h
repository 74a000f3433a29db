#pragma once

#include "Platform/LifetimeGuard.h"

#include <cairomm/context.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <optional>
#include <string>

namespace ombrel {

/// The saved screenshot of a page being restored, laid over the page viewer while the
/// fresh web view draws the page: at 1:1 from the top-left corner over a patterned
/// backdrop, under a dark scrim, with a "Restoring…" chip in the bottom-right corner
/// during a hot restore (it fades in 0.2 s after the restore started). When the
/// preview is withdrawn the overlay fades out over 0.3 s and then lets the image go.
/// While a screenshot covers the page, clicks are held back from the web view under
/// it (the user cannot see what they would hit); once withdrawn, clicks go through.
/// Main thread only.
class PreviewScreenshotOverlay final : public Gtk::Overlay {
public:
    static constexpr double kFadeSeconds = 0.3;
    static constexpr double kChipDelay = 0.2;

    PreviewScreenshotOverlay();
    ~PreviewScreenshotOverlay() override;

    /// The preview's PNG bytes, or none when withdrawn.
    void setPreview(const std::optional<std::string>& png);
    void setHotRestoring(bool restoring);

    /// Whether an image is drawn (it outlives the preview by the fade).
    bool isDrawingScreenshot() const { return static_cast<bool>(displayed_); }
    /// Whether the chip is on screen and faded in.
    bool isChipShown() const { return chip_.get_visible() && chipFadedIn_; }
    /// Clicks land here (and not on the page) while a preview is present.
    bool blocksClicks() const { return get_can_target(); }

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    void updateChip();
    void cancelClear();

    bool hasPreview_ = false;
    bool isHotRestoring_ = false;
    bool chipFadedIn_ = false;
    Glib::RefPtr<Gdk::Pixbuf> displayed_;
    Gtk::DrawingArea canvas_;
    Gtk::Box chip_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Spinner spinner_;
    Gtk::Label chipLabel_{"Restoring\u2026"};
    Glib::RefPtr<Gtk::GestureClick> swallow_;
    std::optional<std::uint64_t> clearTimer_;
    std::optional<std::uint64_t> chipTimer_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
