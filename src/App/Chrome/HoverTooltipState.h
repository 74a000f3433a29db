#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"

#include <functional>
#include <memory>
#include <optional>

namespace ombrel::chrome {

/// When a hover tooltip shows: 0.8 s after the pointer came to rest on its view,
/// unless it left first; it hides as soon as the pointer leaves or the view goes
/// away. One per view. Main thread only.
class HoverTooltipState {
public:
    static constexpr double kDelay = 0.8;

    explicit HoverTooltipState(platform::Scheduler& scheduler);
    ~HoverTooltipState();
    HoverTooltipState(const HoverTooltipState&) = delete;
    HoverTooltipState& operator=(const HoverTooltipState&) = delete;

    void pointerEntered();
    void pointerLeft();
    /// The view left the screen.
    void disappeared();

    bool isHovering() const { return isHovering_; }
    bool isShown() const { return isShown_; }

    /// Open and close the tooltip (the owner draws it).
    std::function<void()> show;
    std::function<void()> hide;

private:
    void cancelPending();
    void hideTooltip();

    platform::Scheduler& scheduler_;
    bool isHovering_ = false;
    bool isShown_ = false;
    std::optional<platform::Scheduler::TimerId> pending_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::chrome
