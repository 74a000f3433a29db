#pragma once

namespace ombrel::platform {

/// Starts this program again once the current process has ended: a small shell
/// waits for this process id to go, then runs the same executable. Arguments are
/// handed over as words, never as shell text. False when it could not be started.
bool relaunchAfterExit();

}  // namespace ombrel::platform
