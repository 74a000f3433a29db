/*
 * Decides where the program keeps its data and settings, keeps those folders closed to other
 * users, and reads and writes files there. Folder lookups honour a test override first, then the
 * XDG variables, then GLib's defaults. Writes go to a temporary file in the target's folder that
 * is then renamed over the target, so a reader finds the old content or the new one, not a
 * mixture. The user's original creation mask is remembered apart from the strict one set for the
 * process, so files meant for others can still get their usual mode.
 */
#include "Platform/DataFolders.h"

#include "Platform/AppIdentity.h"
#include "Platform/BackgroundPriority.h"
#include "Platform/Crypto.h"
#include "Platform/Log.h"
#include "Platform/SerialWorker.h"

#include <glib.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ombrel::platform {

namespace {
// Guards the two overrides below. An empty path means no override.
std::mutex gMutex;
fs::path gSupportOverride;
fs::path gConfigOverride;

fs::path fromEnvOrGlib(const char* variable, const char* (*glibDefault)()) {
    // Read the environment on each call (GLib caches its answer for the whole run).
    if (const char* value = g_getenv(variable); value && *value && g_path_is_absolute(value)) return fs::path(value);
    return fs::path(glibDefault());
}
}  // namespace

// Returns a copy, because a reference to the override could be read after the lock is released.
fs::path DataFolders::applicationSupport() {
    std::lock_guard lock(gMutex);
    if (!gSupportOverride.empty()) return gSupportOverride;
    return fromEnvOrGlib("XDG_DATA_HOME", &g_get_user_data_dir) / kApplicationId;
}

fs::path DataFolders::configuration() {
    std::lock_guard lock(gMutex);
    if (!gConfigOverride.empty()) return gConfigOverride;
    return userConfigHome() / kApplicationId;
}

// Takes no lock: configuration calls this while it holds gMutex, and locking that mutex again on
// the same thread would be undefined.
fs::path DataFolders::userConfigHome() { return fromEnvOrGlib("XDG_CONFIG_HOME", &g_get_user_config_dir); }

bool DataFolders::prepareOwnerOnly() {
    bool ok = true;
    for (const auto& folder : {applicationSupport(), configuration()}) {
        std::error_code ec;
        // A plain mkdir gives a new folder its narrow mode from the start. When it fails, for
        // example because a parent is missing, create_directories builds the whole chain and the
        // chmod further down narrows the last folder.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fs::create_directories(folder, ec);
        if (ec) {
            logLine("⚠️ Could not create " + folder.string() + ": " + ec.message());
            ok = false;
            // The other folder is still handled after a failure; the result reports whether both
            // succeeded.
            continue;
        }
        struct stat st{};
        // lstat does not follow links, so a symbolic link in the folder's place is refused even
        // when it leads to a folder.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            logLine("⚠️ " + folder.string() + " is not a folder");
            ok = false;
            continue;
        }
        if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
            logLine("⚠️ Could not make " + folder.string() + " owner-only: " + std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

namespace {
SerialWorker& tighteningWorker() {
    static SerialWorker worker("data-modes");
    return worker;
}
}  // namespace

// The marker file makes this once per profile, across runs. The existence test happens on the
// calling thread and the walk over the folders on the worker.
void DataFolders::tightenEarlierFilesOnce() {
    const fs::path marker = applicationSupport() / ".owner-only";
    std::error_code error;
    if (fs::exists(marker, error)) return;
    // The paths are worked out now and copied into the job, so a later change of override does not
    // send it elsewhere.
    tighteningWorker().submit([marker, folders = std::vector<fs::path>{applicationSupport(), configuration()}] {
        runAtBackgroundPriority([&] {
            std::size_t changed = 0;
            for (const auto& folder : folders) changed += tightenToOwnerOnly(folder);
            if (changed > 0)
                logLine("🔒 Made " + std::to_string(changed) + " files and folders an earlier version left owner-only");
            try {
                // Written after both folders have been walked, so a run that ends midway leaves no
                // marker and the next start does the work again.
                writeFileAtomically(marker, "");
            } catch (const std::exception& failure) {
                logLine(std::string("⚠️ Could not note that the profile is owner-only: ") + failure.what());
            }
        });
    });
}

void DataFolders::waitForTightening() { tighteningWorker().waitUntilIdle(); }

fs::path DataFolders::home() { return fs::path(g_get_home_dir()); }

fs::path DataFolders::downloads() {
    // GLib returns null when no download folder is configured.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) return fs::path(dir);
    return home() / "Downloads";
}

void DataFolders::overrideForTesting(const fs::path& applicationSupport, const fs::path& configuration) {
    std::lock_guard lock(gMutex);
    gSupportOverride = applicationSupport;
    gConfigOverride = configuration;
}

namespace {

/// The creation mask the user started the program with; -1 until known.
std::atomic<int> gUsersCreationMask{-1};

/// The process's creation mask, read without changing it.
int currentCreationMask() {
    // The umask call can read the mask only by setting it, which would briefly affect files that
    // other threads create. The kernel's status text avoids that.
    if (const auto status = readFile("/proc/self/status")) {
        const auto at = status->find("\nUmask:");
        // The searched text is seven characters long, so this starts just after the colon. strtol
        // skips the tab and reads octal: "0022" gives 022.
        if (at != std::string::npos) return static_cast<int>(std::strtol(status->c_str() + at + 7, nullptr, 8));
    }
    return 022;
}

int usersCreationMask() {
    int mask = gUsersCreationMask.load();
    if (mask < 0) {
        mask = currentCreationMask();
        int unknown = -1;
        // When another thread has stored a mask first, the exchange puts that value into unknown,
        // so all callers agree on one mask.
        if (!gUsersCreationMask.compare_exchange_strong(unknown, mask)) mask = unknown;
    }
    return mask;
}

/// The temporary name a write of `target` gives its bytes.
std::string temporaryNameFor(const std::string& target) {
    // Six random bytes make twelve hexadecimal digits, as in ".a.txt.0f3a91c2b47e.tmp".
    // isTemporaryNameOf recognises exactly this shape, so the two must change together.
    return "." + target + "." + crypto::toHex(crypto::randomBytes(6)) + ".tmp";
}

/// Removes what an ended write of `path` left beside it under a temporary name (a
/// minute old at least: a write under way elsewhere keeps its file).
void removeLeftTemporaries(const fs::path& path) {
    const std::string target = path.filename().string();
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isTemporaryNameOf(name, target)) continue;
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || now - it->last_write_time(ignored) < std::chrono::minutes(1)) continue;
        if (fs::remove(it->path(), ignored)) logLine("🧹 Removed a temporary file an ended write left: " + name);
    }
}

/// Writes every byte to `fd`; false with errno set on failure.
bool writeAll(int fd, std::string_view contents) {
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            // A signal can interrupt the call before anything is written; the same bytes are then
            // tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than offered, so the loop goes on from where it stopped.
        written += static_cast<std::size_t>(n);
    }
    // The bytes must reach the disk before the rename does; otherwise a crash could leave the
    // final name on an empty or partial file.
    return ::fsync(fd) == 0;
}

// The error number is a parameter because closing or unlinking during clean-up can overwrite
// errno.
[[noreturn]] void failWrite(const char* what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

/// Writes the bytes to an unnamed file in the folder and links it in under `temp`;
/// false when the file system (or a missing /proc) does not allow it.
bool writeUnnamedAndLink(const fs::path& folder, const fs::path& temp, std::string_view contents, mode_t mode) {
    // A file without a name vanishes by itself if the process dies before the link is made.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // fchmod is not subject to the creation mask, unlike the mode given to open, so the file gets
    // exactly the wanted mode. A failure here throws and does not fall back to a named file.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, contents)) {
        const int err = errno;
        ::close(fd);
        failWrite("cannot write file", temp, err);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link to the open file, hence the follow flag. linkat does not
    // replace an existing name, which is why the link goes to the temporary name and a rename
    // follows.
    const bool linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ::close(fd);
    return linked;
}

void writeNamed(const fs::path& temp, std::string_view contents, mode_t mode) {
    // O_EXCL refuses a name that already exists, a symbolic link included, so no other file is
    // written through it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) failWrite("cannot create file", temp, errno);
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, contents)) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        failWrite("cannot write file", temp, err);
    }
    // Some file systems report a failed write only on closing, so this counts as a failed write
    // too.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        failWrite("cannot write file", temp, err);
    }
}

}  // namespace

void keepNewFilesOwnerOnly() {
    const int users = static_cast<int>(::umask(077));
    int unknown = -1;
    // Only the first mask is kept. A second call gets 077 back from umask, and storing that would
    // lose the user's own setting.
    gUsersCreationMask.compare_exchange_strong(unknown, users);
}

// With a mask of 022 this gives 0644, with 027 it gives 0640.
fs::perms usersFileMode() { return static_cast<fs::perms>(0666 & ~usersCreationMask()); }

void giveUsersFileMode(const fs::path& path) {
    std::error_code ignored;
    fs::permissions(path, usersFileMode(), fs::perm_options::replace, ignored);
}

std::size_t tightenToOwnerOnly(const fs::path& folder) {
    std::size_t changed = 0;
    const auto tighten = [&changed](const fs::path& path, bool isFolder) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
        // Files keep their owner bits and lose the rest: 0644 becomes 0600 and 0755 becomes 0700.
        // Folders get all three owner bits, so they can be listed and entered.
        const mode_t wanted = isFolder ? (st.st_mode & 0700) | 0700 : st.st_mode & 0700;
        if ((st.st_mode & 0777) == wanted) return;
        if (::chmod(path.c_str(), wanted) == 0) ++changed;
    };
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return 0;
    tighten(folder, true);
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code kind;
        const auto status = it->symlink_status(kind);
        if (kind || fs::is_symlink(status)) continue;
        // The iterator enters a folder only on the next increment, so one its owner could not read
        // has been opened up by then. Links are skipped above because chmod would change their
        // targets.
        tighten(it->path(), fs::is_directory(status));
    }
    return changed;
}

bool isTemporaryNameOf(std::string_view name, std::string_view target) {
    // ".<target>.<12 hexadecimal digits>.tmp"
    constexpr std::size_t kHexDigits = 12;
    // The six extra characters are the two dots and ".tmp": for "a.txt" a matching name has 5 + 12
    // + 6 = 23. Checking the length first keeps the substr and front calls below in range.
    if (name.size() != target.size() + kHexDigits + 6 || name.front() != '.' || name.substr(1, target.size()) != target)
        return false;
    const auto rest = name.substr(1 + target.size());
    if (rest.front() != '.' || rest.substr(1 + kHexDigits) != ".tmp") return false;
    for (const char c : rest.substr(1, kHexDigits))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

void writeFileAtomically(const fs::path& path, std::string_view contents, FileReaders readers) {
    const fs::path folder = path.parent_path();
    if (!folder.empty()) fs::create_directories(folder);
    const mode_t mode = readers == FileReaders::owner ? 0600 : static_cast<mode_t>(usersFileMode());
    if (readers == FileReaders::usersDefault) removeLeftTemporaries(path);
    // The temporary file lies in the target's own folder because a rename is atomic only within
    // one file system.
    const fs::path temp = folder / temporaryNameFor(path.filename().string());
    // The named way serves file systems without unnamed files and systems where the link cannot be
    // made.
    if (!writeUnnamedAndLink(folder, temp, contents, mode)) writeNamed(temp, contents, mode);
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw fs::filesystem_error("cannot replace file", path, ec);
    }
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file gives an empty string, not an absent value: inserting no characters sets the
    // fail state of the string stream, not of the file.
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

std::uintmax_t allocatedFileSize(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    // st_blocks counts units of 512 bytes whatever the file system's block size is. A sparse file
    // of 1 MB with 8 blocks in use therefore counts as 4096 bytes.
    return static_cast<std::uintmax_t>(info.st_blocks) * 512u;
}

}  // namespace ombrel::platform
