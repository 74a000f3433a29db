/*
 * Takes an exclusive, non-blocking `flock` on a file in the folder and ties it to the object's
 * open descriptor. Closing that descriptor lets the lock go, so moves hand it over and leave -1
 * behind. The lock file itself stays in the folder.
 */
#include "Platform/FolderLock.h"

#include "Platform/Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace ombrel::platform {

FolderLock FolderLock::take(const std::filesystem::path& folder) {
    const auto file = folder / kFileName;
    // `O_NOFOLLOW` makes a symbolic link at this name fail as unavailable instead of locking its
    // target.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        logLine("⚠️ The map's folder cannot be locked (" + file.string() + ": " + std::strerror(errno) + ")");
        return FolderLock(Outcome::unavailable, -1);
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Saved first, because `close` may overwrite `errno`.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return FolderLock(Outcome::heldElsewhere, -1);
        logLine("⚠️ The map's folder cannot be locked (" + file.string() + ": " + std::strerror(err) + ")");
        return FolderLock(Outcome::unavailable, -1);
    }
    return FolderLock(Outcome::taken, fd);
}

// The moved-from object keeps its outcome but has no descriptor, so its destructor closes nothing.
FolderLock::FolderLock(FolderLock&& other) noexcept
    : outcome_(other.outcome_), fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        outcome_ = other.outcome_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace ombrel::platform
