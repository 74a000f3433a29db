/*
 * Draws a page's load progress as a gradient strip. Changes to the web view's loading state or
 * progress lead to update, which copies both into members and queues a redraw; draw works from
 * those copies and never touches the view.
 */
#include "Views/Chrome/ProgressWaveBar.h"

#include "Platform/Scheduler.h"
#include "App/Chrome/ProgressBarWave.h"

#include <algorithm>

namespace ombrel {

ProgressWaveBar::ProgressWaveBar(platform::WeakWebViewPtr webView) : webView_(std::move(webView)) {
    set_content_height(3);
    set_valign(Gtk::Align::START);
    set_hexpand(true);
    set_can_target(false);
    set_draw_func(sigc::mem_fun(*this, &ProgressWaveBar::draw));
    // With the view already gone no signal is connected, and update settles on "not loading" with
    // zero progress.
    if (auto view = webView_.lock())
        changes_ = view->propertyChanged().connect([this](platform::WebViewProperty property) {
            if (property == platform::WebViewProperty::isLoading ||
                property == platform::WebViewProperty::estimatedProgress)
                update();
        });
    update();
}

ProgressWaveBar::~ProgressWaveBar() {
    changes_.disconnect();
}

void ProgressWaveBar::update() {
    const auto view = webView_.lock();
    const bool loading = view && view->isLoading();
    progress_ = view ? std::clamp(view->estimatedProgress(), 0.0, 1.0) : 0.0;
    loading_ = loading;
    queue_draw();
}

void ProgressWaveBar::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    if (!loading_) return;
    // A sliver shows at once, before the engine reports any progress.
    const double length = width * std::max(progress_, 0.1);
    const double now = platform::Scheduler::hasMain() ? platform::Scheduler::main().monotonicNow() : 0.0;
    // The gradient spans just the filled part, so the whole wave is squeezed into it: in a width
    // of 800, progress 0.5 gives 400 pixels, and progress 0.03 is raised to 0.1 and gives 80.
    auto gradient = Cairo::LinearGradient::create(0, 0, length, 0);
    for (const auto& stop : chrome::progress_bar_wave::stops(chrome::progress_bar_wave::phaseAt(now)))
        gradient->add_color_stop_rgba(stop.location, stop.color.red, stop.color.green, stop.color.blue, stop.color.alpha);
    cr->set_source(gradient);
    cr->rectangle(0, 0, length, height);
    cr->fill();
}

}  // namespace ombrel
