/*
 * Toggles the pin at once when the page is pinned or the trough is visible; otherwise opens the
 * trough and toggles after a delay.
 */
#include "ViewModels/Chrome/PinClick.h"

namespace ombrel::chrome::pin_click {

void perform(bool pinned, bool troughVisible, const Uuid& pageAtClick, const Actions& actions,
             platform::Scheduler& scheduler) {
    if (pinned || troughVisible) {
        if (actions.togglePin) actions.togglePin(pageAtClick);
        return;
    }
    if (actions.openTrough) actions.openTrough();
    // The action and page id are copied, so the delayed task still pins the page that was clicked.
    scheduler.postDelayed(kPinAfterTroughOpens, [togglePin = actions.togglePin, pageAtClick] {
        if (togglePin) togglePin(pageAtClick);
    });
}

}  // namespace ombrel::chrome::pin_click
