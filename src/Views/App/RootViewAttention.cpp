#include "Views/App/RootView.h"

#include "ViewModels/Agent/AgentRuntime.h"
#include "ViewModels/Chat/ChatPanelViewModel.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/infobar.h>

#include "Models/SettingsManager.h"
#include "Platform/Scheduler.h"
#include "ViewModels/Chrome/PinClick.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <algorithm>

namespace ombrel::app {

using chrome::ControlId;

namespace {

/// How a hint widget sits by its control: a circle centred on it, a bubble hanging
/// below it with its pointer up at the control's middle (the control bar runs along
/// the window's top, so the bubbles open downwards), or a bubble beside a tall control,
/// 24 points from its leading edge, pointing back at it from halfway down.
enum class Placement { centred, below, beside };

/// How far the bubble beside a control starts from the control's leading edge.
constexpr double kBesideOffset = 24.0;

constexpr const char* kStackViewTipText = "Click here to switch to stacked topic view";
constexpr const char* kNewWindowPinHintText = "Previous page saved here";

}  // namespace

struct RootView::Attention {
    explicit Attention(SettingsManager& settings) : pin(settings, platform::Scheduler::main()) {}

    struct Hint {
        std::unique_ptr<CrayonCircleOverlay> circle;
        std::unique_ptr<TutorialCallout> callout;
    };
    chrome::PinTutorial pin;
    Hint pinHint;
    Hint troughHint;
    ButtonRippleOverlays ripples;
    /// The control each hint widget on the overlay belongs to, and how it sits by it.
    using Anchor = std::function<Gtk::Widget*()>;
    std::vector<std::tuple<Gtk::Widget*, Anchor, Placement>> placed;
    Hint gripHint;
    Hint exitGripHint;
    Hint stackViewTip;
    Hint newWindowPinHint;
    Gtk::Widget* reopenAnchor = nullptr;
    bool troughVisible = false;
    bool expandActive = false;
    std::vector<sigc::connection> connections;

    ~Attention() {
        for (auto& connection : connections) connection.disconnect();
    }
};

void RootView::AttentionDeleter::operator()(Attention* attention) const { delete attention; }

void RootView::installAttention() {
    attention_ = std::make_unique<Attention>(SettingsManager::shared());
    auto& a = *attention_;
    overlay_.add_overlay(a.ripples);

    // The overlay places each hint beside its control whenever the window lays out.
    a.connections.push_back(overlay_.signal_get_child_position().connect(
        [this](Gtk::Widget* widget, Gdk::Rectangle& allocation) {
            if (!attention_) return false;
            const auto it = std::find_if(attention_->placed.begin(), attention_->placed.end(),
                                         [widget](const auto& entry) { return std::get<0>(entry) == widget; });
            if (it == attention_->placed.end()) return false;
            int minW = 0, natW = 0, minH = 0, natH = 0, b1 = -1, b2 = -1;
            widget->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
            widget->measure(Gtk::Orientation::VERTICAL, natW, minH, natH, b1, b2);
            auto* anchor = std::get<1>(*it)();
            double x = 0, y = 0;
            if (!anchor || !anchor->get_visible() || !anchor->translate_coordinates(overlay_, 0, 0, x, y)) {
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
                const auto* callout = static_cast<TutorialCallout*>(widget);
                const auto layout = callout->layout();
                left = midX - (layout.pointer ? layout.pointerFrame.midX() : natW / 2.0);
                // Below the control and the circle drawn round it.
                top = std::max(y + anchor->get_height(), midY + 24.0) + 4;
                left = std::clamp(left, 4.0, std::max(4.0, overlay_.get_width() - natW - 4.0));
                // Never over another control: lower, past the controls it would cover.
                const auto controls = hintKeepClearRects();
                for (std::size_t pass = 0; pass <= controls.size(); ++pass) {
                    bool moved = false;
                    for (const auto& control : controls) {
                        const bool overlaps = left < control.get_x() + control.get_width() &&
                                              control.get_x() < left + natW &&
                                              top < control.get_y() + control.get_height() &&
                                              control.get_y() < top + natH;
                        if (!overlaps) continue;
                        top = control.get_y() + control.get_height() + 4.0;
                        moved = true;
                    }
                    if (!moved) break;
                }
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

    // The pin button and the trough toggle: the window carries them out.
    controlBar_->extend(
        [this](chrome::ControlBarSnapshot& state) {
            if (!model_) return;
            state.isShowingSettings = model_->state().isShowingSettings;
            state.isPageTroughVisible = model_->state().isPageTroughVisible;
            state.isExpandActive = model_->state().preExpandState.has_value();
            state.isChatPanelVisible = model_->state().isChatPanelVisible;
            state.isAgentChatAvailable = viewModel_.agent().isAgentChatAvailable();
            state.chatHasUnread = chatModel_ && chatModel_->hasUnread();
        },
        [this](chrome::BrowserControlBarCommands& commands) {
            commands.toggleSettings = [this] { model_->toggleSettingsPane(); };
            commands.toggleChat = [this] { model_->setChatPanelVisible(!model_->state().isChatPanelVisible); };
            commands.toggleTrough = [this] {
                // A click while the trough hint shows ends the hint and closes the trough.
                if (model_->state().showTroughTutorial) {
                    model_->dismissTroughTutorial();
                    model_->setPageTroughVisible(false);
                    return;
                }
                model_->toggleTrough();
            };
            commands.togglePin = [this] {
                // The page on screen at the click is the one pinned or unpinned, also
                // when the pin lands only once the trough has opened.
                const auto target = viewModel_.pins().activePinTarget();
                if (!target) return;
                chrome::pin_click::Actions actions;
                actions.openTrough = [this] { model_->setPageTroughVisible(true); };
                actions.togglePin = [weak = alive_.token(), this, target = *target] {
                    if (!weak.expired()) viewModel_.pins().toggleActivePin(target);
                };
                chrome::pin_click::perform(viewModel_.pins().isActiveLivePinned(),
                                           model_->state().isPageTroughVisible, actions,
                                           platform::Scheduler::main());
            };
        });
    a.connections.push_back(controlBar_->pinButtonShown().connect([this] { attention_->pin.maybeShow(); }));
    a.connections.push_back(a.pin.changed().connect([this] { renderAttention(); }));
    auto& tips = viewModel_.pins().tips();
    a.connections.push_back(tips.stackViewTipArmed.changed().connect([this](bool) { renderAttention(); }));
    // The map pane's toolbar (with the stack-view control) comes and goes with the site node.
    a.connections.push_back(
        viewModel_.currentSiteNode.changed().connect([this](const std::optional<SiteNode>&) { renderAttention(); }));
    a.connections.push_back(
        tips.newWindowPinHintPageId.changed().connect([this](const std::optional<Uuid>&) { renderAttention(); }));
    // The pin button may already be on screen.
    if (auto* pin = controlBar_->button(ControlId::pin); pin && pin->get_visible()) a.pin.maybeShow();
    renderAttention();
    // The map pane's toolbar came first: its reopen control is handed over now.
    if (mapToolbar_) setReopenPageViewerAnchor(mapToolbar_->button(MapPaneControl::showPageView));
}

void RootView::renderAttention() {
    if (!attention_ || !model_) return;
    auto& a = *attention_;
    const auto& s = model_->state();
    // The bar draws the trough toggle and the expand button from the root view's state.
    if (a.troughVisible != s.isPageTroughVisible || a.expandActive != s.preExpandState.has_value()) {
        a.troughVisible = s.isPageTroughVisible;
        a.expandActive = s.preExpandState.has_value();
        controlBar_->refresh();
    }

    // A hint's circle and bubble come and go with their flags.
    const auto sync = [this, &a](Attention::Hint& hint, const Attention::Anchor& control, bool circle, bool callout,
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
                    if (weak.expired() || !attention_) return;
                    std::erase_if(attention_->placed,
                                  [&widget](const auto& entry) { return std::get<0>(entry) == widget.get(); });
                    overlay_.remove_overlay(*widget);
                },
                300);
        };
        if (circle && !hint.circle) {
            hint.circle = std::make_unique<CrayonCircleOverlay>(48, 4, 0);
            a.placed.emplace_back(hint.circle.get(), control, Placement::centred);
            overlay_.add_overlay(*hint.circle);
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
            if (placement == Placement::below && anchor && anchor->translate_coordinates(overlay_, 0, 0, x, y) &&
                x + anchor->get_width() / 2.0 - layout.pointerFrame.midX() < 4)
                hint.callout->setMirrored(true);
            a.placed.emplace_back(hint.callout.get(), control, placement);
            overlay_.add_overlay(*hint.callout);
            fadeIn(*hint.callout);
        } else if (!callout && hint.callout) {
            // "Got it" takes the bubble down from inside its own click: it goes later.
            retire(std::move(hint.callout));
        }
    };
    const auto barButton = [this](ControlId id) -> Attention::Anchor {
        return [this, id]() -> Gtk::Widget* { return controlBar_->button(id); };
    };
    // One hint at a time, in this order, and none while a card, sheet or wizard is up:
    // a hint that waits keeps its state and shows once the one before it has gone.
    bool hintShowing = model_->isShowingCardOrSheet();
    const auto inTurn = [&hintShowing](bool& circle, bool& callout) {
        if (hintShowing) circle = callout = false;
        if (circle || callout) hintShowing = true;
    };
    bool pinCircle = a.pin.showsCircle(), pinCallout = a.pin.showsCallout();
    inTurn(pinCircle, pinCallout);
    sync(a.pinHint, barButton(ControlId::pin), pinCircle, pinCallout, chrome::PinTutorial::kCalloutText,
         [this] { attention_->pin.dismiss(); });
    bool troughCircle = s.showTroughTutorial, troughCallout = s.showTroughCallout;
    inTurn(troughCircle, troughCallout);
    sync(a.troughHint, barButton(ControlId::troughToggle), troughCircle, troughCallout,
         chrome::kTroughCalloutText, [this] { model_->dismissTroughTutorial(); });
    // The grip hint points at the control that brings the hidden page viewer back,
    // once the map column has one.
    const bool grip = a.reopenAnchor != nullptr;
    bool gripCircle = grip && s.showFullscreenGripTutorial, gripCallout = grip && s.showFullscreenGripCallout;
    inTurn(gripCircle, gripCallout);
    sync(a.gripHint, [this]() -> Gtk::Widget* { return attention_->reopenAnchor; }, gripCircle, gripCallout,
         chrome::kReopenCalloutText, [this] { model_->dismissFullscreenGripTutorial(); });
    // The hint after the first drag that leaves the viewer filling the window: beside
    // the grip that leads back out, while the grip shows.
    const bool exitGripShown = exitGrip_ && exitGrip_->get_visible();
    bool exitCircle = false, exitCallout = exitGripShown && s.showFullscreenArrowTutorial;
    inTurn(exitCircle, exitCallout);
    sync(a.exitGripHint, [this]() -> Gtk::Widget* { return exitGrip_.get(); }, false, exitCallout,
         chrome::kExitGripCalloutText, [this] { model_->dismissFullscreenArrowTutorial(); }, Placement::beside);

    // The tip to switch to the stacked topic view, by its control in the map pane's
    // toolbar, once the default map has its second topic; it counts as seen 8 s after
    // it shows.
    auto* stackControl = mapToolbar_ ? mapToolbar_->button(MapPaneControl::stackView) : nullptr;
    auto& tips = viewModel_.pins().tips();
    bool stackTip = stackControl && mapToolbar_->get_visible() && stackControl->get_visible() &&
                    tips.stackViewTipArmed.get() && !SettingsManager::shared().hasSeenStackViewSwitchTip.get();
    bool stackCallout = stackTip;
    inTurn(stackTip, stackCallout);
    const bool stackTipWasShown = a.stackViewTip.callout != nullptr;
    sync(a.stackViewTip, [this]() -> Gtk::Widget* { return mapToolbar_ ? mapToolbar_->button(MapPaneControl::stackView) : nullptr; },
         stackTip, stackTip, kStackViewTipText, [this] { viewModel_.pins().tips().dismissStackViewTip(); });
    if (stackTip && !stackTipWasShown) tips.stackViewTipDidAppear();
    // The hint on the pin a window-opening click left behind, beside its tile in the trough.
    const auto hintPage = tips.newWindowPinHintPageId.get();
    sync(a.newWindowPinHint,
         [this, hintPage]() -> Gtk::Widget* {
             if (!trough_ || !hintPage || !trough_->get_visible()) return nullptr;
             for (auto* tile : trough_->tiles())
                 if (tile->isPinnedTile() && tile->page().id == *hintPage) return tile;
             return nullptr;
         },
         false, hintPage.has_value() && s.isPageTroughVisible && !hintShowing, kNewWindowPinHintText,
         [this] { viewModel_.pins().tips().newWindowPinHintPageId = std::nullopt; }, Placement::beside);

    // The chat and downloads buttons report where they are; the effects follow them.
    const auto frameOf = [this](ControlId id) {
        auto* button = controlBar_->button(id);
        double x = 0, y = 0;
        if (!button || !button->get_visible() || !button->get_mapped() || !button->translate_coordinates(overlay_, 0, 0, x, y))
            return RootRect{};
        return RootRect{x, y, static_cast<double>(button->get_width()), static_cast<double>(button->get_height())};
    };
    if (s.showChatRipple || s.showChatHalo) model_->setChatButtonFrame(frameOf(ControlId::chat));
    if (s.showDownloadRipple) model_->setDownloadButtonFrame(frameOf(ControlId::downloads));
    const auto rect = [](const RootRect& r) { return chrome::ChromeRect{r.x, r.y, r.width, r.height}; };
    const auto& now = model_->state();
    a.ripples.update({now.showDownloadRipple, rect(now.downloadButtonFrame), now.downloadAnimTick, now.showChatRipple,
                      now.showChatHalo, rect(now.chatButtonFrame), now.chatAnimTick, now.chatHaloTick});
}

std::vector<Gdk::Rectangle> RootView::hintKeepClearRects() {
    std::vector<Gdk::Rectangle> rects;
    const auto add = [&](Gtk::Widget* widget) {
        double x = 0, y = 0;
        if (!widget || !widget->get_visible() || !widget->get_mapped() || widget->get_width() <= 0 ||
            !widget->translate_coordinates(overlay_, 0, 0, x, y))
            return;
        rects.emplace_back(static_cast<int>(x), static_cast<int>(y), widget->get_width(), widget->get_height());
    };
    add(mapToolbar_.get());
    add(mapControls_.get());
    add(&closePageViewer_);
    return rects;
}

std::vector<Gdk::Rectangle> RootView::messageStripRects() {
    std::vector<Gdk::Rectangle> rects;
    for (auto* child = root_.get_first_child(); child; child = child->get_next_sibling()) {
        double x = 0, y = 0;
        if (!dynamic_cast<Gtk::InfoBar*>(child) || !child->get_visible() || !child->get_mapped() ||
            child->get_height() <= 0 || !child->translate_coordinates(overlay_, 0, 0, x, y))
            continue;
        rects.emplace_back(static_cast<int>(x), static_cast<int>(y), child->get_width(), child->get_height());
    }
    return rects;
}

void RootView::setReopenPageViewerAnchor(Gtk::Widget* control) {
    if (!attention_ || attention_->reopenAnchor == control) return;
    attention_->reopenAnchor = control;
    renderAttention();
}

TutorialCallout* RootView::stackViewTipCallout() { return attention_->stackViewTip.callout.get(); }
TutorialCallout* RootView::newWindowPinHintCallout() { return attention_->newWindowPinHint.callout.get(); }
TutorialCallout* RootView::gripCallout() { return attention_->gripHint.callout.get(); }
TutorialCallout* RootView::exitGripCallout() { return attention_->exitGripHint.callout.get(); }

chrome::PinTutorial& RootView::pinTutorial() { return attention_->pin; }
TutorialCallout* RootView::pinCallout() { return attention_->pinHint.callout.get(); }
TutorialCallout* RootView::troughCallout() { return attention_->troughHint.callout.get(); }
CrayonCircleOverlay* RootView::pinCircle() { return attention_->pinHint.circle.get(); }
CrayonCircleOverlay* RootView::troughCircle() { return attention_->troughHint.circle.get(); }
ButtonRippleOverlays& RootView::buttonRipples() { return attention_->ripples; }

}  // namespace ombrel::app
