/*
 * Pairs one delayed timer with the show and hide callbacks; leaving or disappearing undoes both
 * stages, the waiting and the shown.
 */
#include "App/Chrome/HoverTooltipState.h"

namespace ombrel::chrome {

HoverTooltipState::HoverTooltipState(platform::Scheduler& scheduler) : scheduler_(scheduler) {}

HoverTooltipState::~HoverTooltipState() { cancelPending(); }

void HoverTooltipState::cancelPending() {
    if (pending_) scheduler_.cancel(*pending_);
    pending_.reset();
}

void HoverTooltipState::pointerEntered() {
    isHovering_ = true;
    // Entering again restarts the full delay instead of leaving two timers running.
    cancelPending();
    pending_ = scheduler_.postDelayed(kDelay, [this, alive = alive_.token()] {
        if (alive.expired()) return;
        // This timer has fired, so its id must not reach a later cancel.
        pending_.reset();
        if (!isHovering_) return;
        hideTooltip();  // never two at once
        isShown_ = true;
        if (show) show();
    });
}

void HoverTooltipState::pointerLeft() {
    isHovering_ = false;
    cancelPending();
    hideTooltip();
}

void HoverTooltipState::disappeared() {
    isHovering_ = false;
    cancelPending();
    hideTooltip();
}

void HoverTooltipState::hideTooltip() {
    if (!isShown_) return;
    // Cleared before the callback, so a hide that re-enters here returns at once.
    isShown_ = false;
    if (hide) hide();
}

}  // namespace ombrel::chrome
