#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ombrel::platform {

/// `name` cut to at most `maxBytes` bytes on a character boundary, keeping its
/// extension ("….pdf") when it has a short one.
std::string shortenedFileName(const std::string& name, std::size_t maxBytes);

/// The name a download is saved under: the last path component of `suggested`,
/// never empty, "." or "..", with no control characters, short enough for the file
/// system with room for a number.
std::string safeFileName(const std::string& suggested);

/// The n-th alternative of a name: "report.pdf" → "report (n).pdf", "LICENSE" →
/// "LICENSE (n)", "archive.tar.gz" → "archive.tar (n).gz", ".profile" → ".profile (n)".
std::string numberedFileName(const std::string& name, int n);

/// Creates an empty file in `folder` under `name`, or under the first numbered
/// alternative that is free, and returns its path. The creation is atomic: a name
/// another writer takes at the same moment is never overwritten. None when the
/// folder cannot be written. The file takes the user's own mode (`usersFileMode`).
std::optional<std::filesystem::path> createUniqueFile(const std::filesystem::path& folder, const std::string& name);

}  // namespace ombrel::platform
