#pragma once

#include "Platform/WebView.h"

#include <gtkmm.h>

namespace ombrel {

/// The page-loading bar laid along the top of the page viewer: a brand-green wave
/// that runs across the loaded part of its width while the page loads. It draws on
/// the frame clock only while a load runs and hides when it ends. Main thread only.
class ProgressWaveBar final : public Gtk::DrawingArea {
public:
    explicit ProgressWaveBar(platform::WeakWebViewPtr webView);
    ~ProgressWaveBar() override;

    /// Reads the view's loading state and progress again.
    void update();
    double progress() const { return progress_; }

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    platform::WeakWebViewPtr webView_;
    sigc::connection changes_;
    guint tick_ = 0;
    double progress_ = 0.0;
};

}  // namespace ombrel
