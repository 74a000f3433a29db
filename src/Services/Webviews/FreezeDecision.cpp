/*
 * Picks the page for a roaming web view by page identity, the anchor before the candidates; of
 * several matching candidates the one earliest in the list wins.
 */
#include "Services/Webviews/FreezeDecision.h"

namespace ombrel {

FreezeDecision FreezeDecision::decide(const Url& liveURL, const std::optional<Url>& anchorURL,
                                      const std::vector<Url>& candidateURLs) {
    if (anchorURL && anchorURL->matchesForPageIdentity(liveURL)) return {Kind::anchor, 0};
    for (std::size_t i = 0; i < candidateURLs.size(); ++i)
        if (candidateURLs[i].matchesForPageIdentity(liveURL)) return {Kind::candidate, i};
    return {Kind::newPin, 0};
}

}  // namespace ombrel
