#pragma once

namespace ombrel {

/// The user's answer to a site that asks for a permission.
enum class SitePermissionDecision { granted, denied };

}  // namespace ombrel
