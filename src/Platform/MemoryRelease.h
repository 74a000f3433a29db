#pragma once

namespace ombrel::platform {

/// Hands the memory the allocator keeps free back to the system: after a large
/// passing use, such as reading the whole map, the freed blocks would otherwise stay
/// counted as the process's own. Any thread; costs a few milliseconds at most.
void releaseFreeMemory();

}  // namespace ombrel::platform
