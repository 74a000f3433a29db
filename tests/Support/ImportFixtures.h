#pragma once

// The import tests' browser profiles (tests/Fixtures/Import, made by Debian's own
// firefox-esr and chromium: see the README there) and the helpers around them.

#include "Services/Import/BrowserDetector.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace ombrel::test {

inline std::filesystem::path importFixtures() {
    return std::filesystem::path(OMBREL_SOURCE_DIR) / "tests" / "Fixtures" / "Import";
}

/// The Firefox profile folder inside a home made by `homeWithRealProfiles`.
inline const char* kFixtureFirefoxProfile = ".mozilla/firefox/test.default-release";

/// Copies the real Firefox and Chromium profiles into `home` (Firefox under
/// ~/.mozilla/firefox, Chromium under ~/.config/chromium) and names it as the home.
inline BrowserDetector::Home homeWithRealProfiles(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    fs::create_directories(home);
    fs::copy(importFixtures() / "firefox", home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(importFixtures() / "chromium", home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return BrowserDetector::Home{home, home / ".config"};
}

/// `content` as a mozLz4 session file: the magic, the size, and one LZ4 block of
/// literals only (a valid block that any LZ4 decoder reads back).
inline std::string mozLz4(const std::string& content, std::uint32_t declaredSize) {
    std::string block;
    const std::size_t n = content.size();
    block.push_back(static_cast<char>((n >= 15 ? 15 : n) << 4));
    if (n >= 15) {
        std::size_t rest = n - 15;
        while (rest >= 255) {
            block.push_back(static_cast<char>(255));
            rest -= 255;
        }
        block.push_back(static_cast<char>(rest));
    }
    block += content;
    std::string file("mozLz40\0", 8);
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((declaredSize >> (8 * i)) & 0xff));
    return file + block;
}
inline std::string mozLz4(const std::string& content) {
    return mozLz4(content, static_cast<std::uint32_t>(content.size()));
}

/// While it lives, this thread is refused files its mode bits refuse, as any user's
/// program is: root's overrides of file permissions are lowered (and raised again
/// after). Nothing to do for a user who has none.
class FilePermissionsEnforced {
public:
    FilePermissionsEnforced() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        const std::uint32_t bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        lowered[0].effective &= ~bits;
        active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~FilePermissionsEnforced() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    FilePermissionsEnforced(const FilePermissionsEnforced&) = delete;
    FilePermissionsEnforced& operator=(const FilePermissionsEnforced&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

}  // namespace ombrel::test
