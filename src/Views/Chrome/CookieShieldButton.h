#pragma once

#include "Platform/LifetimeGuard.h"
#include "App/Chrome/CookieShieldState.h"
#include "Views/Chrome/HoverTooltip.h"

#include <cairomm/context.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>

#include <functional>
#include <memory>

namespace ombrel {

/// The shield-and-switch control beside the control bar: whether cookie banners are
/// rejected automatically on the current site, switched off or back on for the site
/// with one click, with a double beat of the shield when a banner was just rejected.
/// It shows only while the site's cookie handling is worth showing (a rejection on
/// this page, an earlier one, or rejection switched off for the site). Main thread only.
class CookieShieldButton final : public Gtk::Button {
public:
    struct Source {
        /// The current page's flags.
        std::function<chrome::CookieShieldFlags()> flags;
        /// Switches rejection off or on for the current site.
        std::function<void()> toggle;
    };

    explicit CookieShieldButton(Source source);
    ~CookieShieldButton() override;

    /// Redraws from the flags; call when one changed. A new rejection pulses the shield.
    void refresh();
    void setShowingSettings(bool showing);

    const chrome::CookieShieldLook& look() const { return look_; }
    /// The shield's scale now (1 at rest).
    double pulseScale() const { return pulseScale_; }
    HoverTooltip& tooltip() { return *tooltip_; }

protected:
    void on_map() override;

private:
    void triggerPulse();
    void setPulseScale(double scale);
    void drawSwitch(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    Source source_;
    bool isShowingSettings_ = false;
    bool lastAutoRejected_ = false;
    chrome::CookieShieldLook look_;
    double pulseScale_ = 1.0;
    Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 5};
    Gtk::Image icon_;
    Gtk::DrawingArea switch_;
    std::unique_ptr<HoverTooltip> tooltip_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
