#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Uuid.h"
#include "Platform/Published.h"

#include <functional>
#include <optional>

namespace ombrel {

class PinKeeperHost;
struct Branch;

/// Two one-time tips, each shown at most once per installation and ended 8 s after it
/// shows: the hint on the pin a click that opened a window left behind, and the tip to
/// switch to the stacked topic view once the default map has its second topic. Owns
/// their published state; whether a tip was seen is kept in the settings. Main thread only.
class PinTips {
public:
    /// `revealPin` brings a pin into sight (the trough or the dock).
    PinTips(PinKeeperHost& host, std::function<void(const Uuid&)> revealPin);
    PinTips(const PinTips&) = delete;
    PinTips& operator=(const PinTips&) = delete;

    /// Seconds a one-time tip stays before it counts as seen and goes.
    static constexpr double kTipSeconds = 8.0;

    /// The page whose pin carries the one-time "opened in a new window" hint; none
    /// when no hint shows.
    Published<std::optional<Uuid>> newWindowPinHintPageId;
    /// The tip to switch to the stacked topic view should show.
    Published<bool> stackViewTipArmed{false};

    /// Shows the hint on the pin a window-opening click left behind, once per
    /// installation; it goes 8 s later unless another replaced it.
    void showOpenInNewWindowPinHint(const Uuid& pageId);
    /// Connects the graph's topic creation to the stack-view tip (again after the graph
    /// is replaced).
    void watchTopicCreation();
    /// Arms the stack-view tip when `created` made the default map's live topics two
    /// and the tip was never seen.
    void armStackViewTipIfNeeded(const Branch& created);
    /// The tip came into view: 8 s later, still armed, it counts as seen and goes.
    void stackViewTipDidAppear();
    /// The user acted on the tip (dismissed it or switched views): seen, and gone.
    void dismissStackViewTip();

private:
    PinKeeperHost& host_;
    std::function<void(const Uuid&)> revealPin_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
