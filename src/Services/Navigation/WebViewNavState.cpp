/*
 * Reads the probe id from whichever of three phase alternatives is held; the other four give
 * nullopt.
 */
#include "Services/Navigation/WebViewNavState.h"

namespace ombrel {

std::optional<Uuid> WebViewNavState::Phase::probe() const {
    if (const auto* p = as<UserNavigating>()) return p->probeId;
    if (const auto* p = as<AutoRedirecting>()) return p->originalProbeId;
    if (const auto* p = as<WindowOpenLoading>()) return p->probeId;
    return std::nullopt;
}

}  // namespace ombrel
