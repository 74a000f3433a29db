#pragma once

#include "Platform/WebView.h"

#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>

namespace ombrel::app {

/// Logs one line, "🎨 First page painted: …", the first time the window paints a
/// frame after the web view on show has finished loading a web page (not the
/// built-in start page). The start-up benchmark times the program to that line.
/// Costs nothing once it has logged: it leaves the frame clock and the view alone.
class FirstPagePaintReporter {
public:
    /// `shownView` answers the web view on show in the page viewer now.
    FirstPagePaintReporter(Gtk::Window& window, std::function<platform::WebView*()> shownView);
    ~FirstPagePaintReporter();
    FirstPagePaintReporter(const FirstPagePaintReporter&) = delete;
    FirstPagePaintReporter& operator=(const FirstPagePaintReporter&) = delete;

    bool hasReported() const { return reported_; }

    /// Called after the window's first frame, whatever it holds.
    std::function<void()> onFirstFrame;
    /// Called with the line above, once.
    std::function<void()> onPagePainted;

private:
    static void onAfterPaint(GdkFrameClock* clock, gpointer self);
    void afterPaint();
    void watch(platform::WebView& view);
    void disconnect();

    Gtk::Window& window_;
    std::function<platform::WebView*()> shownView_;
    GdkFrameClock* clock_ = nullptr;
    gulong paintHandler_ = 0;
    sigc::connection mapped_;
    sigc::connection viewChanged_;
    platform::WebView* watched_ = nullptr;
    bool reported_ = false;
    bool sawFirstFrame_ = false;
};

}  // namespace ombrel::app
