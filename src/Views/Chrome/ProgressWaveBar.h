#pragma once

#include "Platform/WebView.h"

#include <cairomm/context.h>
#include <gtkmm/drawingarea.h>

namespace ombrel {

/// The page-loading bar between the window strip and the page viewer: a brand-green
/// wave across the loaded part of its width while the page loads, its phase taken
/// from the clock at each progress step. It keeps its 3-pixel row (so the page never
/// jumps), redraws only when the load reports progress (a continuous animation would
/// keep a software-rendered window repainting and starve idle work during every
/// load) and is empty otherwise. Main thread only.
class ProgressWaveBar final : public Gtk::DrawingArea {
public:
    explicit ProgressWaveBar(platform::WeakWebViewPtr webView);
    ~ProgressWaveBar() override;

    /// Reads the view's loading state and progress again.
    void update();
    double progress() const { return progress_; }
    bool isShowingLoad() const { return loading_; }

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    platform::WeakWebViewPtr webView_;
    sigc::connection changes_;
    double progress_ = 0.0;
    bool loading_ = false;
};

}  // namespace ombrel
