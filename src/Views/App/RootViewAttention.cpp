// The window's hints (`WindowHints`) and the control bar's commands the window carries out.

#include "Views/App/RootView.h"

#include "App/TroughColumnModel.h"
#include "Views/App/WindowHints.h"

namespace ombrel::app {

void RootView::HintsDeleter::operator()(WindowHints* hints) const { delete hints; }

void RootView::installAttention() {
    // The pin button and the trough toggle: the window carries them out.
    controlBar_->extend(
        [this](chrome::ControlBarSnapshot& state) {
            if (!model_) return;
            state.isShowingSettings = model_->state().isShowingSettings;
            state.isPageTroughVisible = model_->state().isPageTroughVisible;
            state.isExpandActive = model_->state().preExpandState.has_value();
            state.isChatPanelVisible = model_->state().isChatPanelVisible;
            state.isAgentChatAvailable = model_->isAgentChatAvailable();
            state.chatHasUnread = chat_ && chat_->hasUnread();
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
                // Pinning is what the pin hint asks for: it ends the hint, so the trough
                // hint the first pin brings shows at once.
                if (hints_) hints_->pinTutorial().dismiss();
                model_->troughColumn().pinButtonClicked();
            };
        });
    hints_.reset(new WindowHints(*model_, WindowHints::Widgets{
        overlay_, root_, *controlBar_, pageColumn_->closeButton(), [this] { return map_ ? &map_->toolbar() : nullptr; },
        [this]() -> Gtk::Widget* { return map_ ? &map_->mapControls() : nullptr; },
        [this] { return &pageColumn_->exitGrip(); }, [this] { return &pageColumn_->trough(); }}));
    wireMapPane();
}

void RootView::wireMapPane() {
    // The hint taught the first time the viewer is hidden points at the control that
    // shows it again.
    if (map_) map_->onReopenPageViewerControl = [this](Gtk::Widget* control) { hints_->setReopenPageViewerAnchor(control); };
}

void RootView::renderAttention() {
    if (hints_) hints_->render();
}

TutorialCallout* RootView::stackViewTipCallout() { return hints_->stackViewTipCallout(); }
TutorialCallout* RootView::newWindowPinHintCallout() { return hints_->newWindowPinHintCallout(); }
TutorialCallout* RootView::gripCallout() { return hints_->gripCallout(); }
TutorialCallout* RootView::exitGripCallout() { return hints_->exitGripCallout(); }
chrome::PinTutorial& RootView::pinTutorial() { return hints_->pinTutorial(); }
TutorialCallout* RootView::pinCallout() { return hints_->pinCallout(); }
TutorialCallout* RootView::troughCallout() { return hints_->troughCallout(); }
CrayonCircleOverlay* RootView::pinCircle() { return hints_->pinCircle(); }
CrayonCircleOverlay* RootView::troughCircle() { return hints_->troughCircle(); }
ButtonRippleOverlays& RootView::buttonRipples() { return hints_->buttonRipples(); }

}  // namespace ombrel::app
