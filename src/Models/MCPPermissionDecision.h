#pragma once

namespace ombrel {

/// The user's answer to a permission prompt; only the two "always" answers are stored.
enum class MCPPermissionDecision { once, alwaysAllow, alwaysDeny, denyOnce };

}  // namespace ombrel
