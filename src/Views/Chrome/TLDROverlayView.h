#pragma once

#include "Platform/LifetimeGuard.h"
#include "App/Chrome/TLDRCardState.h"
#include "Views/Chrome/HoverTooltip.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// The TL;DR card floating over the bottom of the page area: the page's summary with
/// copy, regenerate, text-size and close buttons; a progress row while a summary is
/// generated; a way into the AI setup when no backend is set up. It keeps no model
/// state: it shows what it is given and reports through `onDismiss` and `onRefresh`.
/// The text size is the user default "tldrSummaryFontSize", shared by every card.
/// Main thread only.
class TLDROverlayView final : public Gtk::Box {
public:
    TLDROverlayView();
    ~TLDROverlayView() override;

    void setSummary(std::optional<std::string> summary);
    void setLoading(bool loading);

    std::function<void()> onDismiss;
    std::function<void()> onRefresh;

    const chrome::TLDRCardLook& look() const { return look_; }
    double fontSize() const;
    bool showsCopied() const { return showCopied_; }

    // The controls, for tests.
    Gtk::Button& copyButton() { return copy_; }
    Gtk::Button& refreshButton() { return refresh_; }
    Gtk::Button& closeButton() { return close_; }
    Gtk::Button& decreaseButton() { return decrease_; }
    Gtk::Button& increaseButton() { return increase_; }
    Gtk::Button& setUpButton() { return setUp_; }
    Gtk::Label& summaryLabel() { return summaryText_; }

private:
    void render();
    void setFontSize(double size);
    void copy();
    void setUpAI();
    Gtk::Button& iconButton(Gtk::Button& button, const char* icon, const char* tip);

    std::optional<std::string> summary_;
    bool isLoading_ = false;
    bool showCopied_ = false;
    chrome::TLDRCardLook look_;
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Label title_{"TL;DR"};
    Gtk::Box sizes_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Button decrease_{"A-"};
    Gtk::Button increase_{"A+"};
    Gtk::Button copy_, refresh_, close_;
    Gtk::Image copyIcon_;
    Gtk::Box progress_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner spinner_;
    Gtk::Label progressText_{"Generating summary..."};
    Gtk::Box setup_{Gtk::Orientation::VERTICAL, 12};
    Gtk::Label setupText_;
    Gtk::Button setUp_{"Set Up AI"};
    Gtk::Label summaryText_;
    std::vector<std::unique_ptr<HoverTooltip>> tooltips_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
