#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <optional>
#include <vector>

namespace ombrel {

/// How a pending background pin ends: its web view settled on the page (bound to it,
/// the pin live), the page is withdrawn (closed), or the pin stays without a web view.
enum class PendingPinOutcome { live, discard, cold };

/// A pin or pending pin of the site node on screen that a link opened in the background
/// may already be.
struct BackgroundPinCandidate {
    Uuid pageId;
    Url url;
};

/// Whether a link opened in the background to become a pin is one already: then that
/// pin is revealed instead of a second one being made.
struct BackgroundPinDecision {
    enum class Kind { revealExisting, create };
    Kind kind = Kind::create;
    /// The pin to reveal (`revealExisting` only).
    std::optional<Uuid> pageId;

    bool operator==(const BackgroundPinDecision&) const = default;

    /// The first candidate whose page identity is the link's is revealed; none: create.
    static BackgroundPinDecision decide(const Url& url, const std::vector<BackgroundPinCandidate>& candidates);
};

}  // namespace ombrel
