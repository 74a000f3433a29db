#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::platform {

/// Runs a program and reads what it prints. Blocks the calling thread: never call it
/// on the main thread.
class ProcessRunner {
public:
    /// Whether `path` is a regular file (or a link to one) that this user may run.
    static bool isExecutableFile(const std::filesystem::path& path);

    /// Runs `executable` with `args` (the program's own environment, no shell) and
    /// answers its standard output, trimmed of white space at both ends; standard error
    /// is thrown away. Answers nothing when the program cannot be started, when it is
    /// still running after `timeout` (it is then killed), or when its output is not
    /// UTF-8 or longer than `maxOutputBytes`. The exit status is not looked at.
    static std::optional<std::string> runCapturing(const std::filesystem::path& executable,
                                                   const std::vector<std::string>& args,
                                                   std::chrono::milliseconds timeout,
                                                   std::size_t maxOutputBytes = 64 * 1024);
};

}  // namespace ombrel::platform
