#pragma once

#include "Platform/Uuid.h"

namespace ombrel {

/// The page a web view was kept for as a live pin when it was frozen.
struct FrozenPin {
    Uuid pageId;               ///< the page the web view is bound to now
    bool newlyPinned = false;  ///< a pin was made or set by the freeze
};

}  // namespace ombrel
