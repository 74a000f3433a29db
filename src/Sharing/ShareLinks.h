#pragma once

namespace ombrel::sharing {

/// Scheme and host of the share service's public links; a link is this base, "/s/"
/// and the share id.
inline constexpr const char* kShareLinkBase = "https://share.ombrel.app";

}  // namespace ombrel::sharing
