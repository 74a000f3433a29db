#include "Platform/UniqueFile.h"

#include "Platform/DataFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <unistd.h>

namespace ombrel::platform {

namespace {

/// Room left under the file system's 255-byte name limit for a " (n)" a taken name gets.
constexpr std::size_t kFileNameBudget = 240;
/// An ending longer than this is no extension worth keeping whole.
constexpr std::size_t kLongestKeptExtension = 32;

/// `text` cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string cutOnCharacter(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string shortenedFileName(const std::string& name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return name;
    const auto dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot != 0 && dot + 1 < name.size() &&
                              name.size() - dot <= kLongestKeptExtension && name.size() - dot < maxBytes;
    if (!hasExtension) return cutOnCharacter(name, maxBytes);
    const std::string extension = name.substr(dot);
    std::string base = cutOnCharacter(name.substr(0, dot), maxBytes - extension.size());
    // A cut that leaves a trailing space or dot makes a name that is awkward to type.
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
    if (base.empty()) base = "download";
    return base + extension;
}

std::string safeFileName(const std::string& suggested) {
    std::string name = suggested;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    std::string clean;
    for (unsigned char c : name)
        if (c >= 0x20 && c != 0x7F) clean += static_cast<char>(c);
    if (clean.empty() || clean == "." || clean == "..") return "download";
    return shortenedFileName(clean, kFileNameBudget);
}

std::string numberedFileName(const std::string& name, int n) {
    const auto dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot != 0 && dot + 1 < name.size();
    const std::string base = hasExtension ? name.substr(0, dot) : name;
    const std::string suffix = " (" + std::to_string(n) + ")";
    return hasExtension ? base + suffix + name.substr(dot) : base + suffix;
}

std::optional<std::filesystem::path> createUniqueFile(const std::filesystem::path& folder, const std::string& name) {
    const std::string safe = safeFileName(name);
    for (int n = 0; n < 10000; ++n) {
        const auto candidate = folder / (n == 0 ? safe : numberedFileName(safe, n));
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            // A download, in a folder of the user's: it reads as the user's other files do.
            ::fchmod(fd, static_cast<mode_t>(usersFileMode()));
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace ombrel::platform
