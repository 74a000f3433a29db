#pragma once

#include "App/BrowserWindowModel.h"
#include "Platform/LifetimeGuard.h"
#include "App/Chrome/PinTutorial.h"
#include "Views/App/MapPaneToolbar.h"
#include "Views/Chrome/ButtonRippleOverlays.h"
#include "Views/Chrome/FullscreenExitGrip.h"
#include "Views/Chrome/TutorialCallout.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace ombrel {
class BrowserControlBar;
}

namespace ombrel::app {

class PageTroughColumn;

/// The one-time hints and attention effects laid over the window: the pin hint, the
/// trough hint, the hints of the hidden and the full-width page viewer, the stack-view
/// tip, the hint on the pin a window-opening click left behind, and the ripples and
/// halo over the chat and downloads buttons. One hint at a time, none while a card,
/// sheet or wizard is up; each sits by its control (never over another control or a
/// message strip) and follows it as the window lays out. Drawn from the window's model.
class WindowHints {
public:
    /// The widgets the hints sit by (those that come and go are asked for each time).
    struct Widgets {
        Gtk::Overlay& overlay;
        /// The window's column: its info bars are the message strips no hint covers.
        Gtk::Box& root;
        BrowserControlBar& controlBar;
        Gtk::Widget& closePageViewer;
        std::function<MapPaneToolbar*()> mapToolbar;
        std::function<Gtk::Widget*()> mapControls;
        std::function<FullscreenExitGrip*()> exitGrip;
        std::function<PageTroughColumn*()> trough;
    };

    WindowHints(BrowserWindowModel& model, Widgets widgets);
    ~WindowHints();
    WindowHints(const WindowHints&) = delete;
    WindowHints& operator=(const WindowHints&) = delete;

    /// Brings the hints and effects up to date with the model's state.
    void render();
    /// The control that shows the hidden page viewer again: the hint taught the first
    /// time the viewer is hidden points at it (none: the hint is not drawn).
    void setReopenPageViewerAnchor(Gtk::Widget* control);

    chrome::PinTutorial& pinTutorial() { return pin_; }
    TutorialCallout* pinCallout() { return pinHint_.callout.get(); }
    TutorialCallout* troughCallout() { return troughHint_.callout.get(); }
    TutorialCallout* stackViewTipCallout() { return stackViewTip_.callout.get(); }
    TutorialCallout* newWindowPinHintCallout() { return newWindowPinHint_.callout.get(); }
    TutorialCallout* gripCallout() { return gripHint_.callout.get(); }
    TutorialCallout* exitGripCallout() { return exitGripHint_.callout.get(); }
    CrayonCircleOverlay* pinCircle() { return pinHint_.circle.get(); }
    CrayonCircleOverlay* troughCircle() { return troughHint_.circle.get(); }
    ButtonRippleOverlays& buttonRipples() { return ripples_; }

private:
    /// How a hint widget sits by its control: a circle centred on it, a bubble hanging
    /// below it with its pointer up at the control's middle (the control bar runs along
    /// the window's top, so the bubbles open downwards), or a bubble beside a tall
    /// control, 24 points from its leading edge, pointing back at it from halfway down.
    enum class Placement { centred, below, beside };
    struct Hint {
        std::unique_ptr<CrayonCircleOverlay> circle;
        std::unique_ptr<TutorialCallout> callout;
    };
    using Anchor = std::function<Gtk::Widget*()>;
    /// Where the controls a hint bubble must never cover are, in the overlay.
    std::vector<Gdk::Rectangle> keepClearRects();
    /// Where the window's message strips are (every info bar of the window showing).
    std::vector<Gdk::Rectangle> messageStripRects();

    BrowserWindowModel& model_;
    Widgets w_;
    chrome::PinTutorial pin_;
    Hint pinHint_;
    Hint troughHint_;
    ButtonRippleOverlays ripples_;
    /// The control each hint widget on the overlay belongs to, and how it sits by it.
    std::vector<std::tuple<Gtk::Widget*, Anchor, Placement>> placed_;
    Hint gripHint_;
    Hint exitGripHint_;
    Hint stackViewTip_;
    Hint newWindowPinHint_;
    Gtk::Widget* reopenAnchor_ = nullptr;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
