/*
 * Decides whether a link's page is already among the given pins, comparing page identities in list
 * order.
 */
#include "Services/Webviews/PendingPinOutcome.h"

namespace ombrel {

BackgroundPinDecision BackgroundPinDecision::decide(const Url& url,
                                                    const std::vector<BackgroundPinCandidate>& candidates) {
    for (const auto& candidate : candidates)
        if (candidate.url.matchesForPageIdentity(url)) return {Kind::revealExisting, candidate.pageId};
    // The default decision: create, with no `pageId`.
    return {};
}

}  // namespace ombrel
