/*
 * Starts two one-time steps from a window's showings, each guarded by its own flag. The AI
 * decision goes either through `later` or, while held, through the gate's job.
 */
#include "App/FirstShowOffers.h"

#include "App/FirstPaintGate.h"

#include <utility>

namespace ombrel::app {

FirstShowOffers::FirstShowOffers(Environment environment) : environment_(std::move(environment)) {}

void FirstShowOffers::windowShown(bool decidesAISetup) {
    // After the default-browser offer is scheduled, the AI setup is decided (once).
    if (!decidedAISetup_ && decidesAISetup) {
        // Set before the decision runs, so a second showing in the meantime cannot queue another.
        decidedAISetup_ = true;
        if (heldForFirstPage_)
            dueAtGate_ = true;
        else
            environment_.later(alive_.guard([this] { environment_.decideAISetup(); }));
    }
    // Empty until `offerDefaultBrowser` is called; a showing before that does not use up the
    // offer.
    if (shouldOfferDefaultBrowser_) offerDefaultBrowserOnce();
}

void FirstShowOffers::offerDefaultBrowser(std::function<bool()> shouldOffer, bool shownNow) {
    shouldOfferDefaultBrowser_ = std::move(shouldOffer);
    if (shownNow) offerDefaultBrowserOnce();
}

void FirstShowOffers::offerDefaultBrowserOnce() {
    if (offeredDefaultBrowser_) return;
    offeredDefaultBrowser_ = true;
    environment_.scheduleDefaultBrowserOffer(shouldOfferDefaultBrowser_);
}

void FirstShowOffers::holdAISetupUntil(FirstPaintGate& gate) {
    if (gate.isOpen()) return;
    heldForFirstPage_ = true;
    gate.whenOpen(alive_.guard([this] {
        heldForFirstPage_ = false;
        // If the window has not been shown by now, nothing is due and its first showing goes
        // through `later`.
        if (std::exchange(dueAtGate_, false)) environment_.decideAISetup();
    }));
}

}  // namespace ombrel::app
