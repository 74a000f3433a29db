#include "Platform/UniqueFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ombrel::platform {

std::string safeFileName(const std::string& suggested) {
    std::string name = suggested;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    std::string clean;
    for (unsigned char c : name)
        if (c >= 0x20 && c != 0x7F) clean += static_cast<char>(c);
    if (clean.empty() || clean == "." || clean == "..") return "download";
    return clean;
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
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace ombrel::platform
