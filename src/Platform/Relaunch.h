#pragma once

#include <filesystem>

namespace ombrel::platform {

/// Starts this program again once the current process has ended: a small shell
/// waits for this process id to go, then runs the same executable. Arguments are
/// handed over as words, never as shell text. False when it could not be started.
bool relaunchAfterExit();
/// The same for any program and process: runs `program` once process `pid` has gone.
bool relaunchAfterExit(const std::filesystem::path& program, int pid);

}  // namespace ombrel::platform
