#include "Views/App/WindowHints.h"

#include "App/MapPaneModel.h"
#include "App/SettingsStore.h"
#include "Platform/Scheduler.h"
#include "Views/App/PageTroughColumn.h"
#include "Views/Chrome/BrowserControlBar.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/infobar.h>

#include <algorithm>
#include <cmath>

namespace ombrel::app {

using chrome::ControlId;

namespace {

/// How far the bubble beside a control starts from the control's leading edge.
constexpr double kBesideOffset = 24.0;

constexpr const char* kStackViewTipText = "Click here to switch to stacked topic view";
constexpr const char* kNewWindowPinHintText = "Previous page saved here";

}  // namespace

WindowHints::WindowHints(BrowserWindowModel& model, Widgets widgets)
    : model_(model), w_(std::move(widgets)), pin_(app::settingsStore(), platform::Scheduler::main()) {
    w_.overlay.add_overlay(ripples_);

    // The overlay places each hint beside its control whenever the window lays out.
    connections_.push_back(w_.overlay.signal_get_child_position().connect(
        [this](Gtk::Widget* widget, Gdk::Rectangle& allocation) {
                        const auto it = std::find_if(placed_.begin(), placed_.end(),
                                         [widget](const auto& entry) { return std::get<0>(entry) == widget; });
            if (it == placed_.end()) return false;
            int minW = 0, natW = 0, minH = 0, natH = 0, b1 = -1, b2 = -1;
            widget->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
            widget->measure(Gtk::Orientation::VERTICAL, natW, minH, natH, b1, b2);
            auto* anchor = std::get<1>(*it)();
            double x = 0, y = 0;
            if (!anchor || !anchor->get_visible() || !anchor->translate_coordinates(w_.overlay, 0, 0, x, y)) {
                allocation = Gdk::Rectangle(-natW, -natH, natW, natH);  // its control is not on screen
                return true;
            }
            const double midX = x + anchor->get_width() / 2.0, midY = y + anchor->get_height() / 2.0;
            double left = midX - natW / 2.0, top = midY - natH / 2.0;
            if (std::get<2>(*it) == Placement::beside) {
                const auto layout = static_cast<TutorialCallout*>(widget)->layout();
                left = x + kBesideOffset;
                top = midY - (layout.pointer ? layout.pointerFrame.midY() : natH / 2.0);
            } else if (std::get<2>(*it) == Placement::below) {
                auto* callout = static_cast<TutorialCallout*>(widget);
                const auto layout = callout->naturalLayout();
                // Below the control and the circle drawn round it, never over another
                // control: lowered past it, or slid sideways where that keeps it higher.
                std::vector<chrome::ChromeRect> controls;
                for (const auto& r : keepClearRects())
                    controls.push_back({double(r.get_x()), double(r.get_y()), double(r.get_width()),
                                        double(r.get_height())});
                const auto placed = chrome::chrome_geometry::hintBelow(
                    {x, y, double(anchor->get_width()), double(anchor->get_height())}, {double(natW), double(natH)},
                    layout.pointer ? layout.pointerFrame.midX() : natW / 2.0,
                    std::max(y + anchor->get_height(), midY + 24.0) + 4, controls, w_.overlay.get_width());
                left = placed.origin.x;
                top = placed.origin.y;
                const bool slid = layout.pointer && std::abs(placed.pointerX - layout.pointerFrame.midX()) > 0.5;
                callout->setPointerAt(slid ? std::optional<double>(placed.pointerX) : std::nullopt);
            }
            // A hint never covers a message the window shows: it waits off screen
            // until the message goes.
            const Gdk::Rectangle placed(static_cast<int>(left), static_cast<int>(top), natW, natH);
            for (const auto& strip : messageStripRects())
                if (placed.intersects(strip)) {
                    allocation = Gdk::Rectangle(-natW, -natH, natW, natH);
                    return true;
                }
            allocation = placed;
            return true;
        },
        false));

    connections_.push_back(w_.controlBar.pinButtonShown().connect([this] { pin_.maybeShow(); }));
    connections_.push_back(pin_.changed().connect([this] { render(); }));
    connections_.push_back(model_.stackViewTipArmed().changed().connect([this](bool) { render(); }));
    // The map pane's toolbar (with the stack-view control) comes and goes with the site node.
    connections_.push_back(model_.mapPane().currentSiteNodeChanged().connect([this](const auto&) { render(); }));
    connections_.push_back(
        model_.newWindowPinHintPageId().changed().connect([this](const std::optional<Uuid>&) { render(); }));
    // The pin button may already be on screen.
    if (auto* pin = w_.controlBar.button(ControlId::pin); pin && pin->get_visible()) pin_.maybeShow();
    render();
    // The map pane's toolbar came first: its reopen control is handed over now.
    if (auto* toolbar = w_.mapToolbar()) setReopenPageViewerAnchor(toolbar->button(MapPaneControl::showPageView));
}

WindowHints::~WindowHints() {
    alive_.reset();
    for (auto& connection : connections_) connection.disconnect();
}

void WindowHints::render() {
    const auto& s = model_.state();
    // A hint's circle and bubble come and go with their flags.
    const auto sync = [this](Hint& hint, const Anchor& control, bool circle, bool callout,
                                 const char* text, std::function<void()> dismiss,
                                 Placement placement = Placement::below) {
        // Each part fades in (0.2 s) when it comes and out (0.3 s) when it goes; a
        // part on its way out takes no clicks and is freed once faded.
        const auto fadeIn = [](Gtk::Widget& widget) {
            widget.add_css_class("ombrel-hint");
            widget.add_css_class("ombrel-hint-hidden");
            widget.add_tick_callback([&widget](const Glib::RefPtr<Gdk::FrameClock>&) {
                widget.remove_css_class("ombrel-hint-hidden");
                return false;
            });
        };
        const auto retire = [this](auto owned) {
            std::shared_ptr<Gtk::Widget> widget(std::move(owned));
            widget->set_can_target(false);
            widget->add_css_class("ombrel-hint-leaving");
            Glib::signal_timeout().connect_once(
                [weak = alive_.token(), this, widget] {
                    if (weak.expired()) return;
                    std::erase_if(placed_,
                                  [&widget](const auto& entry) { return std::get<0>(entry) == widget.get(); });
                    w_.overlay.remove_overlay(*widget);
                },
                300);
        };
        if (circle && !hint.circle) {
            hint.circle = std::make_unique<CrayonCircleOverlay>(48, 4, 0);
            placed_.emplace_back(hint.circle.get(), control, Placement::centred);
            w_.overlay.add_overlay(*hint.circle);
            fadeIn(*hint.circle);
        } else if (!circle && hint.circle) {
            retire(std::move(hint.circle));
        }
        if (callout && !hint.callout) {
            const auto edge = placement == Placement::beside ? chrome::CalloutEdge::leading : chrome::CalloutEdge::top;
            hint.callout = std::make_unique<TutorialCallout>(text, std::move(dismiss), edge);
            // Near the window's left edge the pointer goes to the bubble's left end.
            double x = 0, y = 0;
            auto* anchor = control();
            const auto layout = hint.callout->layout();
            if (placement == Placement::below && anchor && anchor->translate_coordinates(w_.overlay, 0, 0, x, y) &&
                x + anchor->get_width() / 2.0 - layout.pointerFrame.midX() < 4)
                hint.callout->setMirrored(true);
            placed_.emplace_back(hint.callout.get(), control, placement);
            w_.overlay.add_overlay(*hint.callout);
            fadeIn(*hint.callout);
        } else if (!callout && hint.callout) {
            // "Got it" takes the bubble down from inside its own click: it goes later.
            retire(std::move(hint.callout));
        }
    };
    const auto barButton = [this](ControlId id) -> Anchor {
        return [this, id]() -> Gtk::Widget* { return w_.controlBar.button(id); };
    };
    // One hint at a time, in this order, and none while a card, sheet or wizard is up:
    // a hint that waits keeps its state and shows once the one before it has gone.
    bool hintShowing = model_.isShowingCardOrSheet();
    const auto inTurn = [&hintShowing](bool& circle, bool& callout) {
        if (hintShowing) circle = callout = false;
        if (circle || callout) hintShowing = true;
    };
    bool pinCircle = pin_.showsCircle(), pinCallout = pin_.showsCallout();
    inTurn(pinCircle, pinCallout);
    sync(pinHint_, barButton(ControlId::pin), pinCircle, pinCallout, chrome::PinTutorial::kCalloutText,
         [this] { pin_.dismiss(); });
    bool troughCircle = s.showTroughTutorial, troughCallout = s.showTroughCallout;
    inTurn(troughCircle, troughCallout);
    sync(troughHint_, barButton(ControlId::troughToggle), troughCircle, troughCallout,
         chrome::kTroughCalloutText, [this] { model_.dismissTroughTutorial(); });
    // The grip hint points at the control that brings the hidden page viewer back,
    // once the map column has one.
    const bool grip = reopenAnchor_ != nullptr;
    bool gripCircle = grip && s.showFullscreenGripTutorial, gripCallout = grip && s.showFullscreenGripCallout;
    inTurn(gripCircle, gripCallout);
    sync(gripHint_, [this]() -> Gtk::Widget* { return reopenAnchor_; }, gripCircle, gripCallout,
         chrome::kReopenCalloutText, [this] { model_.dismissFullscreenGripTutorial(); });
    // The hint after the first drag that leaves the viewer filling the window: beside
    // the grip that leads back out, while the grip shows.
    const bool exitGripShown = w_.exitGrip() && w_.exitGrip()->get_visible();
    bool exitCircle = false, exitCallout = exitGripShown && s.showFullscreenArrowTutorial;
    inTurn(exitCircle, exitCallout);
    sync(exitGripHint_, [this]() -> Gtk::Widget* { return w_.exitGrip(); }, false, exitCallout,
         chrome::kExitGripCalloutText, [this] { model_.dismissFullscreenArrowTutorial(); }, Placement::beside);

    // The tip to switch to the stacked topic view, by its control in the map pane's
    // toolbar, once the default map has its second topic; it counts as seen 8 s after
    // it shows.
    auto* stackControl = w_.mapToolbar() ? w_.mapToolbar()->button(MapPaneControl::stackView) : nullptr;
    bool stackTip = stackControl && w_.mapToolbar()->get_visible() && stackControl->get_visible() &&
                    model_.isStackViewTipDue();
    bool stackCallout = stackTip;
    inTurn(stackTip, stackCallout);
    const bool stackTipWasShown = stackViewTip_.callout != nullptr;
    sync(stackViewTip_, [this]() -> Gtk::Widget* { return w_.mapToolbar() ? w_.mapToolbar()->button(MapPaneControl::stackView) : nullptr; },
         stackTip, stackTip, kStackViewTipText, [this] { model_.dismissStackViewTip(); });
    if (stackTip && !stackTipWasShown) model_.stackViewTipDidAppear();
    // The hint on the pin a window-opening click left behind, beside its tile in the trough.
    const auto hintPage = model_.newWindowPinHintPageId().get();
    sync(newWindowPinHint_,
         [this, hintPage]() -> Gtk::Widget* {
             auto* trough = w_.trough();
             if (!trough || !hintPage || !trough->get_visible()) return nullptr;
             for (auto* tile : trough->tiles())
                 if (tile->isPinnedTile() && tile->pageId() == *hintPage) return tile;
             return nullptr;
         },
         false, hintPage.has_value() && s.isPageTroughVisible && !hintShowing, kNewWindowPinHintText,
         [this] { model_.newWindowPinHintPageId() = std::nullopt; }, Placement::beside);

    // The chat and downloads buttons report where they are; the effects follow them.
    const auto frameOf = [this](ControlId id) {
        auto* button = w_.controlBar.button(id);
        double x = 0, y = 0;
        if (!button || !button->get_visible() || !button->get_mapped() || !button->translate_coordinates(w_.overlay, 0, 0, x, y))
            return RootRect{};
        return RootRect{x, y, static_cast<double>(button->get_width()), static_cast<double>(button->get_height())};
    };
    if (s.showChatRipple || s.showChatHalo) model_.setChatButtonFrame(frameOf(ControlId::chat));
    if (s.showDownloadRipple) model_.setDownloadButtonFrame(frameOf(ControlId::downloads));
    const auto rect = [](const RootRect& r) { return chrome::ChromeRect{r.x, r.y, r.width, r.height}; };
    const auto& now = model_.state();
    ripples_.update({now.showDownloadRipple, rect(now.downloadButtonFrame), now.downloadAnimTick, now.showChatRipple,
                      now.showChatHalo, rect(now.chatButtonFrame), now.chatAnimTick, now.chatHaloTick});
}

std::vector<Gdk::Rectangle> WindowHints::keepClearRects() {
    std::vector<Gdk::Rectangle> rects;
    const auto add = [&](Gtk::Widget* widget) {
        double x = 0, y = 0;
        if (!widget || !widget->get_visible() || !widget->get_mapped() || widget->get_width() <= 0 ||
            !widget->translate_coordinates(w_.overlay, 0, 0, x, y))
            return;
        rects.emplace_back(static_cast<int>(x), static_cast<int>(y), widget->get_width(), widget->get_height());
    };
    add(w_.mapToolbar());
    add(w_.mapControls());
    add(&w_.closePageViewer);
    // The trough's header: the site on show and its pin button.
    if (auto* trough = w_.trough(); trough && trough->get_visible()) add(&trough->headerArea());
    return rects;
}

std::vector<Gdk::Rectangle> WindowHints::messageStripRects() {
    std::vector<Gdk::Rectangle> rects;
    for (auto* child = w_.root.get_first_child(); child; child = child->get_next_sibling()) {
        double x = 0, y = 0;
        if (!dynamic_cast<Gtk::InfoBar*>(child) || !child->get_visible() || !child->get_mapped() ||
            child->get_height() <= 0 || !child->translate_coordinates(w_.overlay, 0, 0, x, y))
            continue;
        rects.emplace_back(static_cast<int>(x), static_cast<int>(y), child->get_width(), child->get_height());
    }
    return rects;
}

void WindowHints::setReopenPageViewerAnchor(Gtk::Widget* control) {
    if (reopenAnchor_ == control) return;
    reopenAnchor_ = control;
    render();
}

}  // namespace ombrel::app
