#pragma once

#include <filesystem>
#include <optional>

namespace ombrel::platform {

/// One process's hold on a folder: an exclusive `flock` on the file "ombrel.lock" in it,
/// held for as long as the object lives (and let go by the kernel when the process
/// ends, however it ends). The file descriptor is not inherited by processes started
/// meanwhile, so none of them keeps the folder after this process has gone.
class FolderLock {
public:
    enum class Outcome {
        /// This process holds the folder now.
        taken,
        /// Another process holds it.
        heldElsewhere,
        /// The lock file cannot be made or locked (a read-only or odd file system): no
        /// process can hold the folder, and nothing stops this one.
        unavailable,
    };

    /// Tries to take `folder` without waiting. The folder must exist.
    static FolderLock take(const std::filesystem::path& folder);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    Outcome outcome() const { return outcome_; }

    static constexpr const char* kFileName = "ombrel.lock";

private:
    FolderLock(Outcome outcome, int fd) : outcome_(outcome), fd_(fd) {}
    Outcome outcome_;
    int fd_ = -1;
};

}  // namespace ombrel::platform
