#pragma once

#include "Platform/Scheduler.h"

#include <functional>

namespace ombrel::chrome::pin_click {

/// Seconds between opening the trough and pinning, so the new pin lands in an open trough.
inline constexpr double kPinAfterTroughOpens = 0.22;

struct Actions {
    std::function<void()> openTrough;
    /// Pins or unpins the page that was on screen at the click (the caller binds it).
    std::function<void()> togglePin;
};

/// The pin button's click: unpinning, or pinning with the trough open, toggles at once;
/// pinning with the trough closed opens it first and pins 0.22 s later — the page that
/// was on screen at the click, whatever is shown by then.
void perform(bool pinned, bool troughVisible, const Actions& actions, platform::Scheduler& scheduler);

}  // namespace ombrel::chrome::pin_click
