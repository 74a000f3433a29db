#include "Platform/DataFolders.h"

#include "Platform/AppIdentity.h"
#include "Platform/Crypto.h"
#include "Platform/Log.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ombrel::platform {

namespace {
std::mutex gMutex;
fs::path gSupportOverride;
fs::path gConfigOverride;

fs::path fromEnvOrGlib(const char* variable, const char* (*glibDefault)()) {
    // Read the environment on each call (GLib caches its answer for the whole run).
    if (const char* value = g_getenv(variable); value && *value && g_path_is_absolute(value)) return fs::path(value);
    return fs::path(glibDefault());
}
}  // namespace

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

fs::path DataFolders::userConfigHome() { return fromEnvOrGlib("XDG_CONFIG_HOME", &g_get_user_config_dir); }

bool DataFolders::prepareOwnerOnly() {
    bool ok = true;
    for (const auto& folder : {applicationSupport(), configuration()}) {
        std::error_code ec;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fs::create_directories(folder, ec);
        if (ec) {
            logLine("⚠️ Could not create " + folder.string() + ": " + ec.message());
            ok = false;
            continue;
        }
        struct stat st{};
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

fs::path DataFolders::home() { return fs::path(g_get_home_dir()); }

fs::path DataFolders::downloads() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) return fs::path(dir);
    return home() / "Downloads";
}

void DataFolders::overrideForTesting(const fs::path& applicationSupport, const fs::path& configuration) {
    std::lock_guard lock(gMutex);
    gSupportOverride = applicationSupport;
    gConfigOverride = configuration;
}

void writeFileAtomically(const fs::path& path, std::string_view contents, bool ownerOnly) {
    const fs::path folder = path.parent_path();
    if (!folder.empty()) fs::create_directories(folder);
    const fs::path temp = folder / ("." + path.filename().string() + "." +
                                    crypto::toHex(crypto::randomBytes(6)) + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    if (fd < 0) throw fs::filesystem_error("cannot create file", temp, std::error_code(errno, std::generic_category()));
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw fs::filesystem_error("cannot write file", temp, std::error_code(err, std::generic_category()));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw fs::filesystem_error("cannot write file", temp, std::error_code(err, std::generic_category()));
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp);
        throw fs::filesystem_error("cannot replace file", path, ec);
    }
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

std::uintmax_t allocatedFileSize(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::uintmax_t>(info.st_blocks) * 512u;
}

}  // namespace ombrel::platform
