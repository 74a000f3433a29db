/*
 * Toggles the pin at once or through a delayed task.
 */
#include "App/Chrome/PinClick.h"

namespace ombrel::chrome::pin_click {

void perform(bool pinned, bool troughVisible, const Actions& actions, platform::Scheduler& scheduler) {
    if (pinned || troughVisible) {
        if (actions.togglePin) actions.togglePin();
        return;
    }
    if (actions.openTrough) actions.openTrough();
    // The task owns a copy of the callback, since `actions` may be gone when it runs.
    scheduler.postDelayed(kPinAfterTroughOpens, [togglePin = actions.togglePin] {
        if (togglePin) togglePin();
    });
}

}  // namespace ombrel::chrome::pin_click
