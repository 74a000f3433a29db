#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"

#include <sigc++/sigc++.h>

namespace ombrel {
class SettingsManager;
}

namespace ombrel::chrome {

/// The one-time hint on the control bar's pin button: a circle drawn round the button,
/// then, 0.8 s later, the bubble "Pin to save page for later". It counts as seen the
/// moment it starts, so an interrupted hint never comes back, also on later launches.
/// Main thread only.
class PinTutorial {
public:
    PinTutorial(SettingsManager& settings, platform::Scheduler& scheduler);

    /// The pin button was shown: starts the hint unless it was seen or is running.
    void maybeShow();
    /// "Got it": hides the circle and the bubble together.
    void dismiss();

    bool showsCircle() const { return showPinTutorial_; }
    bool showsCallout() const { return showPinCallout_; }
    /// Emitted after every change of what shows.
    sigc::signal<void()>& changed() { return changed_; }

    static constexpr double kCalloutDelay = 0.8;
    static constexpr const char* kCalloutText = "Pin to save page for later";

private:
    SettingsManager& settings_;
    platform::Scheduler& scheduler_;
    bool showPinTutorial_ = false;
    bool showPinCallout_ = false;
    sigc::signal<void()> changed_;
    platform::LifetimeGuard alive_;
};

/// The bubble the trough toggle carries during the trough hint.
inline constexpr const char* kTroughCalloutText = "Show/hide website pinned pages";
/// The bubble by the control that reopens a hidden page viewer.
inline constexpr const char* kReopenCalloutText = "Click to reopen page viewer";
/// The bubble beside the grip of a page viewer that fills the window.
inline constexpr const char* kExitGripCalloutText = "Drag or click to exit fullscreen";

}  // namespace ombrel::chrome
