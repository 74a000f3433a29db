#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace ombrel::platform {

/// How the import tells a file it may not read from one that is missing or broken.
namespace FileAccess {

/// Whether `error` is the system's refusal for lack of permission (EACCES, EPERM).
bool isPermissionDenied(const std::error_code& error);

/// Opens `path` for reading and closes it again: no error when it opened.
std::error_code probeRead(const std::filesystem::path& path);

/// Lists `folder`'s entries: the error when it cannot be listed.
std::error_code probeList(const std::filesystem::path& folder);

/// The largest file the import reads whole (a bookmarks file, a session).
inline constexpr std::size_t kMaxSourceFileBytes = 256u * 1024 * 1024;

/// A whole file read, or why not: the system's error, or `tooLarge` past `maxBytes`.
struct WholeFile {
    std::optional<std::string> bytes;
    std::error_code error;
    bool tooLarge = false;
};
WholeFile readWhole(const std::filesystem::path& path, std::size_t maxBytes = kMaxSourceFileBytes);

}  // namespace FileAccess

}  // namespace ombrel::platform
