#pragma once

#include "Platform/LifetimeGuard.h"

#include <functional>

namespace ombrel::app {

class FirstPaintGate;

/// What a window starts at its first showing, once each: the AI set-up's decision (the
/// wizard or the banner, the AI's model check, the start-up pins' preload, the sweep of
/// the website data of gone maps), a turn of the main loop after the showing, and the
/// offer to become the default browser. While a start-up gate it is held by is closed,
/// the decision waits for it to open, so what it starts does not run beside the first
/// page's load. GTK-free; main thread only.
class FirstShowOffers {
public:
    struct Environment {
        /// Decides the AI set-up (the window model's `decideAISetupAtFirstShow`).
        std::function<void()> decideAISetup;
        /// Schedules the default-browser offer (the window model's
        /// `scheduleDefaultBrowserOffer`).
        std::function<void(std::function<bool()>)> scheduleDefaultBrowserOffer;
        /// Runs a job on a later turn of the main loop, once what is ready has run.
        std::function<void(std::function<void()>)> later;
    };

    explicit FirstShowOffers(Environment environment);
    FirstShowOffers(const FirstShowOffers&) = delete;
    FirstShowOffers& operator=(const FirstShowOffers&) = delete;

    /// The window was shown (each time it is mapped). `decidesAISetup`: whether its first
    /// showing decides the AI set-up.
    void windowShown(bool decidesAISetup);
    /// The default-browser offer, made when the window shows (at once when `shownNow`).
    void offerDefaultBrowser(std::function<bool()> shouldOffer, bool shownNow);
    /// Holds the AI set-up's decision until `gate` opens (nothing when it is open).
    void holdAISetupUntil(FirstPaintGate& gate);

private:
    void offerDefaultBrowserOnce();

    Environment environment_;
    std::function<bool()> shouldOfferDefaultBrowser_;
    bool offeredDefaultBrowser_ = false;
    bool decidedAISetup_ = false;
    /// The start-up gate is closed: the AI set-up is decided once it opens.
    bool heldForFirstPage_ = false;
    /// The window was shown while the gate was closed: the decision is due when it opens.
    bool dueAtGate_ = false;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
