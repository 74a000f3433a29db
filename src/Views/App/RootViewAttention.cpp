// The window's hints (`WindowHints`) and the end of the pin hint when the pin is clicked.

#include "Views/App/RootView.h"

#include "App/ControlBarModel.h"
#include "Views/App/MapOnlyControlStrip.h"
#include "Views/App/WindowHints.h"

namespace ombrel::app {

void RootView::HintsDeleter::operator()(WindowHints* hints) const { delete hints; }

void RootView::installAttention() {
    // Pinning is what the pin hint asks for: it ends the hint, so the trough hint the
    // first pin brings shows at once.
    connections_.push_back(model_->controlBar().pinClicked().connect([this] {
        if (hints_) hints_->pinTutorial().dismiss();
    }));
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
