#pragma once

#include "Platform/Url.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace ombrel {

/// Which page a web view that roamed within its site node is frozen onto when it loses
/// the screen: the page it is bound to (its anchor), one of the site node's pages, or a
/// new pin for the address it shows.
struct FreezeDecision {
    enum class Kind { anchor, candidate, newPin };
    Kind kind = Kind::newPin;
    /// The candidate's place in the list given (`candidate` only).
    std::size_t candidateIndex = 0;

    bool operator==(const FreezeDecision&) const = default;

    /// The anchor when it is the live page (by page identity), else the first candidate
    /// that is, else a new pin.
    static FreezeDecision decide(const Url& liveURL, const std::optional<Url>& anchorURL,
                                 const std::vector<Url>& candidateURLs);
};

}  // namespace ombrel
